/*
 * Pins down what Generator::mutate does to a pattern: how many steps it picks, which ones it may
 * pick and what it writes into the lanes. The tests build a Pattern, mostly through sounding(),
 * and call mutate with a Random and a mask of lanes it may touch. They then check the returned
 * count, the picked list and the pattern, which is changed in place. Scripted sources force one
 * known path so exact values can be expected; seeded ones sweep many paths for rules that must
 * hold on each. The last test chains pickFeel, dicePattern and mutate against a stored
 * fingerprint.
 */
#include "shared/seq/StepGenerator.h"

#include "seq/StepTestPatterns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vx::seq
{
namespace
{
    using namespace vx::seq::testing;

    constexpr bool kNotesOnly[kLanes] { true, false, false, false, false, false, false, false };

    // Gives every lane the same loop and switches on each listed step in every repeat: { 1 } with
    // a loop of 16 sounds at 1, 17, 33 and so on. Steps at or above the loop never match.
    Pattern sounding (std::initializer_list<int> steps, int loop = 16)
    {
        Pattern p;
        for (auto& l : p.lengths)
            l = loop;
        for (int s = 0; s < kSteps; ++s)
            for (int on : steps)
                if (s % loop == on)
                    p.on[s] = true;
        return p;
    }

    /** A source that answers every draw with one value. */
    struct Constant
    {
        float value;
        Random random() const { return Random::scripted (&value, 1); }
    };

    TEST (StepMutate, PickedCount)
    {
        struct Case
        {
            float variation;
            int expected;
        };
        // Zero variation still picks one step, so a call on a pattern with free sounding steps
        // changes something.
        const Case cases[] { { 0.0f, 1 }, { 0.5f, 5 }, { 1.0f, 8 } };
        Pattern every;
        for (int s = 0; s < kSteps; ++s)
            every.on[s] = true;
        for (const auto& c : cases)
            for (std::uint32_t seed = 1; seed <= 20; ++seed)
            {
                Generator g (Scale {}, setupFor (0, c.variation));
                Pattern p = every;
                Random r (seed);
                int picked[kSteps] {};
                ASSERT_EQ (g.mutate (p, r, picked, kAllLanes), c.expected) << c.variation << " " << seed;
                for (int s = 0; s < kSteps; ++s)
                    ASSERT_TRUE (p.on[s]); // never toggled
                // The returned count says how many entries of picked to read; within them no step
                // may appear twice.
                for (int i = 0; i < c.expected; ++i)
                    for (int j = 0; j < i; ++j)
                        ASSERT_NE (picked[i], picked[j]);
            }
    }

    TEST (StepMutate, OctaveFlip)
    {
        // 20 draws of the feel, the pick of step 1 (no downbeat draw), then the flip's 0.7.
        std::vector<float> script (21, 1.5f / 16.0f);
        script.push_back (0.7f);
        // Below 7 the flip adds seven degrees, from 7 up it subtracts them, so 14 lands on 7 and
        // not on 21.
        const int flips[][2] { { 0, 7 }, { 7, 0 }, { 14, 7 } };
        for (const auto& flip : flips)
        {
            Generator g (Scale {}, setupFor (0, 0.0f, 0.5f, 0.5f));
            Pattern p = sounding ({ 1 });
            for (int s = 1; s < kSteps; s += 16)
                p.degree[s] = (std::uint8_t) flip[0];
            // Made anew for each flip so that the script starts again from its first value.
            Random r = Random::scripted (script.data(), (int) script.size());
            int picked[kSteps] {};
            ASSERT_EQ (g.mutate (p, r, picked, kNotesOnly), 1);
            EXPECT_EQ (picked[0], 1);
            for (int s = 1; s < kSteps; s += 16)
                EXPECT_EQ (p.degree[s], flip[1]) << flip[0] << " step " << s;
        }
    }

    TEST (StepMutate, ShorterLanesChangeTheirOwnStep)
    {
        // Step 11 is picked; the Velocity loop of 8 changes its step 3 and every repeat.
        const Constant draw { 11.5f / 16.0f };
        Generator g (Scale {}, setupFor (0, 1.0f));
        // One sounding step in the loop caps the count at 1, though full variation would allow
        // more.
        Pattern p = sounding ({ 11 });
        p.lengths[velocityLane] = 8;
        const bool velocityOnly[kLanes] { false, true, false, false, false, false, false, false };
        Random r = draw.random();
        int picked[kSteps] {};
        ASSERT_EQ (g.mutate (p, r, picked, velocityOnly), 1);
        EXPECT_EQ (picked[0], 11);
        // The draw is 0.71875, so this is 0.66 + 0.04 * 0.21875 = 0.66875, away from the untouched
        // 0.75.
        const float changed = 0.66f + 0.04f * (draw.value - 0.5f); // no accent draw: step 3 is silent
        for (int s = 0; s < kSteps; ++s)
            EXPECT_FLOAT_EQ (p.velocity[s], s % 8 == 3 ? changed : 0.75f) << s;

        // A CC lane of length 1 is smoothed against itself.
        const Constant high { 14.5f / 16.0f };
        Pattern q = sounding ({ 14 });
        q.lengths[cc1Lane] = 1;
        q.cc1[0] = 0.6f;
        const bool ccOnly[kLanes] { false, false, false, false, false, false, true, false };
        Random r2 = high.random();
        ASSERT_EQ (g.mutate (q, r2, picked, ccOnly), 1);
        // Step 14 falls on index 0 of a one-step loop, so every step must hold 0.6 + 0.40625 *
        // 0.25 = 0.7015625.
        for (int s = 0; s < kSteps; ++s)
            EXPECT_FLOAT_EQ (q.cc1[s], 0.6f + (high.value - 0.5f) * 0.25f) << s;
    }

    TEST (StepMutate, TheDownbeatRefusalEnds)
    {
        // Every draw 0: step 0 is refused while the attempt is below 200, then taken.
        const Constant zero { 0.0f };
        Generator g (Scale {}, setupFor (0, 1.0f));
        Pattern p = sounding ({ 0 });
        Random r = zero.random();
        int picked[kSteps] {};
        EXPECT_EQ (g.mutate (p, r, picked, kAllLanes), 1);
        EXPECT_EQ (picked[0], 0);

        // With real draws too, a lone downbeat must be picked in the end, not give a count of 0.
        for (std::uint32_t seed = 1; seed <= 50; ++seed)
        {
            Pattern one = sounding ({ 0 });
            Random random (seed);
            int got[kSteps] {};
            ASSERT_EQ (g.mutate (one, random, got, kAllLanes), 1) << seed;
            ASSERT_EQ (got[0], 0);
        }
    }

    TEST (StepMutate, LocksAndHiddenLanesHold)
    {
        Song song;
        Pattern start = sounding ({ 0, 2, 3, 5, 6, 9, 10, 12, 14, 15 });
        start.laneLocked[velocityLane] = true;
        // Threes do not line up with the loop of 16: step 2 is free but its repeat at 18 is
        // locked, so a change to step 2 must skip that repeat.
        for (int s = 0; s < kSteps; s += 3)
            start.stepLocked[notesLane][s] = true;
        start.stepLocked[octaveLane][5] = true;
        for (int s = 0; s < kSteps; ++s)
        {
            // Differs from the default velocity, so a lane put back to its default would show up.
            start.velocity[s] = 0.31f;
            start.degree[s] = (std::uint8_t) (s % 5);
        }
        for (int style = 0; style < kStyleCount; ++style)
            for (std::uint32_t seed = 1; seed <= 40; ++seed)
            {
                Generator g (Scale {}, setupFor (style, 1.0f, 0.5f, 1.0f));
                Pattern p = start;
                Random r (seed);
                int picked[kSteps] {};
                const int c = g.mutate (p, r, picked, song.shown);
                for (int i = 0; i < c; ++i)
                    ASSERT_FALSE (start.stepLocked[notesLane][picked[i]]);
                // Velocity holds through its lane lock, the other three because a default Song
                // does not show them.
                for (int lane : { velocityLane, ratchetLane, cc1Lane, cc2Lane })
                    ASSERT_TRUE (sameLane (start, p, lane)) << lane;
                for (int s = 0; s < kSteps; ++s)
                {
                    ASSERT_EQ (p.on[s], start.on[s]);
                    if (start.stepLocked[notesLane][s])
                    {
                        ASSERT_EQ (p.degree[s], start.degree[s]);
                    }
                }
                // Step 5 is free in the notes lane and may be picked, yet its own octave lock must
                // still hold.
                ASSERT_EQ (p.octave[5], start.octave[5]);
            }
    }

    TEST (StepMutate, NothingToPick)
    {
        Generator g (Scale {}, setupFor (2, 1.0f));
        Pattern p = sounding ({ 4, 8 });
        // Only the first repeat is locked; 20 and 24 still sound, but the count of 0 shows they
        // are not candidates.
        p.stepLocked[notesLane][4] = p.stepLocked[notesLane][8] = true;
        const Pattern before = p;
        Random r (3), feel (3);
        // Same seed as r, so after this call feel stands where r must stand if mutate draws
        // nothing beyond the feel.
        g.pickFeel (feel);
        int picked[kSteps] {};
        EXPECT_EQ (g.mutate (p, r, picked, kAllLanes), 0);
        EXPECT_EQ (r.current(), feel.current()); // the feel only
        EXPECT_EQ (std::memcmp (&p, &before, sizeof (Pattern)), 0);
    }

    TEST (StepMutate, Golden)
    {
        Generator g (Scale {}, setupFor (3, 0.8f, 0.5f, 0.7f));
        Pattern p = Song().patterns[0];
        Random dice (77);
        // Draws from the same dice as dicePattern, so swapping the two calls would change the
        // starting pattern.
        g.pickFeel (dice);
        g.dicePattern (p, kAllLanes, dice);
        Random r (0xABCDEF01u);
        int picked[kSteps] {};
        const int c = g.mutate (p, r, picked, kAllLanes);
        EXPECT_EQ (c, 7);
        EXPECT_EQ (fingerprint (p), 3348986557u);
    }
} // namespace
} // namespace vx::seq
