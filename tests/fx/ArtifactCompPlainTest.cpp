// The artifact module's compressor runs its recursions sample by sample but its logarithms
// and exponentials as separate loops over a run, eight wide with AVX2, with the fast curves.
// Here it is held against the engine written one sample at a time with the library's.

#include "dsp/PlainForms.h"

#include "shared/fx/ArtifactModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
using vx::test::Buffer;
namespace plain = vx::test::plain;

// Makes the base class's renderEngine callable from the test, and keeps one full Settings so that
// the other engines' fields stay at their defaults when the compressor's change.
struct Exposed : vx::fx::ArtifactModule
{
    using vx::fx::ArtifactModule::renderEngine;

    void setComp (float sensitivity, float ratio, float attack, float release, float makeup, float filter, float automatic)
    {
        all.comp = { sensitivity, ratio, attack, release, makeup, filter > 0.5f, automatic > 0.5f };
        setSettings (all);
    }

private:
    Settings all;
};

/** The compressor, sample by sample. */
struct Comp
{
    // Indexed by the rounded ratio setting, 0 to 9; the last entry, 100, is turned into a true
    // limiter by set.
    static constexpr float kRatios[10] = { 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 10.0f, 20.0f, 100.0f };

    float sr = 44100.0f, attackMs = 2.0f, releaseMs = 50.0f, attackK = 0.0f, releaseK = 0.0f, detectorK = 0.0f, smoothK = 0.0f;
    float thresholdTarget = -20.0f, slopeTarget = -1.0f, makeupSetting = 0.0f, threshold = -20.0f, slope = -1.0f, makeup = 0.0f;
    bool sidechain = false, autoMakeup = false;
    float averageK = 0.0f, differenceK = 0.0f, inAverage = 0.0f, outAverage = 0.0f, difference = 0.0f;
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, hp[2][4] {}, P = 0.0f, gain = 0.0f;

    // One-pole share per sample for a time constant: 2 ms at 48000 Hz is 96 samples, giving 1 -
    // exp (-1 / 96), about 0.0104. The floor of 0.001 ms keeps the division away from zero.
    static float timeK (float ms, float rate) { return (float) (1.0 - std::exp (-1.0 / ((double) std::max (ms, 0.001f) * 0.001 * rate))); }
    // Gain change in dB for a level d dB above the threshold, with a soft knee 12 dB wide. At d =
    // 6 the curve gives slope * 144 / 24 = 6 * slope and so meets the straight line; at d = 0 with
    // a slope of -0.75 it gives -1.125 dB.
    float knee (float d) const
    {
        if (d <= -6.0f)
            return 0.0f;
        return d >= 6.0f ? slope * d : slope * (d + 6.0f) * (d + 6.0f) / 24.0f;
    }
    void set (float sensitivity, float ratioIndex, float attack, float release, float makeupDb, float filter, float automatic)
    {
        thresholdTarget = -std::clamp (sensitivity, 0.0f, 60.0f);
        const float r = kRatios[std::clamp ((int) std::lround (ratioIndex), 0, 9)];
        // Extra dB of gain per dB of input over the threshold: 4:1 gives 1 / 4 - 1 = -0.75, and
        // the limiter gives -1, which holds the output level flat.
        slopeTarget = r >= 100.0f ? -1.0f : 1.0f / std::max (r, 1.0f) - 1.0f;
        attackMs = std::clamp (attack, 0.01f, 900.0f);
        releaseMs = std::clamp (release, 1.0f, 2000.0f);
        attackK = timeK (attackMs, sr);
        releaseK = timeK (releaseMs, sr);
        makeupSetting = std::clamp (makeupDb, -12.0f, 36.0f);
        sidechain = filter > 0.5f;
        autoMakeup = automatic > 0.5f;
    }
    void prepare (double rate)
    {
        sr = (float) rate;
        // Worked out again because set may have run earlier, when sr still held the previous rate.
        attackK = timeK (attackMs, sr), releaseK = timeK (releaseMs, sr);
        detectorK = (float) (1.0 - std::exp (-1.0 / (0.024 * rate)));
        smoothK = (float) (1.0 - std::exp (-1.0 / (0.02 * rate)));
        averageK = (float) (1.0 - std::exp (-1.0 / (8.0 * rate)));
        differenceK = (float) (1.0 - std::exp (-1.0 / (4.0 * rate)));
        // A second-order high-pass at 120 Hz with a Q of 0.7071; b0 + b1 + b2 comes to zero, so a
        // steady input fades out of the side chain.
        const double w = plain::kTwoPi * 120.0 / rate, cw = std::cos (w), alpha = std::sin (w) / (2.0 * 0.70710677), a0 = 1.0 + alpha;
        b0 = b2 = (float) ((1.0 + cw) / 2.0 / a0);
        b1 = (float) (-(1.0 + cw) / a0);
        a1 = (float) (-2.0 * cw / a0);
        a2 = (float) ((1.0 - alpha) / a0);
        // Starts at the targets rather than gliding there. The threshold and slope have to be in
        // place before the makeup, because knee reads the slope.
        threshold = thresholdTarget, slope = slopeTarget, difference = 0.0f;
        makeup = autoMakeup ? std::clamp (-knee (-20.96f - threshold), -12.0f, 48.0f) : makeupSetting;
        P = gain = inAverage = outAverage = 0.0f;
        for (auto& s : hp)
            s[0] = s[1] = s[2] = s[3] = 0.0f;
    }
    void process (float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x[2] = { left[i], right[i] };
            threshold += (thresholdTarget - threshold) * smoothK;
            slope += (slopeTarget - slope) * smoothK;
            const float K = knee (-20.96f - threshold);
            // K is the curve's gain for a fixed level of -20.96 dB, so -K is a first guess at the
            // makeup, which the slowly measured difference then corrects.
            const float makeupTarget = autoMakeup ? std::clamp (difference - K, -12.0f, 48.0f) : makeupSetting;
            makeup += (makeupTarget - makeup) * smoothK;

            float side[2];
            for (int c = 0; c < 2; ++c)
            {
                auto* s = hp[c]; // x1, x2, y1, y2
                float y = b0 * x[c] + b1 * s[0] + b2 * s[1] - a1 * s[2] - a2 * s[3];
                // Written so that a NaN fails it as well; the zero goes into the filter's memory,
                // so a bad result can't circulate through y1 and y2.
                if (! (std::abs (y) >= 1.0e-20f && std::isfinite (y)))
                    y = 0.0f;
                s[1] = s[0], s[0] = x[c], s[3] = s[2], s[2] = y;
                side[c] = sidechain ? y : x[c];
            }
            // Both channels feed one mean power, so they share one gain and the stereo balance
            // stays put.
            P += ((side[0] * side[0] + side[1] * side[1]) / 2.0f - P) * detectorK;
            if (! (P >= 1.0e-18f))
                P = 0.0f;
            const float level = (float) (10.0 * std::log10 ((double) P + 1.0e-18) - 0.96);
            const float target = knee (level - threshold);
            gain += (target - gain) * (target < gain ? attackK : releaseK);
            if (! std::isfinite (gain))
                gain = 0.0f;

            // Below the gate the averages hold, so pauses don't pull on the automatic makeup.
            if (level > -50.0f)
            {
                const float pIn = (x[0] * x[0] + x[1] * x[1]) / 2.0f;
                // The power the output would have with -K as its only makeup; the average in over
                // the average out, in dB, is then what -K leaves uncorrected.
                const float pOut = pIn * (float) std::pow (10.0, (gain - K) / 10.0);
                inAverage += (pIn - inAverage) * averageK;
                outAverage += (pOut - outAverage) * averageK;
            }
            if (! std::isfinite (inAverage) || ! std::isfinite (outAverage))
                inAverage = outAverage = 0.0f;
            if (inAverage > 1.0e-18f && outAverage > 1.0e-18f)
                difference += (std::clamp ((float) (10.0 * std::log10 ((double) inAverage / outAverage)), -18.0f, 18.0f) - difference) * differenceK;
            if (! std::isfinite (difference))
                difference = 0.0f;

            const float g = (float) std::pow (10.0, (makeup + gain) / 20.0);
            left[i] = x[0] * g;
            right[i] = x[1] * g;
        }
    }
};

struct Settings
{
    float sensitivity, ratio, attack, release, makeup, filter, automatic;
};

struct Case
{
    double rate;
    std::array<Settings, 3> settings; // at the start, a third and two thirds in
};

const Case kCases[] = {
    { 8000.0, { { { 20.0f, 4.0f, 2.0f, 50.0f, 0.0f, 0.0f, 0.0f }, { 40.0f, 9.0f, 0.01f, 5.0f, 6.0f, 1.0f, 0.0f }, { 10.0f, 2.0f, 30.0f, 400.0f, 0.0f, 0.0f, 1.0f } } } },
    { 44100.0, { { { 30.0f, 5.0f, 5.0f, 100.0f, 0.0f, 1.0f, 1.0f }, { 30.0f, 5.0f, 5.0f, 100.0f, 0.0f, 1.0f, 1.0f }, { 55.0f, 8.0f, 1.0f, 20.0f, -6.0f, 0.0f, 0.0f } } } },
    { 48000.0, { { { 0.0f, 0.0f, 2.0f, 50.0f, 12.0f, 0.0f, 0.0f }, { 25.0f, 3.0f, 10.0f, 200.0f, 0.0f, 0.0f, 1.0f }, { 60.0f, 9.0f, 0.5f, 1.0f, 3.0f, 1.0f, 0.0f } } } },
    { 96000.0, { { { 15.0f, 7.0f, 20.0f, 800.0f, 0.0f, 1.0f, 0.0f }, { 35.0f, 1.0f, 900.0f, 2000.0f, 0.0f, 0.0f, 1.0f }, { 45.0f, 6.0f, 3.0f, 60.0f, 9.0f, 1.0f, 1.0f } } } },
};
} // namespace

TEST (ArtifactCompPlain, StaysWithinARoundingOfThePlainEngine)
{
    // Runs with the fast logarithm and exponentials stay within 1e-5 of the plain engine's
    // peak: hard and soft ratios, the side-chain filter, fixed and automatic makeup, settings
    // gliding, quiet passages below the loudness gate, mixed blocks, every rate.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.rate);
        const int total = (int) (0.4 * c.rate);
        auto in = plain::burstsAndSines (2, total, c.rate, 0.5f);
        for (int i = total / 4; i < total / 3; ++i) // a quiet stretch under the loudness gate
            for (int ch = 0; ch < 2; ++ch)
                in.setSample (ch, i, 0.001f * in.getSample (ch, i));
        const std::vector<int> changes { 0, total / 3, 2 * total / 3 };
        // Finds which change point this is; it works only for positions listed in changes, since
        // another would index past the third entry.
        const auto settingsAt = [&] (int at) { return c.settings[(size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin())]; };
        const auto set = [] (auto& e, const Settings& s) { e.setComp (s.sensitivity, s.ratio, s.attack, s.release, s.makeup, s.filter, s.automatic); };
        const auto setPlain = [] (Comp& e, const Settings& s) { e.set (s.sensitivity, s.ratio, s.attack, s.release, s.makeup, s.filter, s.automatic); };

        Exposed module;
        Comp reference;
        // Settings go in before prepare, which in the reference snaps the gliding values to them.
        set (module, c.settings[0]);
        setPlain (reference, c.settings[0]);
        module.prepare (c.rate, 2048);
        reference.prepare (c.rate);
        Buffer got (2, total), expected = in, block (2, 2048);
        // Both engines take a change in the same callback, then the same n samples; the module
        // renders from a copy into block, while the reference works in place on expected.
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int at) { set (module, settingsAt (at)), setPlain (reference, settingsAt (at)); },
                           [&] (int at, int n)
                           {
                               Buffer input (2, n);
                               for (int ch = 0; ch < 2; ++ch)
                                   input.copyFrom (ch, 0, in, ch, at, n);
                               module.renderEngine (vx::fx::ArtifactModule::comp, input, block, 2, n);
                               for (int ch = 0; ch < 2; ++ch)
                                   got.copyFrom (ch, at, block, ch, 0, n);
                               reference.process (expected.getWritePointer (0, at), expected.getWritePointer (1, at), n);
                           });
        // Two silent outputs would agree perfectly, so the reference has to be audible first.
        ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
        EXPECT_LT (plain::relativeDifference (got, expected), 1.0e-5f);
    }
}
