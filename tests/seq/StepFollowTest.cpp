/*
 * Checks how drums steer the step sequencer, stage by stage. Drum hits are first mapped onto a
 * grid of our own steps; that grid then re-weights a style's grooves, edits the notes of a pattern
 * and lifts its accents. The last tests cover the choices in front of this: which mode a style
 * gets, and which mode and drums a JSON text selects. Most cases build sparse drums or grids with
 * the small helpers and compare with values worked out by hand.
 */
#include "shared/seq/StepFollow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vx::seq::follow
{
namespace
{
    using vx::plugin::drumlink::Drums;

    // Fills a single row and leaves the others at their start values. The row number picks the
    // voice: the tests below use 0 as kick, 2 as clap, 3 and 7 as hats. Kicks at the default
    // velocity 0.75 set no accent.
    Drums drumsWith (int row, int length, std::initializer_list<int> on, double rate = 0.25, float velocity = 0.75f)
    {
        Drums d;
        d.rate = rate;
        d.rows[row].length = length;
        for (int j : on)
        {
            d.rows[row].on[j] = true;
            d.rows[row].velocity[j] = velocity;
        }
        return d;
    }

    // Reads all kSteps flags by default, so a mark beyond the grid's own step count shows up in
    // the result as well.
    std::vector<int> marked (const bool (&flags)[kSteps], int count = kSteps)
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i)
            if (flags[i])
                out.push_back (i);
        return out;
    }

    TEST (StepFollowGrid, HitsLandOnTheNearestStep)
    {
        // Drum steps of half a beat, ours a quarter: the 2-beat kick loop repeats over 16 steps.
        auto g = buildGrid (drumsWith (0, 4, { 0, 2 }, 0.5), 0.25, 16);
        // Drum steps 0 and 2 lie at beats 0 and 1, which are our steps 0 and 4; the second pass of
        // the loop adds 8 and 12.
        EXPECT_EQ (marked (g.kick), (std::vector<int> { 0, 4, 8, 12 }));
        EXPECT_TRUE (marked (g.accent).empty());

        // Hats exactly halfway between our steps mark neither.
        g = buildGrid (drumsWith (3, 16, { 1, 3, 5, 7, 9, 11, 13, 15 }, 0.25), 0.5, 16);
        EXPECT_TRUE (marked (g.hat).empty());

        // A last drum step just before the loop's end lies next to our step 0.
        g = buildGrid (drumsWith (7, 16, { 15 }, 0.25), 1.0, 4);
        // Drum step 15 lies at beat 3.75 of a 4-beat loop: 0.75 from our step 3, but only 0.25
        // from step 0 across the loop's end.
        EXPECT_EQ (marked (g.hat), (std::vector<int> { 0 }));

        // Clap counts as snare and accents; tom and perc are not read; loud kicks accent.
        auto d = drumsWith (2, 16, { 4 }, 0.25, 1.0f);
        // Both are hit on step 0, so reading either row would add a 0 to one of the lists below.
        d.rows[5].on[0] = d.rows[6].on[0] = true;
        d.rows[0].on[8] = true;
        d.rows[0].velocity[8] = 0.99f;
        g = buildGrid (d, 0.25, 8);
        EXPECT_EQ (marked (g.snare), (std::vector<int> { 4 }));
        EXPECT_TRUE (marked (g.kick).empty()); // step 8 lies beyond our 8 steps
        EXPECT_EQ (marked (g.accent), (std::vector<int> { 4 }));
        EXPECT_TRUE (marked (g.hat).empty());

        // A step size of zero and a step count of zero must both give an empty grid.
        EXPECT_TRUE (marked (buildGrid (drumsWith (0, 4, { 0 }), 0.0, 16).kick).empty());
        EXPECT_TRUE (marked (buildGrid (drumsWith (0, 4, { 0 }), 0.25, 0).kick).empty());
    }

    // Sets no accents; a test that needs them writes them into the grid itself.
    Grid gridOf (std::initializer_list<int> kicks, std::initializer_list<int> snares = {}, std::initializer_list<int> hats = {})
    {
        Grid g;
        for (int k : kicks)
            g.kick[k] = true;
        for (int s : snares)
            g.snare[s] = true;
        for (int h : hats)
            g.hat[h] = true;
        return g;
    }

    TEST (StepFollowWeights, BetweenKicksAndFactors)
    {
        // Has no start values and is reused, so betweenKicks must write all 16 entries: a flag
        // left over from an earlier call would fail the later checks.
        bool flags[16];
        betweenKicks (gridOf ({ 0, 4, 8, 12 }), flags);
        std::vector<int> set;
        for (int i = 0; i < 16; ++i)
            if (flags[i])
                set.push_back (i);
        EXPECT_EQ (set, (std::vector<int> { 2, 6, 10, 14 }));
        betweenKicks (gridOf ({ 3 }), flags);
        // A single kick is its own neighbour round the 16 steps, so the middle of the gap is 3 + 8
        // = 11.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (flags[i], i == 11) << i;
        betweenKicks (gridOf ({}), flags);
        for (bool f : flags)
            EXPECT_FALSE (f);

        // A flat groove shows each mode's factors after the division by the largest.
        Style flat = kStyles[0];
        for (auto& groove : flat.grooves)
            groove.fill (0.5f);
        struct Case
        {
            Mode mode;
            Grid grid;
            int position;
            float expected;
        };
        // Each expected value is the step's factor divided by the largest one, as the flat 0.5
        // cancels out. With a snare on 4, step 6 has the largest factor, 2.2, and becomes 1, while
        // step 7 has 0.7 and becomes about 0.318. A snare on 15 puts its peak on 15 + 2 = 17,
        // which wraps to step 1.
        const Case cases[] {
            { aroundKick, gridOf ({ 0, 4, 8, 12 }), 0, 0.005f },
            { aroundKick, gridOf ({ 0, 4, 8, 12 }), 2, 1.0f },
            { aroundKick, gridOf ({ 0, 4, 8, 12 }), 1, 0.3f },
            { withKick, gridOf ({ 0 }), 0, 1.0f },
            { withKick, gridOf ({ 0 }), 5, 0.14f },
            { withHats, gridOf ({}, {}, { 3 }), 4, 0.2f / 1.8f },
            { answerSnare, gridOf ({}, { 4 }), 4, 0.01f / 2.2f },
            { answerSnare, gridOf ({}, { 4 }), 6, 1.0f },
            { answerSnare, gridOf ({}, { 15 }), 1, 1.0f },
            { answerSnare, gridOf ({}, { 4 }), 7, 0.7f / 2.2f },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.mode << " @" << c.position);
            const auto w = drumWeighted (flat, c.mode, c.grid);
            for (const auto& groove : w.grooves)
                EXPECT_NEAR (groove[(size_t) c.position], c.expected, 1e-6);
        }
        // Zero weights count as 0.01, and the name and the rest of the style are kept.
        Style zero = kStyles[3];
        zero.grooves[1].fill (0.0f);
        const auto w = drumWeighted (zero, withKick, gridOf ({ 2 }));
        // An all-zero groove would have no largest weight to divide by. With the floor only the
        // factors remain: 1 on the kick, 0.14 elsewhere.
        EXPECT_FLOAT_EQ (w.grooves[1][2], 1.0f);
        EXPECT_FLOAT_EQ (w.grooves[1][3], 0.14f);
        EXPECT_STREQ (w.name, "Bass");
        EXPECT_EQ (w.density, zero.density);
    }

    TEST (StepFollowFit, EachModeAroundTheLocks)
    {
        Pattern base;
        for (int s = 0; s < kSteps; ++s)
        {
            base.on[s] = s % 2 == 0;
            base.degree[s] = 5;
        }
        // Steps from 8 on repeat this loop, so 9 follows step 1 and 16 follows step 0. The two
        // locks must hold against that: withKick would switch 9 on, aroundKick would switch 16
        // off.
        base.lengths[notesLane] = 8;
        base.stepLocked[notesLane][9] = true; // a kick step, off, locked
        base.stepLocked[notesLane][16] = true; // a kick step, on, locked

        struct Case
        {
            Mode mode;
            Grid grid;
            std::vector<int> onInFirst16;
        };
        Grid seven = gridOf ({}, {}, { 0, 1, 2 }), eight = gridOf ({}, {}, { 0, 1, 2, 3 });
        // The lists show the edit and its repeat 8 steps later. A snare on 2 silences 2 and 10.
        // Three hats in the loop of 8 change nothing; four leave only 0 and 2, which have a hat,
        // and their repeats 8 and 10. automatic edits nothing, as it must first be resolved to a
        // mode.
        const Case cases[] {
            { withKick, gridOf ({ 0, 1 }), { 0, 1, 2, 4, 6, 8, 10, 12, 14 } },
            { aroundKick, gridOf ({ 0, 1 }), { 2, 4, 6, 10, 12, 14 } },
            { answerSnare, gridOf ({}, { 2 }), { 0, 4, 6, 8, 12, 14 } },
            { withHats, seven, { 0, 2, 4, 6, 8, 10, 12, 14 } },
            { withHats, eight, { 0, 2, 8, 10 } },
            { automatic, gridOf ({ 0, 1 }), { 0, 2, 4, 6, 8, 10, 12, 14 } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.mode);
            Pattern p = base;
            afterDice (p, c.mode, c.grid);
            std::vector<int> on;
            for (int s = 0; s < 16; ++s)
                if (p.on[s])
                    on.push_back (s);
            EXPECT_EQ (on, c.onInFirst16);
            EXPECT_EQ (p.on[16], base.on[16]); // locked
            if (c.mode == withKick)
            {
                // A step that the kick switches on gets degree 0 in place of the 5 stored there.
                EXPECT_EQ (p.degree[1], 0);
                EXPECT_EQ (p.degree[0], 5); // already on: kept
                // 57 = 7 * 8 + 1 repeats step 1, so the new note reaches far past the first 16
                // steps.
                EXPECT_TRUE (p.on[57]);
            }
        }

        // Hats on 7 of 16 steps change nothing, on 8 every other step rests.
        Pattern full;
        full.lengths[notesLane] = 16;
        for (auto& on : full.on)
            on = true;
        Pattern p = full;
        afterDice (p, withHats, gridOf ({}, {}, { 0, 2, 4, 6, 8, 10, 12 }));
        EXPECT_TRUE (p.on[1]);
        // Works on the same p, which is still full only because the call before changed nothing.
        afterDice (p, withHats, gridOf ({}, {}, { 0, 2, 4, 6, 8, 10, 12, 14 }));
        EXPECT_FALSE (p.on[1]);
        EXPECT_TRUE (p.on[14]);
    }

    TEST (StepFollowFit, AccentLift)
    {
        Pattern p;
        p.lengths[notesLane] = 8;
        // Lifts stop at the shorter of the two loops, here 6: step 4 is lifted, while 6, 7 and 12
        // keep their velocity although they are on and accented.
        p.lengths[velocityLane] = 6;
        Grid g;
        for (int i : { 4, 5, 6, 7 })
        {
            g.accent[i] = true;
            p.on[i] = true;
        }
        p.velocity[4] = 0.6f;
        p.velocity[5] = 0.98f;
        p.velocity[6] = 0.1f;
        p.on[12] = true;
        g.accent[12] = true;
        p.stepLocked[velocityLane][5] = true;
        p.velocity[3] = 0.2f;
        g.accent[3] = true; // off: not lifted
        liftAccents (p, g);
        EXPECT_EQ (p.velocity[4], 0.95f);
        EXPECT_EQ (p.velocity[5], 0.98f);
        EXPECT_EQ (p.velocity[6], 0.1f); // beyond the shorter loop
        EXPECT_EQ (p.velocity[3], 0.2f);
        // Never written in this test: 0.75 is the start value of a new pattern.
        EXPECT_EQ (p.velocity[12], 0.75f);
    }

    TEST (StepFollowChoice, AutoByStyle)
    {
        // One entry for each style in the order of kStyles; a style added there needs one here, or
        // the loop reads past the end.
        const Mode expected[] { aroundKick, aroundKick, aroundKick, withKick, withHats, answerSnare };
        for (int s = 0; s < kStyleCount; ++s)
            EXPECT_EQ (resolved (automatic, kStyles[s]), expected[s]) << kStyles[s].name;
        // A mode that was chosen wins over the style's own, which is withKick here.
        EXPECT_EQ (resolved (withHats, kStyles[3]), withHats);
    }

    TEST (StepFollowChoice, DrumFollowText)
    {
        std::vector<Drums> listed (3);
        listed[0].id = "a";
        listed[0].name = "Kit";
        listed[1].id = "b";
        listed[1].name = "Other";
        listed[2].id = "c";
        listed[2].name = "Other";
        struct Case
        {
            juce::String text;
            int mode;
            juce::String id;
        };
        // The id wins over the name: "c" is taken although "Kit" names the first entry. An unknown
        // id falls back to the first entry with that name, then to the first of the list. The mode
        // is cut to a whole number and held to 1..5, so 2.9 gives 2 and 1e300 gives 5; a missing
        // mode or one given as text gives 1. Without a readable object whose "on" is true, nothing
        // is followed.
        const Case cases[] {
            { R"({"on":true,"mode":4,"id":"c","name":"Kit"})", 4, "c" },
            { R"({"on":true,"mode":2.9,"id":"x","name":"Other"})", 2, "b" },
            { R"({"on":true,"id":"x","name":"None"})", 1, "a" },
            { R"({"on":true,"mode":"3"})", 1, "a" },
            { R"({"on":true,"mode":1e300})", 5, "a" },
            { R"({"on":true,"mode":-1e300})", 1, "a" },
            { R"({"on":false,"mode":3})", 0, "" },
            { R"({"mode":3})", 0, "" },
            { R"([{"on":true}])", 0, "" },
            { R"({"on":true)", 0, "" },
            { "", 0, "" },
        };
        int asked = 0;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            const auto f = followedDrums (c.text, [&] { ++asked; return listed; });
            EXPECT_EQ ((int) f.mode, c.mode);
            EXPECT_EQ (f.drums.id, c.id);
            const auto state = followState (c.text, [&] { return listed; });
            // The list is reported even while following is off.
            EXPECT_EQ (state["drums"].size(), 3);
            EXPECT_EQ (state["following"].toString(), c.id);
            EXPECT_EQ (state["following"].isVoid(), c.id.isEmpty());
        }
        EXPECT_EQ (asked, 6); // only while following is on

        const auto none = followedDrums (R"({"on":true,"mode":3})", [] { return std::vector<Drums>(); });
        // With no drums to follow the mode drops to off, whatever the text asks for, and the drums
        // keep their start values.
        EXPECT_EQ (none.mode, off);
        EXPECT_EQ (none.drums.rate, 0.25);
        EXPECT_TRUE (followState (juce::String::repeatedString ("[", 70), [] { return std::vector<Drums>(); })["follow"].isVoid());
        EXPECT_EQ (followState (R"({"on":true})", [] { return std::vector<Drums>(); })["follow"]["on"], juce::var (true));
    }
} // namespace
} // namespace vx::seq::follow
