#include "dsp/RenderHarness.h"

#include "shared/dsp/Phaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
