#include "PitchShift.h"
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
float timeCoefficient (double seconds, double sampleRate) { return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate))); }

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

/** A run's per-sample read positions, crossfade weights, wet gains and dry input. */
struct HeadRun
{
    const double* positionsA;
    const double* positionsB;
    const float* weights;
    const float* gains;
    const float* dryL;
    const float* dryR;
};

/** The two heads' reads on both rings, crossfaded and mixed with the dry input. */
inline __attribute__ ((always_inline)) void readHeadsRun (const HeadRun& h, const float* __restrict rl, const float* __restrict rr,
                                                         int mask, float* __restrict leftOut, float* __restrict rightOut,
                                                         int n) noexcept
{
    const double* __restrict positionsA = h.positionsA;
    const double* __restrict positionsB = h.positionsB;
    const float* __restrict weights = h.weights;
    const float* __restrict gains = h.gains;
    const float* __restrict dryL = h.dryL;
    const float* __restrict dryR = h.dryR;
    for (int k = 0; k < n; ++k)
    {
        const double posA = positionsA[k], posB = positionsB[k];
        const float w = weights[k], g = gains[k], l = dryL[k], r = dryR[k];
        const float wetL = cubicInterpolateMasked (rl, mask, posA) * w + cubicInterpolateMasked (rl, mask, posB) * (1.0f - w);
        const float wetR = cubicInterpolateMasked (rr, mask, posA) * w + cubicInterpolateMasked (rr, mask, posB) * (1.0f - w);
        leftOut[k] = l + (wetL - l) * g;
        rightOut[k] = r + (wetR - r) * g;
    }
}

void readHeads (const HeadRun& h, const float* rl, const float* rr, int mask, float* leftOut, float* rightOut, int n) noexcept
{
    readHeadsRun (h, rl, rr, mask, leftOut, rightOut, n);
}

// Four samples at a time with the AVX2 gathers: the same operations lane by lane (no fused
// multiply-add), so the values are those of the plain loop.
__attribute__ ((target ("avx2"))) inline __m128 cubicGather (const float* ring, __m128i maskV, __m128i i, __m128 t) noexcept
{
    const __m128i one = _mm_set1_epi32 (1);
    const __m128 x0 = _mm_i32gather_ps (ring, _mm_and_si128 (_mm_sub_epi32 (i, one), maskV), 4);
    const __m128 x1 = _mm_i32gather_ps (ring, _mm_and_si128 (i, maskV), 4);
    const __m128 x2 = _mm_i32gather_ps (ring, _mm_and_si128 (_mm_add_epi32 (i, one), maskV), 4);
    const __m128 x3 = _mm_i32gather_ps (ring, _mm_and_si128 (_mm_add_epi32 (i, _mm_set1_epi32 (2)), maskV), 4);
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 a = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (x3, x0), half), _mm_mul_ps (_mm_sub_ps (x1, x2), _mm_set1_ps (1.5f)));
    const __m128 b = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (x0, _mm_mul_ps (_mm_set1_ps (2.5f), x1)), _mm_mul_ps (_mm_set1_ps (2.0f), x2)),
                                 _mm_mul_ps (half, x3));
    const __m128 c = _mm_mul_ps (_mm_sub_ps (x2, x0), half);
    return _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (a, t), b), t), c), t), x1);
}

__attribute__ ((target ("avx2"))) void readHeadsAvx2 (const HeadRun& h, const float* rl, const float* rr, int mask,
                                                    float* leftOut, float* rightOut, int n) noexcept
{
    const __m128i maskV = _mm_set1_epi32 (mask);
    const __m128 one = _mm_set1_ps (1.0f);
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const __m256d posA = _mm256_loadu_pd (h.positionsA + k), posB = _mm256_loadu_pd (h.positionsB + k);
        const __m128i iA = _mm256_cvttpd_epi32 (posA), iB = _mm256_cvttpd_epi32 (posB);
        const __m128 tA = _mm256_cvtpd_ps (_mm256_sub_pd (posA, _mm256_cvtepi32_pd (iA)));
        const __m128 tB = _mm256_cvtpd_ps (_mm256_sub_pd (posB, _mm256_cvtepi32_pd (iB)));
        const __m128 w = _mm_loadu_ps (h.weights + k), g = _mm_loadu_ps (h.gains + k);
        const __m128 l = _mm_loadu_ps (h.dryL + k), r = _mm_loadu_ps (h.dryR + k);
        const __m128 rest = _mm_sub_ps (one, w);
        const __m128 wetL = _mm_add_ps (_mm_mul_ps (cubicGather (rl, maskV, iA, tA), w), _mm_mul_ps (cubicGather (rl, maskV, iB, tB), rest));
        const __m128 wetR = _mm_add_ps (_mm_mul_ps (cubicGather (rr, maskV, iA, tA), w), _mm_mul_ps (cubicGather (rr, maskV, iB, tB), rest));
        _mm_storeu_ps (leftOut + k, _mm_add_ps (l, _mm_mul_ps (_mm_sub_ps (wetL, l), g)));
        _mm_storeu_ps (rightOut + k, _mm_add_ps (r, _mm_mul_ps (_mm_sub_ps (wetR, r), g)));
    }
    const HeadRun tail { h.positionsA + k, h.positionsB + k, h.weights + k, h.gains + k, h.dryL + k, h.dryR + k };
    readHeadsRun (tail, rl, rr, mask, leftOut + k, rightOut + k, n - k);
}

const bool hasAvx2 = vx::dsp::cpuHasAvx2();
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
    ringLeft.assign ((size_t) length, 0.0f);
    ringRight.assign ((size_t) length, 0.0f);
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

    fastAttack = timeCoefficient (0.0005, sampleRate);
    fastRelease = timeCoefficient (0.06, sampleRate);
    slowAttack = timeCoefficient (0.015, sampleRate);
    fastestJumpStep = 1.0 / std::max (0.002 * sampleRate, 1.0);
    holdOffLength = (int) (0.04 * sampleRate);

    headRate = 1.0 - ratio;
    crossfadeStep = std::abs (1.0 - ratio) / window;
    reset();
}

void PitchShift::reset() noexcept
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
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

void PitchShift::placeHead (double& head, double other) noexcept
{
    const double period = trackedPeriod;
    if (retriggerPending)
    {
        head = headRate >= 0.0 ? minimumDelay : minimumDelay + window;
        retriggerPending = false;
    }
    else if (headRate >= 0.0)
    {
        head = minimumDelay + (period > 0.0 ? std::fmod (std::max (other - minimumDelay, 0.0), period) : 0.0);
    }
    else
    {
        const double start = window + minimumDelay + period;
        head = period > 0.0 ? start - std::fmod (std::max (start - other, 0.0), period) : start;
    }
}

void PitchShift::process (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int numSamples) noexcept
{
    if (hasAvx2)
        processAvx2 (leftIn, rightIn, leftOut, rightOut, numSamples);
    else
        processSse2 (leftIn, rightIn, leftOut, rightOut, numSamples);
}

// The same body twice: with AVX2 the compiler only encodes the same operations (no fused
// multiply-add), so both give the same samples.
__attribute__ ((target ("avx2"))) void PitchShift::processAvx2 (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int numSamples) noexcept
{
    processBody (leftIn, rightIn, leftOut, rightOut, numSamples);
}

void PitchShift::processSse2 (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int numSamples) noexcept
{
    processBody (leftIn, rightIn, leftOut, rightOut, numSamples);
}

inline __attribute__ ((always_inline)) void PitchShift::processBody (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int numSamples) noexcept
{
    if (rightIn == nullptr)
        rightIn = leftIn;

    float* const rl = ringLeft.data();
    float* const rr = ringRight.data();
    const int length = mask + 1;
    const float wetTarget = active ? 1.0f : 0.0f;
    constexpr double pi = 3.141592653589793;

    // The control path runs ahead for a run of samples, writing the ring and keeping each
    // sample's read positions, weight and wet gain; the reads and the mix follow as a pass.
    // A read reaches back at most the farthest head + 2 (a head is placed at most a tracked
    // period beyond the window, and moves less than a sample per sample), so a run shorter
    // than the ring's room beyond that never overwrites a sample an earlier read of the run
    // needs. Without such room the run is a single sample, the plain per-sample order.
    constexpr int kRun = 32;
    const double farthest = std::max ({ maximumDelay, headA, headB, minimumDelay + window + trackedPeriod }) + (double) kRun;
    const int run = farthest < (double) (length - kRun - 4) ? kRun : 1;
    double positionsA[kRun], positionsB[kRun];
    float weights[kRun], gains[kRun], dryL[kRun], dryR[kRun];

    // The envelopes and the wet gain in locals: the ring stores could otherwise alias them.
    float fast = fastEnvelope, slow = slowEnvelope, wet = wetGain;
    const float fastUp = fastAttack, fastDown = fastRelease, slowUp = slowAttack;
    const float threshold = onsetThreshold, wetDelta = wetStep;

    for (int begin = 0; begin < numSamples; begin += run)
    {
        const int count = std::min (run, numSamples - begin);
        for (int k = 0; k < count; ++k)
        {
            const int i = begin + k;
            const float l = leftIn[i];
            const float r = rightIn[i];
            // A non-finite input would poison the ring and the onset envelopes: store it as silence.
            const float cl = std::isfinite (l) ? l : 0.0f;
            const float cr = std::isfinite (r) ? r : 0.0f;
            rl[writeIndex] = cl;
            rr[writeIndex] = cr;
            dryL[k] = l;
            dryR[k] = r;

            const float p = std::max (std::abs (cl), std::abs (cr));
            fast += (p - fast) * (p > fast ? fastUp : fastDown);
            slow += (fast - slow) * (slow < fast ? slowUp : fastDown);

            if (holdOffCounter > 0)
            {
                --holdOffCounter;
            }
            else if (active && headRate > 0.0 && fast > threshold && fast > 2.0f * slow)
            {
                // A new note during a downward shift: hurry the cross-fade to a freshly placed head.
                jumpRemaining = (crossfadePhase < 0.5 ? 1.0 : 1.5) - crossfadePhase;
                retriggerPending = true;
                holdOffCounter = holdOffLength;
            }

            const double s = sinUpToPi (pi * crossfadePhase);
            weights[k] = (float) (s * s);
            positionsA[k] = wrapReadPosition ((double) writeIndex - headA, length);
            positionsB[k] = wrapReadPosition ((double) writeIndex - headB, length);

            if (wet < wetTarget)
                wet = std::min (wet + wetDelta, wetTarget);
            else if (wet > wetTarget)
                wet = std::max (wet - wetDelta, wetTarget);
            gains[k] = wet;

            headA = std::clamp (headA + headRate, minimumDelay, maximumDelay);
            headB = std::clamp (headB + headRate, minimumDelay, maximumDelay);

            double step = crossfadeStep;
            if (jumpRemaining > 0.0)
            {
                step = std::max (fastestJumpStep, crossfadeStep);
                jumpRemaining -= step;
            }
            const double old = crossfadePhase;
            double next = old + step;
            if (next >= 1.0)
            {
                next -= 1.0;
                placeHead (headA, headB);
            }
            if (old < 0.5 && next >= 0.5)
                placeHead (headB, headA);
            crossfadePhase = next;

            writeIndex = (writeIndex + 1) & mask;
        }

        const HeadRun heads { positionsA, positionsB, weights, gains, dryL, dryR };
        if (hasAvx2)
            readHeadsAvx2 (heads, rl, rr, mask, leftOut + begin, rightOut + begin, count);
        else
            readHeads (heads, rl, rr, mask, leftOut + begin, rightOut + begin, count);
    }
    fastEnvelope = fast;
    slowEnvelope = slow;
    wetGain = wet;
}
} // namespace vx::dsp
