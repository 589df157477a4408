#include "TubeDrive.h"

#include "FastMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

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

void TubeDrive::processStereo (float* l, float* r, int numSamples) noexcept
{
    // In runs: the filter chains before and after the shaper per sample, both channels in
    // one loop so that their chains overlap, and the shaper over the whole run. A fault
    // finishes that channel's run sample by sample, as processChannel would.
    constexpr int kRun = 64;
    float input[2][kRun];
    float oversampled[4 * kRun];
    guardStates (left);
    guardStates (right);
    // Channel state and coefficients in locals: the sample stores could alias the members.
    Channel state[2] = { left, right };
    const float pb0 = preB0, pb1 = preB1, pa1 = preA1;
    const float ob0 = postB0, ob1 = postB1, oa1 = postA1;
    const float db0 = dcB0, db1 = dcB1, da1 = dcA1;
    const float gain = makeup, mix = gate;

    for (int start = 0; start < numSamples; start += kRun)
    {
        const int len = std::min (kRun, numSamples - start);
        float* x[2] = { l + start, r + start };
        float* up[2] = { oversampled, oversampled + 2 * len };
        Channel* channels[2] = { &state[0], &state[1] };

        for (int i = 0; i < len; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                auto& ch = *channels[c];
                const float a = std::isfinite (x[c][i]) ? x[c][i] : 0.0f;
                input[c][i] = a;
                const float y = pb0 * a + ch.preState;
                ch.preState = pb1 * a - pa1 * y;
                up[c][2 * i] = ch.up2.tick (ch.up1.tick (2.0f * y));
                up[c][2 * i + 1] = ch.up2.tick (ch.up1.tickZero());
            }
        }

        shapeRun (oversampled, 4 * len, preGain, bias, shapedBias);

        bool faulted[2] = { false, false };
        for (int i = 0; i < len; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                if (faulted[c])
                    continue;
                auto& ch = *channels[c];
                const float v = ch.down2.tick (ch.down1.tick (up[c][2 * i]));
                ch.down2.tick (ch.down1.tick (up[c][2 * i + 1]));
                const float pv = v * gain;
                const float post = ob0 * pv + ch.postState;
                ch.postState = ob1 * pv - oa1 * post;
                float out = db0 * post + ch.dcState;
                ch.dcState = db1 * post - da1 * out;
                if (! std::isfinite (out))
                {
                    ch.clearStates();
                    x[c][i] = 0.0f;
                    for (int j = i + 1; j < len; ++j)
                        x[c][j] = renderSample (ch, input[c][j]);
                    faulted[c] = true;
                    continue;
                }
                const float a = input[c][i];
                x[c][i] = mix < 1.0f ? a + (out - a) * mix : out;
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
