#include "dsp/RenderHarness.h"
#include "shared/dsp/TubeDrive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vx::dsp::TubeDrive;

namespace
{
/** A first-order section's gain at DC and at Nyquist. */
float dcGain (float b0, float b1, float a1) { return (b0 + b1) / (1.0f + a1); }
float nyquistGain (float b0, float b1, float a1) { return (b0 - b1) / (1.0f - a1); }
} // namespace

TEST (TubeDrive, DerivedValuesFollowTheDriveAmount)
{
    struct Case
    {
        float drive, preGain, bias, trimDb, preBoost, postCut;
    };
    const Case cases[] = {
        { 0.0f, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f },
        { 0.05f, 0.25f * std::pow (79.6f, std::pow (0.05f, 0.6f)), -0.461f * std::pow (0.05f, 0.6f), -0.815f,
          std::pow (9.812008f, std::pow (0.05f, 0.6f)), std::pow (5.5901165f, std::pow (0.05f, 0.6f)) },
        { 1.0f, 19.9f, -0.461f, 4.89f, 9.812008f, 5.5901165f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.drive);
        TubeDrive t;
        t.prepare (48000.0);
        t.driveSmoothed2 = c.drive;
        t.updateDrive();
        EXPECT_NEAR (t.preGain, c.preGain, 1e-4f);
        EXPECT_NEAR (t.bias, c.bias, 1e-6f);
        const float smallSignalGain = c.preGain / std::sqrt ((c.bias / 0.961f) * (c.bias / 0.961f) + 1.0f);
        EXPECT_NEAR (t.makeup, std::pow (10.0f, c.trimDb / 20.0f) / smallSignalGain, 1e-4f);
        EXPECT_NEAR (dcGain (t.preB0, t.preB1, t.preA1), 1.0f, 1e-5f);
        EXPECT_NEAR (nyquistGain (t.preB0, t.preB1, t.preA1), c.preBoost, 1e-3f);
        EXPECT_NEAR (dcGain (t.postB0, t.postB1, t.postA1), 1.0f, 1e-5f);
        EXPECT_NEAR (nyquistGain (t.postB0, t.postB1, t.postA1), 1.0f / c.postCut, 1e-4f);
    }
    TubeDrive t;
    t.prepare (48000.0);
    EXPECT_FLOAT_EQ (t.makeup, 4.0f); // unity small-signal gain at drive 0
}

TEST (TubeDrive, IdlesUntouchedAtDriveZeroAndOpensTheGateOverTenMilliseconds)
{
    TubeDrive t;
    t.prepare (44100.0);
    auto input = vx::test::noise (2, 1024);
    auto out = input;
    t.process (out.getWritePointer (0), out.getWritePointer (1), 1024);
    EXPECT_EQ (vx::test::maxDifference (out, input), 0.0f);
    EXPECT_TRUE (t.idle);

    t.setDriveTarget (0.5f);
    t.process (out.getWritePointer (0), out.getWritePointer (1), 400);
    EXPECT_FALSE (t.idle);
    EXPECT_LT (t.gate, 1.0f);
    EXPECT_GT (t.driveSmoothed1, t.driveSmoothed2); // cascaded: the second lags the first
    t.process (out.getWritePointer (0), out.getWritePointer (1), 50);
    EXPECT_EQ (t.gate, 1.0f);

    // Smoothing ends with both smoothers on the target.
    auto longer = vx::test::noise (2, 44100);
    t.process (longer.getWritePointer (0), longer.getWritePointer (1), 44100);
    EXPECT_EQ (t.driveSmoothed1, 0.5f);
    EXPECT_EQ (t.driveSmoothed2, 0.5f);
    EXPECT_TRUE (vx::test::allFinite (longer));
}

TEST (TubeDrive, NonFiniteInputIsSilenceAndNeverPoisonsTheState)
{
    TubeDrive t;
    t.setDriveTarget (1.0f);
    t.prepare (48000.0);
    auto x = vx::test::sine (2, 2048, 220.0, 48000.0, 0.8f);
    x.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    x.setSample (1, 200, std::numeric_limits<float>::infinity());
    t.process (x.getWritePointer (0), x.getWritePointer (1), 2048);
    EXPECT_TRUE (vx::test::allFinite (x));
    EXPECT_GT (vx::test::rms (x, 0, 1024), 0.1f);
}

// The stereo path runs both channels together and overlaps one run's down-sampling with
// the next run's up-sampling; a channel whose output runs away must still come out as
// the channel alone would, and the runs after it must start from the cleared state.
TEST (TubeDrive, StereoBlocksMatchEachChannelAloneThroughFaults)
{
    struct Case
    {
        const char* name;
        float makeup; // 0 keeps the designed value
        int blockSize;
    };
    const Case cases[] = { { "clean, long blocks", 0.0f, 1000 }, { "clean, odd blocks", 0.0f, 97 },
                           { "runaway gain, long blocks", 3.0e38f, 1000 }, { "runaway gain, odd blocks", 3.0e38f, 97 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TubeDrive stereo, mono;
        for (auto* t : { &stereo, &mono })
        {
            t->setDriveTarget (0.6f);
            t->prepare (48000.0);
            if (c.makeup > 0.0f)
                t->makeup = c.makeup;
        }
        auto x = vx::test::noise (2, 4000, 0.5f);
        auto y = x;
        int faults = 0;
        for (int start = 0; start < x.getNumSamples(); start += c.blockSize)
        {
            const int n = std::min (c.blockSize, x.getNumSamples() - start);
            stereo.process (x.getWritePointer (0, start), x.getWritePointer (1, start), n);
            mono.processChannel (mono.left, y.getWritePointer (0, start), n);
            mono.processChannel (mono.right, y.getWritePointer (1, start), n);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < x.getNumSamples(); ++i)
            {
                ASSERT_EQ (x.getSample (ch, i), y.getSample (ch, i)) << "channel " << ch << " sample " << i;
                faults += x.getSample (ch, i) == 0.0f ? 1 : 0;
            }
        if (c.makeup > 0.0f)
        {
            EXPECT_GT (faults, 100); // the fault path did run
        }
    }
}

namespace
{
/** Noise with a few samples far beyond full scale in the left channel alone: each leaves
    that channel's states not finite, to be cleared at the next sample while the other goes on. */
juce::AudioBuffer<float> noiseWithOverloads (int samples)
{
    auto x = vx::test::noise (2, samples, 0.5f);
    for (int i = 300; i < samples; i += 701)
        x.setSample (0, i, 3.0e38f);
    x.setSample (1, 555, std::numeric_limits<float>::quiet_NaN());
    return x;
}

/** A drive that moves all the time, stepping at every block as a routed LFO moves it. */
float movingDrive (int block) { return 0.5f + 0.45f * std::sin (0.37f * (float) block); }
} // namespace

TEST (TubeDrive, MovingDriveInStereoMatchesEachChannelAlone)
{
    const int blockSizes[] = { 64, 97, 512 };
    for (int blockSize : blockSizes)
    {
        SCOPED_TRACE (blockSize);
        TubeDrive stereo, left, right;
        for (auto* t : { &stereo, &left, &right })
        {
            t->setDriveTarget (0.0f);
            t->prepare (48000.0);
        }
        auto x = noiseWithOverloads (6000);
        auto y = x;
        for (int start = 0, block = 0; start < x.getNumSamples(); start += blockSize, ++block)
        {
            const int n = std::min (blockSize, x.getNumSamples() - start);
            // Opens from idle first, then glides on.
            for (auto* t : { &stereo, &left, &right })
                t->setDriveTarget (block == 0 ? 0.0f : movingDrive (block));
            stereo.process (x.getWritePointer (0, start), x.getWritePointer (1, start), n);
            left.process (y.getWritePointer (0, start), nullptr, n);
            right.process (y.getWritePointer (1, start), nullptr, n);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < x.getNumSamples(); ++i)
            {
                ASSERT_EQ (x.getSample (ch, i), y.getSample (ch, i)) << "channel " << ch << " sample " << i;
                ASSERT_TRUE (std::isfinite (x.getSample (ch, i))) << "channel " << ch << " sample " << i;
            }
    }
}

TEST (TubeDrive, AFollowerSoundsAsAStageThatDerivesItsOwnValues)
{
    // The follower skips blocks now and then, as the send's stage does while the reverb
    // rests, so that its glide parts from the leader's and it must derive its own values.
    TubeDrive leader, follower, alone;
    TubeDrive::Trail trail;
    leader.recordTrail (&trail);
    follower.followTrail (&trail);
    for (auto* t : { &leader, &follower, &alone })
    {
        t->setDriveTarget (0.3f);
        t->prepare (44100.0);
    }
    auto lead = vx::test::noise (2, 8000, 0.5f);
    auto x = vx::test::noise (1, 8000, 0.7f);
    auto y = x;
    const int blockSize = 64;
    for (int start = 0, block = 0; start + blockSize <= x.getNumSamples(); start += blockSize, ++block)
    {
        for (auto* t : { &leader, &follower, &alone })
            t->setDriveTarget (movingDrive (block));
        leader.process (lead.getWritePointer (0, start), lead.getWritePointer (1, start), blockSize);
        if (block % 40 >= 30)
            continue;
        follower.process (x.getWritePointer (0, start), nullptr, blockSize);
        alone.process (y.getWritePointer (0, start), nullptr, blockSize);
    }
    for (int i = 0; i < x.getNumSamples(); ++i)
        ASSERT_EQ (x.getSample (0, i), y.getSample (0, i)) << "sample " << i;
    EXPECT_EQ (follower.makeup, alone.makeup);
}
