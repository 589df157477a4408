#include "TubeDrive.h"

#include "FastMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <emmintrin.h>

namespace vx::dsp
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

/** asinh with the negative half slightly compressed, for even harmonics. */
inline float shape (float u) noexcept
{
    const bool negative = u < 0.0f;
    const float k = negative ? -0.961f : 1.0f;
    return k * fast::asinhPositive (u * (negative ? -1.0405827f : 1.0f));
}

void designLowPass (TubeDrive::Biquad& b, double cutoff, double rate, double k) noexcept
{
    const double w = kTwoPi * cutoff / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / k;
    const double a0 = 1.0 + alpha;
    b.b0 = (float) ((1.0 - cw) * 0.5 / a0);
    b.b1 = (float) ((1.0 - cw) / a0);
    b.b2 = b.b0;
    b.a1 = (float) (-2.0 * cw / a0);
    b.a2 = (float) ((1.0 - alpha) / a0);
}

/** The shaper over a run of oversampled values; a separate loop so that it vectorises. */
void shapeRun (float* w, int count, float preGain, float bias, float shapedBias) noexcept
{
    for (int k = 0; k < count; ++k)
        w[k] = shape (w[k] * preGain + bias) - shapedBias;
}

inline bool usable (float s) noexcept { return std::isfinite (s) && std::abs (s) <= FLT_MAX; }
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
        designLowPass (ch->up1, cutoff, oversampled, 1.0823922);
        designLowPass (ch->down1, cutoff, oversampled, 1.0823922);
        designLowPass (ch->up2, cutoff, oversampled, 2.6131258);
        designLowPass (ch->down2, cutoff, oversampled, 2.6131258);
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

inline __m128 negate (__m128 x) noexcept { return _mm_xor_ps (x, _mm_set1_ps (-0.0f)); }

/** Both channels of one biquad in vectors, the same operations as Biquad::tick in each lane. */
struct BiquadPair
{
    __m128 b0, b1, b2, a1, a2, s1, s2;

    BiquadPair (const TubeDrive::Biquad& l, const TubeDrive::Biquad& r) noexcept
        : b0 (pair (l.b0, r.b0)), b1 (pair (l.b1, r.b1)), b2 (pair (l.b2, r.b2)), a1 (pair (l.a1, r.a1)),
          a2 (pair (l.a2, r.a2)), s1 (pair (l.s1, r.s1)), s2 (pair (l.s2, r.s2))
    {
    }

    __m128 tick (__m128 x) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        return y;
    }

    __m128 tickZero() noexcept
    {
        const __m128 y = s1;
        s1 = _mm_sub_ps (s2, _mm_mul_ps (a1, y));
        s2 = negate (_mm_mul_ps (a2, y));
        return y;
    }

    void store (TubeDrive::Biquad& l, TubeDrive::Biquad& r) const noexcept
    {
        alignas (16) float v[2][4];
        _mm_store_ps (v[0], s1);
        _mm_store_ps (v[1], s2);
        l.s1 = v[0][0];
        r.s1 = v[0][1];
        l.s2 = v[1][0];
        r.s2 = v[1][1];
    }
};

inline __m128 loadPair (const float* p) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); }
inline void storePair (float* p, __m128 v) noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }
inline float lane (__m128 v, int k) noexcept
{
    return _mm_cvtss_f32 (k == 0 ? v : _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
}
} // namespace

void TubeDrive::processStereo (float* l, float* r, int numSamples) noexcept
{
    // In runs: the filter chains before and after the shaper per sample with the two
    // channels in the lanes of one vector, and the shaper over the whole run. A fault
    // finishes the run channel by channel, as processChannel would for the faulted one.
    constexpr int kRun = 64;
    alignas (16) float input[2 * kRun];      // left, right per sample
    alignas (16) float oversampled[4 * kRun]; // left, right of the even then the odd value per sample
    guardStates (left);
    guardStates (right);
    // Channel state and coefficients in locals: the sample stores could alias the members.
    Channel state[2] = { left, right };
    const __m128 pb0 = _mm_set1_ps (preB0), pb1 = _mm_set1_ps (preB1), pa1 = _mm_set1_ps (preA1);
    const __m128 ob0 = _mm_set1_ps (postB0), ob1 = _mm_set1_ps (postB1), oa1 = _mm_set1_ps (postA1);
    const __m128 db0 = _mm_set1_ps (dcB0), db1 = _mm_set1_ps (dcB1), da1 = _mm_set1_ps (dcA1);
    const __m128 gain = _mm_set1_ps (makeup), two = _mm_set1_ps (2.0f);
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), largest = _mm_set1_ps (FLT_MAX);
    const float mix = gate;
    const __m128 mixV = _mm_set1_ps (mix);

    for (int start = 0; start < numSamples; start += kRun)
    {
        const int len = std::min (kRun, numSamples - start);
        float* x[2] = { l + start, r + start };

        {
            __m128 pre = pair (state[0].preState, state[1].preState);
            BiquadPair up1 (state[0].up1, state[1].up1), up2 (state[0].up2, state[1].up2);
            for (int i = 0; i < len; ++i)
            {
                const __m128 raw = pair (x[0][i], x[1][i]);
                const __m128 a = _mm_and_ps (raw, _mm_cmple_ps (_mm_and_ps (raw, absMask), largest));
                storePair (input + 2 * i, a);
                const __m128 y = _mm_add_ps (_mm_mul_ps (pb0, a), pre);
                pre = _mm_sub_ps (_mm_mul_ps (pb1, a), _mm_mul_ps (pa1, y));
                storePair (oversampled + 4 * i, up2.tick (up1.tick (_mm_mul_ps (two, y))));
                storePair (oversampled + 4 * i + 2, up2.tick (up1.tickZero()));
            }
            state[0].preState = lane (pre, 0);
            state[1].preState = lane (pre, 1);
            up1.store (state[0].up1, state[1].up1);
            up2.store (state[0].up2, state[1].up2);
        }

        shapeRun (oversampled, 4 * len, preGain, bias, shapedBias);

        int i = 0;
        {
            __m128 post = pair (state[0].postState, state[1].postState);
            __m128 dc = pair (state[0].dcState, state[1].dcState);
            BiquadPair down1 (state[0].down1, state[1].down1), down2 (state[0].down2, state[1].down2);
            for (; i < len; ++i)
            {
                // Advanced on copies, kept only when both channels stay finite.
                BiquadPair d1 = down1, d2 = down2;
                const __m128 v = d2.tick (d1.tick (loadPair (oversampled + 4 * i)));
                d2.tick (d1.tick (loadPair (oversampled + 4 * i + 2)));
                const __m128 pv = _mm_mul_ps (v, gain);
                const __m128 p = _mm_add_ps (_mm_mul_ps (ob0, pv), post);
                const __m128 nextPost = _mm_sub_ps (_mm_mul_ps (ob1, pv), _mm_mul_ps (oa1, p));
                const __m128 out = _mm_add_ps (_mm_mul_ps (db0, p), dc);
                const __m128 nextDc = _mm_sub_ps (_mm_mul_ps (db1, p), _mm_mul_ps (da1, out));
                if ((_mm_movemask_ps (_mm_cmple_ps (_mm_and_ps (out, absMask), largest)) & 3) != 3)
                    break;
                down1 = d1;
                down2 = d2;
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
            }
            state[0].postState = lane (post, 0);
            state[1].postState = lane (post, 1);
            state[0].dcState = lane (dc, 0);
            state[1].dcState = lane (dc, 1);
            down1.store (state[0].down1, state[1].down1);
            down2.store (state[0].down2, state[1].down2);
        }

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

    int i = 0;
    for (; i < numSamples; ++i)
    {
        const float gateTarget = driveTarget > 0.0f || driveSmoothed2 > 0.02f ? 1.0f : 0.0f;
        const bool moving = driveTarget != driveSmoothed1 || driveTarget != driveSmoothed2;
        if (! moving && gate == gateTarget)
            break;

        gate = gate < gateTarget ? std::min (gate + gateStep, gateTarget) : std::max (gate - gateStep, gateTarget);
        if (moving)
        {
            driveSmoothed1 += (driveTarget - driveSmoothed1) * smoothingCoefficient;
            if (std::abs (driveTarget - driveSmoothed1) <= 0.00001f)
                driveSmoothed1 = driveTarget;
            driveSmoothed2 += (driveSmoothed1 - driveSmoothed2) * smoothingCoefficient;
            if (std::abs (driveTarget - driveSmoothed2) <= 0.00001f)
                driveSmoothed2 = driveTarget;
            updateDrive();
        }
        processChannel (left, l + i, 1);
        if (r != nullptr)
            processChannel (right, r + i, 1);
    }

    if (i < numSamples)
    {
        if (r != nullptr)
            processStereo (l + i, r + i, numSamples - i);
        else
            processChannel (left, l + i, numSamples - i);
    }
}
} // namespace vx::dsp
