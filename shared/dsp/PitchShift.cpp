#include "PitchShift.h"
#include "Coefficients.h"
#include "CpuFeatures.h"

#include "CubicInterpolation.h"
#include "PitchWaves.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace vx::dsp
{
namespace
{

// sin (a) for 0 <= a < pi without the library call in the per-sample loop: the argument is
// folded to within pi / 4 of 0 or pi / 2 (the subtractions are exact there, the low parts
// of the constants carry the rest) and the classic double kernels evaluate it there. The
// result is within a double rounding or two of the library's, far below the float weight
// it becomes.
inline double sinUpToPi (double a) noexcept
{
    constexpr double pio2Hi = 1.57079632679489655800e+00, pio2Lo = 6.12323399573676603587e-17;
    constexpr double piHi = 3.14159265358979311600e+00, piLo = 1.22464679914735317723e-16;
    const auto kernelSin = [] (double x) noexcept {
        const double z = x * x, v = z * x;
        const double r = 8.33333333332248946124e-03
                         + z * (-1.98412698298579493134e-04
                                + z * (2.75573137070700676789e-06 + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)));
        return x + v * (-1.66666666666666324348e-01 + z * r);
    };
    const auto kernelCos = [] (double x) noexcept {
        const double z = x * x;
        const double r = z * (4.16666666666666019037e-02
                              + z * (-1.38888888888741095749e-03
                                     + z * (2.48015872894767294178e-05
                                            + z * (-2.75573143513906633035e-07
                                                   + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
        const double hz = 0.5 * z, w = 1.0 - hz;
        return w + (((1.0 - w) - hz) + z * r);
    };
    if (! (a >= 0.0 && a < piHi))
        return std::sin (a); // outside the crossfade's range (never in practice)
    if (a <= 0.78539816339744830962)
        return kernelSin (a);
    if (a <= 2.35619449019234492885)
        return kernelCos ((a - pio2Hi) - pio2Lo);
    return kernelSin ((piHi - a) + piLo);
}


/** A run's control values per sample: crossfade phase, head delays, wet gain; its dry input. */
struct HeadRun
{
    const double* phases;
    const double* delaysA;
    const double* delaysB;
    const float* gains;
    const float* dryL;
    const float* dryR;
    int firstWrite; // the write index of the run's first sample
};

/** Catmull-Rom on one channel of the interleaved ring; base is the first neighbour's index. */
inline float cubicAt (const float* ring, int base, int channel, float t) noexcept
{
    const float* p = ring + 2 * base + channel;
    const float x0 = p[0], x1 = p[2], x2 = p[4], x3 = p[6];
    return ((((x3 - x0) * 0.5f + (x1 - x2) * 1.5f) * t + (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3)) * t + (x2 - x0) * 0.5f) * t + x1;
}

/** One sample of the heads: the weight, both reads on both channels, the crossfade and the mix. */
inline __attribute__ ((always_inline)) void readHeadsSample (const HeadRun& h, const float* ring, int mask, int k,
                                                            float* leftOut, float* rightOut) noexcept
{
    const int length = mask + 1;
    const double s = sinUpToPi (kPi * h.phases[k]);
    const auto w = (float) (s * s);
    const auto write = (double) ((h.firstWrite + k) & mask);
    const double posA = wrapReadPosition (write - h.delaysA[k], length);
    const double posB = wrapReadPosition (write - h.delaysB[k], length);
    const int iA = (int) posA, iB = (int) posB;
    const auto tA = (float) (posA - (double) iA), tB = (float) (posB - (double) iB);
    const int bA = (iA - 1) & mask, bB = (iB - 1) & mask;
    const float g = h.gains[k], l = h.dryL[k], r = h.dryR[k];
    const float wetL = cubicAt (ring, bA, 0, tA) * w + cubicAt (ring, bB, 0, tB) * (1.0f - w);
    const float wetR = cubicAt (ring, bA, 1, tA) * w + cubicAt (ring, bB, 1, tB) * (1.0f - w);
    leftOut[k] = l + (wetL - l) * g;
    rightOut[k] = r + (wetR - r) * g;
}

void readHeads (const HeadRun& h, const float* ring, int mask, float* leftOut, float* rightOut, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        readHeadsSample (h, ring, mask, k, leftOut, rightOut);
}

// sinUpToPi four lanes wide: the same operations lane by lane on the folded argument, with
// the kernel the scalar code would take (both and a choice where the lanes differ), so the
// values are identical.
__attribute__ ((target ("avx2"))) inline __m256d kernelSin4 (__m256d x) noexcept
{
    const __m256d z = _mm256_mul_pd (x, x);
    const __m256d v = _mm256_mul_pd (z, x);
    __m256d r = _mm256_add_pd (_mm256_set1_pd (-2.50507602534068634195e-08), _mm256_mul_pd (z, _mm256_set1_pd (1.58969099521155010221e-10)));
    r = _mm256_add_pd (_mm256_set1_pd (2.75573137070700676789e-06), _mm256_mul_pd (z, r));
    r = _mm256_add_pd (_mm256_set1_pd (-1.98412698298579493134e-04), _mm256_mul_pd (z, r));
    r = _mm256_add_pd (_mm256_set1_pd (8.33333333332248946124e-03), _mm256_mul_pd (z, r));
    return _mm256_add_pd (x, _mm256_mul_pd (v, _mm256_add_pd (_mm256_set1_pd (-1.66666666666666324348e-01), _mm256_mul_pd (z, r))));
}

__attribute__ ((target ("avx2"))) inline __m256d kernelCos4 (__m256d x) noexcept
{
    const __m256d z = _mm256_mul_pd (x, x);
    __m256d q = _mm256_add_pd (_mm256_set1_pd (2.08757232129817482790e-09), _mm256_mul_pd (z, _mm256_set1_pd (-1.13596475577881948265e-11)));
    q = _mm256_add_pd (_mm256_set1_pd (-2.75573143513906633035e-07), _mm256_mul_pd (z, q));
    q = _mm256_add_pd (_mm256_set1_pd (2.48015872894767294178e-05), _mm256_mul_pd (z, q));
    q = _mm256_add_pd (_mm256_set1_pd (-1.38888888888741095749e-03), _mm256_mul_pd (z, q));
    q = _mm256_mul_pd (z, _mm256_add_pd (_mm256_set1_pd (4.16666666666666019037e-02), _mm256_mul_pd (z, q)));
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d hz = _mm256_mul_pd (_mm256_set1_pd (0.5), z), w = _mm256_sub_pd (one, hz);
    return _mm256_add_pd (w, _mm256_add_pd (_mm256_sub_pd (_mm256_sub_pd (one, w), hz), _mm256_mul_pd (z, q)));
}

__attribute__ ((target ("avx2"))) inline __m256d sinUpToPi4 (__m256d a) noexcept
{
    const __m256d small = _mm256_cmp_pd (a, _mm256_set1_pd (0.78539816339744830962), _CMP_LE_OQ);
    const __m256d mid = _mm256_andnot_pd (small, _mm256_cmp_pd (a, _mm256_set1_pd (2.35619449019234492885), _CMP_LE_OQ));
    const int middle = _mm256_movemask_pd (mid);
    const __m256d xm = _mm256_sub_pd (_mm256_sub_pd (a, _mm256_set1_pd (1.57079632679489655800e+00)), _mm256_set1_pd (6.12323399573676603587e-17));
    if (middle == 15)
        return kernelCos4 (xm);
    const __m256d xl = _mm256_add_pd (_mm256_sub_pd (_mm256_set1_pd (3.14159265358979311600e+00), a), _mm256_set1_pd (1.22464679914735317723e-16));
    if (middle == 0)
        return kernelSin4 (_mm256_blendv_pd (xl, a, small));
    const __m256d x = _mm256_blendv_pd (_mm256_blendv_pd (xl, xm, mid), a, small);
    return _mm256_blendv_pd (kernelSin4 (x), kernelCos4 (x), mid);
}

/** Four read positions, split into the first neighbour's float index in the ring and the fraction. */
__attribute__ ((target ("avx2"))) inline __m128 splitPositions (__m256d write, const double* delays, __m256d length,
                                                              __m128i maskV, int* bases) noexcept
{
    __m256d pos = _mm256_sub_pd (write, _mm256_loadu_pd (delays));
    const __m256d below = _mm256_cmp_pd (pos, _mm256_setzero_pd(), _CMP_LT_OQ);
    const __m256d beyond = _mm256_cmp_pd (pos, length, _CMP_GE_OQ);
    pos = _mm256_blendv_pd (_mm256_blendv_pd (pos, _mm256_sub_pd (pos, length), beyond), _mm256_add_pd (pos, length), below);
    const __m128i i = _mm256_cvttpd_epi32 (pos);
    const __m128i base = _mm_and_si128 (_mm_sub_epi32 (i, _mm_set1_epi32 (1)), maskV);
    _mm_storeu_si128 ((__m128i*) bases, _mm_add_epi32 (base, base));
    return _mm256_cvtpd_ps (_mm256_sub_pd (pos, _mm256_cvtepi32_pd (i)));
}

/** Two samples' heads: four rows of eight neighbours (both channels) turned into the columns
    x0 .. x3, lanes (A left, A right, B left, B right) of each sample; the Catmull-Rom lane by
    lane, weighted, and A + B. Lanes 0, 1 and 4, 5 of the result hold the wet pairs. */
__attribute__ ((target ("avx2"))) inline __m256 twoSamples (const float* ring, int a0, int b0, int a1, int b1, __m256 t,
                                                          __m256 w) noexcept
{
    const __m256d v0 = _mm256_castps_pd (_mm256_loadu_ps (ring + a0)), v1 = _mm256_castps_pd (_mm256_loadu_ps (ring + b0));
    const __m256d v2 = _mm256_castps_pd (_mm256_loadu_ps (ring + a1)), v3 = _mm256_castps_pd (_mm256_loadu_ps (ring + b1));
    const __m256d t0 = _mm256_unpacklo_pd (v0, v1), t1 = _mm256_unpackhi_pd (v0, v1);
    const __m256d t2 = _mm256_unpacklo_pd (v2, v3), t3 = _mm256_unpackhi_pd (v2, v3);
    const __m256 x0 = _mm256_castpd_ps (_mm256_permute2f128_pd (t0, t2, 0x20));
    const __m256 x1 = _mm256_castpd_ps (_mm256_permute2f128_pd (t1, t3, 0x20));
    const __m256 x2 = _mm256_castpd_ps (_mm256_permute2f128_pd (t0, t2, 0x31));
    const __m256 x3 = _mm256_castpd_ps (_mm256_permute2f128_pd (t1, t3, 0x31));
    const __m256 half = _mm256_set1_ps (0.5f);
    const __m256 a = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (x3, x0), half), _mm256_mul_ps (_mm256_sub_ps (x1, x2), _mm256_set1_ps (1.5f)));
    const __m256 b = _mm256_sub_ps (_mm256_add_ps (_mm256_sub_ps (x0, _mm256_mul_ps (_mm256_set1_ps (2.5f), x1)), _mm256_mul_ps (_mm256_set1_ps (2.0f), x2)),
                                    _mm256_mul_ps (half, x3));
    const __m256 c = _mm256_mul_ps (_mm256_sub_ps (x2, x0), half);
    const __m256 y = _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (a, t), b), t), c), t), x1);
    const __m256 p = _mm256_mul_ps (y, w);
    return _mm256_add_ps (p, _mm256_permute_ps (p, _MM_SHUFFLE (1, 0, 3, 2)));
}

__attribute__ ((target ("avx2"))) void readHeadsAvx2 (const HeadRun& h, const float* ring, int mask, float* leftOut,
                                                    float* rightOut, int n) noexcept
{
    const __m128i maskV = _mm_set1_epi32 (mask);
    const __m256d length = _mm256_set1_pd ((double) (mask + 1));
    const __m256i pairs = _mm256_setr_epi32 (0, 0, 1, 1, 2, 2, 3, 3);
    const __m256d inRange = _mm256_set1_pd (3.14159265358979311600e+00);
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const __m256d a = _mm256_mul_pd (_mm256_set1_pd (kPi), _mm256_loadu_pd (h.phases + k));
        const __m256d ok = _mm256_and_pd (_mm256_cmp_pd (a, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_cmp_pd (a, inRange, _CMP_LT_OQ));
        if (_mm256_movemask_pd (ok) != 15)
        {
            for (int j = k; j < k + 4; ++j)
                readHeadsSample (h, ring, mask, j, leftOut, rightOut);
            continue;
        }
        const __m256d s = sinUpToPi4 (a);
        const __m128 w = _mm256_cvtpd_ps (_mm256_mul_pd (s, s));
        const __m128 rest = _mm_sub_ps (_mm_set1_ps (1.0f), w);

        const __m128i writes = _mm_and_si128 (_mm_add_epi32 (_mm_set1_epi32 (h.firstWrite + k), _mm_setr_epi32 (0, 1, 2, 3)), maskV);
        const __m256d write = _mm256_cvtepi32_pd (writes);
        alignas (16) int basesA[4], basesB[4];
        const __m128 tA = splitPositions (write, h.delaysA + k, length, maskV, basesA);
        const __m128 tB = splitPositions (write, h.delaysB + k, length, maskV, basesB);

        const __m256 t01 = _mm256_permutevar8x32_ps (_mm256_castps128_ps256 (_mm_unpacklo_ps (tA, tB)), pairs);
        const __m256 t23 = _mm256_permutevar8x32_ps (_mm256_castps128_ps256 (_mm_unpackhi_ps (tA, tB)), pairs);
        const __m256 w01 = _mm256_permutevar8x32_ps (_mm256_castps128_ps256 (_mm_unpacklo_ps (w, rest)), pairs);
        const __m256 w23 = _mm256_permutevar8x32_ps (_mm256_castps128_ps256 (_mm_unpackhi_ps (w, rest)), pairs);
        const __m256 s01 = twoSamples (ring, basesA[0], basesB[0], basesA[1], basesB[1], t01, w01);
        const __m256 s23 = twoSamples (ring, basesA[2], basesB[2], basesA[3], basesB[3], t23, w23);

        // lanes (0L 0R 2L 2R | 1L 1R 3L 3R), then each channel in sample order
        const __m256 q = _mm256_shuffle_ps (s01, s23, _MM_SHUFFLE (1, 0, 1, 0));
        const __m128 lo = _mm256_castps256_ps128 (q), hi = _mm256_extractf128_ps (q, 1);
        const __m128 u0 = _mm_unpacklo_ps (lo, hi), u1 = _mm_unpackhi_ps (lo, hi);
        const __m128 wetL = _mm_movelh_ps (u0, u1), wetR = _mm_movehl_ps (u1, u0);

        const __m128 g = _mm_loadu_ps (h.gains + k);
        const __m128 l = _mm_loadu_ps (h.dryL + k), r = _mm_loadu_ps (h.dryR + k);
        _mm_storeu_ps (leftOut + k, _mm_add_ps (l, _mm_mul_ps (_mm_sub_ps (wetL, l), g)));
        _mm_storeu_ps (rightOut + k, _mm_add_ps (r, _mm_mul_ps (_mm_sub_ps (wetR, r), g)));
    }
    for (; k < n; ++k)
        readHeadsSample (h, ring, mask, k, leftOut, rightOut);
}

constexpr int kRun = 32;
} // namespace

void PitchShift::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    window = std::max (0.01 * sampleRate, 16.0);
    minimumDelay = std::max (0.00005 * sampleRate, 2.0);
    maximumDelay = minimumDelay + sampleRate / 40.0 + window;

    int length = 1;
    while (length < (int) maximumDelay + 8)
        length <<= 1;
    ring.assign ((size_t) (2 * (length + 3)), 0.0f);
    mask = length - 1;
    wetStep = (float) (1.0 / std::max (0.02 * sampleRate, 1.0));

    capture.prepare (sampleRate);
    if (! capturePrepared)
    {
        capture.enabled = true;
        capturePrepared = true;
    }
    analysis.assign (kAnalysisSize, 0.0f);
    work.assign (kWorkSize, 0.0f);
    work2.assign (kWorkSize, 0.0f);

    fastAttack = (float) onePoleForSeconds (0.0005, sampleRate);
    fastRelease = (float) onePoleForSeconds (0.06, sampleRate);
    slowAttack = (float) onePoleForSeconds (0.015, sampleRate);
    fastestJumpStep = 1.0 / std::max (0.002 * sampleRate, 1.0);
    holdOffLength = (int) (0.04 * sampleRate);

    headRate = 1.0 - ratio;
    crossfadeStep = std::abs (1.0 - ratio) / window;
    reset();
}

void PitchShift::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    crossfadePhase = 0.0;
    trackedPeriod = 0.0;
    headA = headRate >= 0.0 ? minimumDelay : minimumDelay + window;
    headB = minimumDelay + 0.5 * window;
    fastEnvelope = slowEnvelope = 0.0f;
    holdOffCounter = 0;
    jumpRemaining = 0.0;
    retriggerPending = false;
    sequencePhase = 0.0;
    controlCountdown = 0;
    updateControl();
    wetGain = active ? 1.0f : 0.0f;
}

void PitchShift::updateControl() noexcept
{
    double c = low;
    if (low != high)
    {
        c = low + ((double) high - low) * pitch::waveValue (wave, sequencePhase);
        if (pitch::isSteppedWave (wave) && std::abs ((double) high - low) >= 1.0)
            c = low + std::round (c - low);
    }
    currentShift = (float) c;
    sequencePhase += (double) kControlInterval / sequencePeriod;
    sequencePhase -= std::floor (sequencePhase);

    active = std::abs (c) >= 0.01;
    if (active)
    {
        ratio = std::exp2 (c / 12.0);
        headRate = 1.0 - ratio;
        crossfadeStep = std::abs (1.0 - ratio) / window;
    }
    else if (wetGain == 0.0f)
    {
        // Parked heads, ready for the next shift without a click.
        crossfadePhase = 0.5;
        headA = headB = minimumDelay + (std::min (low, high) >= 0.0f ? window + trackedPeriod : 0.0);
    }
}

void PitchShift::process (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int numSamples) noexcept
{
    runForCpu ([&] (auto build) VX_CPU_BODY { processBody (leftIn, rightIn, leftOut, rightOut, numSamples, decltype (build)::avx2); });
}

inline __attribute__ ((always_inline)) void PitchShift::processBody (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int numSamples, bool avx2) noexcept
{
    if (rightIn == nullptr)
        rightIn = leftIn;

    float* const ringData = ring.data();
    const int length = mask + 1;
    const float wetTarget = active ? 1.0f : 0.0f;

    // The control path runs ahead for a run of samples, writing the ring and keeping each
    // sample's crossfade phase, head delays and wet gain; the weights, the reads and the mix
    // follow as a pass. A read reaches back at most the farthest head + 2 (a head is placed at
    // most a tracked period beyond the window, and moves less than a sample per sample), so a
    // run shorter than the ring's room beyond that never overwrites a sample an earlier read
    // of the run needs. Without such room the run is a single sample, the plain per-sample order.
    const double farthest = std::max ({ maximumDelay, headA, headB, minimumDelay + window + trackedPeriod }) + (double) kRun;
    const int run = farthest < (double) (length - kRun - 4) ? kRun : 1;
    double phases[kRun], delaysA[kRun], delaysB[kRun];
    float gains[kRun];

    // The whole per-sample state in locals: the ring stores could otherwise alias the members.
    float fast = fastEnvelope, slow = slowEnvelope, wet = wetGain;
    double hA = headA, hB = headB, phase = crossfadePhase, jump = jumpRemaining;
    int hold = holdOffCounter, write = writeIndex;
    bool retrigger = retriggerPending;
    const float fastUp = fastAttack, fastDown = fastRelease, slowUp = slowAttack;
    const float threshold = onsetThreshold, wetDelta = wetStep;
    const double rate = headRate, nearest = minimumDelay, farthestDelay = maximumDelay;
    const double fadeStep = crossfadeStep, jumpStep = std::max (fastestJumpStep, crossfadeStep);
    const double period = trackedPeriod, start = window + minimumDelay + trackedPeriod;
    const bool onsets = active && headRate > 0.0;
    const int holdLength = holdOffLength;
    const auto place = [&] (double other) noexcept {
        if (retrigger)
        {
            retrigger = false;
            return rate >= 0.0 ? nearest : nearest + window;
        }
        if (rate >= 0.0)
            return nearest + (period > 0.0 ? std::fmod (std::max (other - nearest, 0.0), period) : 0.0);
        return period > 0.0 ? start - std::fmod (std::max (start - other, 0.0), period) : start;
    };

    for (int begin = 0; begin < numSamples; begin += run)
    {
        const int count = std::min (run, numSamples - begin);
        const int firstWrite = write;
        for (int k = 0; k < count; ++k)
        {
            const int i = begin + k;
            const float l = leftIn[i];
            const float r = rightIn[i];
            // A non-finite input would poison the ring and the onset envelopes: store it as silence.
            const float cl = std::isfinite (l) ? l : 0.0f;
            const float cr = std::isfinite (r) ? r : 0.0f;
            ringData[2 * write] = cl;
            ringData[2 * write + 1] = cr;
            if (write < 3)
            {
                ringData[2 * (length + write)] = cl;
                ringData[2 * (length + write) + 1] = cr;
            }

            const float p = std::max (std::abs (cl), std::abs (cr));
            fast += (p - fast) * (p > fast ? fastUp : fastDown);
            slow += (fast - slow) * (slow < fast ? slowUp : fastDown);

            const bool onset = onsets & (fast > threshold) & (fast > 2.0f * slow);
            if (hold > 0)
            {
                --hold;
            }
            else if (onset)
            {
                // A new note during a downward shift: hurry the cross-fade to a freshly placed head.
                jump = (phase < 0.5 ? 1.0 : 1.5) - phase;
                retrigger = true;
                hold = holdLength;
            }

            phases[k] = phase;
            delaysA[k] = hA;
            delaysB[k] = hB;

            if (wet < wetTarget)
                wet = std::min (wet + wetDelta, wetTarget);
            else if (wet > wetTarget)
                wet = std::max (wet - wetDelta, wetTarget);
            gains[k] = wet;

            hA = std::clamp (hA + rate, nearest, farthestDelay);
            hB = std::clamp (hB + rate, nearest, farthestDelay);

            double step = fadeStep;
            if (jump > 0.0)
            {
                step = jumpStep;
                jump -= step;
            }
            const double old = phase;
            double next = old + step;
            if (next >= 1.0)
            {
                next -= 1.0;
                hA = place (hB);
            }
            if (old < 0.5 && next >= 0.5)
                hB = place (hA);
            phase = next;

            write = (write + 1) & mask;
        }

        // The dry input is read where it is: each output sample is written after its input is read.
        const HeadRun heads { phases, delaysA, delaysB, gains, leftIn + begin, rightIn + begin, firstWrite };
        if (avx2)
            readHeadsAvx2 (heads, ringData, mask, leftOut + begin, rightOut + begin, count);
        else
            readHeads (heads, ringData, mask, leftOut + begin, rightOut + begin, count);
    }
    fastEnvelope = fast;
    slowEnvelope = slow;
    wetGain = wet;
    headA = hA;
    headB = hB;
    crossfadePhase = phase;
    jumpRemaining = jump;
    holdOffCounter = hold;
    writeIndex = write;
    retriggerPending = retrigger;
}
} // namespace vx::dsp
