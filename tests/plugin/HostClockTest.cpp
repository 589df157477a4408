/*
 * Checks a clock that reads the host's play head once per block and, when told to hold gaps, fills
 * in blocks for which the host gives no position. Each test sets the play head's next answer, then
 * calls read with the block's length and sample rate. A filled-in beat is the last one moved on by
 * the length of the block before, so the order and sizes of the reads determine the expected
 * numbers.
 */
#include "shared/plugin/HostClock.h"

#include <gtest/gtest.h>

namespace
{
using Position = juce::AudioPlayHead::PositionInfo;

// Reports a position only in the blocks the test says, as JUCE's LV2 client does.
struct GappyPlayHead : juce::AudioPlayHead
{
    juce::Optional<Position> next;
    juce::Optional<Position> getPosition() const override { return next; }
};

Position position (double ppq, double bpm, bool playing)
{
    Position p;
    p.setPpqPosition (ppq);
    p.setBpm (bpm);
    p.setIsPlaying (playing);
    return p;
}

// Gives -1 both for no position and for a position without a beat; no test expects that beat, so
// either case fails the comparison.
double ppqOf (const juce::Optional<Position>& p) { return p.hasValue() ? p->getPpqPosition().orFallback (-1.0) : -1.0; }
} // namespace

TEST (HostClock, APositionInTheFirstBlockOnlyStaysContinuous)
{
    vx::plugin::HostClock clock;
    clock.setHoldsGaps (true);
    GappyPlayHead head;
    head.next = position (4.0, 120.0, true);

    // 120 bpm at 48 kHz: 24000 samples a beat.
    EXPECT_DOUBLE_EQ (ppqOf (clock.read (&head, 6000, 48000.0)), 4.0);
    head.next = {};
    // The beat belongs to the start of the block, so it moves by the previous 6000 samples: 4 +
    // 6000 / 24000 = 4.25. This block's 12000 samples show up in the next read, as 4.75.
    EXPECT_DOUBLE_EQ (ppqOf (clock.read (&head, 12000, 48000.0)), 4.25);
    EXPECT_DOUBLE_EQ (ppqOf (clock.read (&head, 512, 48000.0)), 4.75);
    // A filled-in position also carries the play state and tempo of the last real one.
    const auto held = clock.read (&head, 512, 48000.0);
    ASSERT_TRUE (held.hasValue());
    EXPECT_TRUE (held->getIsPlaying());
    EXPECT_DOUBLE_EQ (*held->getBpm(), 120.0);
}

TEST (HostClock, StopHoldsRelocationIsTakenNoneMeansNone)
{
    vx::plugin::HostClock clock;
    clock.setHoldsGaps (true);
    GappyPlayHead head;

    EXPECT_FALSE (clock.read (&head, 512, 44100.0).hasValue()) << "never a position: the own clock";
    EXPECT_FALSE (clock.read (nullptr, 512, 44100.0).hasValue());

    // A stopped transport is remembered as well, but its beat must not move however many blocks
    // pass.
    head.next = position (2.0, 90.0, false);
    clock.read (&head, 512, 44100.0);
    head.next = {};
    EXPECT_DOUBLE_EQ (ppqOf (clock.read (&head, 512, 44100.0)), 2.0) << "stopped: held";
    EXPECT_DOUBLE_EQ (ppqOf (clock.read (&head, 512, 44100.0)), 2.0);

    head.next = position (16.0, 90.0, true);
    EXPECT_DOUBLE_EQ (ppqOf (clock.read (&head, 441, 44100.0)), 16.0) << "a relocation is taken";
    head.next = {};
    // 441 samples are 10 ms, which at 90 bpm is 0.015 of a beat, so 16.015 is expected.
    EXPECT_DOUBLE_EQ (ppqOf (clock.read (&head, 441, 44100.0)), 16.0 + 441.0 * 90.0 / (60.0 * 44100.0));

    clock.reset();
    EXPECT_FALSE (clock.read (&head, 512, 44100.0).hasValue()) << "prepareToPlay forgets the host";
}

TEST (HostClock, OutsideLv2ThePlayHeadPassesThroughAndNonFiniteBeatsAreNone)
{
    GappyPlayHead head;
    // Gap holding is off unless switched on, so here an empty answer stays empty even after a good
    // one.
    vx::plugin::HostClock direct;
    head.next = position (1.0, 120.0, true);
    direct.read (&head, 512, 48000.0);
    head.next = {};
    EXPECT_FALSE (direct.read (&head, 512, 48000.0).hasValue());

    vx::plugin::HostClock clock;
    clock.setHoldsGaps (true);
    // The beat is good and the tempo is not. At the fallback of 120 bpm the 24000 samples last
    // half a second, or one beat, which takes 1.0 to 2.0.
    head.next = position (1.0, std::numeric_limits<double>::quiet_NaN(), true);
    clock.read (&head, 24000, 48000.0);
    head.next = position (std::numeric_limits<double>::infinity(), 120.0, true);
    // The bad beat is none, so the last good one moves on, at 120 for a tempo that is not a number.
    EXPECT_DOUBLE_EQ (ppqOf (clock.read (&head, 512, 48000.0)), 2.0);
}

TEST (HostClock, UnderLv2APositionWithoutABeatTakesItFromItsFrame)
{
    vx::plugin::HostClock clock;
    clock.setHoldsGaps (true);
    GappyPlayHead head;
    Position p;
    // The position has a sample time and a tempo but no beat.
    p.setTimeInSamples (96000);
    p.setBpm (100.0);
    p.setIsPlaying (true);
    head.next = p;
    // 96000 samples at 48 kHz are 2 s: 100 bpm makes that beat 3.333.
    EXPECT_DOUBLE_EQ (ppqOf (clock.read (&head, 4800, 48000.0)), 96000.0 * 100.0 / (60.0 * 48000.0));
    head.next = {};
    // The derived beat is carried through a gap like a reported one: 100800 samples are 2.1 s, or
    // beat 3.5.
    EXPECT_DOUBLE_EQ (ppqOf (clock.read (&head, 512, 48000.0)), (96000.0 + 4800.0) * 100.0 / (60.0 * 48000.0));

    vx::plugin::HostClock direct; // elsewhere the play head passes through as it is
    head.next = p;
    EXPECT_FALSE (direct.read (&head, 512, 48000.0)->getPpqPosition().hasValue());
}
