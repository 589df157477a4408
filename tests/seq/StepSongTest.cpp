/*
 * Checks the song data itself: the start values, equality, clearing, and how lifts are worked into
 * the steps. Pattern::lifted takes the number of scale tones and returns a copy with the lifts
 * applied and set to 0, while Song::lifted gets that number from its own scale. The lift tests
 * fill a short loop, set one lift and compare the copy with numbers worked out by hand.
 */
#include "shared/seq/StepSong.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>

namespace vx::seq
{
namespace
{
    // A string or vector member in Song would fail here. The scale name is therefore passed beside
    // the song in the JSON functions.
    static_assert (std::is_trivially_copyable_v<Song>, "songs are copied whole, without allocation");

    TEST (StepSong, StartSong)
    {
        const Song song;
        const Pattern& first = song.patterns[0];
        EXPECT_EQ (first.lengths[notesLane], 16);
        for (int s = 0; s < kSteps; ++s)
        {
            // The notes fill all kSteps, not just the loop of 16, so a longer loop goes on with
            // the same beat.
            EXPECT_EQ (first.on[s], s % 4 == 0) << s;
            EXPECT_EQ (first.degree[s], 0);
        }
        for (int p = 1; p < kPatterns; ++p)
            for (int s = 0; s < kSteps; ++s)
                ASSERT_FALSE (song.patterns[p].on[s]) << p << " " << s;
        EXPECT_FALSE (song.chanceGate);
        EXPECT_FALSE (song.harmonyMode);
        EXPECT_EQ (song.harmonyCell, 1);
        EXPECT_EQ (song.scale.toneCount(), 7);
        const bool shown[kLanes] { true, true, true, true, true, false, false, false };
        const std::uint8_t order[kLanes] { 3, 0, 4, 1, 2, 5, 6, 7 };
        for (int l = 0; l < kLanes; ++l)
        {
            EXPECT_EQ (song.shown[l], shown[l]);
            EXPECT_EQ (song.order[l], order[l]);
        }
        EXPECT_STREQ (laneName (notesLane), "Notes");
        EXPECT_STREQ (laneName (cc2Lane), "CC 2");
    }

    TEST (StepSong, HarmonyEqualityCoversEveryField)
    {
        EXPECT_TRUE (Harmony() == Harmony());
        // One change for each Harmony field. A new field needs an entry here, because the
        // round-trip test for songs compares harmony through this operator.
        const std::function<void (Harmony&)> changes[] {
            [] (Harmony& h) { h.root[5] = 3; },      [] (Harmony& h) { h.colour[63] = 1; },
            [] (Harmony& h) { h.borrowed[0] = true; }, [] (Harmony& h) { h.voicing[7] = 2; },
            [] (Harmony& h) { h.stepLocked[9] = true; }, [] (Harmony& h) { h.length = 15; },
            [] (Harmony& h) { h.laneLocked = true; },
        };
        for (const auto& change : changes)
        {
            Harmony h;
            change (h);
            EXPECT_FALSE (h == Harmony());
            EXPECT_TRUE (h != Harmony());
        }
    }

    TEST (StepSong, ClearResetsThePatternOnly)
    {
        Song song;
        song.harmony[0].root[4] = 2;
        Pattern& p = song.patterns[0];
        p.velocity[3] = 0.1f;
        p.lengths[5] = 3;
        p.lift[2] = 0.4f;
        p.stepLocked[7][60] = true;
        p.laneLocked[1] = true;
        p.clear();
        // Pattern 1 of a start song is untouched and empty, so it serves as the model. Comparing
        // the bytes covers every field without naming it. The harmony is stored beside the
        // patterns and must survive.
        EXPECT_EQ (std::memcmp (&p, &song.patterns[1], sizeof (Pattern)), 0);
        EXPECT_EQ (song.harmony[0].root[4], 2);
    }

    // One lane with a loop of two steps, and what those steps hold after the lift.
    struct LiftCase
    {
        const char* name;
        int lane;
        float lift;
        float loop[2];    // the two values the loop holds
        float expected[2];
    };

    // Knows four lanes; any other lane would read the ratchets. setStep below has the same limit.
    float stepValue (const Pattern& p, int lane, int s)
    {
        switch (lane)
        {
            case notesLane: return p.degree[s];
            case velocityLane: return p.velocity[s];
            case octaveLane: return p.octave[s];
            default: return p.ratchet[s];
        }
    }

    void setStep (Pattern& p, int lane, int s, float v)
    {
        switch (lane)
        {
            // The step must also be switched on, because a lift of the Notes lane goes by the
            // sounding steps.
            case notesLane: p.on[s] = true; p.degree[s] = (std::uint8_t) v; break;
            case velocityLane: p.velocity[s] = v; break;
            case octaveLane: p.octave[s] = (std::int8_t) v; break;
            default: p.ratchet[s] = (std::int8_t) v; break;
        }
    }

    TEST (StepSong, LiftWorkedValues)
    {
        // Upwards the shift is the lift times the room from the loop's lowest value to the top:
        // velocity 0.5 * (1 - 0.2) = 0.4, so 0.2 becomes 0.6 and 0.9 stops at 1. Downwards it is
        // the room from the highest value to the bottom: octave 0.25 * (1 + 2) = 0.75, rounded to
        // 1. Ratchets run from 1 to 4 and degrees from 0 to the tone count, here 7.
        const LiftCase cases[] {
            { "velocity up", velocityLane, 0.5f, { 0.2f, 0.9f }, { 0.6f, 1.0f } },
            { "velocity down", velocityLane, -0.5f, { 0.2f, 0.9f }, { 0.0f, 0.45f } },
            { "octave up", octaveLane, 0.5f, { 0, 1 }, { 1, 2 } },
            { "octave down", octaveLane, -0.25f, { 0, 1 }, { -1, 0 } },
            { "ratchet up", ratchetLane, 0.5f, { 1, 2 }, { 3, 4 } },
            { "notes up", notesLane, 1.0f, { 2, 4 }, { 7, 7 } },
            { "notes down", notesLane, -0.5f, { 2, 4 }, { 0, 2 } },
            { "beyond one acts as one", velocityLane, 3.0f, { 0.2f, 0.9f }, { 1.0f, 1.0f } },
            { "beyond minus one", octaveLane, -7.0f, { 0, 1 }, { -2, -2 } },
        };
        for (const auto& c : cases)
        {
            Pattern p;
            p.lengths[c.lane] = 2;
            setStep (p, c.lane, 0, c.loop[0]);
            setStep (p, c.lane, 1, c.loop[1]);
            p.lift[c.lane] = c.lift;
            const Pattern out = p.lifted (7);
            EXPECT_NEAR (stepValue (out, c.lane, 0), c.expected[0], 1e-6f) << c.name;
            EXPECT_NEAR (stepValue (out, c.lane, 1), c.expected[1], 1e-6f) << c.name;
            // The copy has its lifts set to 0, so lifting it a second time would not shift the
            // steps again.
            for (float l : out.lift)
                EXPECT_EQ (l, 0.0f) << c.name;
        }
    }

    TEST (StepSong, LiftEdges)
    {
        Pattern p;
        p.lengths[velocityLane] = 4;
        p.velocity[40] = 0.1f;
        p.lift[velocityLane] = 1.0f;
        p.lengths[octaveLane] = 2;
        p.octave[0] = 0;
        p.octave[1] = 1;
        p.octave[30] = -2;
        p.lift[octaveLane] = 1.0f;
        Pattern out = p.lifted (7);
        for (int s = 0; s < kSteps; ++s)
            ASSERT_EQ (out.velocity[s], 1.0f) << s;
        // The loop's lowest octave is 0 and the top is 2, so the shift is 2. Step 30 lies outside
        // the loop and moves by the same amount, from -2 to 0.
        EXPECT_EQ (out.octave[0], 2);
        EXPECT_EQ (out.octave[1], 2);
        EXPECT_EQ (out.octave[30], 0); // below the loop's lowest, so below the top

        // No sounding step in the loop: the Notes lane stays, even out of range.
        Pattern silent;
        silent.degree[3] = 20;
        silent.on[20] = true; // beyond the loop of 16
        silent.degree[20] = 5;
        // A full lift would move any sounding degree, so unchanged degrees below mean there was
        // neither a shift nor a clamp.
        silent.lift[notesLane] = 1.0f;
        out = silent.lifted (7);
        EXPECT_EQ (out.degree[3], 20);
        EXPECT_EQ (out.degree[20], 5);

        // Two tones: the top is 2, and every degree above it ends there.
        Pattern two;
        two.on[0] = true;
        two.degree[0] = 1;
        two.degree[9] = 9;
        two.degree[50] = 4;
        // The shift is 0.1 * (2 - 1) = 0.1, which rounds to 0. The lane is still clamped because
        // one step in the loop sounds, and that reaches silent steps and steps outside the loop.
        two.lift[notesLane] = 0.1f; // rounds to no shift
        out = two.lifted (2);
        EXPECT_EQ (out.degree[0], 1);
        EXPECT_EQ (out.degree[9], 2);
        EXPECT_EQ (out.degree[50], 2);

        // Lift 0 still clamps the value lanes, but leaves degrees alone.
        Pattern wild;
        wild.velocity[2] = 1.5f;
        wild.cc2[63] = -0.5f;
        wild.octave[4] = 5;
        wild.ratchet[5] = 0;
        wild.degree[6] = 24;
        out = wild.lifted (7);
        // Each value goes to its nearest limit: 1 and 0 for the unit lanes, 2 for the octave, 1
        // for the ratchet.
        EXPECT_EQ (out.velocity[2], 1.0f);
        EXPECT_EQ (out.cc2[63], 0.0f);
        EXPECT_EQ (out.octave[4], 2);
        EXPECT_EQ (out.ratchet[5], 1);
        EXPECT_EQ (out.degree[6], 24);
    }

    TEST (StepSong, SongLiftUsesTheScaleAndKeepsTheRest)
    {
        Song song;
        song.scale = Scale {};
        for (int pc = 0; pc < 12; ++pc)
        {
            // Pitches 0, 4 and 8 make a scale of three tones, so the top degree is 3 instead of
            // the 7 of the start scale.
            song.scale.inScale[pc] = pc % 4 == 0; // three tones
            song.scale.weight[pc] = pc % 4 == 0 ? 1.0f : 0.0f;
        }
        song.patterns[2].on[0] = true;
        song.patterns[2].degree[0] = 1;
        song.patterns[2].lift[notesLane] = 1.0f;
        song.harmony[2].colour[1] = 4;
        song.chanceGate = true;
        const Song out = song.lifted();
        // The shift is 1 * (3 - 1) = 2, which takes degree 1 to 3. A tone count of 7 would have
        // given 7.
        EXPECT_EQ (out.patterns[2].degree[0], 3);
        EXPECT_EQ (out.patterns[2].lift[notesLane], 0.0f);
        EXPECT_TRUE (out.harmony[2] == song.harmony[2]);
        EXPECT_TRUE (out.chanceGate);
        EXPECT_EQ (out.patterns[0].degree[0], 0);
    }
} // namespace
} // namespace vx::seq
