#include "PitchDetection.h"
#include "PeriodRefinement.h"
#include "CpuFeatures.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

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

/** squaredDifference for the lags first .. first + 7 at once. Each lane sums in the same
    order as the scalar loop, so the results are identical; the lanes only hide latency. */
void squaredDifferences8 (const float* r, int count, int first, double* out) noexcept
{
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    const float* q = r + first;
    for (int j = 0; j < count; ++j)
    {
        const __m128d x = _mm_set1_pd ((double) r[j]);
        const __m128 a = _mm_loadu_ps (q + j);
        const __m128 b = _mm_loadu_ps (q + j + 4);
        const __m128d d0 = _mm_sub_pd (x, _mm_cvtps_pd (a));
        const __m128d d1 = _mm_sub_pd (x, _mm_cvtps_pd (_mm_movehl_ps (a, a)));
        const __m128d d2 = _mm_sub_pd (x, _mm_cvtps_pd (b));
        const __m128d d3 = _mm_sub_pd (x, _mm_cvtps_pd (_mm_movehl_ps (b, b)));
        s0 = _mm_add_pd (s0, _mm_mul_pd (d0, d0));
        s1 = _mm_add_pd (s1, _mm_mul_pd (d1, d1));
        s2 = _mm_add_pd (s2, _mm_mul_pd (d2, d2));
        s3 = _mm_add_pd (s3, _mm_mul_pd (d3, d3));
    }
    _mm_storeu_pd (out, s0);
    _mm_storeu_pd (out + 2, s1);
    _mm_storeu_pd (out + 4, s2);
    _mm_storeu_pd (out + 6, s3);
}

/** The products sum (r[j] r[j + lag]) over j < count for the lags first .. first + 31 at
    once, eight sums of four lags, each summed in j order. */
__attribute__ ((target ("avx"))) void crossProducts32 (const double* r, int count, int first, double* out) noexcept
{
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    const double* q = r + first;
    for (int j = 0; j < count; ++j)
    {
        const __m256d x = _mm256_broadcast_sd (r + j);
        const double* p = q + j;
        s0 = _mm256_add_pd (s0, _mm256_mul_pd (x, _mm256_loadu_pd (p)));
        s1 = _mm256_add_pd (s1, _mm256_mul_pd (x, _mm256_loadu_pd (p + 4)));
        s2 = _mm256_add_pd (s2, _mm256_mul_pd (x, _mm256_loadu_pd (p + 8)));
        s3 = _mm256_add_pd (s3, _mm256_mul_pd (x, _mm256_loadu_pd (p + 12)));
        s4 = _mm256_add_pd (s4, _mm256_mul_pd (x, _mm256_loadu_pd (p + 16)));
        s5 = _mm256_add_pd (s5, _mm256_mul_pd (x, _mm256_loadu_pd (p + 20)));
        s6 = _mm256_add_pd (s6, _mm256_mul_pd (x, _mm256_loadu_pd (p + 24)));
        s7 = _mm256_add_pd (s7, _mm256_mul_pd (x, _mm256_loadu_pd (p + 28)));
    }
    _mm256_storeu_pd (out, s0);
    _mm256_storeu_pd (out + 4, s1);
    _mm256_storeu_pd (out + 8, s2);
    _mm256_storeu_pd (out + 12, s3);
    _mm256_storeu_pd (out + 16, s4);
    _mm256_storeu_pd (out + 20, s5);
    _mm256_storeu_pd (out + 24, s6);
    _mm256_storeu_pd (out + 28, s7);
}

/** The lags first .. first + 3, and first + 4 alone: five neighbouring lags in one pass. */
void squaredDifferences5 (const float* r, int count, int first, double* out) noexcept
{
    __m128d s0 = _mm_setzero_pd(), s1 = s0;
    double s4 = 0.0;
    const float* q = r + first;
    for (int j = 0; j < count; ++j)
    {
        const double xs = (double) r[j];
        const __m128d x = _mm_set1_pd (xs);
        const __m128 a = _mm_loadu_ps (q + j);
        const __m128d d0 = _mm_sub_pd (x, _mm_cvtps_pd (a));
        const __m128d d1 = _mm_sub_pd (x, _mm_cvtps_pd (_mm_movehl_ps (a, a)));
        s0 = _mm_add_pd (s0, _mm_mul_pd (d0, d0));
        s1 = _mm_add_pd (s1, _mm_mul_pd (d1, d1));
        const double d4 = xs - (double) q[j + 4];
        s4 += d4 * d4;
    }
    _mm_storeu_pd (out, s0);
    _mm_storeu_pd (out + 2, s1);
    out[4] = s4;
}

/** The lags first .. first + 3 with AVX, in one register, the sums over even and odd j kept
    apart and added at the end, so the loop is not paced by the additions' latency. */
__attribute__ ((target ("avx"))) void squaredDifferences4Avx (const float* r, int count, int first, double* out) noexcept
{
    __m256d even = _mm256_setzero_pd(), odd = even;
    const float* q = r + first;
    int j = 0;
    for (; j + 1 < count; j += 2)
    {
        const double x0 = (double) r[j], x1 = (double) r[j + 1];
        const __m256d d0 = _mm256_sub_pd (_mm256_set1_pd (x0), _mm256_cvtps_pd (_mm_loadu_ps (q + j)));
        const __m256d d1 = _mm256_sub_pd (_mm256_set1_pd (x1), _mm256_cvtps_pd (_mm_loadu_ps (q + j + 1)));
        even = _mm256_add_pd (even, _mm256_mul_pd (d0, d0));
        odd = _mm256_add_pd (odd, _mm256_mul_pd (d1, d1));
    }
    if (j < count)
    {
        const __m256d d0 = _mm256_sub_pd (_mm256_set1_pd ((double) r[j]), _mm256_cvtps_pd (_mm_loadu_ps (q + j)));
        even = _mm256_add_pd (even, _mm256_mul_pd (d0, d0));
    }
    _mm256_storeu_pd (out, _mm256_add_pd (even, odd));
}

/** One more lag summed as squaredDifferences4Avx sums each of its lanes, for when the
    refinement steps beyond the four. */
double squaredDifferenceSplit (const float* r, int count, int lag) noexcept
{
    double even = 0.0, odd = 0.0;
    const float* q = r + lag;
    int j = 0;
    for (; j + 1 < count; j += 2)
    {
        const double e0 = (double) r[j] - (double) q[j], e1 = (double) r[j + 1] - (double) q[j + 1];
        even += e0 * e0;
        odd += e1 * e1;
    }
    if (j < count)
    {
        const double e0 = (double) r[j] - (double) q[j];
        even += e0 * e0;
    }
    return even + odd;
}

/** One refinement over k periods; false when the span is too short for it. */
bool refine (const float* r, int length, int k, double& period, bool avx) noexcept
{
    const long t = std::lround (period * k);
    if (t < 2)
        return false;
    const long b = (long) length - t - 2;
    if (b < t)
        return false;

    // The lags T - 2 .. T + 2: B + T + 2 <= length, so every read is in the span.
    const int T = (int) t, B = (int) b;
    // With AVX the lag T + 2 is summed only when the step below reaches it.
    double lags[5];
    if (avx)
        squaredDifferences4Avx (r, B, T - 2, lags);
    else
        squaredDifferences5 (r, B, T - 2, lags);
    const double dm = lags[1], d0 = lags[2], dp = lags[3];

    int centre = T;
    double lower = dm, mid = d0, upper = dp;
    if (dm < d0)
    {
        centre = T - 1;
        lower = lags[0];
        mid = dm;
        upper = d0;
    }
    else if (d0 > dp)
    {
        centre = T + 1;
        lower = d0;
        mid = dp;
        upper = avx ? squaredDifferenceSplit (r, B, T + 2) : lags[4];
    }

    const double g = lower - 2.0 * mid + upper;
    const double shift = g > 0.0 ? std::clamp ((lower - upper) * 0.5 / g, -1.0, 1.0) : 0.0;
    const double p = (centre + shift) / k;
    if (std::isfinite (p) && p > 0.0)
        period = p;
    return true;
}
} // namespace

bool refinePeriod (const float* r, int length, int k, double& period) noexcept
{
    return refine (r, length, k, period, cpuHasAvx());
}

PitchResult detectPitch (const float* x, int n, double sr, std::vector<float>& work, std::vector<float>& work2,
                         bool, float minimumHz, float)
{
    PitchResult result;
    if (x == nullptr || n < kFirstStage || ! (sr > 0.0) || ! (minimumHz > 0.0f))
        return result;

    const int minLag = std::max (2, (int) std::floor (sr / 1400.0));
    const int maxLag = (int) std::ceil (sr / minimumHz);
    const int window = kFirstStage - 1 - maxLag;

    // The frame's energy, summed in order; its running total after the first window samples is
    // the lag search's e (0), the same additions.
    const float* frame = x + (n - kFirstStage);
    double energy = 0.0, windowEnergy = 0.0;
    const int split = std::clamp (window, 0, kFirstStage);
    for (int j = 0; j < split; ++j)
        energy += (double) frame[j] * frame[j];
    windowEnergy = energy;
    for (int j = split; j < kFirstStage; ++j)
        energy += (double) frame[j] * frame[j];
    result.level = (float) std::sqrt (energy / kFirstStage);

    if (window < maxLag || result.level <= 0.0f || minLag > maxLag)
        return result;

    // work holds d(0 .. maxLag + 1), then d' after it. The lags are computed in passes, in
    // order, only as far as the search below reads them: a pitched frame stops after its
    // period, and each lag's value is the one the whole sweep would give.
    work.resize ((size_t) (2 * (maxLag + 2)));
    float* d = work.data();
    float* dn = d + maxLag + 2;
    d[0] = 0.0f;
    dn[0] = 1.0f;
    int tau = 1;
    double running = 0.0;
    // With AVX: d (tau) = e (0) + e (tau) - 2 c (tau), with e (tau) the energy of the window
    // that starts at tau and c (tau) the products' sum: a multiply and an add per lag and
    // sample instead of the difference's three operations. In double the rounding stays far
    // below the float each value becomes. Zeros past the frame let the last pass run 32 wide
    // too; the lanes beyond maxLag + 1 read them and are dropped.
    const bool avx = cpuHasAvx();
    const bool wideLags = avx && tau + 15 <= maxLag + 1;
    double wide[kFirstStage + 32];
    double energy0 = 0.0, energyTau = 0.0;
    if (wideLags)
    {
        for (int j = 0; j < kFirstStage; ++j)
            wide[j] = (double) frame[j];
        std::fill (wide + kFirstStage, wide + kFirstStage + 32, 0.0);
        energy0 = windowEnergy;
        energyTau = energy0 - wide[0] * wide[0] + wide[window] * wide[window];
    }
    // The next pass of lags and their normalised values: 32 at a time with AVX, else eight
    // while all eight are wanted (window + maxLag + 1 is the frame's end, so such a pass stays
    // in it), the rest one by one.
    const auto nextLags = [&]() noexcept {
        const int first = tau;
        if (wideLags)
        {
            double products[32];
            crossProducts32 (wide, window, tau, products);
            for (int i = 0; i < 32 && tau + i <= maxLag + 1; ++i)
            {
                const int lag = tau + i;
                d[lag] = (float) std::max (0.0, (energy0 + energyTau) - 2.0 * products[i]);
                energyTau = energyTau - wide[lag] * wide[lag] + wide[lag + window] * wide[lag + window];
            }
            tau = std::min (tau + 32, maxLag + 2);
        }
        else if (tau + 7 <= maxLag + 1)
        {
            double eight[8];
            squaredDifferences8 (frame, window, tau, eight);
            for (int i = 0; i < 8; ++i)
                d[tau + i] = (float) eight[i];
            tau += 8;
        }
        else
        {
            d[tau] = (float) squaredDifference (frame, window, tau);
            ++tau;
        }
        for (int lag = first; lag < tau; ++lag)
        {
            running += d[lag];
            dn[lag] = running > 0.0 ? (float) (d[lag] * lag / running) : 1.0f;
        }
    };
    // Lags up to and including lag ready.
    const auto upTo = [&] (int lag) noexcept {
        while (tau <= lag)
            nextLags();
    };

    int m = -1;
    for (int candidate = minLag; candidate <= maxLag; ++candidate)
    {
        upTo (candidate);
        if (dn[candidate] < 0.15f)
        {
            m = candidate;
            while (m < maxLag && (upTo (m + 1), dn[m + 1] < dn[m]))
                ++m;
            break;
        }
    }
    if (m < 0)
    {
        upTo (maxLag);
        m = minLag;
        for (int candidate = minLag + 1; candidate <= maxLag; ++candidate)
            if (dn[candidate] < dn[m])
                m = candidate;
    }
    upTo (m + 1);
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
        // Up to 128 blocks summed ahead, four at a time, so that four sums are in flight
        // (each in its own order, as blockEnergy sums it); beyond that, one by one as needed.
        constexpr int kAhead = 128;
        double ahead[kAhead];
        const int summed = count <= kAhead ? count - count % 4 : 0;
        for (int b = 0; b < summed; b += 4)
        {
            const float* p = x + b * block;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (int i = 0; i < block; ++i)
            {
                s0 += (double) p[i] * p[i];
                s1 += (double) p[i + block] * p[i + block];
                s2 += (double) p[i + 2 * block] * p[i + 2 * block];
                s3 += (double) p[i + 3 * block] * p[i + 3 * block];
            }
            ahead[b] = s0;
            ahead[b + 1] = s1;
            ahead[b + 2] = s2;
            ahead[b + 3] = s3;
        }
        const auto energyOf = [&] (int j) { return j < summed ? ahead[j] : blockEnergy (j); };
        // Each block's energy is summed once and slides down the window as j falls.
        double e = energyOf (count - 1), e1 = energyOf (count - 2), e2 = energyOf (count - 3), e3 = energyOf (count - 4);
        for (int j = count - 1; j >= 4; --j)
        {
            const double e4 = energyOf (j - 4);
            const double before = (e1 + e2 + e3 + e4) * 0.25;
            if (e > block * 3.1622776e-6 && e > 3.0 * before)
            {
                const int s = j * block;
                result.attackAge = (double) (n - s) / sr;
                start = std::min (s + (int) (0.03 * sr), n);
                break;
            }
            e = e1;
            e1 = e2;
            e2 = e3;
            e3 = e4;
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
        refine (r, length, k, period, avx);
        if (! (length >= 4.0 * k * period + 4.0) || k > (1 << 20))
            break;
    }
    refine (r, length, (int) ((length - 4) / (2.0 * period)), period, avx);

    result.refined = true;
    result.frequency = (float) (sr / period);
    return result;
}
} // namespace vx::dsp
