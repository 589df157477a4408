/*
 * Drives the drum sequencer without an audio host, by calling its scheduling, playing and draining
 * steps directly and reading its public state. schedule turns one pattern step into a beat-ordered
 * queue of markers, note-ons and note-offs; drainBefore hands over the due ones, and play turns an
 * event into MIDI messages for a sink. The tests cover each stage alone, so events are often built
 * by hand or left in the queue for inspection. Hit ids link the stages: they tie a note-off to the
 * note-on it belongs to.
 */
#include "shared/seq/DrumSequencer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace vx::seq::drums;

// One call to the sink, kept whole so that a test can compare an entire message list, order
// included.
struct Message
{
    int sample, status, note, velocity;
    bool operator== (const Message& o) const
    {
        return sample == o.sample && status == o.status && note == o.note && velocity == o.velocity;
    }
};

struct Fixture
{
    DrumSequencer seq;
    DrumPattern pattern;
    std::vector<Message> out;

    Fixture()
    {
        // With 16 steps in every row, a step number that is a multiple of 16 plays position 0
        // again.
        for (auto& row : pattern.rows)
            row.length = 16;
    }

    auto sink()
    {
        // The lambda captures the fixture by pointer, so it must not be used after the fixture is
        // gone.
        return [this] (int sample, int status, int note, int velocity) { out.push_back ({ sample, status, note, velocity }); };
    }

    // Copies only the first queueCount entries; what lies behind them is not part of the queue.
    std::vector<DrumSequencer::Event> events() const { return { seq.queue, seq.queue + seq.queueCount }; }

    std::vector<DrumSequencer::Event> notesOf (int row, int kind) const
    {
        std::vector<DrumSequencer::Event> r;
        for (int i = 0; i < seq.queueCount; ++i)
            if (seq.queue[i].kind == kind && seq.queue[i].row == row)
                r.push_back (seq.queue[i]);
        return r;
    }
};

// A separate copy of the generator step, so that the expected chance draws do not come from the
// class under test.
std::uint32_t xorshift (std::uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace

TEST (DrumSequencer, RatchetSplitsTheSpanIntoHalfLongHitsWithTheirOwnIds)
{
    Fixture f;
    f.pattern.rows[0].on[0] = true;
    f.pattern.rows[0].ratchet[0] = 3;
    // The span of 0.25 beats is divided into three slots of 1/12, and each hit sounds for half a
    // slot, 1/24. The note-ons fall at 4, 4 + 1/12 and 4 + 2/12.
    f.seq.schedule (f.pattern, 0, 0, 4.0, 0.25, 4.0, 0.25);

    const auto ons = f.notesOf (0, DrumSequencer::noteOn);
    const auto offs = f.notesOf (0, DrumSequencer::noteOff);
    ASSERT_EQ (ons.size(), 3u);
    ASSERT_EQ (offs.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR (ons[(size_t) k].beat, 4.0 + k / 12.0, 1e-12);
        EXPECT_NEAR (offs[(size_t) k].beat, 4.0 + (2 * k + 1) / 24.0, 1e-12);
        EXPECT_EQ (ons[(size_t) k].hitId, k + 1);
        EXPECT_EQ (offs[(size_t) k].hitId, k + 1);
        EXPECT_EQ (ons[(size_t) k].velocity, 95); // lroundf (0.75 x 127)
    }
    // The counter holds the last id given out: it starts at 0 and the first hit gets 1.
    EXPECT_EQ (f.seq.nextHitId, 3);
}

TEST (DrumSequencer, EqualBeatsKeepTheirOrderAndTheMarkerComesFirst)
{
    Fixture f;
    f.pattern.rows[1].on[0] = true;
    f.pattern.rows[1].on[1] = true;
    // Step 0 spans 0.5: its note-off lands at 0.25, the start of step 1.
    f.seq.schedule (f.pattern, 3, 0, 0.0, 0.5, 0.0, 0.25);
    f.seq.schedule (f.pattern, 3, 1, 0.25, 0.5, 0.0, 0.25);

    const auto q = f.events();
    ASSERT_EQ (q.size(), 6u);
    EXPECT_EQ (q[0].kind, DrumSequencer::stepMarker);
    // A marker reuses the event's fields: row carries the pattern number passed to schedule, and
    // hitId carries the step.
    EXPECT_EQ (q[0].row, 3);
    EXPECT_EQ (q[0].hitId, 0);
    EXPECT_EQ (q[1].kind, DrumSequencer::noteOn);
    // At 0.25: step 0's note-off (queued first), then step 1's marker and its note-on.
    EXPECT_EQ (q[2].kind, DrumSequencer::noteOff);
    EXPECT_EQ (q[2].hitId, 1);
    EXPECT_EQ (q[3].kind, DrumSequencer::stepMarker);
    EXPECT_EQ (q[3].hitId, 1);
    EXPECT_EQ (q[4].kind, DrumSequencer::noteOn);
    EXPECT_EQ (q[4].hitId, 2);
    for (size_t i = 1; i < q.size(); ++i)
        EXPECT_LE (q[i - 1].beat, q[i].beat);
}

TEST (DrumSequencer, AStaleNoteOffAfterARetriggerIsDropped)
{
    Fixture f;
    f.seq.channel = 10;
    f.seq.song.notes[2] = 200; // above 127: played as 127
    // The event's fields are beat, kind, row, velocity and hit id. Channels count from 1, so
    // channel 10 gives the status bytes 0x99 and 0x89.
    f.seq.play ({ 0.0, DrumSequencer::noteOn, 2, 0, 7 }, 0, f.sink());
    f.seq.play ({ 0.1, DrumSequencer::noteOn, 2, 100, 8 }, 5, f.sink());
    // Row 2 now sounds hit 8. Letting the note-off of hit 7 through would cut the new hit short.
    f.seq.play ({ 0.2, DrumSequencer::noteOff, 2, 0, 7 }, 9, f.sink()); // the first hit's: stale
    f.seq.play ({ 0.3, DrumSequencer::noteOff, 2, 0, 8 }, 12, f.sink());
    f.seq.play ({ 0.4, DrumSequencer::noteOff, 2, 0, 8 }, 14, f.sink()); // already silent

    // MIDI reads a note-on with velocity 0 as a note-off, hence the minimum of 1. The retrigger at
    // sample 5 sends the note-off for the old hit before its own note-on.
    const std::vector<Message> expected { { 0, 0x99, 127, 1 }, // velocity 0 plays as 1
                                          { 5, 0x89, 127, 0 },
                                          { 5, 0x99, 127, 100 },
                                          { 12, 0x89, 127, 0 } };
    EXPECT_EQ (f.out, expected);
    EXPECT_EQ (f.seq.soundingNote[2], -1);
}

TEST (DrumSequencer, AFullQueueDropsEventsYetUsesUpTheirIds)
{
    Fixture f;
    for (auto& row : f.pattern.rows)
    {
        row.on[0] = true;
        row.ratchet[0] = 4;
    }
    // Each step: one marker and 8 rows x 4 hits x 2 events = 65.
    std::int64_t step = 0;
    while (f.seq.queueCount + 65 <= DrumSequencer::kQueueSize)
        f.seq.schedule (f.pattern, 0, (step++) * 16, 0.0, 0.25, 0.0, 0.25);
    f.seq.schedule (f.pattern, 0, (step++) * 16, 0.0, 0.25, 0.0, 0.25); // partly fits
    ASSERT_EQ (f.seq.queueCount, DrumSequencer::kQueueSize);

    const auto before = f.events();
    const int idsBefore = f.seq.nextHitId;
    f.seq.schedule (f.pattern, 0, step * 16, 0.0, 0.25, 0.0, 0.25);
    EXPECT_EQ (f.seq.queueCount, DrumSequencer::kQueueSize);
    // Eight rows with four hits each use 32 ids even though none of their events fits, so
    // numbering does not depend on free space.
    EXPECT_EQ (f.seq.nextHitId, idsBefore + 32);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (f.seq.queue[i].hitId, before[i].hitId);
}

TEST (DrumSequencer, EveryRowDrawsOnceAStepAndChancePlaysBelowTheDraw)
{
    Fixture f;
    f.seq.chanceState = 12345u;
    f.seq.schedule (f.pattern, 0, 0, 0.0, 0.25, 0.0, 0.25); // nothing on
    std::uint32_t x = 12345u;
    // One draw per row, even for rows with nothing on, keeps the random sequence in step with the
    // number of steps scheduled, whatever the pattern holds.
    for (int i = 0; i < 8; ++i)
        x = xorshift (x);
    EXPECT_EQ (f.seq.chanceState, x);
    EXPECT_EQ (f.seq.queueCount, 1) << "the marker alone";

    // Row 0 at chance 0.5 over 200 steps: it plays exactly when its draw is below 0.5.
    for (int s = 0; s < 16; ++s)
    {
        f.pattern.rows[0].on[s] = true;
        f.pattern.rows[0].chance[s] = 0.5f;
    }
    int played = 0;
    for (int step = 1; step <= 200; ++step)
    {
        std::uint32_t y = f.seq.chanceState;
        // Row 0 takes the first draw of each step, so one xorshift from the current state predicts
        // it. Its top 24 bits scaled by 2^-24 give a value from 0 up to but not including 1.
        const bool expected = (float) ((y = xorshift (y)) >> 8) * 0x1p-24f < 0.5f;
        // Emptying the queue by hand limits notesOf to the current step and keeps the queue from
        // filling up.
        f.seq.queueCount = 0;
        f.seq.schedule (f.pattern, 0, step, 0.0, 0.25, 0.0, 0.25);
        const bool plays = ! f.notesOf (0, DrumSequencer::noteOn).empty();
        EXPECT_EQ (plays, expected) << step;
        played += plays;
    }
    // About 100 of the 200 steps should play, with a standard deviation near 7, so these limits
    // leave roughly four deviations on either side.
    EXPECT_GT (played, 70);
    EXPECT_LT (played, 130);
}

TEST (DrumSequencer, MuteAndSoloDecideWhichRowsPlay)
{
    struct Case
    {
        const char* name;
        // Entries left out of an initialiser are zero, so { 0, 1 } mutes row 1 alone. A row plays
        // when it is not muted and either no row is soloed or it is soloed itself.
        bool muted[8], soloed[8];
        bool plays[8];
    };
    const Case cases[] {
        { "neither", {}, {}, { 1, 1, 1, 1, 1, 1, 1, 1 } },
        { "muted 1", { 0, 1 }, {}, { 1, 0, 1, 1, 1, 1, 1, 1 } },
        { "solo 2 silences the rest", {}, { 0, 0, 1 }, { 0, 0, 1, 0, 0, 0, 0, 0 } },
        { "soloed and muted stays silent", { 0, 0, 1 }, { 0, 0, 1, 1 }, { 0, 0, 0, 1, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        for (int r = 0; r < 8; ++r)
        {
            f.pattern.rows[r].on[0] = true;
            f.seq.song.muted[r] = c.muted[r];
            f.seq.song.soloed[r] = c.soloed[r];
        }
        f.seq.schedule (f.pattern, 0, 0, 0.0, 0.25, 0.0, 0.25);
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ (! f.notesOf (r, DrumSequencer::noteOn).empty(), c.plays[r]) << "row " << r;
    }
}

TEST (DrumSequencer, NudgesAreClampedAndNeverStartBeforeTheEarliestBeat)
{
    Fixture f;
    auto& row = f.pattern.rows[0];
    row.length = 3; // step 4 plays position 1: rows loop on their own lengths
    row.on[0] = row.on[1] = true;
    row.nudge[0] = -0.5f;
    row.nudge[1] = 0.7f;
    // A nudge of -0.5 would start the hit at -0.125, before the earliest beat of 0.0, so it is
    // held at 0.0.
    f.seq.schedule (f.pattern, 0, 0, 0.0, 0.25, 0.0, 0.25);
    f.seq.schedule (f.pattern, 0, 4, 1.0, 0.25, 0.0, 0.25);
    const auto ons = f.notesOf (0, DrumSequencer::noteOn);
    ASSERT_EQ (ons.size(), 2u);
    EXPECT_DOUBLE_EQ (ons[0].beat, 0.0);
    // The nudge of 0.7 is limited to 0.5 of a 0.25-beat step, which puts the hit at 1.125.
    EXPECT_DOUBLE_EQ (ons[1].beat, 1.0 + 0.5 * 0.25);
}

TEST (DrumSequencer, EndAllEndsTheSoundingRowsInOrderOnTheChannel)
{
    Fixture f;
    f.seq.channel = 3;
    // Row 5 is set before row 2, yet the output must follow row order.
    f.seq.soundingNote[5] = 46;
    f.seq.soundingNote[2] = 39;
    f.pattern.rows[0].on[0] = true;
    f.seq.schedule (f.pattern, 0, 0, 0.0, 0.25, 0.0, 0.25);
    // Cleared first, so that the true value checked below can only come from endAll.
    f.seq.resync = false;
    f.seq.endAll (0, f.sink());
    const std::vector<Message> expected { { 0, 0x82, 39, 0 }, { 0, 0x82, 46, 0 } };
    EXPECT_EQ (f.out, expected);
    // The queued hit is discarded without being played: no note-on appears in the output.
    EXPECT_EQ (f.seq.queueCount, 0);
    EXPECT_TRUE (f.seq.resync);
    EXPECT_EQ (f.seq.soundingNote[2], -1);
}

TEST (DrumSequencer, DrainingTakesTheDueFrontAndKeepsTheRest)
{
    Fixture f;
    f.pattern.rows[0].on[0] = f.pattern.rows[0].on[1] = true;
    f.seq.schedule (f.pattern, 0, 0, 0.0, 0.25, 0.0, 0.25);
    f.seq.schedule (f.pattern, 0, 1, 0.25, 0.25, 0.0, 0.25);
    std::vector<double> taken;
    f.seq.drainBefore (0.25, [&] (const DrumSequencer::Event& e) { taken.push_back (e.beat); });
    // The limit is exclusive: the marker, note-on and note-off of step 0 are taken, while the
    // marker and note-on at exactly 0.25 stay.
    EXPECT_EQ (taken, (std::vector<double> { 0.0, 0.0, 0.125 }));
    ASSERT_EQ (f.seq.queueCount, 3);
    // The remaining events move down to index 0, so the front of the array is again the next one
    // due.
    EXPECT_DOUBLE_EQ (f.seq.queue[0].beat, 0.25);
}
