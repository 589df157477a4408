#include "dsp/RenderHarness.h"

#include "shared/dsp/Phaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kRate = 48000.0;

vx::test::Buffer renderPhaser (vx::dsp::Phaser& phaser, const vx::test::Buffer& in)
{
    return vx::test::renderInBlocks (in, 512, [&] (vx::test::Buffer& b) {
        phaser.process (b.getReadPointer (0), b.getReadPointer (1), b.getWritePointer (0), b.getWritePointer (1),
                        b.getNumSamples());
    });
}

float steadyGain (float depth, double hz)
{
    vx::dsp::Phaser phaser;
    phaser.prepare (kRate);
    phaser.setDepth (depth);
    const auto in = vx::test::sine (2, 24000, hz, kRate);
    const auto out = renderPhaser (phaser, in);
    return vx::test::rms (out, 0, 12000) / vx::test::rms (in, 0, 12000);
}
} // namespace

TEST (Phaser, AtDepthZeroTheNotchSitsAtTheCentre)
{
    // Six allpasses at their corner turn the signal over: the mix cancels most of it there.
    const double probes[] = { 400.0, 550.0, 671.0, 820.0, 1100.0 };
    int quietest = 0;
    float gains[5];
    for (int k = 0; k < 5; ++k)
        if ((gains[k] = steadyGain (0.0f, probes[k])) < gains[quietest])
            quietest = k;
    EXPECT_EQ (probes[quietest], 671.0);
    EXPECT_LT (gains[2], 0.25f);

    // At full depth the notch moves, so the centre is no longer cancelled on average.
    EXPECT_GT (steadyGain (1.0f, 671.0), 1.5f * gains[2]);
}

TEST (Phaser, RightLfoRunsAQuarterCycleAheadAndAMonoCallUsesTheLeftInput)
{
    vx::dsp::Phaser stereo, mono;
    stereo.prepare (kRate);
    mono.prepare (kRate);
    stereo.setDepth (1.0f);
    mono.setDepth (1.0f);
    const auto in = vx::test::noise (1, 24000);
    auto twoChannels = vx::test::silence (2, 24000);
    twoChannels.copyFrom (0, 0, in, 0, 0, 24000);
    twoChannels.copyFrom (1, 0, in, 0, 0, 24000);

    auto out = renderPhaser (stereo, twoChannels);
    float sideDifference = 0.0f;
    for (int i = 0; i < 24000; ++i)
        sideDifference = std::max (sideDifference, std::abs (out.getSample (0, i) - out.getSample (1, i)));
    EXPECT_GT (sideDifference, 0.01f);

    auto monoOut = vx::test::silence (2, 24000);
    mono.process (in.getReadPointer (0), nullptr, monoOut.getWritePointer (0), monoOut.getWritePointer (1), 24000);
    EXPECT_EQ (vx::test::maxDifference (monoOut, out), 0.0f);
    EXPECT_TRUE (vx::test::allFinite (out));
}

namespace
{
/** The phaser as its design reads, stage after stage in double: the LFO sweeps the corner
    exponentially around 250..1800 Hz, six first-order allpasses share it, and 0.62 of the
    chain's output, high-passed at 90 Hz, returns to its input. */
vx::test::Buffer referencePhaser (const vx::test::Buffer& in, double rate, double hz, double depth)
{
    auto out = vx::test::silence (2, in.getNumSamples());
    const double centre = 0.5 * std::log (250.0 * 1800.0), halfRange = 0.5 * std::log (1800.0 / 250.0);
    const double highPass = 1.0 - std::exp (-2.0 * M_PI * 90.0 / rate);
    for (int c = 0; c < 2; ++c)
    {
        double phase = 0.0, lowPass = 0.0, feedback = 0.0, xs[6] {}, ys[6] {};
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            const double corner = std::exp (std::sin (2.0 * M_PI * (phase + (c == 0 ? 0.0 : 0.25))) * depth * halfRange + centre);
            const double t = std::tan (M_PI / rate * std::clamp (corner, 20.0, 0.45 * rate));
            const double a = (t - 1.0) / (t + 1.0);
            const double dry = in.getSample (c, i);
            double x = dry + feedback;
            for (int s = 0; s < 6; ++s)
            {
                const double y = a * x + xs[s] - a * ys[s];
                xs[s] = x;
                ys[s] = y;
                x = y;
            }
            lowPass += (x - lowPass) * highPass;
            feedback = 0.62 * (x - lowPass);
            out.setSample (c, i, (float) (0.5 * dry + 0.5 * x));
            phase += hz / rate;
            phase -= std::floor (phase);
        }
    }
    return out;
}
} // namespace

TEST (Phaser, FollowsTheStageByStageChainAndAnyBlockSplit)
{
    // The filters run the stages in a regrouped order, both channels at once: within float
    // rounding of the plain chain at low and high rates, sweeps and depths; and the same to
    // the bit whatever the block sizes.
    struct Case
    {
        double rate;
        float hz, depth;
    };
    for (const Case k : { Case { 48000.0, 0.5f, 0.8f }, Case { 96000.0, 8.0f, 1.0f }, Case { 8000.0, 0.03f, 0.0f },
                          Case { 44100.0, 2.3f, 0.45f } })
    {
        SCOPED_TRACE (k.rate);
        const int length = (int) (3.0 * k.rate);
        auto in = vx::test::noiseBursts (2, length, (int) (0.2 * k.rate), (int) (0.3 * k.rate), 0.8f);
        const auto process = [&k] (vx::dsp::Phaser& p) {
            p.prepare (k.rate);
            p.setRate (k.hz);
            p.setDepth (k.depth);
        };
        vx::dsp::Phaser whole, split;
        process (whole);
        process (split);
        const auto out = renderPhaser (whole, in);
        const auto expected = referencePhaser (in, k.rate, k.hz, k.depth);
        EXPECT_LT (vx::test::maxDifference (out, expected), 1e-5f * vx::test::peak (expected, 0));

        auto pieces = in;
        const int sizes[] = { 1, 7, 61, 333, 2048 };
        for (int start = 0, j = 0; start < length; ++j)
        {
            const int n = std::min (sizes[j % 5], length - start);
            split.process (in.getReadPointer (0, start), in.getReadPointer (1, start), pieces.getWritePointer (0, start),
                           pieces.getWritePointer (1, start), n);
            start += n;
        }
        EXPECT_EQ (vx::test::maxDifference (pieces, out), 0.0f);
    }
}

TEST (Phaser, ASideRecoversFromNonFiniteInputAndLeavesTheOtherAlone)
{
    const auto clean = vx::test::sine (2, 24000, 440.0, kRate, 0.5f);
    auto dirty = clean;
    dirty.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    dirty.setSample (1, 3000, std::numeric_limits<float>::infinity());
    vx::dsp::Phaser a, b;
    for (auto* p : { &a, &b })
    {
        p->prepare (kRate);
        p->setDepth (0.8f);
    }
    const auto expected = renderPhaser (a, clean);
    const auto out = renderPhaser (b, dirty);
    for (int c = 0; c < 2; ++c)
    {
        const int hit = c == 0 ? 1000 : 3000;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            if (i < hit || i > hit + 1)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << c << " " << i;
            }
        }
        // Playing on at its level: the same tone, its filters restarted from silence.
        EXPECT_NEAR (vx::test::rms (out, c, 12000), vx::test::rms (expected, c, 12000), 0.05f * vx::test::rms (expected, c, 12000));
        // The other side's burst leaves this one as it was.
        const int other = c == 0 ? 3000 : 1000;
        if (other < hit)
        {
            for (int i = 0; i < hit; ++i)
                ASSERT_EQ (out.getSample (c, i), expected.getSample (c, i)) << c << " " << i;
        }
    }
}
