#include "TubeDrive.h"
#include "Coefficients.h"
#include "CpuFeatures.h"

#include "FastMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace vx::dsp
{
namespace
{

/** asinh with the negative half slightly compressed, for even harmonics. */
inline float shape (float u) noexcept
{
    const bool negative = u < 0.0f;
    const float k = negative ? -0.961f : 1.0f;
    return k * fast::asinhPositive (u * (negative ? -1.0405827f : 1.0f));
}

void designLowPass (TubeDrive::Biquad& b, double cutoff, double rate, double q) noexcept
{
    const auto k = lowPassBiquadForHz (cutoff, rate, q);
    b.b0 = k.b0;
    b.b1 = k.b1;
    b.b2 = k.b2;
    b.a1 = k.a1;
    b.a2 = k.a2;
}

/** The shaper over a run of oversampled values; a separate loop so that it vectorises. */
inline __attribute__ ((always_inline)) void shapeValues (float* w, int count, float preGain, float bias, float shapedBias) noexcept
{
    for (int k = 0; k < count; ++k)
        w[k] = shape (w[k] * preGain + bias) - shapedBias;
}

// Eight wide where the processor has AVX2: the same inline functions lane by lane (no
// fused multiply-add), so the values are those of four wide.
void shapeRun (float* w, int count, float preGain, float bias, float shapedBias) noexcept
{
    runForCpu ([&] (auto) VX_CPU_BODY { shapeValues (w, count, preGain, bias, shapedBias); });
}

inline bool usable (float s) noexcept { return std::isfinite (s) && std::abs (s) <= FLT_MAX; }

inline bool sameBits (float a, float b) noexcept
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}
} // namespace

void TubeDrive::Channel::clearStates() noexcept
{
    preState = postState = dcState = 0.0f;
    for (auto* b : { &up1, &up2, &down1, &down2 })
        b->s1 = b->s2 = 0.0f;
}

void TubeDrive::clearAllStates() noexcept
{
    left.clearStates();
    right.clearStates();
}

void TubeDrive::settleFromTarget() noexcept
{
    driveSmoothed1 = driveSmoothed2 = driveTarget;
    gate = driveTarget > 0.0f ? 1.0f : 0.0f;
    idle = false;
}

void TubeDrive::prepare (double rate) noexcept
{
    sampleRate = rate;
    const double oversampled = 2.0 * rate;
    const double cutoff = std::min (0.49 * oversampled, 19000.0);
    for (auto* ch : { &left, &right })
    {
        designLowPass (ch->up1, cutoff, oversampled, 0.5411961);
        designLowPass (ch->down1, cutoff, oversampled, 0.5411961);
        designLowPass (ch->up2, cutoff, oversampled, 1.3065629);
        designLowPass (ch->down2, cutoff, oversampled, 1.3065629);
    }
    smoothingCoefficient = (float) (1.0 - std::exp (-100.0 / rate));
    gateStep = (float) (100.0 / rate);

    const double c = 2.0 * rate / (kTwoPi * 8.43);
    dcB0 = (float) (c / (1.0 + c));
    dcB1 = -dcB0;
    dcA1 = (float) ((1.0 - c) / (1.0 + c));

    clearAllStates();
    settleFromTarget();
    updateDrive();
}

void TubeDrive::reset() noexcept
{
    clearAllStates();
    settleFromTarget();
    updateDrive();
}

void TubeDrive::updateDrive() noexcept
{
    const float x = driveSmoothed2;
    const float p = x < 0.0f ? 0.0f : std::pow (std::min (x, 1.0f), 0.6f);
    preGain = x < 0.0f ? 0.25f : 0.25f * std::pow (79.6f, p);
    bias = -0.461f * p;
    shapedBias = shape (bias);

    const double e = std::pow (9.812008, (double) p);
    const double s = std::pow (5.5901165, (double) p);
    const double w = 2.0 * sampleRate;

    const double h = w / (kTwoPi * 164.9);
    const double l = w / (kTwoPi * 164.9 * e);
    preB0 = (float) ((1.0 + h) / (1.0 + l));
    preB1 = (float) ((1.0 - h) / (1.0 + l));
    preA1 = (float) ((1.0 - l) / (1.0 + l));

    const double o = w / (kTwoPi * 344.0 * s);
    const double q = w / (kTwoPi * 344.0);
    postB0 = (float) ((1.0 + o) / (1.0 + q));
    postB1 = (float) ((1.0 - o) / (1.0 + q));
    postA1 = (float) ((1.0 - q) / (1.0 + q));

    const float t = x < 0.0f ? 0.0f : 10.0f * x;
    const int i = std::min ((int) t, 9);
    const float trim = tubedrive::kLevelTrimDb[i] + (tubedrive::kLevelTrimDb[i + 1] - tubedrive::kLevelTrimDb[i]) * (t - (float) i);
    const float biasRatio = bias / 0.961f;
    makeup = std::pow (10.0f, trim / 20.0f) / (preGain / std::sqrt (biasRatio * biasRatio + 1.0f));
}

void TubeDrive::apply (const Derived& d) noexcept
{
    preGain = d.preGain;
    bias = d.bias;
    shapedBias = d.shapedBias;
    makeup = d.makeup;
    preB0 = d.preB0;
    preB1 = d.preB1;
    preA1 = d.preA1;
    postB0 = d.postB0;
    postB1 = d.postB1;
    postA1 = d.postA1;
}

void TubeDrive::deriveStep (int index) noexcept
{
    // The derived values depend on the amount and the rate alone, so equal bits give equal values.
    if (following != nullptr && index < following->length && following->sampleRate == sampleRate
        && sameBits (following->steps[index].amount, driveSmoothed2))
        apply (following->steps[index]);
    else
        updateDrive();

    if (recording != nullptr && index < Trail::kLength)
    {
        recording->steps[index] = { driveSmoothed2, preGain, bias, shapedBias, makeup, preB0, preB1, preA1, postB0, postB1, postA1 };
        recording->length = index + 1;
    }
}

bool TubeDrive::glideStep (int index) noexcept
{
    const float gateTarget = driveTarget > 0.0f || driveSmoothed2 > 0.02f ? 1.0f : 0.0f;
    const bool moving = driveTarget != driveSmoothed1 || driveTarget != driveSmoothed2;
    if (! moving && gate == gateTarget)
        return false;

    gate = gate < gateTarget ? std::min (gate + gateStep, gateTarget) : std::max (gate - gateStep, gateTarget);
    if (moving)
    {
        driveSmoothed1 += (driveTarget - driveSmoothed1) * smoothingCoefficient;
        if (std::abs (driveTarget - driveSmoothed1) <= 0.00001f)
            driveSmoothed1 = driveTarget;
        driveSmoothed2 += (driveSmoothed1 - driveSmoothed2) * smoothingCoefficient;
        if (std::abs (driveTarget - driveSmoothed2) <= 0.00001f)
            driveSmoothed2 = driveTarget;
        deriveStep (index);
    }
    return true;
}

inline float TubeDrive::renderSample (Channel& ch, float input) noexcept
{
    const float a = std::isfinite (input) ? input : 0.0f;

    const float y = preB0 * a + ch.preState;
    ch.preState = preB1 * a - preA1 * y;

    const float u0 = ch.up2.tick (ch.up1.tick (2.0f * y));
    const float u1 = ch.up2.tick (ch.up1.tickZero());

    const float w0 = shape (u0 * preGain + bias) - shapedBias;
    const float w1 = shape (u1 * preGain + bias) - shapedBias;

    const float v = ch.down2.tick (ch.down1.tick (w0));
    ch.down2.tick (ch.down1.tick (w1));

    const float pv = v * makeup;
    const float post = postB0 * pv + ch.postState;
    ch.postState = postB1 * pv - postA1 * post;

    float out = dcB0 * post + ch.dcState;
    ch.dcState = dcB1 * post - dcA1 * out;

    if (! std::isfinite (out))
    {
        ch.clearStates();
        out = 0.0f;
    }
    return gate < 1.0f ? a + (out - a) * gate : out;
}

void TubeDrive::guardStates (Channel& ch) noexcept
{
    if (! usable (ch.preState) || ! usable (ch.postState) || ! usable (ch.dcState))
        ch.clearStates();
}

void TubeDrive::processChannel (Channel& ch, float* buffer, int numSamples) noexcept
{
    guardStates (ch);
    for (int i = 0; i < numSamples; ++i)
        buffer[i] = renderSample (ch, buffer[i]);
}

namespace
{
/** Left and right of one value in the two low lanes of a vector. */
inline __m128 pair (float l, float r) noexcept { return _mm_setr_ps (l, r, 0.0f, 0.0f); }

inline __m128 loadPair (const float* p) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); }
inline void storePair (float* p, __m128 v) noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }
inline float lane (__m128 v, int k) noexcept
{
    return _mm_cvtss_f32 (k == 0 ? v : _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
}
} // namespace

namespace
{
/** Two cascaded biquads of both channels in one vector: the first stage in the low lanes
    (left, right), the second in the high lanes, running one tick behind the first so
    that each tick of the vector advances both. Every lane does what Biquad::tick does. */
struct StagePair
{
    __m128 b0, b1, b2, a1, a2, s1, s2;

    StagePair() = default;
    StagePair (const TubeDrive::Biquad& firstL, const TubeDrive::Biquad& firstR, const TubeDrive::Biquad& secondL,
               const TubeDrive::Biquad& secondR) noexcept
        : b0 (_mm_setr_ps (firstL.b0, firstR.b0, secondL.b0, secondR.b0)),
          b1 (_mm_setr_ps (firstL.b1, firstR.b1, secondL.b1, secondR.b1)),
          b2 (_mm_setr_ps (firstL.b2, firstR.b2, secondL.b2, secondR.b2)),
          a1 (_mm_setr_ps (firstL.a1, firstR.a1, secondL.a1, secondR.a1)),
          a2 (_mm_setr_ps (firstL.a2, firstR.a2, secondL.a2, secondR.a2)),
          s1 (_mm_setr_ps (firstL.s1, firstR.s1, secondL.s1, secondR.s1)),
          s2 (_mm_setr_ps (firstL.s2, firstR.s2, secondL.s2, secondR.s2))
    {
    }

    __m128 tick (__m128 x, __m128 c0, __m128 c1, __m128 c2) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (c0, x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c1, x), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (c2, x), _mm_mul_ps (a2, y));
        return y;
    }

    __m128 tick (__m128 x) noexcept { return tick (x, b0, b1, b2); }

    /** Puts the low (first stage) lanes of the state back as they were in `before`. */
    void keepFirst (const StagePair& before) noexcept
    {
        s1 = _mm_shuffle_ps (before.s1, s1, _MM_SHUFFLE (3, 2, 1, 0));
        s2 = _mm_shuffle_ps (before.s2, s2, _MM_SHUFFLE (3, 2, 1, 0));
    }

    /** Puts the high (second stage) lanes of the state back as they were in `before`. */
    void keepSecond (const StagePair& before) noexcept
    {
        s1 = _mm_movelh_ps (s1, _mm_movehl_ps (before.s1, before.s1));
        s2 = _mm_movelh_ps (s2, _mm_movehl_ps (before.s2, before.s2));
    }

    void store (TubeDrive::Biquad& firstL, TubeDrive::Biquad& firstR, TubeDrive::Biquad& secondL,
                TubeDrive::Biquad& secondR) const noexcept
    {
        alignas (16) float v[2][4];
        _mm_store_ps (v[0], s1);
        _mm_store_ps (v[1], s2);
        firstL.s1 = v[0][0];
        firstR.s1 = v[0][1];
        secondL.s1 = v[0][2];
        secondR.s1 = v[0][3];
        firstL.s2 = v[1][0];
        firstR.s2 = v[1][1];
        secondL.s2 = v[1][2];
        secondR.s2 = v[1][3];
    }
};

inline void storeHigh (float* p, __m128 v) noexcept { _mm_storeh_pi (reinterpret_cast<__m64*> (p), v); }
} // namespace

void TubeDrive::processStereo (float* l, float* r, int numSamples) noexcept
{
    // In runs: the filter chains before and after the shaper per sample with the two
    // channels in the lanes of one vector, and the shaper over the whole run. The
    // down-sampling of one run shares its loop with the up-sampling of the next, so that
    // the two recursions overlap. A fault finishes the run channel by channel, as
    // processChannel would for the faulted one, and the next run is up-sampled again.
    constexpr int kRun = 64;
    alignas (16) float inputs[2][2 * kRun];      // left, right per sample
    alignas (16) float oversampleds[2][4 * kRun]; // left, right of the even then the odd value per sample
    guardStates (left);
    guardStates (right);
    // Channel state and coefficients in locals: the sample stores could alias the members.
    Channel state[2] = { left, right };
    const __m128 pb0 = _mm_set1_ps (preB0), pb1 = _mm_set1_ps (preB1), pa1 = _mm_set1_ps (preA1);
    const __m128 ob0 = _mm_set1_ps (postB0), ob1 = _mm_set1_ps (postB1), oa1 = _mm_set1_ps (postA1);
    const __m128 db0 = _mm_set1_ps (dcB0), db1 = _mm_set1_ps (dcB1), da1 = _mm_set1_ps (dcA1);
    const __m128 gain = _mm_set1_ps (makeup), two = _mm_set1_ps (2.0f), zero = _mm_setzero_ps();
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), largest = _mm_set1_ps (FLT_MAX);
    const float mix = gate;
    const __m128 mixV = _mm_set1_ps (mix);
    const __m128 minusZero = _mm_set1_ps (-0.0f);

    // Up-sampling of one run: up1 in the low lanes, up2 in the high lanes a tick behind.
    // The zero-stuffed tick of up1 is a full tick with input +0 and feed-forward
    // coefficients -0, which gives exactly what tickZero gives.
    struct Up
    {
        StagePair stages;
        __m128 zb0, zb1, zb2, pre, fed;
        const float* x[2];
        float* input;
        float* oversampled;
        int len;
    };
    const auto upBegin = [&] (Up& u, int from, int len, float* input, float* oversampled) {
        u.stages = StagePair (state[0].up1, state[1].up1, state[0].up2, state[1].up2);
        u.zb0 = _mm_movelh_ps (minusZero, _mm_movehl_ps (u.stages.b0, u.stages.b0));
        u.zb1 = _mm_movelh_ps (minusZero, _mm_movehl_ps (u.stages.b1, u.stages.b1));
        u.zb2 = _mm_movelh_ps (minusZero, _mm_movehl_ps (u.stages.b2, u.stages.b2));
        u.pre = pair (state[0].preState, state[1].preState);
        u.x[0] = l + from;
        u.x[1] = r + from;
        u.input = input;
        u.oversampled = oversampled;
        u.len = len;
    };
    const auto preFilter = [&] (Up& u, int i) {
        const __m128 raw = pair (u.x[0][i], u.x[1][i]);
        const __m128 a = _mm_and_ps (raw, _mm_cmple_ps (_mm_and_ps (raw, absMask), largest));
        storePair (u.input + 2 * i, a);
        const __m128 y = _mm_add_ps (_mm_mul_ps (pb0, a), u.pre);
        u.pre = _mm_sub_ps (_mm_mul_ps (pb1, a), _mm_mul_ps (pa1, y));
        return _mm_mul_ps (two, y);
    };
    const auto upFirst = [&] (Up& u) {
        const StagePair before = u.stages;
        u.fed = u.stages.tick (_mm_movelh_ps (preFilter (u, 0), zero));
        u.stages.keepSecond (before); // up2 had nothing to take yet
    };
    const auto upStep = [&] (Up& u, int i) {
        const __m128 stuffed = u.stages.tick (_mm_movelh_ps (zero, u.fed), u.zb0, u.zb1, u.zb2);
        storeHigh (u.oversampled + 4 * i, stuffed);
        if (i + 1 < u.len)
        {
            u.fed = u.stages.tick (_mm_movelh_ps (preFilter (u, i + 1), stuffed));
        }
        else
        {
            const StagePair before = u.stages;
            u.fed = u.stages.tick (_mm_movelh_ps (zero, stuffed));
            u.stages.keepFirst (before); // the run ends: up1 takes no further sample
        }
        storeHigh (u.oversampled + 4 * i + 2, u.fed);
    };
    const auto upEnd = [&] (const Up& u) {
        state[0].preState = lane (u.pre, 0);
        state[1].preState = lane (u.pre, 1);
        u.stages.store (state[0].up1, state[1].up1, state[0].up2, state[1].up2);
        shapeRun (u.oversampled, 4 * u.len, preGain, bias, shapedBias);
    };

    bool upDone = false; // the run's up-sampling and shaper ran with the previous run
    for (int start = 0, run = 0; start < numSamples; start += kRun, ++run)
    {
        const int len = std::min (kRun, numSamples - start);
        const int nextLen = std::min (kRun, numSamples - start - len);
        float* x[2] = { l + start, r + start };
        float* input = inputs[run & 1];
        float* oversampled = oversampleds[run & 1];

        if (! upDone)
        {
            Up u {};
            upBegin (u, start, len, input, oversampled);
            upFirst (u);
            for (int i = 0; i < len; ++i)
                upStep (u, i);
            upEnd (u);
        }

        Up next {};
        if (nextLen > 0)
        {
            upBegin (next, start + len, nextLen, inputs[(run + 1) & 1], oversampleds[(run + 1) & 1]);
            upFirst (next);
        }

        int i = 0;
        {
            // Down-sampling: down1 in the low lanes, down2 in the high lanes a tick behind.
            __m128 post = pair (state[0].postState, state[1].postState);
            __m128 dc = pair (state[0].dcState, state[1].dcState);
            StagePair down (state[0].down1, state[1].down1, state[0].down2, state[1].down2);
            StagePair beforeSample = down;
            __m128 first = down.tick (_mm_movelh_ps (loadPair (oversampled), zero));
            down.keepSecond (beforeSample); // down2 had nothing to take yet
            for (; i < len; ++i)
            {
                if (i < nextLen)
                    upStep (next, i);

                // Both stages as they stood before this sample: down1 before its even tick,
                // down2 after the odd value of the previous sample.
                StagePair atSample = down;
                atSample.keepFirst (beforeSample);
                const __m128 second = down.tick (_mm_movelh_ps (loadPair (oversampled + 4 * i + 2), first));
                const __m128 v = _mm_movehl_ps (second, second);
                const __m128 pv = _mm_mul_ps (v, gain);
                const __m128 p = _mm_add_ps (_mm_mul_ps (ob0, pv), post);
                const __m128 nextPost = _mm_sub_ps (_mm_mul_ps (ob1, pv), _mm_mul_ps (oa1, p));
                const __m128 out = _mm_add_ps (_mm_mul_ps (db0, p), dc);
                const __m128 nextDc = _mm_sub_ps (_mm_mul_ps (db1, p), _mm_mul_ps (da1, out));
                // Kept only when both channels stay finite.
                if ((_mm_movemask_ps (_mm_cmple_ps (_mm_and_ps (out, absMask), largest)) & 3) != 3)
                {
                    down = atSample;
                    break;
                }
                post = nextPost;
                dc = nextDc;
                __m128 y = out;
                if (mix < 1.0f)
                {
                    const __m128 a = loadPair (input + 2 * i);
                    y = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (out, a), mixV));
                }
                x[0][i] = lane (y, 0);
                x[1][i] = lane (y, 1);

                beforeSample = down;
                if (i + 1 < len)
                {
                    first = down.tick (_mm_movelh_ps (loadPair (oversampled + 4 * (i + 1)), second));
                }
                else
                {
                    down.tick (_mm_movelh_ps (zero, second));
                    down.keepFirst (beforeSample); // the run ends: down1 takes no further value
                }
            }
            state[0].postState = lane (post, 0);
            state[1].postState = lane (post, 1);
            state[0].dcState = lane (dc, 0);
            state[1].dcState = lane (dc, 1);
            down.store (state[0].down1, state[1].down1, state[0].down2, state[1].down2);
        }

        // After a fault the next run starts again from the states the fallback leaves.
        upDone = nextLen > 0 && i == len;
        if (upDone)
            upEnd (next);

        for (int c = 0; c < 2 && i < len; ++c)
        {
            auto& ch = state[c];
            for (int j = i; j < len; ++j)
            {
                const float v = ch.down2.tick (ch.down1.tick (oversampled[4 * j + c]));
                ch.down2.tick (ch.down1.tick (oversampled[4 * j + 2 + c]));
                const float pv = v * makeup;
                const float post = postB0 * pv + ch.postState;
                ch.postState = postB1 * pv - postA1 * post;
                float out = dcB0 * post + ch.dcState;
                ch.dcState = dcB1 * post - dcA1 * out;
                if (! std::isfinite (out))
                {
                    ch.clearStates();
                    x[c][j] = 0.0f;
                    for (int k = j + 1; k < len; ++k)
                        x[c][k] = renderSample (ch, input[2 * k + c]);
                    break;
                }
                const float a = input[2 * j + c];
                x[c][j] = mix < 1.0f ? a + (out - a) * mix : out;
            }
        }
    }
    left = state[0];
    right = state[1];
}

void TubeDrive::process (float* l, float* r, int numSamples) noexcept
{
    if (recording != nullptr)
    {
        recording->sampleRate = sampleRate;
        recording->length = 0;
    }
    if (driveTarget <= 0.0f && driveSmoothed1 <= 0.0f && driveSmoothed2 <= 0.0f && gate <= 0.0f)
    {
        idle = true;
        return;
    }
    if (idle)
    {
        clearAllStates();
        idle = false;
    }

    if (r != nullptr)
    {
        processMovingStereo (l, r, numSamples);
        return;
    }
    int i = 0;
    for (; i < numSamples && glideStep (i); ++i)
        processChannel (left, l + i, 1);
    if (i < numSamples)
        processChannel (left, l + i, numSamples - i);
}

namespace
{
/** The coefficients of one biquad of both channels, in the low lanes of vectors. */
struct CoefficientPair
{
    __m128 b0, b1, b2, a1, a2, minusA2;

    void load (const TubeDrive::Biquad& l, const TubeDrive::Biquad& r) noexcept
    {
        b0 = pair (l.b0, r.b0);
        b1 = pair (l.b1, r.b1);
        b2 = pair (l.b2, r.b2);
        a1 = pair (l.a1, r.a1);
        a2 = pair (l.a2, r.a2);
        minusA2 = _mm_xor_ps (a2, _mm_set1_ps (-0.0f));
    }
};

/** The states of one biquad of both channels; each lane does what Biquad does. */
struct StatePair
{
    __m128 s1, s2;

    void load (const TubeDrive::Biquad& l, const TubeDrive::Biquad& r) noexcept
    {
        s1 = pair (l.s1, r.s1);
        s2 = pair (l.s2, r.s2);
    }

    void store (TubeDrive::Biquad& l, TubeDrive::Biquad& r) const noexcept
    {
        l.s1 = lane (s1, 0);
        r.s1 = lane (s1, 1);
        l.s2 = lane (s2, 0);
        r.s2 = lane (s2, 1);
    }

    __m128 tick (const CoefficientPair& c, __m128 x) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (c.b0, x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c.b1, x), _mm_mul_ps (c.a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (c.b2, x), _mm_mul_ps (c.a2, y));
        return y;
    }

    __m128 tickZero (const CoefficientPair& c) noexcept
    {
        const __m128 y = s1;
        s1 = _mm_sub_ps (s2, _mm_mul_ps (c.a1, y));
        s2 = _mm_mul_ps (c.minusA2, y);
        return y;
    }
};

/** The states of both channels while the drive moves, held in vectors between samples. */
struct PairState
{
    __m128 pre, post, dc;
    StatePair up1, up2, down1, down2;

    void load (const TubeDrive::Channel& l, const TubeDrive::Channel& r) noexcept
    {
        pre = pair (l.preState, r.preState);
        post = pair (l.postState, r.postState);
        dc = pair (l.dcState, r.dcState);
        up1.load (l.up1, r.up1);
        up2.load (l.up2, r.up2);
        down1.load (l.down1, r.down1);
        down2.load (l.down2, r.down2);
    }

    void store (TubeDrive::Channel& l, TubeDrive::Channel& r) const noexcept
    {
        l.preState = lane (pre, 0);
        r.preState = lane (pre, 1);
        l.postState = lane (post, 0);
        r.postState = lane (post, 1);
        l.dcState = lane (dc, 0);
        r.dcState = lane (dc, 1);
        up1.store (l.up1, r.up1);
        up2.store (l.up2, r.up2);
        down1.store (l.down1, r.down1);
        down2.store (l.down2, r.down2);
    }
};

/** fast::log2 in four lanes, step for step. */
inline __m128 log2Four (__m128 x) noexcept
{
    __m128i bits = _mm_castps_si128 (x);
    __m128i exponent = _mm_sub_epi32 (_mm_and_si128 (_mm_srai_epi32 (bits, 23), _mm_set1_epi32 (0xff)), _mm_set1_epi32 (127));
    bits = _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000));
    __m128 m = _mm_castsi128_ps (bits);
    const __m128 upperMask = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
    const __m128 upper = _mm_and_ps (upperMask, _mm_set1_ps (1.0f));
    m = _mm_mul_ps (m, _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.5f), upper)));
    exponent = _mm_sub_epi32 (exponent, _mm_castps_si128 (upperMask)); // the mask is -1 where upper
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 s = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const __m128 s2 = _mm_mul_ps (s, s);
    __m128 p = _mm_set1_ps (1.0f / 9.0f);
    p = _mm_add_ps (_mm_mul_ps (p, s2), _mm_set1_ps (1.0f / 7.0f));
    p = _mm_add_ps (_mm_mul_ps (p, s2), _mm_set1_ps (1.0f / 5.0f));
    p = _mm_add_ps (_mm_mul_ps (p, s2), _mm_set1_ps (1.0f / 3.0f));
    p = _mm_add_ps (_mm_mul_ps (p, s2), one);
    const __m128 scaled = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_set1_ps (2.0f), s), p), _mm_set1_ps (1.44269504f));
    return _mm_add_ps (_mm_cvtepi32_ps (exponent), scaled);
}

inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }

/** shape (u) in four lanes, step for step with fast::asinhPositive. */
inline __m128 shapeFour (__m128 u) noexcept
{
    const __m128 negative = _mm_cmplt_ps (u, _mm_setzero_ps());
    const __m128 k = select (negative, _mm_set1_ps (-0.961f), _mm_set1_ps (1.0f));
    const __m128 a = _mm_mul_ps (u, select (negative, _mm_set1_ps (-1.0405827f), _mm_set1_ps (1.0f)));
    const __m128 a2 = _mm_mul_ps (a, a);
    __m128 poly = _mm_add_ps (_mm_set1_ps (-4.4642857e-2f), _mm_mul_ps (a2, _mm_set1_ps (3.0381944e-2f)));
    poly = _mm_add_ps (_mm_set1_ps (7.5e-2f), _mm_mul_ps (a2, poly));
    poly = _mm_add_ps (_mm_set1_ps (-1.6666667e-1f), _mm_mul_ps (a2, poly));
    poly = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (a2, poly));
    const __m128 series = _mm_mul_ps (a, poly);
    const __m128 ac = select (_mm_cmplt_ps (a, _mm_set1_ps (1.0e18f)), a, _mm_set1_ps (1.0e18f));
    const __m128 root = _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (ac, ac), _mm_set1_ps (1.0f)));
    const __m128 logarithm = _mm_mul_ps (log2Four (_mm_add_ps (ac, root)), _mm_set1_ps (0.69314718f));
    return _mm_mul_ps (k, select (_mm_cmplt_ps (a, _mm_set1_ps (0.125f)), series, logarithm));
}

/** Lanes 0 and 1 within the float range (not NaN either). */
inline bool bothUsable (__m128 v) noexcept
{
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    return (_mm_movemask_ps (_mm_cmple_ps (_mm_and_ps (v, absMask), _mm_set1_ps (FLT_MAX))) & 3) == 3;
}
} // namespace

void TubeDrive::processMovingStereo (float* l, float* r, int numSamples) noexcept
{
    // While the drive moves every sample has its own derived values: both channels go
    // through renderSample's steps together in the lanes of one vector. A state out of
    // range or a result not finite hands the sample to renderSample channel by channel,
    // which clears what it must.
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), largest = _mm_set1_ps (FLT_MAX);
    const __m128 two = _mm_set1_ps (2.0f);
    CoefficientPair up1, up2, down1, down2;
    up1.load (left.up1, right.up1);
    up2.load (left.up2, right.up2);
    down1.load (left.down1, right.down1);
    down2.load (left.down2, right.down2);
    PairState st;
    st.load (left, right);
    int i = 0;
    for (; i < numSamples; ++i)
    {
        if (! glideStep (i))
            break;

        if (bothUsable (st.pre) && bothUsable (st.post) && bothUsable (st.dc))
        {
            const PairState before = st;
            const __m128 raw = pair (l[i], r[i]);
            const __m128 a = _mm_and_ps (raw, _mm_cmple_ps (_mm_and_ps (raw, absMask), largest));
            const __m128 y = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (preB0), a), st.pre);
            st.pre = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (preB1), a), _mm_mul_ps (_mm_set1_ps (preA1), y));

            const __m128 u0 = st.up2.tick (up2, st.up1.tick (up1, _mm_mul_ps (two, y)));
            const __m128 u1 = st.up2.tick (up2, st.up1.tickZero (up1));

            const __m128 u = _mm_add_ps (_mm_mul_ps (_mm_movelh_ps (u0, u1), _mm_set1_ps (preGain)), _mm_set1_ps (bias));
            const __m128 shaped = _mm_sub_ps (shapeFour (u), _mm_set1_ps (shapedBias));

            const __m128 v = st.down2.tick (down2, st.down1.tick (down1, shaped));
            st.down2.tick (down2, st.down1.tick (down1, _mm_movehl_ps (shaped, shaped)));

            const __m128 pv = _mm_mul_ps (v, _mm_set1_ps (makeup));
            const __m128 post = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (postB0), pv), st.post);
            st.post = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (postB1), pv), _mm_mul_ps (_mm_set1_ps (postA1), post));
            const __m128 out = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (dcB0), post), st.dc);
            st.dc = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (dcB1), post), _mm_mul_ps (_mm_set1_ps (dcA1), out));

            if (bothUsable (out))
            {
                const __m128 mixed = gate < 1.0f ? _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (out, a), _mm_set1_ps (gate))) : out;
                l[i] = lane (mixed, 0);
                r[i] = lane (mixed, 1);
                continue;
            }
            st = before;
        }
        st.store (left, right);
        processChannel (left, l + i, 1);
        processChannel (right, r + i, 1);
        st.load (left, right);
    }
    st.store (left, right);

    if (i < numSamples)
        processStereo (l + i, r + i, numSamples - i);
}
} // namespace vx::dsp
