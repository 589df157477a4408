/*
 * Runs a stereo reverb built on sixteen modulated delay lines that feed each other through a
 * Hadamard mix. Setters clamp and store values, start glides or mark the derived coefficients
 * stale; prepare sizes every ring for a sample rate and has to run before process. A call to
 * process refreshes the derived values, then picks the SSE2 or AVX2 build of processSamples. Each
 * chunk first takes its input through predelay, early taps and diffusers, then steps the lines
 * sample by sample: read, filter, mix, output, inject, write. Both builds repeat the same
 * operations in the same order, so they have to be changed together.
 */
#include "SpaceReverb.h"
#include "Coefficients.h"
#include "CpuFeatures.h"
#include "CycleSine.h"
#include "Lanes.h"
#include "SseLanes.h"

#include "CubicLine.h"
#include "Hadamard.h"

#include <cmath>
#include <cstdint>
#include <immintrin.h>

namespace vx::dsp
{
using sse::hadamard16x4;
namespace
{
// The mid and side signals enter all sixteen lines with a sign of plus or minus one; 0.25 is 1 /
// sqrt (16), so each brings in its own energy once: 16 x 0.25^2 = 1.
constexpr float kInjectGain = 0.25f;
// An output of the mix is a plain sum of sixteen signed lines, so it takes the same 1 / sqrt (16)
// to bring a tap back to the level of a line.
constexpr float kTapNorm = 0.25f;

// Signs with which mid (s7) and side (s11) are spread over the lines, worked out at compile time.
// The 32-byte alignment is required by the aligned AVX2 loads in SpaceReverbKernels::inject.
struct SignTables
{
    alignas (32) float s7[16], s11[16];
    constexpr SignTables() : s7(), s11()
    {
        for (int i = 0; i < 16; ++i)
        {
            s7[i] = paritySign (7, i);
            s11[i] = paritySign (11, i);
        }
    }
};
constexpr SignTables kSigns;

/** Halves away from zero, as the delays in samples are rounded. */
inline float roundSamples (double v) noexcept { return (float) std::round (v); }

/** The whole delay readFractional reads for d (held inside [2, n - 3]), or -1 when it
    would interpolate. */
inline int wholeDelay (float d, int n) noexcept
{
    // A delay that is not finite reports -1, which sends the whole block down the interpolating
    // path, where readFractional4 replaces it by 2.
    if (! std::isfinite (d))
        return -1;
    const float longest = (float) (n - 3);
    d = d < 2.0f ? 2.0f : (d > longest ? longest : d);
    // In a ring of 1000 samples, 480 gives 480, 480.5 gives -1, 1 is raised to 2 and 2000 is
    // lowered to 997.
    return d == std::floor (d) ? (int) d : -1;
}


/** Held inside [-48, 48] on four lanes; NaN passes through, as in the scalar clamp
    (minps and maxps return their second operand when either is NaN). */
inline __m128 clamp48x4 (__m128 v) noexcept
{
    return _mm_min_ps (_mm_set1_ps (48.0f), _mm_max_ps (_mm_set1_ps (-48.0f), v));
}

/** sineOfCyclesLanes for phases in [0, 1), where the line LFOs stay: the same values, with
    the quarter-cycle folds done on the magnitude by a mask and a minimum (the series is odd). */
inline __m128 lfoSine4 (__m128 phase) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    // A phase of 0.75 becomes -0.25, so the sine is taken for 0.25 and its sign put back. A phase
    // of 0.4 stays 0.4 and the minimum below folds it to 0.1, which has the same sine.
    const __m128 x = _mm_sub_ps (phase, _mm_and_ps (_mm_cmpgt_ps (phase, half), _mm_set1_ps (1.0f))); // -0.5 .. 0.5
    const __m128 sign = _mm_and_ps (x, _mm_set1_ps (-0.0f));
    __m128 a = _mm_xor_ps (x, sign);
    a = _mm_min_ps (a, _mm_sub_ps (half, a));

    return _mm_xor_ps (quarterCycleSineLanes (a), sign);
}


} // namespace

//==============================================================================
void SpaceReverb::Shelf::design (float lossAtF1, float lossAtF2, float f1, float f2, double sampleRate) noexcept
{
    // Single precision throughout, and the bisection compares power ratios rather than
    // their logarithms: it runs for 18 filters on every block of a size glide.
    const float fs = (float) sampleRate;
    // Edge frequencies stop just under half the sample rate, where the tangent of the frequency
    // warping below would run off to infinity.
    const float L = 0.49f * fs;
    const float pi = (float) kPi;
    // Both edges are warped for the bilinear transform, so the finished digital filter has its
    // losses at f1 and f2 themselves and not at shifted frequencies.
    const float w1 = std::tan (std::min (L, f1) * pi / fs);
    const float w2 = std::tan (std::min (L, f2) * pi / fs);

    const float B = std::max (lossAtF2, 0.0f);
    // The loss at the lower edge is kept between 0 and the loss at the upper edge, as this shelf
    // can only lose more towards high frequencies.
    const float A = lossAtF1 < 0.0f ? 0.0f : std::min (lossAtF1, B);
    // A first-order filter falls by at most 6 dB an octave, so the loss at f2 is capped by the
    // distance between the edges, less 0.5 dB of margin. With w2 / w1 = 4 that is 12.04 - 0.5 =
    // 11.54 dB on top of A.
    const float M = std::min (B, 20.0f * std::log10 (w2 / w1) - 0.5f + A);
    // At low rates both edges clamp to 0.49 sr and leave no room for a shelf.
    if (B < 1.0e-4f || ! (M > 0.0f))
    {
        // Plain pass-through, for a loss too small to matter or edges that leave no room. The
        // negated test above also catches an M that is NaN.
        b0 = 1.0f;
        b1 = a1 = 0.0f;
        return;
    }

    const float G = std::pow (10.0f, -M / 10.0f);
    // The highest pole that can still reach M dB at w2, which is where the zero would vanish; the
    // factor 0.999 stays just inside it. For M = 3.01 dB the power ratio is 2, so the limit is
    // 0.999 w2.
    const float k = 0.999f * w2 / std::sqrt (std::pow (10.0f, M / 10.0f) - 1.0f);
    const float lossRatioA = std::pow (10.0f, A / 10.0f);
    const float w1Squared = w1 * w1, w2Squared = w2 * w2;
    const float ratio12 = w1Squared / w2Squared;

    // The search runs over the logarithm of the pole frequency, from 5 Hz (or the limit, if that
    // is lower) up to the limit, so every halving step shrinks the ratio between the bounds.
    float lo = std::log (std::min (std::tan (std::min (L, 5.0f) * pi / fs), k));
    float hi = std::log (k);
    for (int step = 0; step < 40; ++step)
    {
        const float mid = 0.5f * (lo + hi);
        const float inverseP2 = std::exp (-2.0f * mid); // 1 / p^2
        // For a trial pole p the zero follows from the loss wanted at w2: (z w2)^2 = ((w2 / p)^2 +
        // 1) G - 1. That leaves the loss at w1 as the one thing the bisection has to match.
        const float z2 = (w2Squared * inverseP2 + 1.0f) * G - 1.0f;
        // (z w1)^2 with z = sqrt (z2) / w2
        const float zw1Squared = z2 > 0.0f ? z2 * ratio12 : 0.0f;
        // Too much loss at w1 means the pole lies too low, so the lower bound moves up; otherwise
        // the upper bound comes down. Multiplying out the ratio avoids a division in each step.
        if (w1Squared * inverseP2 + 1.0f > lossRatioA * (zw1Squared + 1.0f))
            lo = mid;
        else
            hi = mid;
    }

    const float p = std::exp (0.5f * (lo + hi));
    const float z2 = ((w2 / p) * (w2 / p) + 1.0f) * G - 1.0f;
    const float z = z2 > 0.0f ? std::sqrt (z2) / w2 : 0.0f;
    const float q = 1.0f / p;
    // Bilinear transform of (1 + z s) / (1 + q s). At zero frequency b0 + b1 and 1 + a1 are both 2
    // / (1 + q), so the gain there is exactly 1 and the shelf adds loss only above it.
    b0 = (1.0f + z) / (1.0f + q);
    b1 = (1.0f - z) / (1.0f + q);
    a1 = (1.0f - q) / (1.0f + q);
}

// Loss in dB at one frequency, positive when the filter attenuates, from the squared magnitudes of
// denominator and numerator. designTrip uses it to take one shelf's loss off the target of the
// other. A pass-through filter gives 10 log10 (1 / 1) = 0.
float SpaceReverb::Shelf::lossDb (float frequency, double sampleRate) const noexcept
{
    const double w = 2.0 * kPi * frequency / sampleRate;
    const double c = std::cos (w);
    const double den = 1.0 + 2.0 * a1 * c + (double) a1 * a1;
    const double num = (double) b0 * b0 + 2.0 * (double) b0 * b1 * c + (double) b1 * b1;
    // The floor keeps the division finite when the numerator vanishes.
    return (float) (10.0 * std::log10 (den / std::max (1.0e-20, num)));
}

float SpaceReverb::Svf::setCutoff (float frequency, double sampleRate) noexcept
{
    // The cutoff stops at 0.45 of the sample rate, before the tangent grows without bound: at 44.1
    // kHz a request for 19900 Hz is designed at 19845 Hz.
    g = (float) std::tan (std::min (frequency, (float) (0.45 * sampleRate)) * kPi / sampleRate);
    return g;
}

// Second-order state-variable section with the damping sqrt (2) of a Butterworth response. ic1 and
// ic2 are the two integrator states, advanced by the trapezoidal rule; the high-pass is what
// remains of the input after the band and low parts. SvfPair carries out the same steps for two
// channels.
void SpaceReverb::Svf::process (float x, float& low, float& high) noexcept
{
    constexpr float kRoot2 = 1.4142135f;
    const float a1 = 1.0f / ((kRoot2 + g) * g + 1.0f);
    const float a2 = g * a1;
    const float a3 = g * a2;
    const float x3 = x - ic2;
    const float bp = a1 * ic1 + a2 * x3;
    const float lp = ic2 + a2 * ic1 + a3 * x3;
    ic1 = 2.0f * bp - ic1;
    ic2 = 2.0f * lp - ic2;
    low = lp;
    high = x - kRoot2 * bp - lp;
}

//==============================================================================
void SpaceReverb::setDecayTime (float seconds) noexcept
{
    // The limits match the decay span that dampAt covers. fmax and fmin return the other operand
    // for a NaN, so a NaN ends up as 0.5 s.
    const float t = std::fmin (std::fmax (seconds, 0.5f), 8.0f);
    if (t != decayTime)
    {
        decayTime = t;
        // Nothing is recomputed here: the next process call sees the flag and rebuilds gains and
        // filters once, however many setters ran in between.
        derivedStale = true;
    }
}

void SpaceReverb::setDamping (float amount) noexcept
{
    const float d = std::fmin (std::fmax (amount, 0.0f), 1.0f);
    if (d != damping)
    {
        damping = d;
        derivedStale = true;
    }
}

void SpaceReverb::setSize (float factor) noexcept
{
    const float s = factor < 0.5f ? 0.5f : (factor > 1.5f ? 1.5f : factor);
    if (s != size)
    {
        size = s;
        // A new size glides towards its target; only prepare snaps it. An unchanged value returns
        // without touching the ramps.
        retargetSize (s, false);
    }
}

void SpaceReverb::setPredelay (float ms) noexcept
{
    predelayMs = std::fmin (std::fmax (ms, 0.0f), 60.0f);
    // The target is a whole number of samples, so the predelay at rest needs no interpolation:
    // 10.01 ms at 44.1 kHz is 441.44 and becomes 441. The value in ms is kept so that prepare can
    // count it again at another rate.
    predelayGlide.setTargetValue (roundSamples ((double) predelayMs * 0.001 * sr));
}

void SpaceReverb::setLowCut (float hz) noexcept
{
    lowCutHz = std::fmin (std::fmax (hz, 20.0f), 800.0f);
    // The sample loop follows this glide and redesigns the filters on the way. At the lower limit
    // of 20 Hz the loop bypasses the low cut altogether.
    lowCutGlide.setTargetValue (lowCutHz);
}

void SpaceReverb::setHighCut (float hz) noexcept
{
    highCutHz = std::fmin (std::fmax (hz, 1000.0f), 20000.0f);
    // As with the low cut, the far limit means off: at 20000 Hz the loop skips the filter.
    highCutGlide.setTargetValue (highCutHz);
}

// Sends every ramp that depends on the size to its new value, either at once (snap) or as a glide.
// All of them have to move together, because sizeGlideStep advances them in step. The sample rate
// has to be set beforehand.
void SpaceReverb::retargetSize (float newSize, bool snap) noexcept
{
    auto move = [snap] (LinearRamp& r, float v)
    {
        if (snap)
            r.setCurrentAndTargetValue (v);
        else
            r.setTargetValue (v);
    };

    move (sizeGlide, newSize);
    // Tap delays end on whole samples so that the path without interpolation can be used at rest.
    // A 7.3 ms tap at 48 kHz and size 1.1 is 385.44 samples and becomes 385.
    for (size_t i = 0; i < 3; ++i)
        move (tapGlides[i], roundSamples ((double) voicing.earlyMs[i] * 0.001 * sr * newSize));
    for (size_t i = 0; i < 4; ++i)
    {
        // Diffuser delays are rounded too and held to at least 2, the shortest delay the ring
        // readers accept. Ramps 0 to 3 belong to the mid channel and 4 to 7 to the side.
        move (diffuserGlides[i], std::fmax (2.0f, roundSamples ((double) voicing.midDiffuserMs[i] * 0.001 * sr * newSize)));
        move (diffuserGlides[i + 4], std::fmax (2.0f, roundSamples ((double) voicing.sideDiffuserMs[i] * 0.001 * sr * newSize)));
    }
    derivedStale = true;
}

// Reads a 5 by 5 table of losses in dB per second with bilinear interpolation. Rows follow the
// decay in octaves, so 0.5, 1, 2, 4 and 8 s land on rows 0 to 4; columns follow the damping in
// quarters. A decay of 3 s at damping 0.6 reads row 2.58 and column 2.4.
float SpaceReverb::dampAt (const float (&table)[5][5], float decay) const noexcept
{
    const float r = std::fmin (std::fmax (std::log2 (2.0f * decay), 0.0f), 4.0f);
    const float c = std::fmin (std::fmax (4.0f * damping, 0.0f), 4.0f);
    // The cell index stops at 3 so that i + 1 and j + 1 stay inside the table; at the top end the
    // fraction becomes 1 and the last row or column is taken in full.
    const int i = std::min ((int) r, 3);
    const int j = std::min ((int) c, 3);
    const float fr = r - (float) i, fc = c - (float) j;
    const float v0 = table[i][j] + fc * (table[i][j + 1] - table[i][j]);
    const float v1 = table[i + 1][j] + fc * (table[i + 1][j + 1] - table[i + 1][j]);
    return std::fmax (0.0f, v0 + fr * (v1 - v0));
}

// Designs the two shelves a signal passes on one trip through a line. The table gives dB per
// second, so the trip time in seconds turns it into dB per trip. Only the coefficients in s1 and
// s2 change; the filter's running state is left alone, so a redesign does not cut into the sound.
void SpaceReverb::designTrip (TripFilter& filter, float lineSeconds, float decay) const noexcept
{
    const float fLo = voicing.lowEdgeHz, fHi = voicing.highEdgeHz;
    // The middle edge is the geometric mean, halfway on a logarithmic scale: 500 and 8000 Hz give
    // 2000 Hz.
    const float fMid = std::sqrt (fLo * fHi);
    const float a = lineSeconds * dampAt (voicing.dampLow, decay);
    const float bdB = lineSeconds * dampAt (voicing.dampMid, decay);
    // The three losses are made to rise or stay level with frequency, as a shelf cannot give back
    // what an earlier one took.
    const float m = std::fmax (a, bdB);
    const float cdB = std::fmax (lineSeconds * dampAt (voicing.dampHigh, decay), m);

    filter.s2 = Shelf {};
    // The shelves overlap, so each is designed for its target less what the other already loses
    // there. The first pass starts s1 against a default s2; the second corrects s1 for the s2 just
    // found, then s2 for the new s1.
    for (int pass = 0; pass < 2; ++pass)
    {
        filter.s1.design (std::fmax (0.0f, a - filter.s2.lossDb (fLo, sr)), std::fmax (0.0f, m - filter.s2.lossDb (fMid, sr)), fLo, fMid, sr);
        filter.s2.design (0.0f, std::fmax (0.0f, cdB - filter.s1.lossDb (fHi, sr)), fMid, fHi, sr);
    }
}

// Turns decay, damping and current size into the numbers the sample loop uses. The flag is cleared
// first, and process calls this at most once a block. It reads the glides' current values, so the
// ramps have to be set up before.
void SpaceReverb::updateDerived() noexcept
{
    derivedStale = false;
    const float T = decayTime;
    const float r = std::fmin (std::fmax (std::log2 (2.0f * T), 0.0f), 4.0f);
    const int i = std::min ((int) r, 3);
    const float* corr = voicing.decayCorrection;
    // The wanted decay is scaled by a correction read from a table over the same octave scale as
    // dampAt, with linear interpolation between its five points.
    const float Teff = T * (corr[i] + (r - (float) i) * (corr[i + 1] - corr[i]));

    for (size_t k = 0; k < kLines; ++k)
    {
        const float s = voicing.lineMs[k] * 0.001f * derivedSize;
        lines.length[k] = s * (float) sr;
        // Gain per trip for a fall of 60 dB in Teff seconds. A 50 ms line with Teff = 2 s gets
        // 10^-0.075 = 0.841, or -1.5 dB, and its 40 trips in 2 s add up to -60 dB.
        lines.gain[k] = std::pow (10.0f, -3.0f * s / Teff);
        auto& f = lines.filters[k];
        designTrip (f, s, T);
        // The coefficients are copied into one array per coefficient, so that the loops can load
        // those of neighbouring lines as a vector.
        lines.b0a[k] = f.s1.b0;
        lines.b1a[k] = f.s1.b1;
        lines.a1a[k] = f.s1.a1;
        lines.b0b[k] = f.s2.b0;
        lines.b1b[k] = f.s2.b1;
        lines.a1b[k] = f.s2.a1;
        // The LFO phase is counted in cycles, so its step is cycles per sample.
        lines.lfoIncrement[k] = voicing.lfoHz[k] / (float) sr;
    }

    for (size_t k = 0; k < 4; ++k)
    {
        midDiffusers[k].delay = diffuserGlides[k].getCurrentValue();
        sideDiffusers[k].delay = diffuserGlides[k + 4].getCurrentValue();
    }
    for (size_t k = 0; k < 3; ++k)
        tapDelays[k] = tapGlides[k].getCurrentValue();

    // Both early filters take the same design, and it follows neither the size nor a line:
    // a size glide leaves it be.
    if (T != earlyDesignDecay || damping != earlyDesignDamping || sr != earlyDesignRate)
    {
        designTrip (earlyA, voicing.earlyFilterLineMs * 0.001f, std::sqrt (2.0f * T));
        // Only the shelves are copied: the filters serve left and right, and each keeps the state
        // of its own channel.
        earlyB.s1 = earlyA.s1;
        earlyB.s2 = earlyA.s2;
        // The inputs of the last early design are remembered, so the costly search is skipped
        // while none of them has moved.
        earlyDesignDecay = T;
        earlyDesignDamping = damping;
        earlyDesignRate = sr;
    }

    lfoDepth = 0.001f * voicing.lfoDepthMs * (float) sr;
    // A coefficient between 0 and 1 keeps the one-pole update from overshooting its input.
    inputLowPassCoeff = std::fmin (std::fmax (onePoleForHz (voicing.inputLowPassHz, (float) sr), 0.0f), 1.0f);
}

// Sizes every ring for the largest size factor, 1.5, and sets all glides to their targets at the
// new rate. Buffers are allocated here, so later size changes only move read positions inside
// them. The order matters: the ramp lengths and the rate come first, then the targets, then reset,
// then the derived values that read the ramps.
void SpaceReverb::prepare (double sampleRate)
{
    sr = sampleRate;
    const float longestTap = std::max ({ voicing.earlyMs[0], voicing.earlyMs[1], voicing.earlyMs[2] });
    // Room for the longest early tap at size 1.5 plus the longest predelay of 60 ms, with 10 ms
    // and a few samples to spare, because the taps are read at predelay plus tap delay.
    const int predelayLength = std::max (4, (int) ((longestTap * 1.5 + 60.0 + 10.0) * 0.001 * sr) + 4);
    predelayL.allocate (predelayLength);
    predelayR.allocate (predelayLength);

    for (size_t i = 0; i < 4; ++i)
    {
        midDiffusers[i].allocate ((int) ((voicing.midDiffuserMs[i] * 1.5 + 2.0) * 0.001 * sr) + 4, 2.0f, voicing.diffuserCoefficient);
        sideDiffusers[i].allocate ((int) ((voicing.sideDiffuserMs[i] * 1.5 + 2.0) * 0.001 * sr) + 4, 2.0f, voicing.diffuserCoefficient);
    }

    int total = 0;
    for (size_t k = 0; k < kLines; ++k)
    {
        // The line at size 1.5 plus the LFO swing and 5 ms of margin. That margin lets the block
        // check in processSamples prove that reads need no clamp.
        const int n = std::max (4, (int) ((voicing.lineMs[k] * 1.5 + voicing.lfoDepthMs + 5.0) * 0.001 * sr) + 4);
        lines.offset[k] = total;
        lines.ringLength[k] = n;
        lines.writeIndex[k] = 0;
        // All rings share one block of memory, each start rounded up to a multiple of four floats:
        // a ring of 1001 samples takes 1004. The ring itself still wraps at its own length n.
        total += (n + 3) & ~3;
        // Start phases lie a sixteenth of a cycle apart, so the lines do not all stretch and
        // shrink together.
        lines.lfoPhase[k] = (float) k / 16.0f;
    }
    lines.store.assign ((size_t) total, 0.0f);

    const int R = (int) std::floor (0.3 * sr);
    predelayGlide.reset (R);
    // The target was counted at the rate of the last call; count it again at this one.
    predelayGlide.setCurrentAndTargetValue (roundSamples ((double) predelayMs * 0.001 * sr));
    sizeGlide.reset (R);
    for (auto& g : tapGlides)
        g.reset (R);
    for (auto& g : diffuserGlides)
        g.reset (R);

    derivedSize = size;
    // Snapped rather than glided: the rings are about to be cleared, so there is no sound that a
    // jump could disturb.
    retargetSize (size, true);

    // The cut filters glide over 50 ms, far quicker than the 0.3 s of the delays, whose movement
    // is heard as a pitch change.
    const int Rc = (int) std::floor (0.05 * sr);
    lowCutGlide.reset (Rc);
    highCutGlide.reset (Rc);
    lowCutGlide.setCurrentAndTargetValue (lowCutHz);
    highCutGlide.setCurrentAndTargetValue (highCutHz);
    for (size_t side = 0; side < 2; ++side)
    {
        lowCutSvf[side].setCutoff (lowCutHz, sr);
        highCutSvf[side].setCutoff (highCutHz, sr);
    }

    reset();
    derivedStale = true;
    updateDerived();
    predelayGlide.setCurrentAndTargetValue (predelayGlide.getTargetValue());
}

// Silences everything that holds sound: rings, line and early filters, low-pass and cut states.
// Settings, coefficients, glides and LFO phases stay as they are. prepare calls it, and so does
// processSamples when its output goes out of bounds.
void SpaceReverb::reset() noexcept
{
    predelayL.clear();
    predelayR.clear();
    std::fill (lines.store.begin(), lines.store.end(), 0.0f);
    for (size_t k = 0; k < kLines; ++k)
    {
        lines.writeIndex[k] = 0;
        lines.filters[k].clear();
        lines.interpState[k] = lines.x1a[k] = lines.y1a[k] = lines.x1b[k] = lines.y1b[k] = 0.0f;
    }
    for (size_t i = 0; i < 4; ++i)
    {
        midDiffusers[i].clear();
        sideDiffusers[i].clear();
    }
    fadeCounter = 0;
    // After a reset the input fades in over 10 ms, 480 samples at 48 kHz, so that sound already
    // running does not enter the empty rings with a click.
    fadeLength = std::max (1, (int) (0.01 * sr));
    lowPassL = lowPassR = 0.0f;
    earlyA.clear();
    earlyB.clear();
    for (size_t side = 0; side < 2; ++side)
    {
        lowCutSvf[side].ic1 = lowCutSvf[side].ic2 = 0.0f;
        highCutSvf[side].ic1 = highCutSvf[side].ic2 = 0.0f;
    }
}

namespace
{
/** Left and right of one value in the two low lanes of a vector. */
inline __m128 pair (float l, float r) noexcept { return _mm_setr_ps (l, r, 0.0f, 0.0f); }
// Brings lane 1 down to lane 0 to read it out, the counterpart of pair for the right channel.
inline float lane1 (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

/** Two TripFilters in the low lanes, the same operations as TripFilter::process in each. */
struct TripPair
{
    // Coefficients and state are copies of the two filters passed in, so the state reached after a
    // run has to be written back with store. The two upper lanes are zero throughout.
    __m128 b0a, b1a, a1a, x1a, y1a, b0b, b1b, a1b, x1b, y1b;

    TripPair (const SpaceReverb::TripFilter& l, const SpaceReverb::TripFilter& r) noexcept
        : b0a (pair (l.s1.b0, r.s1.b0)), b1a (pair (l.s1.b1, r.s1.b1)), a1a (pair (l.s1.a1, r.s1.a1)),
          x1a (pair (l.x1a, r.x1a)), y1a (pair (l.y1a, r.y1a)), b0b (pair (l.s2.b0, r.s2.b0)),
          b1b (pair (l.s2.b1, r.s2.b1)), a1b (pair (l.s2.a1, r.s2.a1)), x1b (pair (l.x1b, r.x1b)),
          y1b (pair (l.y1b, r.y1b))
    {
    }

    __m128 process (__m128 x) noexcept
    {
        // First shelf: b0 x + b1 times the last input - a1 times the last output. The order of the
        // additions is that of the other builds, as another order could round differently.
        const __m128 ya = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (b0a, x), _mm_mul_ps (b1a, x1a)), _mm_mul_ps (a1a, y1a));
        x1a = x;
        y1a = ya;
        const __m128 yb = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (b0b, ya), _mm_mul_ps (b1b, x1b)), _mm_mul_ps (a1b, y1b));
        // The second shelf is fed by the first, so its remembered input is ya and not x.
        x1b = ya;
        y1b = yb;
        return yb;
    }

    void store (SpaceReverb::TripFilter& l, SpaceReverb::TripFilter& r) const noexcept
    {
        l.x1a = _mm_cvtss_f32 (x1a);
        r.x1a = lane1 (x1a);
        l.y1a = _mm_cvtss_f32 (y1a);
        r.y1a = lane1 (y1a);
        l.x1b = _mm_cvtss_f32 (x1b);
        r.x1b = lane1 (x1b);
        l.y1b = _mm_cvtss_f32 (y1b);
        r.y1b = lane1 (y1b);
    }
};

/** Two Svf sections in the low lanes, as Svf::process, with the coefficients formed
    only when g moves. */
struct SvfPair
{
    // The coefficients follow from g alone and the states are copies; store returns the states,
    // while g stays with the scalar sections.
    __m128 a1, a2, a3, ic1, ic2;

    SvfPair (const SpaceReverb::Svf& l, const SpaceReverb::Svf& r) noexcept
        : ic1 (pair (l.ic1, r.ic1)), ic2 (pair (l.ic2, r.ic2))
    {
        design (l, r);
    }

    // Takes g from the scalar sections, so setCutoff has to run on both of them before this. The
    // states are left as they are, which lets the cutoff move while sound passes.
    void design (const SpaceReverb::Svf& l, const SpaceReverb::Svf& r) noexcept
    {
        const __m128 g = pair (l.g, r.g), one = _mm_set1_ps (1.0f);
        a1 = _mm_div_ps (one, _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_set1_ps (1.4142135f), g), g), one));
        a2 = _mm_mul_ps (g, a1);
        a3 = _mm_mul_ps (g, a2);
    }

    /** Returns the low-pass output; bp receives the band-pass value. */
    __m128 tick (__m128 x, __m128& bp) noexcept
    {
        const __m128 two = _mm_set1_ps (2.0f);
        const __m128 x3 = _mm_sub_ps (x, ic2);
        bp = _mm_add_ps (_mm_mul_ps (a1, ic1), _mm_mul_ps (a2, x3));
        const __m128 lp = _mm_add_ps (_mm_add_ps (ic2, _mm_mul_ps (a2, ic1)), _mm_mul_ps (a3, x3));
        ic1 = _mm_sub_ps (_mm_mul_ps (two, bp), ic1);
        ic2 = _mm_sub_ps (_mm_mul_ps (two, lp), ic2);
        return lp;
    }

    __m128 highPass (__m128 x) noexcept
    {
        __m128 bp;
        const __m128 lp = tick (x, bp);
        // The high-pass is the input less the damped band-pass and the low-pass, the same split as
        // in Svf::process.
        return _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (_mm_set1_ps (1.4142135f), bp)), lp);
    }

    __m128 lowPass (__m128 x) noexcept
    {
        __m128 bp;
        return tick (x, bp);
    }

    // Called while a cut is bypassed, so that the filter starts from silence when it comes back in
    // and not from whatever it last held.
    void clear() noexcept { ic1 = ic2 = _mm_setzero_ps(); }

    void store (SpaceReverb::Svf& l, SpaceReverb::Svf& r) const noexcept
    {
        l.ic1 = _mm_cvtss_f32 (ic1);
        r.ic1 = lane1 (ic1);
        l.ic2 = _mm_cvtss_f32 (ic2);
        r.ic2 = lane1 (ic2);
    }
};
} // namespace

namespace
{
// Longest stretch for which the input side runs ahead of the lines; it also sets the size of the
// buffers on the stack.
constexpr int kChunk = 256;

/** Allpass::process over a run of samples for a whole delay d inside [2, length - 3]. In
    runs no longer than d and length - d every read comes before any write that could
    reach it, so each run is a plain loop the compiler vectorises; the values are those of
    the sample-by-sample steps. */
inline void allpassWholeRun (Allpass& a, int d, float* x, int n) noexcept
{
    float* const ring = a.ring.data();
    const int N = a.length;
    const float g = a.g;
    // After d steps the reader arrives at the first cell written in this run, and after N - d
    // steps the writer arrives at the first cell read. Staying within both keeps the two ranges
    // apart, which the __restrict pointers below rely on.
    const int most = std::min (d, N - d);
    int w = a.writeIndex;
    for (int start = 0; start < n;)
    {
        int r = w - d;
        if (r < 0)
            r += N;
        // A run also stops at the ring's end for either position. With N = 1000, d = 300 and w =
        // 100 reading starts at 800, so the first run is 200 samples long. As d is at least 2 and
        // N - d at least 3, each run makes progress.
        const int L = std::min (std::min (most, n - start), std::min (N - r, N - w));
        const float* __restrict rp = ring + r;
        float* __restrict wp = ring + w;
        float* __restrict xp = x + start;
        for (int j = 0; j < L; ++j)
        {
            const float rv = rp[j];
            const float v = xp[j] + g * rv;
            wp[j] = v;
            xp[j] = rv - g * v;
        }
        w += L;
        if (w >= N)
            w -= N;
        start += L;
    }
    a.writeIndex = w;
}

/** readFractional on four rings at once: lane by lane the same operations, so the same
    values. */
inline __m128 readFractional4 (const float* const* rings, const int* lengths, const int* writes, __m128 d) noexcept
{
    const __m128i n = _mm_loadu_si128 ((const __m128i*) lengths);
    const __m128 nF = _mm_cvtepi32_ps (n), two = _mm_set1_ps (2.0f), zero = _mm_setzero_ps();
    // Subtracting a finite number from itself gives 0, while infinity and NaN give NaN, which
    // fails the comparison.
    d = sse::select4 (_mm_cmpeq_ps (_mm_sub_ps (d, d), zero), d, two); // not finite: 2
    const __m128 longest = _mm_cvtepi32_ps (_mm_sub_epi32 (n, _mm_set1_epi32 (3)));
    d = sse::select4 (_mm_cmplt_ps (d, two), two, sse::select4 (_mm_cmpgt_ps (d, longest), longest, d));

    __m128 p = _mm_sub_ps (_mm_cvtepi32_ps (_mm_loadu_si128 ((const __m128i*) writes)), d);
    // One correction by the length is enough, since the delay is shorter than the ring and the
    // write index lies inside it.
    const __m128 below = _mm_cmplt_ps (p, zero), above = _mm_andnot_ps (below, _mm_cmpge_ps (p, nF));
    p = _mm_sub_ps (_mm_add_ps (p, _mm_and_ps (below, nF)), _mm_and_ps (above, nF));
    __m128i i = _mm_cvttps_epi32 (p);
    const __m128 t = _mm_sub_ps (p, _mm_cvtepi32_ps (i));
    // A tiny negative position plus the length can round up to the length itself in single
    // precision; such an index goes back to 0.
    i = _mm_sub_epi32 (i, _mm_andnot_si128 (_mm_cmpgt_epi32 (n, i), n)); // i >= n

    alignas (16) int at[4];
    _mm_store_si128 ((__m128i*) at, i);
    __m128 ym1, y0, y1, y2;
    // Away from the ring ends (nearly always) the four points of every lane are in a row.
    const __m128i inside = _mm_and_si128 (_mm_cmpgt_epi32 (i, _mm_setzero_si128()), _mm_cmpgt_epi32 (n, _mm_add_epi32 (i, _mm_set1_epi32 (2))));
    if (_mm_movemask_epi8 (inside) == 0xffff)
    {
        // Each load takes the four neighbouring points of one ring. The transpose turns them into
        // four vectors that hold the same point of every ring, as the polynomial needs them.
        __m128 v0 = _mm_loadu_ps (rings[0] + at[0] - 1), v1 = _mm_loadu_ps (rings[1] + at[1] - 1);
        __m128 v2 = _mm_loadu_ps (rings[2] + at[2] - 1), v3 = _mm_loadu_ps (rings[3] + at[3] - 1);
        _MM_TRANSPOSE4_PS (v0, v1, v2, v3);
        ym1 = v0;
        y0 = v1;
        y1 = v2;
        y2 = v3;
    }
    else
    {
        alignas (16) float tm1[4], t0[4], t1[4], t2[4];
        for (int q = 0; q < 4; ++q)
        {
            const float* ring = rings[q];
            const int k = at[q], len = lengths[q];
            // Near the ends each neighbour wraps by itself: at index 0 the point before is the
            // last cell of the ring.
            tm1[q] = ring[k == 0 ? len - 1 : k - 1];
            t0[q] = ring[k];
            t1[q] = ring[k + 1 < len ? k + 1 : k + 1 - len];
            t2[q] = ring[k + 2 < len ? k + 2 : k + 2 - len];
        }
        ym1 = _mm_load_ps (tm1);
        y0 = _mm_load_ps (t0);
        y1 = _mm_load_ps (t1);
        y2 = _mm_load_ps (t2);
    }
    const __m128 poly = catmullRomLanes (ym1, y0, y1, y2, t);
    // Whole-sample delays take the sample itself.
    return sse::select4 (_mm_cmpeq_ps (t, zero), y0, poly);
}

/** Allpass::process with its read r taken beforehand: no delay reaches the cell it writes. */
inline float allpassAfterRead (Allpass& a, float r, float x) noexcept
{
    // The same step as in allpassWholeRun: store the input plus g times the read, and return the
    // read less g times the stored value. The write index moves on here, so this runs once per
    // sample for each diffuser.
    const float v = x + a.g * r;
    a.ring[(size_t) a.writeIndex] = v;
    if (++a.writeIndex >= a.length)
        a.writeIndex = 0;
    return r - a.g * v;
}

/** n samples of a ring read d samples behind write positions w .. w + n - 1. */
inline void readWholeRun (const float* ring, int N, int w, int d, float* out, int n) noexcept
{
    int at = w - d;
    if (at < 0)
        at += N;
    readRing (ring, N, at, out, n);
}
} // namespace

/** The two samples each line interpolates between, a vector of lines a step: u1 at the
    read position and u2 the one before it. u2 sits just before u1 in the store, except at a
    ring's start, where the pair wraps. */
template <typename L>
__attribute__ ((always_inline)) inline void readLinePairs (const float* store, const int* writeAt, const int* whole,
                                                          const int* ringLength, const int* pairAt, float* u1, float* u2) noexcept
{
    using I = typename L::I;
    constexpr int W = L::width;
    for (int k = 0; k < SpaceReverb::kLines; k += W)
    {
        I i1 = L::load (writeAt + k) - L::load (whole + k);
        // The arithmetic shift spreads the sign bit, so the ring length is added just where the
        // index is negative. With write index 5, delay 8 and length 100, -3 becomes 97; u1 then
        // reads cell 97 and u2 cell 96.
        i1 = i1 + ((i1 >> 31) & L::load (ringLength + k));
        if (L::none (i1 == 0))
        {
            const I at = i1 + L::load (pairAt + k);
            for (int q = 0; q < W; ++q)
            {
                u1[k + q] = store[at[q] + 1];
                u2[k + q] = store[at[q]];
            }
        }
        else
            for (int q = k; q < k + W; ++q)
            {
                // If a line of this group reads at cell 0, the group goes one line at a time,
                // because the older sample then lies at the far end of the ring.
                int i = writeAt[q] - whole[q];
                if (i < 0)
                    i += ringLength[q];
                const float* ring = store + pairAt[q] + 1;
                u1[q] = ring[i];
                u2[q] = ring[i == 0 ? ringLength[q] - 1 : i - 1];
            }
    }
}

/** The line steps eight lines a vector for AVX2 processors, inlined into the sample loop's
    AVX2 build (runForCpu). The same operations lane by lane and no fused multiply-add, so
    both builds give the same samples. */
struct SpaceReverbKernels
{
    /** LFO, phase step and allpass-interpolation coefficient of every line, as the SSE2 loop. */
    __attribute__ ((target ("avx2"))) static void lfoSteps (SpaceReverb::Lines& lines, float depth, int* whole, float* eta) noexcept
    {
        const __m256 one = _mm256_set1_ps (1.0f), half = _mm256_set1_ps (0.5f);
        for (int k = 0; k < SpaceReverb::kLines; k += 8)
        {
            const __m256 phase = _mm256_loadu_ps (lines.lfoPhase + k);
            // The same fold as in lfoSine4, written out for eight lanes.
            const __m256 x = _mm256_sub_ps (phase, _mm256_and_ps (_mm256_cmp_ps (phase, half, _CMP_GT_OQ), one));
            const __m256 sign = _mm256_and_ps (x, _mm256_set1_ps (-0.0f));
            __m256 a = _mm256_xor_ps (x, sign);
            a = _mm256_min_ps (a, _mm256_sub_ps (half, a));
            const __m256 sine = _mm256_xor_ps (quarterCycleSineLanes8 (a), sign);
            const __m256 lfo = _mm256_mul_ps (sine, _mm256_set1_ps (depth));
            const __m256 next = _mm256_add_ps (phase, _mm256_loadu_ps (lines.lfoIncrement + k));
            // The phase wraps by subtracting one cycle, which keeps it in [0, 1) as the sine above
            // requires.
            _mm256_storeu_ps (lines.lfoPhase + k, _mm256_sub_ps (next, _mm256_and_ps (_mm256_cmp_ps (next, one, _CMP_GE_OQ), one)));

            const __m256 D = _mm256_add_ps (_mm256_loadu_ps (lines.length + k), lfo);
            const __m256i m = _mm256_cvttps_epi32 (D);
            const __m256 f = _mm256_sub_ps (D, _mm256_cvtepi32_ps (m));
            // Fractions under 0.1 borrow one sample from the whole part. A delay of 700.05 becomes
            // 699 + 1.05 and eta = -0.05 / 2.05 = -0.024; 700.5 stays 700 + 0.5 with eta = 0.5 /
            // 1.5 = 0.333. So eta stays between about -0.05 and 0.82.
            const __m256 low = _mm256_cmp_ps (f, _mm256_set1_ps (0.1f), _CMP_LT_OQ);
            const __m256 fu = _mm256_add_ps (f, _mm256_and_ps (low, one));
            _mm256_store_si256 ((__m256i*) (whole + k), _mm256_add_epi32 (m, _mm256_castps_si256 (low)));
            _mm256_store_ps (eta + k, _mm256_div_ps (_mm256_sub_ps (one, fu), _mm256_add_ps (one, fu)));
        }
    }

    /** Interpolation, damping filters and gain of every line, as the SSE2 loop. */
    __attribute__ ((target ("avx2"))) static void lineFilters (SpaceReverb::Lines& lines, const float* eta, const float* u1, const float* u2, float* o) noexcept
    {
        for (int k = 0; k < SpaceReverb::kLines; k += 8)
        {
            const __m256 et = _mm256_load_ps (eta + k);
            // First-order allpass: eta times the newer sample plus the older one, less eta times
            // the last output. It delays by a fraction of a sample without changing the level of
            // any frequency, which matters in a loop that passes it again and again.
            const __m256 y = _mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (et, _mm256_load_ps (u1 + k)), _mm256_load_ps (u2 + k)),
                                            _mm256_mul_ps (et, _mm256_loadu_ps (lines.interpState + k)));
            _mm256_storeu_ps (lines.interpState + k, y);
            const __m256 ya = _mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (lines.b0a + k), y),
                                                            _mm256_mul_ps (_mm256_loadu_ps (lines.b1a + k), _mm256_loadu_ps (lines.x1a + k))),
                                             _mm256_mul_ps (_mm256_loadu_ps (lines.a1a + k), _mm256_loadu_ps (lines.y1a + k)));
            _mm256_storeu_ps (lines.x1a + k, y);
            _mm256_storeu_ps (lines.y1a + k, ya);
            const __m256 yb = _mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (lines.b0b + k), ya),
                                                            _mm256_mul_ps (_mm256_loadu_ps (lines.b1b + k), _mm256_loadu_ps (lines.x1b + k))),
                                             _mm256_mul_ps (_mm256_loadu_ps (lines.a1b + k), _mm256_loadu_ps (lines.y1b + k)));
            _mm256_storeu_ps (lines.x1b + k, ya);
            _mm256_storeu_ps (lines.y1b + k, yb);
            // The gain per trip comes after the damping shelves, which leave the lowest
            // frequencies alone, so the gain by itself sets the decay there.
            _mm256_store_ps (o + k, _mm256_mul_ps (_mm256_loadu_ps (lines.gain + k), yb));
        }
    }

    /** hadamard16 on two vectors: the first two stages within each half, the third across
        the halves, the last across the vectors. Every output is the same sum as in hadamard16. */
    __attribute__ ((target ("avx2"))) static void mix (float* v) noexcept
    {
        const __m256 signOdd = _mm256_castsi256_ps (_mm256_set_epi32 (INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0));
        const __m256 signPair = _mm256_castsi256_ps (_mm256_set_epi32 (INT32_MIN, INT32_MIN, 0, 0, INT32_MIN, INT32_MIN, 0, 0));
        const __m256 signHalf = _mm256_castsi256_ps (_mm256_set_epi32 (INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 0, 0, 0, 0));
        __m256 q[2];
        for (int i = 0; i < 2; ++i)
        {
            __m256 x = _mm256_load_ps (v + 8 * i);
            // Four values a, b, c, d of a half become a + b, a - b, c + d, c - d, and the next
            // line turns those into a+b+c+d, a-b+c-d, a+b-c-d, a-b-c+d. Nothing is scaled here;
            // inject applies the factor 0.25.
            x = _mm256_add_ps (_mm256_shuffle_ps (x, x, _MM_SHUFFLE (2, 2, 0, 0)), _mm256_xor_ps (_mm256_shuffle_ps (x, x, _MM_SHUFFLE (3, 3, 1, 1)), signOdd));
            x = _mm256_add_ps (_mm256_shuffle_ps (x, x, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_xor_ps (_mm256_shuffle_ps (x, x, _MM_SHUFFLE (3, 2, 3, 2)), signPair));
            // (a, b) becomes (b + a, a - b).
            q[i] = _mm256_add_ps (_mm256_permute2f128_ps (x, x, 0x01), _mm256_xor_ps (x, signHalf));
        }
        _mm256_store_ps (v, _mm256_add_ps (q[0], q[1]));
        _mm256_store_ps (v + 8, _mm256_sub_ps (q[0], q[1]));
    }

    /** The scaled mix plus the injected input, held inside [-48, 48], as the SSE2 loop. */
    __attribute__ ((target ("avx2"))) static void inject (float* o, float mid, float side) noexcept
    {
        const __m256 quarter = _mm256_set1_ps (0.25f), gain = _mm256_set1_ps (kInjectGain);
        const __m256 M = _mm256_set1_ps (mid), S = _mm256_set1_ps (side);
        for (int l = 0; l < SpaceReverb::kLines; l += 8)
        {
            const __m256 in = _mm256_add_ps (_mm256_mul_ps (_mm256_load_ps (kSigns.s7 + l), M), _mm256_mul_ps (_mm256_load_ps (kSigns.s11 + l), S));
            // The factor 0.25 undoes the growth of the unscaled mix: sixteen signed lines raise
            // the overall level by sqrt (16) = 4. Without it the loop would gain with each trip.
            const __m256 v = _mm256_add_ps (_mm256_mul_ps (quarter, _mm256_load_ps (o + l)), _mm256_mul_ps (gain, in));
            // The limit stops a runaway loop. The operand order lets a NaN through on purpose of
            // the later check, where the output guard catches it.
            _mm256_store_ps (o + l, _mm256_min_ps (_mm256_set1_ps (48.0f), _mm256_max_ps (_mm256_set1_ps (-48.0f), v)));
        }
    }

    /** Every write index one step on, back to 0 at its length, and where in the block of
        rings each line writes next (pairAt + 1 is the ring's offset). */
    __attribute__ ((target ("avx2"))) static void stepWrites (int* writeAt, const int* ringLength, const int* pairAt, int* writePos) noexcept
    {
        for (int k = 0; k < SpaceReverb::kLines; k += 8)
        {
            __m256i next = _mm256_add_epi32 (_mm256_load_si256 ((const __m256i*) (writeAt + k)), _mm256_set1_epi32 (1));
            // The comparison gives a mask of all ones while the index is below the length, and
            // zero once it gets there: with length 100, index 99 steps to 100 and is masked to 0.
            next = _mm256_and_si256 (next, _mm256_cmpgt_epi32 (_mm256_load_si256 ((const __m256i*) (ringLength + k)), next));
            _mm256_store_si256 ((__m256i*) (writeAt + k), next);
            const __m256i offset = _mm256_add_epi32 (_mm256_load_si256 ((const __m256i*) (pairAt + k)), _mm256_set1_epi32 (1));
            _mm256_store_si256 ((__m256i*) (writePos + k), _mm256_add_epi32 (next, offset));
        }
    }
};

// Advances the size and every delay tied to it by one sample. The input side passes false, because
// the lines follow a copy of the size glide later in the chunk; the output guard passes true when
// it replays the glides.
void SpaceReverb::sizeGlideStep (bool lineLengths) noexcept
{
    const float sz = sizeGlide.getNextValue();
    const float fs = (float) sr;
    if (lineLengths)
        for (size_t k = 0; k < kLines; ++k)
            lines.length[k] = voicing.lineMs[k] * 0.001f * sz * fs;
    for (size_t k = 0; k < 3; ++k)
        tapDelays[k] = tapGlides[k].getNextValue();
    for (size_t k = 0; k < 4; ++k)
    {
        midDiffusers[k].delay = diffuserGlides[k].getNextValue();
        sideDiffusers[k].delay = diffuserGlides[k + 4].getNextValue();
    }
}

/** The input side of a chunk (predelay, early reflections, input low-pass and diffusers),
    which does not depend on the lines. */
struct SpaceReverbInput
{
    /** With no glide running every tap and diffuser sits on a whole sample: a stage at a
        time over the chunk, without interpolation. */
    static void wholeReads (SpaceReverb& r, const float* xInL, const float* xInR, int L, const int* pdWhole, const int* diffWhole,
                            int predelayRun, TripPair& early, float* midIn, float* sideIn, float* earlyL, float* earlyR) noexcept
        __attribute__ ((always_inline))
    {
        alignas (16) float xL[kChunk], xR[kChunk];
        for (int j = 0; j < L; ++j)
        {
            // Samples that are not finite are replaced by 0 before they reach a ring, where
            // feedback would keep them going round.
            xL[j] = std::isfinite (xInL[j]) ? xInL[j] : 0.0f;
            xR[j] = std::isfinite (xInR[j]) ? xInR[j] : 0.0f;
        }
        for (int j = 0; j < L && r.fadeCounter < r.fadeLength; ++j)
        {
            ++r.fadeCounter;
            const float f = (float) r.fadeCounter / (float) r.fadeLength;
            xL[j] *= f;
            xR[j] *= f;
        }

        alignas (16) float l0[kChunk], l1[kChunk], r0[kChunk], r2[kChunk], directL[kChunk], directR[kChunk];
        const int P = r.predelayL.length;
        for (int start = 0; start < L;)
        {
            // The whole run is written before it is read. predelayRun keeps the writes from
            // reaching the oldest sample that is still wanted.
            const int run = std::min (predelayRun, L - start);
            const int wAt = r.predelayL.writeIndex;
            writeRing (r.predelayL.ring.data(), P, wAt, xL + start, run);
            writeRing (r.predelayR.ring.data(), P, wAt, xR + start, run);
            // Index 0 of pdWhole is the bare predelay for the late input, and indices 1 to 3 are
            // the predelay plus one early tap. The first tap is read from both channels, the
            // second from the left and the third from the right.
            readWholeRun (r.predelayL.ring.data(), P, wAt, pdWhole[1], l0 + start, run);
            readWholeRun (r.predelayL.ring.data(), P, wAt, pdWhole[2], l1 + start, run);
            readWholeRun (r.predelayR.ring.data(), P, wAt, pdWhole[1], r0 + start, run);
            readWholeRun (r.predelayR.ring.data(), P, wAt, pdWhole[3], r2 + start, run);
            readWholeRun (r.predelayL.ring.data(), P, wAt, pdWhole[0], directL + start, run);
            readWholeRun (r.predelayR.ring.data(), P, wAt, pdWhole[0], directR + start, run);
            int next = wAt + run;
            if (next >= P)
                next -= P;
            // One index serves both rings, which is why this path asks for equal ring lengths.
            r.predelayL.writeIndex = r.predelayR.writeIndex = next;
            start += run;
        }

        for (int j = 0; j < L; ++j)
        {
            // Each early output adds its own channel's first tap to a later tap of the opposite
            // channel, which widens the reflections.
            const __m128 y = early.process (pair (l0[j] + r2[j], r0[j] + l1[j]));
            earlyL[j] = _mm_cvtss_f32 (y);
            earlyR[j] = lane1 (y);
        }
        float lpL = r.lowPassL, lpR = r.lowPassR;
        const float c = r.inputLowPassCoeff;
        for (int j = 0; j < L; ++j)
        {
            lpL += (directL[j] - lpL) * c;
            lpR += (directR[j] - lpR) * c;
            // The factor 1 / sqrt (2) keeps the energy of the pair: equal inputs of 1 give a mid
            // of 1.414 and a side of 0.
            midIn[j] = (lpL + lpR) * 0.70710677f;
            sideIn[j] = (lpL - lpR) * 0.70710677f;
        }
        r.lowPassL = lpL;
        r.lowPassR = lpR;
        for (size_t k = 0; k < 4; ++k)
        {
            // The diffusers run in series, each over the whole chunk in place. That gives the
            // sample-by-sample result, since a diffuser depends just on its own ring and its
            // input.
            allpassWholeRun (r.midDiffusers[k], diffWhole[k], midIn, L);
            allpassWholeRun (r.sideDiffusers[k], diffWhole[k + 4], sideIn, L);
        }
    }

    /** While a glide runs: each sample's reads go four at a time; no read reaches the cell
        its step writes. */
    static void gliding (SpaceReverb& r, const float* xInL, const float* xInR, int L, bool glidingNow, TripPair& early,
                         float* midIn, float* sideIn, float* earlyL, float* earlyR) noexcept __attribute__ ((always_inline))
    {
        // Each sample's reads go four at a time; no read reaches the cell its step writes.
        const float* const tapRings[4] = { r.predelayL.ring.data(), r.predelayL.ring.data(), r.predelayR.ring.data(), r.predelayR.ring.data() };
        // Two reads are needed, one per channel; the upper lanes repeat them to fill the vector
        // and are not used.
        const float* const directRings[4] = { r.predelayL.ring.data(), r.predelayR.ring.data(), r.predelayL.ring.data(), r.predelayR.ring.data() };
        const float* midRings[4];
        const float* sideRings[4];
        int midLengths[4], sideLengths[4], midWrites[4], sideWrites[4];
        for (size_t k = 0; k < 4; ++k)
        {
            midRings[k] = r.midDiffusers[k].ring.data();
            sideRings[k] = r.sideDiffusers[k].ring.data();
            midLengths[k] = r.midDiffusers[k].length;
            sideLengths[k] = r.sideDiffusers[k].length;
        }
        const int predelayLengths[4] = { r.predelayL.length, r.predelayL.length, r.predelayR.length, r.predelayR.length };
        const int directLengths[4] = { r.predelayL.length, r.predelayR.length, r.predelayL.length, r.predelayR.length };
        for (int j = 0; j < L; ++j)
        {
            float xL = std::isfinite (xInL[j]) ? xInL[j] : 0.0f;
            float xR = std::isfinite (xInR[j]) ? xInR[j] : 0.0f;
            if (r.fadeCounter < r.fadeLength)
            {
                ++r.fadeCounter;
                const float f = (float) r.fadeCounter / (float) r.fadeLength;
                xL *= f;
                xR *= f;
            }

            // The line pass steps its own copy of the size glide for the line lengths.
            if (glidingNow)
                r.sizeGlideStep (false);

            // The new sample goes in before the reads, as in the path without glides, so a delay
            // counts from the same cell in both.
            r.predelayL.ring[(size_t) r.predelayL.writeIndex] = xL;
            r.predelayR.ring[(size_t) r.predelayR.writeIndex] = xR;
            const float pd = r.predelayGlide.getNextValue();
            const int wL = r.predelayL.writeIndex, wR = r.predelayR.writeIndex;
            const int tapWrites[4] = { wL, wL, wR, wR }, directWrites[4] = { wL, wR, wL, wR };
            alignas (16) float taps[4], direct[4], midReads[4], sideReads[4];
            _mm_store_ps (taps, readFractional4 (tapRings, predelayLengths, tapWrites,
                                                 _mm_add_ps (_mm_set1_ps (pd), _mm_setr_ps (r.tapDelays[0], r.tapDelays[1], r.tapDelays[0], r.tapDelays[2]))));
            _mm_store_ps (direct, readFractional4 (directRings, directLengths, directWrites, _mm_set1_ps (pd)));
            for (size_t k = 0; k < 4; ++k)
            {
                // The write indices move with every sample, so they are gathered anew, while the
                // ring pointers and lengths hold for the whole chunk.
                midWrites[k] = r.midDiffusers[k].writeIndex;
                sideWrites[k] = r.sideDiffusers[k].writeIndex;
            }
            _mm_store_ps (midReads, readFractional4 (midRings, midLengths, midWrites,
                                                     _mm_setr_ps (r.midDiffusers[0].delay, r.midDiffusers[1].delay, r.midDiffusers[2].delay, r.midDiffusers[3].delay)));
            _mm_store_ps (sideReads, readFractional4 (sideRings, sideLengths, sideWrites,
                                                      _mm_setr_ps (r.sideDiffusers[0].delay, r.sideDiffusers[1].delay, r.sideDiffusers[2].delay, r.sideDiffusers[3].delay)));
            // Lanes 0 and 1 hold the first and second tap of the left ring, lanes 2 and 3 the
            // first and third of the right, giving the same crossed sums as in wholeReads.
            const __m128 y = early.process (pair (taps[0] + taps[3], taps[2] + taps[1]));
            earlyL[j] = _mm_cvtss_f32 (y);
            earlyR[j] = lane1 (y);

            r.lowPassL += (direct[0] - r.lowPassL) * r.inputLowPassCoeff;
            r.lowPassR += (direct[1] - r.lowPassR) * r.inputLowPassCoeff;
            float M = (r.lowPassL + r.lowPassR) * 0.70710677f;
            float S = (r.lowPassL - r.lowPassR) * 0.70710677f;
            for (size_t k = 0; k < 4; ++k)
            {
                // All eight reads were taken before the first write. Each diffuser has its own
                // ring and a delay of at least 2, so chaining the writes afterwards gives the same
                // values as reading in turn.
                M = allpassAfterRead (r.midDiffusers[k], midReads[k], M);
                S = allpassAfterRead (r.sideDiffusers[k], sideReads[k], S);
            }
            midIn[j] = M;
            sideIn[j] = S;

            if (++r.predelayL.writeIndex >= r.predelayL.length)
                r.predelayL.writeIndex = 0;
            if (++r.predelayR.writeIndex >= r.predelayR.length)
                r.predelayR.writeIndex = 0;
        }
    }
};

// Runs one block for either build; Wide selects the eight-lane kernels. Write indices, early
// filters and cut filters live in locals and go back to the members at the end, while the line
// filters and LFO phases change in place. A chunk's input is read in full before its output is
// written, so input and output may share buffers.
template <bool Wide>
inline __attribute__ ((always_inline)) void SpaceReverb::processSamples (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                                                                    bool glidingNow) noexcept
{
    // The late level follows the decay time: at 2 s the power is 1 whatever the exponent, so the
    // voicing level applies there unchanged.
    const float w = voicing.lateLevel * kTapNorm * std::pow (2.0f / decayTime, voicing.lateDecayExponent);
    const float e = voicing.earlyLevel;
    const __m128 one4 = _mm_set1_ps (1.0f), tenth4 = _mm_set1_ps (0.1f), depth4 = _mm_set1_ps (lfoDepth);
    const __m128 quarter4 = _mm_set1_ps (0.25f), inject4 = _mm_set1_ps (kInjectGain);
    const __m128 w4 = _mm_set1_ps (w), e4 = _mm_set1_ps (e);
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), guardLimit = _mm_set1_ps (64.0f);

    // With no glide running every tap and diffuser sits on a whole sample: the input side
    // then runs over the block a stage at a time, without interpolation.
    int pdWhole[4] = { -1, -1, -1, -1 };
    int diffWhole[8] {};
    // The quick path is a choice for the whole block. A running size or predelay glide rules it
    // out here, and a single delay that is not whole rules it out below.
    bool wholeReads = ! glidingNow && ! predelayGlide.isSmoothing() && predelayL.length == predelayR.length;
    int predelayRun = 0;
    if (wholeReads)
    {
        const float pd = predelayGlide.getTargetValue();
        pdWhole[0] = wholeDelay (pd, predelayL.length);
        for (size_t k = 0; k < 3; ++k)
            pdWhole[k + 1] = wholeDelay (pd + tapDelays[k], predelayL.length);
        for (size_t k = 0; k < 4; ++k)
        {
            diffWhole[k] = wholeDelay (midDiffusers[k].delay, midDiffusers[k].length);
            diffWhole[k + 4] = wholeDelay (sideDiffusers[k].delay, sideDiffusers[k].length);
        }
        int longest = 0;
        for (int v : pdWhole)
        {
            wholeReads = wholeReads && v >= 0;
            longest = std::max (longest, v);
        }
        for (int v : diffWhole)
            wholeReads = wholeReads && v >= 0;
        // Writes may run this far ahead of the longest read without overwriting it.
        predelayRun = predelayL.length - longest;
    }

    // The line rings in locals. With fixed lengths and every delay the LFO can reach well
    // inside [2, N - 3], the reads need no clamp and their indices are formed four at a time.
    float* const store = lines.store.data();
    float* ringData[kLines];
    // The 32-byte alignment is needed by the aligned loads and stores in stepWrites.
    alignas (32) int writeAt[kLines], ringLength[kLines], pairAt[kLines], writePos[kLines];
    // A gliding size keeps every length between those at its current and target values.
    const float fs = (float) sr;
    const float sizeLo = std::min (sizeGlide.getCurrentValue(), sizeGlide.getTargetValue());
    const float sizeHi = std::max (sizeGlide.getCurrentValue(), sizeGlide.getTargetValue());
    bool unclamped = true;
    for (size_t k = 0; k < kLines; ++k)
    {
        ringData[k] = store + lines.offset[k];
        writeAt[k] = lines.writeIndex[k];
        ringLength[k] = lines.ringLength[k];
        // One cell before the ring, so that adding a read index gives the place of the older
        // sample of the pair and the newer one follows it.
        pairAt[k] = lines.offset[k] - 1;
        writePos[k] = lines.offset[k] + writeAt[k];
        const float shortest = glidingNow ? voicing.lineMs[k] * 0.001f * sizeLo * fs : lines.length[k];
        const float longest = glidingNow ? voicing.lineMs[k] * 0.001f * sizeHi * fs : lines.length[k];
        // The margin of 3 samples covers the step down of the whole part and the second sample of
        // each pair. One line that fails the test sends all lines through the clamped reads for
        // this block.
        unclamped = unclamped && shortest - lfoDepth - 3.0f >= 2.0f && longest + lfoDepth + 3.0f <= (float) (ringLength[k] - 3);
    }

    TripPair early (earlyA, earlyB);
    SvfPair lowCut (lowCutSvf[0], lowCutSvf[1]), highCut (highCutSvf[0], highCutSvf[1]);
    // Cut glides at rest stay at their targets all block long.
    const bool cutsMoving = lowCutGlide.isSmoothing() || highCutGlide.isSmoothing();
    const float lowCutAtRest = lowCutGlide.getTargetValue(), highCutAtRest = highCutGlide.getTargetValue();

    alignas (16) float midIn[kChunk], sideIn[kChunk], earlyL[kChunk], earlyR[kChunk];

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += kChunk)
    {
        const int L = std::min (kChunk, numSamples - chunkStart);
        const float* const xInL = inL + chunkStart;
        const float* const xInR = inR + chunkStart;

        // The glides as they stand, for the output guard to wind them back.
        const LinearRamp sizeAtStart = sizeGlide, predelayAtStart = predelayGlide;
        // Saved per chunk, because the input side advances these ramps through the entire chunk
        // before the first output sample is known.
        const std::array<LinearRamp, 3> tapsAtStart = tapGlides;
        const std::array<LinearRamp, 8> diffusersAtStart = diffuserGlides;

        // Input side: predelay, early reflections and diffusers do not depend on the lines.
        if (wholeReads)
            SpaceReverbInput::wholeReads (*this, xInL, xInR, L, pdWhole, diffWhole, predelayRun, early, midIn, sideIn, earlyL, earlyR);
        else
            SpaceReverbInput::gliding (*this, xInL, xInR, L, glidingNow, early, midIn, sideIn, earlyL, earlyR);

        // The glide ran ahead for the input side; the lines take their lengths sample by sample.
        LinearRamp lineSize = sizeAtStart;

        for (int j = 0; j < L; ++j)
        {
            if (glidingNow)
            {
                // The copy starts from the size the chunk began with, so each line length belongs
                // to the same sample as the taps and diffusers already computed.
                const float sz = lineSize.getNextValue();
                for (size_t k = 0; k < kLines; ++k)
                    lines.length[k] = voicing.lineMs[k] * 0.001f * sz * fs;
            }

            alignas (32) float eta[kLines], u1[kLines], u2[kLines], o[kLines];
            alignas (32) int whole[kLines];
            if constexpr (Wide)
                SpaceReverbKernels::lfoSteps (lines, lfoDepth, whole, eta);
            else
            {
                for (int k = 0; k < kLines; k += 4)
                {
                    // The same steps as SpaceReverbKernels::lfoSteps, four lines at a time.
                    const __m128 phase = _mm_load_ps (lines.lfoPhase + k);
                    const __m128 lfo = _mm_mul_ps (lfoSine4 (phase), depth4);
                    const __m128 next = _mm_add_ps (phase, _mm_load_ps (lines.lfoIncrement + k));
                    _mm_store_ps (lines.lfoPhase + k, _mm_sub_ps (next, _mm_and_ps (_mm_cmpge_ps (next, one4), one4)));

                    // Allpass interpolation, kept off fractions below 0.1 where it rings.
                    const __m128 D = _mm_add_ps (_mm_load_ps (lines.length + k), lfo);
                    const __m128i m = _mm_cvttps_epi32 (D);
                    const __m128 f = _mm_sub_ps (D, _mm_cvtepi32_ps (m));
                    const __m128 low = _mm_cmplt_ps (f, tenth4);
                    const __m128 fu = _mm_add_ps (f, _mm_and_ps (low, one4));
                    // The low mask is all ones (-1) where the whole part steps down.
                    _mm_store_si128 ((__m128i*) (whole + k), _mm_add_epi32 (m, _mm_castps_si128 (low)));
                    _mm_store_ps (eta + k, _mm_div_ps (_mm_sub_ps (one4, fu), _mm_add_ps (one4, fu)));
                }
            }
            if (unclamped)
            {
                readLinePairs<Lanes<Wide ? 8 : 4>> (store, writeAt, whole, ringLength, pairAt, u1, u2);
            }
            else
                for (int k = 0; k < kLines; ++k)
                {
                    const int n = ringLength[k];
                    const int hiDelay = n - 3;
                    const int m = whole[k];
                    // Both delays are held separately inside [2, n - 3]. At the upper limit they
                    // meet, and u1 and u2 are then the same sample.
                    const int d1 = m < 2 ? 2 : (m > hiDelay ? hiDelay : m);
                    const int d2 = m + 1 < 2 ? 2 : (m + 1 > hiDelay ? hiDelay : m + 1);
                    int i1 = writeAt[k] - d1;
                    if (i1 < 0)
                        i1 += n;
                    int i2 = writeAt[k] - d2;
                    if (i2 < 0)
                        i2 += n;
                    u1[k] = ringData[k][i1];
                    u2[k] = ringData[k][i2];
                }
            if constexpr (Wide)
                SpaceReverbKernels::lineFilters (lines, eta, u1, u2, o);
            else
            {
                for (int k = 0; k < kLines; k += 4)
                {
                    const __m128 et = _mm_load_ps (eta + k);
                    // Interpolation, two damping shelves and gain, as in
                    // SpaceReverbKernels::lineFilters. Each state is stored only after its old
                    // value has been used.
                    const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (et, _mm_load_ps (u1 + k)), _mm_load_ps (u2 + k)),
                                                 _mm_mul_ps (et, _mm_load_ps (lines.interpState + k)));
                    _mm_store_ps (lines.interpState + k, y);
                    const __m128 ya = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (lines.b0a + k), y),
                                                              _mm_mul_ps (_mm_load_ps (lines.b1a + k), _mm_load_ps (lines.x1a + k))),
                                                  _mm_mul_ps (_mm_load_ps (lines.a1a + k), _mm_load_ps (lines.y1a + k)));
                    _mm_store_ps (lines.x1a + k, y);
                    _mm_store_ps (lines.y1a + k, ya);
                    const __m128 yb = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (lines.b0b + k), ya),
                                                              _mm_mul_ps (_mm_load_ps (lines.b1b + k), _mm_load_ps (lines.x1b + k))),
                                                  _mm_mul_ps (_mm_load_ps (lines.a1b + k), _mm_load_ps (lines.y1b + k)));
                    _mm_store_ps (lines.x1b + k, ya);
                    _mm_store_ps (lines.y1b + k, yb);
                    _mm_store_ps (o + k, _mm_mul_ps (_mm_load_ps (lines.gain + k), yb));
                }
            }
            // The taps are outputs 13 and 14 of the transform that mixes the lines.
            if constexpr (Wide)
                SpaceReverbKernels::mix (o);
            else
                hadamard16x4 (o);
            // The taps are taken before the mix is scaled by 0.25, so their own scale sits in w as
            // kTapNorm.
            const float tL = o[13], tR = o[14];

            float lc = lowCutAtRest, hc = highCutAtRest;
            if (cutsMoving)
            {
                // Whether a glide moves is asked before it steps. The last step, which lands on
                // the target, still finds the flag set, so the filter is designed for the final
                // value too.
                const bool lowCutMoving = lowCutGlide.isSmoothing();
                lc = lowCutGlide.getNextValue();
                const bool highCutMoving = highCutGlide.isSmoothing();
                hc = highCutGlide.getNextValue();
                if (lowCutMoving)
                {
                    // The scalar sections get the new cutoff first, as design reads g from them;
                    // they also keep it for the next block.
                    for (auto& f : lowCutSvf)
                        f.setCutoff (lc, sr);
                    lowCut.design (lowCutSvf[0], lowCutSvf[1]);
                }
                if (highCutMoving)
                {
                    for (auto& f : highCutSvf)
                        f.setCutoff (hc, sr);
                    highCut.design (highCutSvf[0], highCutSvf[1]);
                }
            }

            __m128 out = _mm_add_ps (_mm_mul_ps (w4, pair (tL, tR)), _mm_mul_ps (e4, pair (earlyL[j], earlyR[j])));
            // At the 20 Hz limit the low cut is off and its state is held at zero. The threshold
            // lies slightly above the limit, so a glide that ends there does switch the filter
            // off.
            if (lc > 20.01f)
                out = lowCut.highPass (out);
            else
                lowCut.clear();
            // Same rule at the top end, with the threshold slightly below 20000 Hz.
            if (hc < 19999.99f)
                out = highCut.lowPass (out);
            else
                highCut.clear();

            // Non-finite or beyond 64 fails the comparison.
            if ((_mm_movemask_ps (_mm_cmple_ps (_mm_and_ps (out, absMask), guardLimit)) & 3) != 3)
            {
                // The bad sample and the rest of the block become silence; the samples already
                // written before it stand.
                const int s = chunkStart + j;
                std::fill (outL + s, outL + numSamples, 0.0f);
                std::fill (outR + s, outR + numSamples, 0.0f);
                // The input side ran ahead: the glides step only as far as this sample.
                sizeGlide = sizeAtStart;
                // The ramps return to the chunk's start and replay j + 1 steps, so they stand as
                // if the input side had stopped at this sample. The cut glides need no such care,
                // since they step along with the output.
                predelayGlide = predelayAtStart;
                tapGlides = tapsAtStart;
                diffuserGlides = diffusersAtStart;
                for (int step = 0; step <= j; ++step)
                {
                    if (glidingNow)
                        sizeGlideStep (true);
                    predelayGlide.getNextValue();
                }
                reset();
                // Leaving here skips the write-back below, which would put the bad filter states
                // and old write indices over the ones reset has just cleared.
                return;
            }
            outL[chunkStart + j] = _mm_cvtss_f32 (out);
            outR[chunkStart + j] = lane1 (out);

            if constexpr (Wide)
            {
                // The write comes last in a step: the lines have been read by now, so the cell at
                // the write index can take the new value.
                SpaceReverbKernels::inject (o, midIn[j], sideIn[j]);
                for (int q = 0; q < kLines; ++q)
                    store[writePos[q]] = o[q];
                // Moves writeAt and writePos on together; the store above uses writePos, while the
                // reads of the next sample start from writeAt.
                SpaceReverbKernels::stepWrites (writeAt, ringLength, pairAt, writePos);
            }
            else
            {
                const __m128 M4 = _mm_set1_ps (midIn[j]), S4 = _mm_set1_ps (sideIn[j]);
                for (int l = 0; l < kLines; l += 4)
                {
                    const __m128 inject = _mm_add_ps (_mm_mul_ps (_mm_load_ps (kSigns.s7 + l), M4), _mm_mul_ps (_mm_load_ps (kSigns.s11 + l), S4));
                    // The scaled mix plus the signed input, the same sum as in
                    // SpaceReverbKernels::inject.
                    const __m128 v = _mm_add_ps (_mm_mul_ps (quarter4, _mm_load_ps (o + l)), _mm_mul_ps (inject4, inject));
                    _mm_store_ps (o + l, clamp48x4 (v));
                    for (int q = l; q < l + 4; ++q)
                        ringData[q][writeAt[q]] = o[q];
                    // Write index + 1, back to 0 where it reaches the length.
                    const __m128i next = _mm_add_epi32 (_mm_load_si128 ((const __m128i*) (writeAt + l)), _mm_set1_epi32 (1));
                    // The comparison gives all ones while the new index is below the length and
                    // zero when it reaches it, so the AND performs the wrap without a branch.
                    _mm_store_si128 ((__m128i*) (writeAt + l),
                                     _mm_and_si128 (next, _mm_cmplt_epi32 (next, _mm_load_si128 ((const __m128i*) (ringLength + l)))));
                }
            }
        }
    }

    // Only the locals need storing. A block that ended in the output guard does not get here.
    for (size_t k = 0; k < kLines; ++k)
        lines.writeIndex[k] = writeAt[k];
    early.store (earlyA, earlyB);
    lowCut.store (lowCutSvf[0], lowCutSvf[1]);
    highCut.store (highCutSvf[0], highCutSvf[1]);
}
void SpaceReverb::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept
{
    const bool glidingNow = sizeGlide.isSmoothing();
    if (glidingNow || sizeGlidedLastBlock)
    {
        // While the size glides, gains and filters are rebuilt once a block from the current size,
        // though the line lengths move with each sample. The flag from the last block adds one
        // more rebuild after the glide has ended, so they settle on the final size.
        derivedSize = sizeGlide.getCurrentValue();
        sizeGlidedLastBlock = glidingNow;
        derivedStale = true;
        updateDerived();
    }
    else
    {
        sizeGlidedLastBlock = false;
        if (derivedStale)
            updateDerived();
    }

    // Checked after the update, so an empty call still brings the derived values up to date.
    if (numSamples <= 0)
        return;

    // The build tag handed in by runForCpu carries the choice as a compile-time constant, so the
    // branches on Wide cost nothing in the sample loop.
    runForCpu ([&] (auto build) VX_CPU_BODY { processSamples<decltype (build)::avx2> (inL, inR, outL, outR, numSamples, glidingNow); });
}

} // namespace vx::dsp
