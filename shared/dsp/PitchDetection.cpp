#include "PitchDetection.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
constexpr int kFirstStage = 1024;

double squaredDifference (const float* r, int count, int lag) noexcept
{
    double sum = 0.0;
    for (int j = 0; j < count; ++j)
    {
        const double d = (double) r[j] - (double) r[j + lag];
        sum += d * d;
    }
    return sum;
}

/** One refinement over k periods; false when the span is too short for it. */
bool refine (const float* r, int length, int k, double& period) noexcept
{
    const long t = std::lround (period * k);
    if (t < 2)
        return false;
    const long b = (long) length - t - 2;
    if (b < t)
        return false;

    const int T = (int) t, B = (int) b;
    const double dm = squaredDifference (r, B, T - 1);
    const double d0 = squaredDifference (r, B, T);
    const double dp = squaredDifference (r, B, T + 1);

    int centre = T;
    double lower = dm, mid = d0, upper = dp;
    if (dm < d0)
    {
        centre = T - 1;
        lower = squaredDifference (r, B, T - 2);
        mid = dm;
        upper = d0;
    }
    else if (d0 > dp)
    {
        centre = T + 1;
        lower = d0;
        mid = dp;
        upper = squaredDifference (r, B, T + 2);
    }

    const double g = lower - 2.0 * mid + upper;
    const double shift = g > 0.0 ? std::clamp ((lower - upper) * 0.5 / g, -1.0, 1.0) : 0.0;
    const double p = (centre + shift) / k;
    if (std::isfinite (p) && p > 0.0)
        period = p;
    return true;
}
} // namespace

PitchResult detectPitch (const float* x, int n, double sr, std::vector<float>& work, std::vector<float>& work2,
                         bool, float minimumHz, float)
{
    PitchResult result;
    if (x == nullptr || n < kFirstStage || ! (sr > 0.0) || ! (minimumHz > 0.0f))
        return result;

    const float* frame = x + (n - kFirstStage);
    double energy = 0.0;
    for (int j = 0; j < kFirstStage; ++j)
        energy += (double) frame[j] * frame[j];
    result.level = (float) std::sqrt (energy / kFirstStage);

    const int minLag = std::max (2, (int) std::floor (sr / 1400.0));
    const int maxLag = (int) std::ceil (sr / minimumHz);
    const int window = kFirstStage - 1 - maxLag;
    if (window < maxLag || result.level <= 0.0f || minLag > maxLag)
        return result;

    // work holds d(0 .. maxLag + 1), then d' after it.
    work.resize ((size_t) (2 * (maxLag + 2)));
    float* d = work.data();
    float* dn = d + maxLag + 2;
    d[0] = 0.0f;
    for (int tau = 1; tau <= maxLag + 1; ++tau)
        d[tau] = (float) squaredDifference (frame, window, tau);

    dn[0] = 1.0f;
    double running = 0.0;
    for (int tau = 1; tau <= maxLag + 1; ++tau)
    {
        running += d[tau];
        dn[tau] = running > 0.0 ? (float) (d[tau] * tau / running) : 1.0f;
    }

    int m = -1;
    for (int tau = minLag; tau <= maxLag; ++tau)
        if (dn[tau] < 0.15f)
        {
            m = tau;
            while (m < maxLag && dn[m + 1] < dn[m])
                ++m;
            break;
        }
    if (m < 0)
    {
        m = minLag;
        for (int tau = minLag + 1; tau <= maxLag; ++tau)
            if (dn[tau] < dn[m])
                m = tau;
    }
    result.aperiodicity = dn[m];

    double lag = m;
    {
        const double a = d[m - 1], b = d[m], c = d[m + 1];
        const double curve = a - 2.0 * b + c;
        if (curve > 0.0)
            lag = m + std::clamp ((a - c) * 0.5 / curve, -1.0, 1.0);
    }
    result.frequency = (float) (sr / lag);

    // Latest attack: a block well above -55 dBFS and three times its four predecessors.
    const int lagCeil = (int) std::ceil (lag);
    int block = std::max (lagCeil, (int) (0.003 * sr));
    if (block < 9)
        block = 8;
    const int count = n / block;
    int start = 0;
    if (count >= 5)
    {
        auto blockEnergy = [&] (int j) {
            double e = 0.0;
            for (int i = j * block; i < (j + 1) * block; ++i)
                e += (double) x[i] * x[i];
            return e;
        };
        for (int j = count - 1; j >= 4; --j)
        {
            const double e = blockEnergy (j);
            const double before = (blockEnergy (j - 1) + blockEnergy (j - 2) + blockEnergy (j - 3) + blockEnergy (j - 4)) * 0.25;
            if (e > block * 3.1622776e-6 && e > 3.0 * before)
            {
                const int s = j * block;
                result.attackAge = (double) (n - s) / sr;
                start = std::min (s + (int) (0.03 * sr), n);
                break;
            }
        }
    }

    if (n - start < 2 * lagCeil + 4)
        return result;

    const int length = n - start;
    work2.assign (x + start, x + n);
    const float* r = work2.data();
    double period = lag;
    for (int k = 1;; k *= 2)
    {
        refine (r, length, k, period);
        if (! (length >= 4.0 * k * period + 4.0) || k > (1 << 20))
            break;
    }
    refine (r, length, (int) ((length - 4) / (2.0 * period)), period);

    result.refined = true;
    result.frequency = (float) (sr / period);
    return result;
}
} // namespace vx::dsp
