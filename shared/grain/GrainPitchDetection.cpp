/*
 * Estimates a grain source's pitch in two stages. A normalised difference function over the last
 * samples gives a coarse period, which a parabola sharpens to a fraction of a sample. The material
 * after the latest onset is then copied, optionally low-passed, and compared with itself over ever
 * more periods. When there is too little material for the second stage, the coarse result is
 * returned with refined left false.
 */
#include "GrainPitchDetection.h"

#include "shared/dsp/CpuFeatures.h"
#include "shared/dsp/PeriodRefinement.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vx::dsp
{
namespace
{
// The coarse search needs as many difference terms as its longest lag, so 1024 samples allow lags
// up to 511. At 48 kHz that means a minHz of about 94 or more; below it only rms is filled in.
constexpr int kTail = 1024;

/** Eighth-order Butterworth low-pass in place: four RBJ sections, double states. */
void lowPassInPlace (float* x, int n, double sampleRate, double cutoff) noexcept
{
    static constexpr double q2[4] = { 1.01959116, 1.20268978, 1.79995244, 5.1258309 };
    const double w = 2.0 * 3.14159265358979323846 * cutoff / sampleRate;
    const double cw = std::cos (w), sw = std::sin (w);
    for (double q : q2)
    {
        const double alpha = sw / (2.0 * q);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 - cw) * 0.5 / a0, b1 = (1.0 - cw) / a0, b2 = b0;
        const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
        // Each section starts from rest, so the output opens with a settling stretch that
        // detectGrainPitch skips.
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            const double y = b0 * in + s1;
            s1 = b1 * in - a1 * y + s2;
            s2 = b2 * in - a2 * y;
            x[i] = (float) y;
        }
    }
}
} // namespace

PitchEstimate detectGrainPitch (const float* samples, int count, double sampleRate, std::vector<float>& work1,
                                std::vector<float>& work2, bool lowPass, float minHz, float maxHz)
{
    PitchEstimate result;
    // Written as negated comparisons so that NaN is refused too.
    if (samples == nullptr || count < 1 || ! (sampleRate > 0.0) || ! (minHz > 0.0f) || ! (maxHz > 0.0f))
        return result;

    const int u = std::min (count, kTail);
    const float* s = samples + (count - u);
    double energy = 0.0;
    for (int i = 0; i < u; ++i)
        energy += (double) s[i] * s[i];
    result.rms = (float) std::sqrt (energy / std::max (u, 1));

    const int maxLag = (int) std::ceil (sampleRate / minHz);
    const int minLag = std::max (2, (int) std::floor (sampleRate / maxHz));
    // The furthest read is tail[terms - 1 + maxLag + 1], which is the last sample, u - 1. Every
    // lag sums the same number of terms, so the sums can be compared directly.
    const int terms = u - maxLag - 1;
    if (terms < maxLag || result.rms <= 0.0f)
        return result;

    // work1: D (0 .. maxLag + 1), then the normalised values.
    work1.resize ((size_t) (2 * maxLag + 4));
    float* d = work1.data();
    float* dn = d + maxLag + 2;
    d[0] = 0.0f;
    dn[0] = 1.0f;
    // Up to 32 lags a pass, then 8, then one by one: each lane sums its lag in j order, so the
    // values are those of the lag-by-lag loop; the lanes only let the compiler keep that many
    // independent sums in vector registers. On AVX2 the passes run four doubles a vector (no
    // fused multiply-add: the same sums).
    // The tail once in double, so the passes read their terms without a conversion each.
    double tail[kTail];
    std::copy (s, s + u, tail);
    const auto pass = [&] (auto width, int first) {
        constexpr int kLanes = decltype (width)::value;
        double sums[kLanes] {};
        runForCpu ([&] (auto) VX_CPU_BODY {
            for (int j = 0; j < terms; ++j)
            {
                const double x = tail[j];
                for (int l = 0; l < kLanes; ++l)
                {
                    const double e = x - tail[j + first + l];
                    sums[l] += e * e;
                }
            }
        });
        for (int l = 0; l < kLanes; ++l)
            d[first + l] = (float) sums[l];
    };
    // Covers lags 1 to maxLag + 1, the extra one serving as the parabola's upper neighbour. With
    // maxLag 100, three wide passes take lags 1 to 96 and the last loop takes 97 to 101.
    int first = 1;
    for (; first + 32 <= maxLag + 2; first += 32)
        pass (std::integral_constant<int, 32> {}, first);
    for (; first + 8 <= maxLag + 2; first += 8)
        pass (std::integral_constant<int, 8> {}, first);
    for (; first <= maxLag + 1; ++first)
    {
        double sum = 0.0;
        for (int j = 0; j < terms; ++j)
        {
            const double e = tail[j] - tail[j + first];
            sum += e * e;
        }
        d[first] = (float) sum;
    }
    // Divides each difference by the mean of those up to it: differences 4, 8, 3 give 3 * 3 / 15 =
    // 0.6 at lag 3. This keeps short lags, whose differences are small anyway, from winning. A
    // constant signal gives 1.
    double running = 0.0;
    for (int t = 1; t <= maxLag + 1; ++t)
    {
        running += d[t];
        dn[t] = running > 0.0 ? (float) (d[t] * t / running) : 1.0f;
    }

    // Takes the first dip under 0.15 and follows it to its bottom. Searching for the deepest dip
    // could land on a multiple of the period and report a lower octave.
    int lag = -1;
    for (int t = minLag; t <= maxLag; ++t)
        if (dn[t] < 0.15f)
        {
            lag = t;
            while (lag < maxLag && dn[lag + 1] < dn[lag])
                ++lag;
            break;
        }
    if (lag < 0)
    {
        // With no clear dip the smallest value wins, the shorter lag on a tie. The min keeps the
        // index in range when minHz exceeds maxHz.
        lag = std::min (minLag, maxLag);
        for (int t = lag + 1; t <= maxLag; ++t)
            if (dn[t] < dn[lag])
                lag = t;
    }
    result.aperiodicity = dn[lag];

    double period = lag;
    if (lag > 1 && lag <= maxLag)
    {
        // Fits a parabola through three raw differences: 6, 2, 4 give a curve of 6 and a shift of
        // 2 * 0.5 / 6, about 0.17 samples. A curve that is not positive has no minimum, so the
        // whole lag stays.
        const double below = d[lag - 1], above = d[lag + 1];
        const double curve = below - 2.0 * d[lag] + above;
        if (curve > 0.0)
            period = lag + std::clamp ((below - above) * 0.5 / curve, -1.0, 1.0);
    }
    result.frequency = result.coarseFrequency = (float) (sampleRate / period);

    // The latest onset: the refinement looks only at what follows it, one note's material.
    int block = std::max ((int) std::ceil (period), (int) (0.003 * sampleRate));
    block = std::max (block, 8);
    const int blocks = count / block;
    int start = 0;
    if (blocks >= 5)
    {
        work2.resize ((size_t) blocks);
        float* e = work2.data();
        for (int k = 0; k < blocks; ++k)
        {
            double sum = 0.0;
            for (int i = k * block; i < (k + 1) * block; ++i)
                sum += (double) samples[i] * samples[i];
            e[k] = (float) sum;
        }
        // Runs from the newest block back, so the first hit is the latest onset: more than three
        // times the mean energy of the four blocks before it, and above a floor that keeps near
        // silence out. The refinement starts 30 ms later, past the attack.
        for (int k = blocks - 1; k >= 4; --k)
        {
            const double before = ((double) e[k - 4] + e[k - 3] + e[k - 2] + e[k - 1]) * 0.25;
            if (e[k] > block * 3.1622776e-6 && e[k] > 3.0 * before)
            {
                result.secondsSinceOnset = (double) (count - k * block) / sampleRate;
                start = std::min (k * block + (int) (0.03 * sampleRate), count);
                break;
            }
        }
    }

    const int segment = count - start;
    const double cutoff = std::min (0.4 * sampleRate, 1.4 * sampleRate / period);
    // Leaves out four cutoff periods of filter settling. For a period of 480 at 48 kHz the cutoff
    // is 140 Hz and skip is 1372, so 2336 samples are needed.
    const int skip = lowPass ? (int) std::ceil (4.0 * sampleRate / cutoff) : 0;
    if (segment < skip + 2 * (int) std::ceil (period) + 4)
        return result;

    // The block energies are finished with, so work2 is reused; filtering this copy leaves the
    // caller's samples unchanged.
    work2.resize ((size_t) segment);
    std::copy (samples + start, samples + count, work2.begin());
    if (lowPass)
        lowPassInPlace (work2.data(), segment, sampleRate, cutoff);

    const float* r = work2.data() + skip;
    const int length = segment - skip;
    refinePeriod (r, length, 1, period);
    // The span doubles step by step because a long comparison is finer but needs a good starting
    // period to stay on the right multiple. With length 4804 and period 480 the spans are 1, 2 and
    // 4, then 5 as the longest that fits.
    for (int k = 2; k <= (1 << 20) && length >= 2.0 * k * period + 4.0; k *= 2)
        refinePeriod (r, length, k, period);
    refinePeriod (r, length, (int) ((length - 4) / (2.0 * period)), period);

    result.refined = true;
    result.frequency = (float) (sampleRate / period);
    return result;
}
} // namespace vx::dsp
