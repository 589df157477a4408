#include "TapeMachine.h"
#include "Coefficients.h"
#include "CpuFeatures.h"
#include "Lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>
#include <immintrin.h>

namespace vx::dsp
{
namespace
{
struct AllpassDesign
{
    double hz, k;
};
constexpr AllpassDesign kLeftChain[6] = { { 231, 2.46 }, { 275, 5.58 }, { 679, 6 }, { 1599, 5.42 }, { 3396, 2.16 }, { 5737, 2.22 } };
constexpr AllpassDesign kRightChain[6] = { { 216, 4.64 }, { 344, 3.34 }, { 889, 5.74 }, { 1879, 0.8 }, { 3549, 1.72 }, { 5829, 1.52 } };

/** One smoothing step; close to the target, or where the step no longer moves the value
    (near 1 it stalls about 2e-5 short), it takes the target. */
float snapTowards (float value, float target, float coefficient) noexcept
{
    const float next = value + (target - value) * coefficient;
    return std::abs (target - next) < 0.00001f || next == value ? target : next;
}

// The two channels in the low lanes of one register: every lane does exactly the scalar
// operations in the scalar order, so the result is the same sample for sample.
inline __m128 pair (float left, float right) noexcept { return _mm_setr_ps (left, right, 0.0f, 0.0f); }
inline float lane0 (__m128 v) noexcept { return _mm_cvtss_f32 (v); }
inline float lane1 (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

/** A value below 1e-20 in size becomes 0, as the scalar flush does (a NaN stays). */
inline __m128 flushTiny (__m128 v) noexcept
{
    const __m128 magnitude = _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    return _mm_andnot_ps (_mm_cmplt_ps (magnitude, _mm_set1_ps (1e-20f)), v);
}

/** One biquad of the resampling filters on both channels, and the same for a zero input. */
struct BiquadPair
{
    __m128 b0, b1, b2, a1, a2, negativeA2, s1, s2;

    __m128 process (__m128 x) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        return y;
    }

    __m128 processZero() noexcept
    {
        const __m128 y = s1;
        s1 = _mm_sub_ps (s2, _mm_mul_ps (a1, y));
        s2 = _mm_mul_ps (negativeA2, y);
        return y;
    }
};

template <typename Biquad>
BiquadPair loadPair (const Biquad& l, const Biquad& r) noexcept
{
    return { pair (l.b0, r.b0), pair (l.b1, r.b1), pair (l.b2, r.b2), pair (l.a1, r.a1),
             pair (l.a2, r.a2), pair (-l.a2, -r.a2), pair (l.s1, r.s1), pair (l.s2, r.s2) };
}

template <typename Biquad>
void storePair (const BiquadPair& p, Biquad& l, Biquad& r) noexcept
{
    l.s1 = lane0 (p.s1);
    r.s1 = lane1 (p.s1);
    l.s2 = lane0 (p.s2);
    r.s2 = lane1 (p.s2);
}

/** Two biquads in cascade in one register, the second a tick behind the first: lanes 0
    and 1 run the first on both channels, lanes 2 and 3 the second on the first's output of
    the tick before. Each lane does the plain biquad's operations in its order. */
struct CascadePair
{
    __m128 b0, b1, b2, a1, a2, s1, s2;

    __m128 step (__m128 x) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        return y;
    }

    /** A step whose lanes in keep leave their states as they were. */
    __m128 partialStep (__m128 x, __m128 keep) noexcept
    {
        const __m128 old1 = s1, old2 = s2;
        const __m128 y = step (x);
        s1 = _mm_or_ps (_mm_and_ps (keep, old1), _mm_andnot_ps (keep, s1));
        s2 = _mm_or_ps (_mm_and_ps (keep, old2), _mm_andnot_ps (keep, s2));
        return y;
    }
};

/** The cascade of a channel pair's first and second filters, from the channels' own biquads. */
template <typename Biquad>
CascadePair cascadeOf (const Biquad& firstLeft, const Biquad& firstRight, const Biquad& secondLeft, const Biquad& secondRight) noexcept
{
    const auto lanes = [&] (float Biquad::*m) noexcept {
        return _mm_setr_ps (firstLeft.*m, firstRight.*m, secondLeft.*m, secondRight.*m);
    };
    return { lanes (&Biquad::b0), lanes (&Biquad::b1), lanes (&Biquad::b2), lanes (&Biquad::a1),
             lanes (&Biquad::a2), lanes (&Biquad::s1), lanes (&Biquad::s2) };
}

/** The states of a cascade's four lanes back into its biquads (either cascade form). */
template <typename Cascade, typename Biquad>
void splitCascade (const Cascade& c, Biquad& firstLeft, Biquad& firstRight, Biquad& secondLeft, Biquad& secondRight) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, c.s1);
    firstLeft.s1 = lanes[0];
    firstRight.s1 = lanes[1];
    secondLeft.s1 = lanes[2];
    secondRight.s1 = lanes[3];
    _mm_store_ps (lanes, c.s2);
    firstLeft.s2 = lanes[0];
    firstRight.s2 = lanes[1];
    secondLeft.s2 = lanes[2];
    secondRight.s2 = lanes[3];
}

/** Two biquads in cascade, each taking two ticks a step in its state-space form: with the
    states s before the ticks x0, x1 the outputs are
    y0 = b0 x0 + s1, y1 = b0 x1 + (b1 - a1 b0) x0 - a1 s1 + s2, and the states after both
    follow from the states before in one step. Lanes 0, 1 hold the first filter of both
    channels, lanes 2, 3 the second. */
struct TwoTickCascade
{
    __m128 b0, p1, negativeA1, c1, m11, p2, d1, m21, negativeA2, s1, s2;

    inline __attribute__ ((always_inline)) void step (__m128 x0, __m128 x1, __m128& y0, __m128& y1) noexcept
    {
        y0 = _mm_add_ps (_mm_mul_ps (b0, x0), s1);
        y1 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (b0, x1), _mm_mul_ps (p1, x0)), _mm_add_ps (_mm_mul_ps (negativeA1, s1), s2));
        const __m128 n1 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (p1, x1), _mm_mul_ps (c1, x0)),
                                      _mm_add_ps (_mm_mul_ps (m11, s1), _mm_mul_ps (negativeA1, s2)));
        s2 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (p2, x1), _mm_mul_ps (d1, x0)),
                         _mm_add_ps (_mm_mul_ps (m21, s1), _mm_mul_ps (negativeA2, s2)));
        s1 = n1;
    }

    /** A step whose lanes in keep leave their states as they were. */
    inline __attribute__ ((always_inline)) void partialStep (__m128 x0, __m128 x1, __m128& y0, __m128& y1, __m128 keep) noexcept
    {
        const __m128 old1 = s1, old2 = s2;
        step (x0, x1, y0, y1);
        s1 = _mm_or_ps (_mm_and_ps (keep, old1), _mm_andnot_ps (keep, s1));
        s2 = _mm_or_ps (_mm_and_ps (keep, old2), _mm_andnot_ps (keep, s2));
    }
};

template <typename Biquad>
TwoTickCascade twoTickCascade (const Biquad& firstLeft, const Biquad& firstRight, const Biquad& secondLeft, const Biquad& secondRight) noexcept
{
    // The combined coefficients in double from the filters' own, then rounded once.
    const auto lanes = [&] (auto f) noexcept {
        return _mm_setr_ps ((float) f (firstLeft), (float) f (firstRight), (float) f (secondLeft), (float) f (secondRight));
    };
    const auto p1 = [] (const Biquad& b) { return (double) b.b1 - (double) b.a1 * b.b0; };
    const auto p2 = [] (const Biquad& b) { return (double) b.b2 - (double) b.a2 * b.b0; };
    TwoTickCascade c;
    c.b0 = lanes ([] (const Biquad& b) { return (double) b.b0; });
    c.p1 = lanes (p1);
    c.negativeA1 = lanes ([] (const Biquad& b) { return -(double) b.a1; });
    c.c1 = lanes ([&] (const Biquad& b) { return p2 (b) - (double) b.a1 * p1 (b); });
    c.m11 = lanes ([] (const Biquad& b) { return (double) b.a1 * b.a1 - (double) b.a2; });
    c.p2 = lanes (p2);
    c.d1 = lanes ([&] (const Biquad& b) { return -(double) b.a2 * p1 (b); });
    c.m21 = lanes ([] (const Biquad& b) { return (double) b.a1 * b.a2; });
    c.negativeA2 = lanes ([] (const Biquad& b) { return -(double) b.a2; });
    c.s1 = lanes ([] (const Biquad& b) { return (double) b.s1; });
    c.s2 = lanes ([] (const Biquad& b) { return (double) b.s2; });
    return c;
}

/** The shaper's error term w - u over count four-lane values (both ticks of both channels a
    sample), w = u / sqrt (1 + (k u)^2) with k by the sign of u. Nothing recurs here, so eight
    wide two samples go through each divide and square root; every lane does the same
    correctly rounded operations either way. */
template <typename L>
__attribute__ ((always_inline)) inline void shaperCurves (const float* ups, float* curves, int count, float positive,
                                                         float negative) noexcept
{
    using F = typename L::F;
    const F zero = L::splat (0.0f), p = L::splat (positive), n = L::splat (negative);
    int k = 0;
    for (; k + L::width <= 4 * count; k += L::width)
    {
        const F u = L::load (ups + k);
        const F ku = L::select (u >= zero, p, n) * u;
        const F w = u / L::sqrt (1.0f + ku * ku);
        L::store (curves + k, w - u);
    }
    if constexpr (L::width > 4)
        if (k < 4 * count)
            shaperCurves<Lanes<4>> (ups + k, curves + k, count - k / 4, positive, negative);
}
} // namespace

TapeMachine::TapeMachine()
{
    transport.setShortHead (true);
}

void TapeMachine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const double oversampledRate = 2.0 * sampleRate;

    // Fourth-order Butterworth low-pass at the doubled rate for both resampling steps.
    const double fc = std::min (0.49 * oversampledRate, 19000.0);
    const auto design = [fc, oversampledRate] (double q) {
        const auto k = lowPassBiquadForHz (fc, oversampledRate, q);
        Biquad b;
        b.b0 = k.b0;
        b.b1 = k.b1;
        b.b2 = k.b2;
        b.a1 = k.a1;
        b.a2 = k.a2;
        return b;
    };
    const Biquad first = design (0.5411961), second = design (1.3065629);
    // Below about 19.4 kHz the corner sits at 0.98 of the doubled rate's Nyquist, where the
    // poles are so close to -1 that the two-tick form rounds visibly apart from tick by tick.
    twoTickResampling = fc < 0.49 * oversampledRate;
    for (auto& c : channels)
    {
        c.up1 = c.down1 = first;
        c.up2 = c.down2 = second;
    }

    const auto designChain = [this] (Allpass* chain, const AllpassDesign* table) {
        for (int i = 0; i < kSections; ++i)
        {
            const double omega = kTwoPi * std::min (0.45 * sampleRate, table[i].hz) / sampleRate;
            const double alpha = std::sin (omega) / table[i].k;
            chain[i].c0 = (float) ((1.0 - alpha) / (1.0 + alpha));
            chain[i].c1 = (float) (-2.0 * std::cos (omega) / (1.0 + alpha));
        }
    };
    designChain (chainLeft, kLeftChain);
    designChain (chainRight, kRightChain);
    clearChains();
    stereoCoefficient = (float) onePoleForHz (12.0, sampleRate);
    stereoAmount = stereoTarget;

    transport.prepare (sampleRate);
    character.prepare (sampleRate);
    characterWear = -1.0f;

    saturationLowPassCoefficient = (float) onePoleForHz (7000.0, oversampledRate);
    noiseLowCoefficient = (float) onePoleForHz (700.0, sampleRate);
    noiseHighCoefficient = (float) onePoleForHz (11000.0, sampleRate);
    smoothingCoefficient = (float) onePoleForHz (12.0, sampleRate);
    dcCoefficient = (float) onePoleForHz (12.0, sampleRate);

    prepareNoiseSample();

    wear = wearTarget;
    noise = noiseTarget;
    saturation = saturationTarget;
    apply();
    reset();
}

void TapeMachine::prepareNoiseSample() noexcept
{
    noiseIncrement = noiseSampleRate / sampleRate;
    noiseFadeLength = std::max (0.0, std::min (0.25 * noiseSampleRate, 0.25 * noiseLength));
    noiseLoopLength = std::max ((double) noiseLength - noiseFadeLength - 1.0, 0.0);
    for (auto& c : channels)
        if (c.noisePosition >= noiseLoopLength)
            c.noisePosition = 0.0;
}

void TapeMachine::setNoiseSample (const float* const* newChannels, int numChannels, int length, double rate)
{
    noiseChannels = newChannels;
    noiseChannelCount = newChannels != nullptr ? std::max (numChannels, 0) : 0;
    noiseLength = newChannels != nullptr ? std::max (length, 0) : 0;
    noiseSampleRate = rate > 0.0 ? rate : 44100.0;
    prepareNoiseSample();
    apply();
}

void TapeMachine::apply() noexcept
{
    appliedSaturation = saturation;
    appliedNoise = noise;
    saturationActive = saturation > 0.0f;
    slopePositive = 6.6f * saturation;
    slopeNegative = 2.2f * saturation;
    const float halfPositive = 0.14f / std::sqrt (1.0f + (0.14f * slopePositive) * (0.14f * slopePositive));
    const float halfNegative = 0.14f / std::sqrt (1.0f + (0.14f * slopeNegative) * (0.14f * slopeNegative));
    makeup = 0.14f / std::max (0.0001f, (halfPositive + halfNegative) / 2.0f);
    noiseActive = noise > 0.0f;
    // Without a sample the synthesised noise is much hotter, hence its quadratic, smaller gain.
    noiseGain = playsNoiseSample() ? noise * 0.4f : noise * 0.02f * noise;
}

void TapeMachine::clearFilters (Channel& c) noexcept
{
    for (auto* b : { &c.up1, &c.up2, &c.down1, &c.down2 })
        b->s1 = b->s2 = 0.0f;
    c.saturationLowPass = 0.0f;
    c.noiseA = c.noiseB = c.noiseC = 0.0f;
    c.dc = 0.0f;
}

void TapeMachine::clearChains() noexcept
{
    for (int i = 0; i < kSections; ++i)
    {
        chainLeft[i].s1 = chainLeft[i].s2 = 0.0f;
        chainRight[i].s1 = chainRight[i].s2 = 0.0f;
    }
}

bool TapeMachine::chainsFinite() const noexcept
{
    for (int i = 0; i < kSections; ++i)
        if (! (std::isfinite (chainLeft[i].s1) && std::isfinite (chainLeft[i].s2) && std::isfinite (chainRight[i].s1)
               && std::isfinite (chainRight[i].s2)))
            return false;
    return true;
}

void TapeMachine::reset() noexcept
{
    for (auto& c : channels)
        clearFilters (c);
    transport.reset();
    clearChains();
    character.reset();
    std::fill (std::begin (scratch), std::end (scratch), 0.0f);
    channels[0].generator = 2654435769u;
    channels[1].generator = 1120982980u;
    channels[0].noisePosition = 0.0;
    // A mono sample plays half a loop apart on the two sides.
    channels[1].noisePosition = noiseChannelCount >= 2 ? 0.0 : 0.5 * noiseLoopLength;
}

float TapeMachine::saturate (Channel& c, float x) noexcept
{
    const float u0 = c.up2.process (c.up1.process (2.0f * x));
    const float u1 = c.up2.process (c.up1.processZero());
    const float v0 = shape (c, u0);
    const float v1 = shape (c, u1);
    const float y = c.down2.process (c.down1.process (v0));
    c.down2.process (c.down1.process (v1));
    return y;
}

inline __attribute__ ((always_inline)) void TapeMachine::saturateStereo (float* left, float* right, int numSamples, bool wideCurves) noexcept
{
    // Both channels in one register, so their long filter chains run side by side; the
    // smoothing and control steps stay per sample, as in the mono path.
    auto& l = channels[0];
    auto& r = channels[1];
    BiquadPair up1 = loadPair (l.up1, r.up1), up2 = loadPair (l.up2, r.up2);
    BiquadPair down1 = loadPair (l.down1, r.down1), down2 = loadPair (l.down2, r.down2);
    __m128 lowPass = pair (l.saturationLowPass, r.saturationLowPass);
    __m128 positive {}, negative {}, lowPassCoefficient {}, gain {};
    const auto loadShape = [&] {
        positive = _mm_set1_ps (slopePositive);
        negative = _mm_set1_ps (slopeNegative);
        lowPassCoefficient = _mm_set1_ps (saturationLowPassCoefficient);
        gain = _mm_set1_ps (makeup);
    };
    loadShape();
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
    const auto shapePair = [&] (__m128 u) noexcept {
        const __m128 positiveSide = _mm_cmpge_ps (u, zero);
        const __m128 k = _mm_or_ps (_mm_and_ps (positiveSide, positive), _mm_andnot_ps (positiveSide, negative));
        const __m128 ku = _mm_mul_ps (k, u);
        const __m128 w = _mm_div_ps (u, _mm_sqrt_ps (_mm_add_ps (one, _mm_mul_ps (ku, ku))));
        lowPass = _mm_add_ps (lowPass, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (w, u), lowPass), lowPassCoefficient));
        return _mm_mul_ps (_mm_add_ps (u, lowPass), gain);
    };

    // A finite value at its target stays the target (one smoothing step returns the target
    // itself), so a settled block needs no smoothing steps.
    const bool settled = wear == wearTarget && noise == noiseTarget && saturation == saturationTarget
                         && saturation == appliedSaturation && noise == appliedNoise && std::isfinite (wear)
                         && std::isfinite (noise) && std::isfinite (saturation);
    if (settled)
    {
        wear = wearTarget;
        noise = noiseTarget;
        saturation = saturationTarget;
        if (! saturationActive)
            return;
    }

    // The two-tick forms, shared by the settled passes and the sample loop so both give the
    // same samples: the curve's error term w - u, and both low-pass ticks from the state
    // before them (the low-pass chain steps once a sample).
    const float keepK = 1.0f - saturationLowPassCoefficient;
    const __m128 keep1 = _mm_set1_ps (keepK), keep2 = _mm_set1_ps (keepK * keepK);
    const __m128 firstIn = _mm_set1_ps (keepK * saturationLowPassCoefficient);
    const auto curveOf = [&] (__m128 u) __attribute__ ((always_inline)) {
        const __m128 positiveSide = _mm_cmpge_ps (u, zero);
        const __m128 k4 = _mm_or_ps (_mm_and_ps (positiveSide, positive), _mm_andnot_ps (positiveSide, negative));
        const __m128 ku = _mm_mul_ps (k4, u);
        const __m128 w = _mm_div_ps (u, _mm_sqrt_ps (_mm_add_ps (one, _mm_mul_ps (ku, ku))));
        return _mm_sub_ps (w, u);
    };
    const auto lowPassTicks = [&] (__m128 u0, __m128 u1, __m128 d0, __m128 d1, __m128& v0, __m128& v1)
        __attribute__ ((always_inline)) {
        const __m128 middle = _mm_add_ps (_mm_mul_ps (keep1, lowPass), _mm_mul_ps (lowPassCoefficient, d0));
        v0 = _mm_mul_ps (_mm_add_ps (u0, middle), gain);
        lowPass = _mm_add_ps (_mm_mul_ps (keep2, lowPass), _mm_add_ps (_mm_mul_ps (firstIn, d0), _mm_mul_ps (lowPassCoefficient, d1)));
        v1 = _mm_mul_ps (_mm_add_ps (u1, lowPass), gain);
    };

    if (settled && numSamples > 0 && twoTickResampling)
    {
        // The settled shaper. Each biquad takes both ticks of a sample (input and stuffed
        // zero, or both shaped values) in one two-tick step, and the low-pass both of its
        // ticks in one, so every recursion steps once a sample. The second filter of each
        // cascade runs in the high lanes two samples behind the first, which keeps its input
        // off the first one's recursion.
        constexpr int kRun = 64;
        alignas (32) float ups[4 * kRun], curves[4 * kRun];
        TwoTickCascade up = twoTickCascade (l.up1, r.up1, l.up2, r.up2), down = twoTickCascade (l.down1, r.down1, l.down2, r.down2);
        const __m128 firstLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
        const __m128 secondLanes = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));
        // The outputs of the two steps before (first filter's in the low lanes).
        __m128 upOut0[2] = { zero, zero }, upOut1[2] = { zero, zero };
        __m128 downOut0[2] = { zero, zero }, downOut1[2] = { zero, zero };
        // Step i of the up cascade: sample i into the first filter, sample i - 2 of the first
        // filter into the second; lanes with nothing to do keep their states.
        const auto upStep = [&] (int i) __attribute__ ((always_inline)) {
            const __m128 x0 = _mm_movelh_ps (i < numSamples ? _mm_mul_ps (two, pair (left[i], right[i])) : zero, upOut0[0]);
            const __m128 x1 = _mm_movelh_ps (zero, upOut1[0]);
            __m128 o0, o1;
            if (i >= 2 && i < numSamples)
                up.step (x0, x1, o0, o1);
            else
                up.partialStep (x0, x1, o0, o1, _mm_or_ps (i < 2 ? secondLanes : zero, i >= numSamples ? firstLanes : zero));
            upOut0[0] = upOut0[1];
            upOut1[0] = upOut1[1];
            upOut0[1] = o0;
            upOut1[1] = o1;
            return _mm_movehl_ps (o1, o0);
        };
        const auto downStep = [&] (int i, __m128 v0, __m128 v1) __attribute__ ((always_inline)) {
            const __m128 x0 = _mm_movelh_ps (v0, downOut0[0]);
            const __m128 x1 = _mm_movelh_ps (v1, downOut1[0]);
            __m128 o0, o1;
            if (i >= 2 && i < numSamples)
                down.step (x0, x1, o0, o1);
            else
                down.partialStep (x0, x1, o0, o1, _mm_or_ps (i < 2 ? secondLanes : zero, i >= numSamples ? firstLanes : zero));
            downOut0[0] = downOut0[1];
            downOut1[0] = downOut1[1];
            downOut0[1] = o0;
            downOut1[1] = o1;
            if (i >= 2)
            {
                left[i - 2] = _mm_cvtss_f32 (_mm_shuffle_ps (o0, o0, _MM_SHUFFLE (2, 2, 2, 2)));
                right[i - 2] = _mm_cvtss_f32 (_mm_shuffle_ps (o0, o0, _MM_SHUFFLE (3, 3, 3, 3)));
            }
        };
        upStep (0);
        upStep (1);
        // Passes over runs: the up cascade and the curves, then the low-pass and the down
        // cascade (each pass keeps its filter's coefficients in registers).
        for (int begin = 0; begin < numSamples; begin += kRun)
        {
            const int count = std::min (kRun, numSamples - begin);
            // Sample begin + k of the second filter comes out of step begin + k + 2.
            for (int k = 0; k < count; ++k)
                _mm_store_ps (ups + 4 * k, upStep (begin + k + 2));
            if (wideCurves)
                shaperCurves<Lanes<8>> (ups, curves, count, slopePositive, slopeNegative);
            else
                shaperCurves<Lanes<4>> (ups, curves, count, slopePositive, slopeNegative);
            for (int k = 0; k < count; ++k)
            {
                const __m128 u = _mm_load_ps (ups + 4 * k), d = _mm_load_ps (curves + 4 * k);
                __m128 v0, v1;
                lowPassTicks (u, _mm_movehl_ps (u, u), d, _mm_movehl_ps (d, d), v0, v1);
                downStep (begin + k, v0, v1);
            }
        }
        downStep (numSamples, zero, zero);
        downStep (numSamples + 1, zero, zero);
        splitCascade (up, l.up1, r.up1, l.up2, r.up2);
        splitCascade (down, l.down1, r.down1, l.down2, r.down2);
        l.saturationLowPass = lane0 (lowPass);
        r.saturationLowPass = lane1 (lowPass);
        return;
    }

    if (settled && numSamples > 0)
    {
        // Tick by tick where the two-tick form would round too far from it: the up-sampling
        // pair as one cascade a tick apart, the curves of both values of both channels four
        // at a time, then the low-pass and the down-sampling cascade. The cascades run on
        // from run to run; the first step of the block has no tick for the second filter yet
        // and the last one none for the first. Every value is the one the sample loop below
        // gives.
        constexpr int kRun = 64;
        alignas (16) float ups[4 * kRun], curves[4 * kRun];
        CascadePair up = cascadeOf (l.up1, r.up1, l.up2, r.up2), down = cascadeOf (l.down1, r.down1, l.down2, r.down2);
        const __m128 firstLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
        const __m128 secondLanes = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));
        __m128 upOut = up.partialStep (_mm_mul_ps (two, pair (left[0], right[0])), secondLanes);
        __m128 downOut {};
        for (int begin = 0; begin < numSamples; begin += kRun)
        {
            const int count = std::min (kRun, numSamples - begin);
            for (int k = 0; k < count; ++k)
            {
                const int i = begin + k;
                // The zero tick of sample i, then the input tick of sample i + 1; the
                // second filter gives u0 and u1 of sample i.
                upOut = up.step (_mm_movelh_ps (zero, upOut));
                const __m128 u0 = _mm_movehl_ps (upOut, upOut);
                upOut = i + 1 < numSamples ? up.step (_mm_movelh_ps (_mm_mul_ps (two, pair (left[i + 1], right[i + 1])), upOut))
                                           : up.partialStep (_mm_movelh_ps (zero, upOut), firstLanes);
                _mm_store_ps (ups + 4 * k, _mm_movelh_ps (u0, _mm_movehl_ps (upOut, upOut)));
            }
            for (int k = 0; k < count; ++k)
            {
                const __m128 u = _mm_load_ps (ups + 4 * k);
                const __m128 positiveSide = _mm_cmpge_ps (u, zero);
                const __m128 k4 = _mm_or_ps (_mm_and_ps (positiveSide, positive), _mm_andnot_ps (positiveSide, negative));
                const __m128 ku = _mm_mul_ps (k4, u);
                const __m128 w = _mm_div_ps (u, _mm_sqrt_ps (_mm_add_ps (one, _mm_mul_ps (ku, ku))));
                _mm_store_ps (curves + 4 * k, _mm_sub_ps (w, u));
            }
            for (int k = 0; k < count; ++k)
            {
                const int i = begin + k;
                const __m128 u = _mm_load_ps (ups + 4 * k), d = _mm_load_ps (curves + 4 * k);
                lowPass = _mm_add_ps (lowPass, _mm_mul_ps (_mm_sub_ps (d, lowPass), lowPassCoefficient));
                const __m128 v0 = _mm_mul_ps (_mm_add_ps (u, lowPass), gain);
                lowPass = _mm_add_ps (lowPass, _mm_mul_ps (_mm_sub_ps (_mm_movehl_ps (d, d), lowPass), lowPassCoefficient));
                const __m128 v1 = _mm_mul_ps (_mm_add_ps (_mm_movehl_ps (u, u), lowPass), gain);
                // v0 into the first filter while the second takes v1 of the sample before,
                // then v1 while the second takes v0: that gives the new sample.
                downOut = i == 0 ? down.partialStep (_mm_movelh_ps (v0, downOut), secondLanes)
                                 : down.step (_mm_movelh_ps (v0, downOut));
                downOut = down.step (_mm_movelh_ps (v1, downOut));
                left[i] = _mm_cvtss_f32 (_mm_shuffle_ps (downOut, downOut, _MM_SHUFFLE (2, 2, 2, 2)));
                right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (downOut, downOut, _MM_SHUFFLE (3, 3, 3, 3)));
            }
        }
        // The second filter's step for v1 of the last sample.
        down.partialStep (_mm_movelh_ps (zero, downOut), firstLanes);
        splitCascade (up, l.up1, r.up1, l.up2, r.up2);
        splitCascade (down, l.down1, r.down1, l.down2, r.down2);
        l.saturationLowPass = lane0 (lowPass);
        r.saturationLowPass = lane1 (lowPass);
        return;
    }

    // The settings' glide, a step a sample while it lasts.
    const auto glideStep = [&]() __attribute__ ((always_inline)) {
        if (! settled)
        {
            wear = snapTowards (wear, wearTarget, smoothingCoefficient);
            noise = snapTowards (noise, noiseTarget, smoothingCoefficient);
            saturation = snapTowards (saturation, saturationTarget, smoothingCoefficient);
            if (saturation != appliedSaturation || noise != appliedNoise)
            {
                apply();
                loadShape();
            }
        }
    };

    if (twoTickResampling)
    {
        // Sample by sample in the same two-tick steps as the settled passes (each filter in
        // lanes 0, 1 of its own register).
        TwoTickCascade up1c = twoTickCascade (l.up1, r.up1, l.up1, r.up1), up2c = twoTickCascade (l.up2, r.up2, l.up2, r.up2);
        TwoTickCascade down1c = twoTickCascade (l.down1, r.down1, l.down1, r.down1);
        TwoTickCascade down2c = twoTickCascade (l.down2, r.down2, l.down2, r.down2);
        for (int i = 0; i < numSamples; ++i)
        {
            glideStep();
            if (saturationActive)
            {
                __m128 p0, p1, u0, u1, v0, v1, q0, q1, y, unused;
                up1c.step (_mm_mul_ps (two, pair (left[i], right[i])), zero, p0, p1);
                up2c.step (p0, p1, u0, u1);
                lowPassTicks (u0, u1, curveOf (u0), curveOf (u1), v0, v1);
                down1c.step (v0, v1, q0, q1);
                down2c.step (q0, q1, y, unused);
                left[i] = lane0 (y);
                right[i] = lane1 (y);
            }
        }
        const auto keepPair = [] (const TwoTickCascade& c, Biquad& bl, Biquad& br) noexcept {
            bl.s1 = lane0 (c.s1);
            br.s1 = lane1 (c.s1);
            bl.s2 = lane0 (c.s2);
            br.s2 = lane1 (c.s2);
        };
        keepPair (up1c, l.up1, r.up1);
        keepPair (up2c, l.up2, r.up2);
        keepPair (down1c, l.down1, r.down1);
        keepPair (down2c, l.down2, r.down2);
        l.saturationLowPass = lane0 (lowPass);
        r.saturationLowPass = lane1 (lowPass);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        glideStep();
        if (saturationActive)
        {
            const __m128 u0 = up2.process (up1.process (_mm_mul_ps (two, pair (left[i], right[i]))));
            const __m128 u1 = up2.process (up1.processZero());
            const __m128 v0 = shapePair (u0);
            const __m128 v1 = shapePair (u1);
            const __m128 y = down2.process (down1.process (v0));
            down2.process (down1.process (v1));
            left[i] = lane0 (y);
            right[i] = lane1 (y);
        }
    }

    storePair (up1, l.up1, r.up1);
    storePair (up2, l.up2, r.up2);
    storePair (down1, l.down1, r.down1);
    storePair (down2, l.down2, r.down2);
    l.saturationLowPass = lane0 (lowPass);
    r.saturationLowPass = lane1 (lowPass);
}

float TapeMachine::readNoise (int channel, double position) const noexcept
{
    if (position < 0.0 || position >= (double) noiseLength)
        return 0.0f;
    const float* data = noiseChannels[std::min (channel, noiseChannelCount - 1)];
    const int i = (int) position;
    const auto t = (float) (position - i);
    const float a = data[i];
    const float b = i + 1 < noiseLength ? data[i + 1] : 0.0f;
    return a + (b - a) * t;
}

float TapeMachine::nextNoise (Channel& c, int channel) noexcept
{
    if (! playsNoiseSample())
    {
        auto s = c.generator;
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        c.generator = s;
        const float w = (float) (std::int32_t) s * 4.656612873077393e-10f;
        c.noiseA += (w - c.noiseA) * noiseLowCoefficient;
        c.noiseB += ((w - c.noiseA) - c.noiseB) * noiseHighCoefficient;
        c.noiseC += (c.noiseB - c.noiseC) * noiseHighCoefficient;
        return c.noiseC;
    }

    const double p = c.noisePosition;
    float v = readNoise (channel, p);
    if (noiseFadeLength > 0.0 && p < noiseFadeLength)
    {
        // Cross-fade the loop's start with what follows its end.
        const auto g = (float) (p / noiseFadeLength);
        v = v * g + readNoise (channel, p + noiseLoopLength) * (1.0f - g);
    }
    c.noisePosition += noiseIncrement;
    if (c.noisePosition >= noiseLoopLength)
        c.noisePosition -= noiseLoopLength;
    return v;
}

inline __attribute__ ((always_inline)) void TapeMachine::stereoStage (float* left, float* right, int numSamples) noexcept
{
    if (! chainsFinite())
        clearChains();
    if (right == nullptr || (stereoAmount == 0.0f && stereoTarget == 0.0f))
        return;

    const float settledAmount = stereoAmount;
    if (settledAmount == stereoTarget && settledAmount != 0.0f && std::isfinite (settledAmount))
    {
        // Settled, so the amount holds for the block (a smoothing step returns the target) and
        // no sample clears the chains. The sections run on a diagonal: section s takes
        // sample i - s in step i, so every section's input is the output of the step before
        // and no step waits on another section. Each lane does exactly the operations of the
        // plain loop below.
        constexpr int kRegisters = kSections / 2;
        __m128 c0[kRegisters], c1[kRegisters], s1[kRegisters], s2[kRegisters], y[kRegisters];
        __m128i first[kRegisters];
        for (int r = 0; r < kRegisters; ++r)
        {
            const Allpass* lanes[4] = { &chainLeft[2 * r], &chainRight[2 * r], &chainLeft[2 * r + 1], &chainRight[2 * r + 1] };
            const auto load = [&] (auto f) noexcept {
                return _mm_setr_ps ((float) f (*lanes[0]), (float) f (*lanes[1]), (float) f (*lanes[2]), (float) f (*lanes[3]));
            };
            c0[r] = load ([] (const Allpass& a) { return a.c0; });
            c1[r] = load ([] (const Allpass& a) { return a.c1; });
            s1[r] = load ([] (const Allpass& a) { return a.s1; });
            s2[r] = load ([] (const Allpass& a) { return a.s2; });
            y[r] = _mm_setzero_ps();
            first[r] = _mm_setr_epi32 (2 * r, 2 * r, 2 * r + 1, 2 * r + 1);
        }
        const auto step = [&] (__m128 input, bool masked, int i) __attribute__ ((always_inline)) {
            const __m128 x[kRegisters] = { _mm_movelh_ps (input, y[0]), _mm_shuffle_ps (y[0], y[1], _MM_SHUFFLE (1, 0, 3, 2)),
                                           _mm_shuffle_ps (y[1], y[2], _MM_SHUFFLE (1, 0, 3, 2)) };
            for (int r = 0; r < kRegisters; ++r)
            {
                const __m128 out = _mm_add_ps (_mm_mul_ps (c0[r], x[r]), s1[r]);
                __m128 n1 = flushTiny (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (c1[r], x[r]), _mm_mul_ps (c1[r], out)), s2[r]));
                __m128 n2 = flushTiny (_mm_sub_ps (x[r], _mm_mul_ps (c0[r], out)));
                if (masked)
                {
                    // Lanes whose section has no sample in this step keep their states.
                    const __m128i at = _mm_set1_epi32 (i);
                    const __m128i early = _mm_cmpgt_epi32 (first[r], at);
                    const __m128i late = _mm_cmpgt_epi32 (_mm_add_epi32 (at, _mm_set1_epi32 (1)), _mm_add_epi32 (first[r], _mm_set1_epi32 (numSamples)));
                    const __m128 idle = _mm_castsi128_ps (_mm_or_si128 (early, late));
                    n1 = _mm_or_ps (_mm_and_ps (idle, s1[r]), _mm_andnot_ps (idle, n1));
                    n2 = _mm_or_ps (_mm_and_ps (idle, s2[r]), _mm_andnot_ps (idle, n2));
                }
                s1[r] = n1;
                s2[r] = n2;
                y[r] = out;
            }
        };
        const bool whole = settledAmount == 1.0f;
        const auto emit = [&] (int i) __attribute__ ((always_inline)) {
            const __m128 last = y[kRegisters - 1];
            const float yl = _mm_cvtss_f32 (_mm_shuffle_ps (last, last, _MM_SHUFFLE (2, 2, 2, 2)));
            const float yr = _mm_cvtss_f32 (_mm_shuffle_ps (last, last, _MM_SHUFFLE (3, 3, 3, 3)));
            const float l = left[i], r = right[i];
            left[i] = whole ? yl : l + (yl - l) * settledAmount;
            right[i] = whole ? yr : r + (yr - r) * settledAmount;
        };

        constexpr int kLag = kSections - 1;
        for (int i = 0; i < numSamples + kLag; ++i)
        {
            const bool masked = i < kLag || i >= numSamples;
            step (i < numSamples ? pair (left[i], right[i]) : _mm_setzero_ps(), masked, i);
            if (i >= kLag)
                emit (i - kLag);
        }

        for (int r = 0; r < kRegisters; ++r)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, s1[r]);
            chainLeft[2 * r].s1 = lanes[0];
            chainRight[2 * r].s1 = lanes[1];
            chainLeft[2 * r + 1].s1 = lanes[2];
            chainRight[2 * r + 1].s1 = lanes[3];
            _mm_store_ps (lanes, s2[r]);
            chainLeft[2 * r].s2 = lanes[0];
            chainRight[2 * r].s2 = lanes[1];
            chainLeft[2 * r + 1].s2 = lanes[2];
            chainRight[2 * r + 1].s2 = lanes[3];
        }
        return;
    }

    // Left and right chains side by side in one register.
    __m128 c0[kSections], c1[kSections], s1[kSections], s2[kSections];
    for (int s = 0; s < kSections; ++s)
    {
        c0[s] = pair (chainLeft[s].c0, chainRight[s].c0);
        c1[s] = pair (chainLeft[s].c1, chainRight[s].c1);
        s1[s] = pair (chainLeft[s].s1, chainRight[s].s1);
        s2[s] = pair (chainLeft[s].s2, chainRight[s].s2);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        stereoAmount = snapTowards (stereoAmount, stereoTarget, stereoCoefficient);
        if (stereoAmount == 0.0f)
        {
            for (int s = 0; s < kSections; ++s)
                s1[s] = s2[s] = _mm_setzero_ps();
            continue;
        }
        const float l = left[i], r = right[i];
        __m128 x = pair (l, r);
        for (int s = 0; s < kSections; ++s)
        {
            const __m128 y = _mm_add_ps (_mm_mul_ps (c0[s], x), s1[s]);
            s1[s] = flushTiny (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (c1[s], x), _mm_mul_ps (c1[s], y)), s2[s]));
            s2[s] = flushTiny (_mm_sub_ps (x, _mm_mul_ps (c0[s], y)));
            x = y;
        }
        const float yl = lane0 (x), yr = lane1 (x);
        left[i] = stereoAmount == 1.0f ? yl : l + (yl - l) * stereoAmount;
        right[i] = stereoAmount == 1.0f ? yr : r + (yr - r) * stereoAmount;
    }

    for (int s = 0; s < kSections; ++s)
    {
        chainLeft[s].s1 = lane0 (s1[s]);
        chainRight[s].s1 = lane1 (s1[s]);
        chainLeft[s].s2 = lane0 (s2[s]);
        chainRight[s].s2 = lane1 (s2[s]);
    }
}

inline __attribute__ ((always_inline)) void TapeMachine::finishStereo (float* left, float* right, int numSamples) noexcept
{
    // The synthesised noise, the DC blocker and the output check on both channels at once;
    // the noise generators are 32-bit lanes, so they step exactly as the scalar ones.
    auto& l = channels[0];
    auto& r = channels[1];
    __m128i generator = _mm_setr_epi32 ((int) l.generator, (int) r.generator, 0, 0);
    __m128 a = pair (l.noiseA, r.noiseA), b = pair (l.noiseB, r.noiseB), c = pair (l.noiseC, r.noiseC);
    __m128 dc = pair (l.dc, r.dc);
    const __m128 lowC = _mm_set1_ps (noiseLowCoefficient), highC = _mm_set1_ps (noiseHighCoefficient);
    const __m128 gain = _mm_set1_ps (noiseGain), dcC = _mm_set1_ps (dcCoefficient);
    const __m128 toUnit = _mm_set1_ps (4.656612873077393e-10f);
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const bool addNoise = noiseActive, blockDc = saturationActive;

    for (int i = 0; i < numSamples; ++i)
    {
        __m128 y = pair (left[i], right[i]);
        if (addNoise)
        {
            generator = _mm_xor_si128 (generator, _mm_slli_epi32 (generator, 13));
            generator = _mm_xor_si128 (generator, _mm_srli_epi32 (generator, 17));
            generator = _mm_xor_si128 (generator, _mm_slli_epi32 (generator, 5));
            const __m128 w = _mm_mul_ps (_mm_cvtepi32_ps (generator), toUnit);
            a = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (w, a), lowC));
            b = _mm_add_ps (b, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (w, a), b), highC));
            c = _mm_add_ps (c, _mm_mul_ps (_mm_sub_ps (b, c), highC));
            y = _mm_add_ps (y, _mm_mul_ps (c, gain));
        }
        if (blockDc)
        {
            dc = _mm_add_ps (dc, _mm_mul_ps (_mm_sub_ps (y, dc), dcC));
            y = _mm_sub_ps (y, dc);
        }
        // Not finite: the magnitude is above the largest float, or unordered (NaN).
        const __m128 bad = _mm_cmpnle_ps (_mm_and_ps (y, magnitudeMask), largest);
        if ((_mm_movemask_ps (bad) & 3) != 0)
        {
            float ys[4], dcs[4];
            _mm_storeu_ps (ys, y);
            _mm_storeu_ps (dcs, dc);
            for (int ch = 0; ch < 2; ++ch)
                if (! std::isfinite (ys[ch]))
                {
                    auto& state = channels[ch];
                    for (auto* f : { &state.up1, &state.up2, &state.down1, &state.down2 })
                        f->s1 = f->s2 = 0.0f;
                    dcs[ch] = 0.0f;
                    ys[ch] = 0.0f;
                }
            y = _mm_loadu_ps (ys);
            dc = _mm_loadu_ps (dcs);
        }
        left[i] = lane0 (y);
        right[i] = lane1 (y);
    }

    l.generator = (std::uint32_t) _mm_cvtsi128_si32 (generator);
    r.generator = (std::uint32_t) _mm_cvtsi128_si32 (_mm_shuffle_epi32 (generator, _MM_SHUFFLE (1, 1, 1, 1)));
    l.noiseA = lane0 (a);
    r.noiseA = lane1 (a);
    l.noiseB = lane0 (b);
    r.noiseB = lane1 (b);
    l.noiseC = lane0 (c);
    r.noiseC = lane1 (c);
    l.dc = lane0 (dc);
    r.dc = lane1 (dc);
}

void TapeMachine::process (float* left, float* right, int numSamples) noexcept
{
    runForCpu ([&] (auto build) VX_CPU_BODY { processBody (left, right, numSamples, decltype (build)::avx2); });
}

inline __attribute__ ((always_inline)) void TapeMachine::processBody (float* left, float* right, int numSamples, bool wide) noexcept
{
    if (numSamples <= 0)
        return;

    float* const buffers[2] = { left, right };
    const int numChannels = right != nullptr ? 2 : 1;

    for (int ch = 0; ch < numChannels; ++ch)
        if (! (std::isfinite (channels[ch].saturationLowPass) && std::isfinite (channels[ch].dc)))
            clearFilters (channels[ch]);

    transport.process (left, right, numSamples);
    stereoStage (left, right, numSamples);

    if (right != nullptr)
    {
        saturateStereo (left, right, numSamples, wide);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            wear = snapTowards (wear, wearTarget, smoothingCoefficient);
            noise = snapTowards (noise, noiseTarget, smoothingCoefficient);
            saturation = snapTowards (saturation, saturationTarget, smoothingCoefficient);
            if (saturation != appliedSaturation || noise != appliedNoise)
                apply();
            if (saturationActive)
                left[i] = saturate (channels[0], left[i]);
        }
    }

    const float wearNow = std::clamp (wear, 0.0f, 1.0f);
    if (wearNow != characterWear)
    {
        characterWear = wearNow;
        character.setAmount (wearNow);
    }
    if (right != nullptr)
    {
        character.process (left, right, numSamples);
    }
    else
    {
        for (int start = 0; start < numSamples; start += kScratchSize)
        {
            const int n = std::min (kScratchSize, numSamples - start);
            std::fill (scratch, scratch + n, 0.0f);
            character.process (left + start, scratch, n);
        }
    }

    if (right != nullptr && ! playsNoiseSample())
    {
        finishStereo (left, right, numSamples);
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& c = channels[ch];
        float* x = buffers[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            float y = x[i];
            if (noiseActive)
                y += nextNoise (c, ch) * noiseGain;
            if (saturationActive)
            {
                c.dc += (y - c.dc) * dcCoefficient;
                y -= c.dc;
            }
            if (! std::isfinite (y))
            {
                for (auto* b : { &c.up1, &c.up2, &c.down1, &c.down2 })
                    b->s1 = b->s2 = 0.0f;
                c.dc = 0.0f;
                y = 0.0f;
            }
            x[i] = y;
        }
    }
}
} // namespace vx::dsp
