/*
 * Checks the step generator from its random source up to whole patterns. A typical run builds a
 * Generator from a scale and a setup, lets it pick its feel, then dices a copy of the start song's
 * first pattern with the same Random, so the order of these calls decides the result. Broad runs
 * over styles, loop lengths and locks check rules that hold for each outcome, using a copy taken
 * before the dice. Golden runs pin exact results, and scripted draws reach single rules and the
 * edges of the ranges.
 */
#include "shared/seq/StepGenerator.h"

#include "seq/StepTestPatterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <type_traits>

namespace vx::seq
{
namespace
{
    using namespace vx::seq::testing;

    static_assert (std::is_trivially_copyable_v<Style>, "drum following passes a re-weighted copy");

    TEST (StepGenerator, MulberryKnownAnswers)
    {
        Random r (1);
        EXPECT_EQ (r.next(), 0.62707394f);
        EXPECT_EQ (r.next(), 0.0027357212f);
        EXPECT_EQ (r.next(), 0.52744704f);

        Random seeded = Random::seeded ([] { return 1u; });
        EXPECT_EQ (seeded.next(), 0.62707394f);

        // A script is read in order and starts again at its end, so the third draw is 1.0 once
        // more.
        const float edges[] { 1.0f, 0.0f };
        Random scripted = Random::scripted (edges, 2);
        EXPECT_EQ (scripted.next(), 1.0f);
        EXPECT_EQ (scripted.next(), 0.0f);
        EXPECT_EQ (scripted.next(), 1.0f);
    }

    TEST (StepGenerator, StylesAndEditions)
    {
        const char* names[] { "Acid", "Acid 2", "Techno", "Bass", "Arp", "Melodic" };
        for (int i = 0; i < kStyleCount; ++i)
            EXPECT_STREQ (kStyles[i].name, names[i]);
        struct Case
        {
            Edition edition;
            float value;
            int style;
        };
        // The value is cut to a whole number and held to 0..5, and NaN gives 0. The free edition
        // offers only styles 0 and 4: 4.7 is cut to 4 and stays, while 3.99 is cut to 3 and falls
        // back to 0.
        const Case cases[] {
            { Edition::full, 0.0f, 0 }, { Edition::full, 2.9f, 2 }, { Edition::full, 5.0f, 5 },
            { Edition::full, 9.0f, 5 }, { Edition::full, -3.0f, 0 }, { Edition::full, NAN, 0 },
            { Edition::free, 4.0f, 4 }, { Edition::free, 4.7f, 4 }, { Edition::free, 3.99f, 0 },
            { Edition::free, 5.0f, 0 }, { Edition::free, 2.0f, 0 },
        };
        for (const auto& c : cases)
            EXPECT_EQ (styleIndex (c.edition, c.value), c.style) << c.value;

        // The generator applies the edition itself: style 3 is asked for, but the free edition
        // gives style 0.
        GeneratorSetup setup = setupFor (3);
        setup.edition = Edition::free;
        EXPECT_STREQ (Generator (Scale {}, setup).style.name, "Acid");

        // Fill maps around the style's own density.
        const float fills[] { 0.0f, 0.25f, 0.5f, 1.0f };
        // The style's own density 0.58 sits at fill 0.5. Fill 0.25 gives half of it, 0.29, but
        // fill 1 ends at 1.0, not at 1.16.
        const float densities[] { 0.0f, 0.29f, 0.58f, 1.0f };
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (Generator (Scale {}, setupFor (3, 0.5f, fills[i])).density, densities[i]);
    }

    TEST (StepGenerator, ScaleView)
    {
        // The start scale has seven tones, so degree 7 is the octave and degree 9 is degree 2 an
        // octave up, 12 + 3 = 15. Degrees below 0 count as 0.
        const Generator g (Scale {}, setupFor (0));
        EXPECT_EQ (g.scaleSize, 7);
        EXPECT_EQ (g.semis (0), 0);
        EXPECT_EQ (g.semis (4), 7);
        EXPECT_EQ (g.semis (7), 12);
        EXPECT_EQ (g.semis (9), 15);
        EXPECT_EQ (g.semis (-2), 0);
        EXPECT_TRUE (g.isFifth (4));
        // 11 = 7 + 4 is the fifth one octave up.
        EXPECT_TRUE (g.isFifth (11));
        EXPECT_FALSE (g.isFifth (3));
        EXPECT_EQ (g.closestDegreeFor (4), 2);  // 3 and 5 tie with 4: the lower wins
        EXPECT_EQ (g.closestDegreeFor (11), 6); // 10
        // The search ends at degree 14, two octaves of seven tones or 24 semitones, so anything
        // higher gets that degree.
        EXPECT_EQ (g.closestDegreeFor (40), 14);
    }

    TEST (StepGenerator, Jitter)
    {
        Scale scale;
        // Half-way: no draw at all.
        {
            // 0.5004 is near enough to the middle to count as it. The state compared below shows
            // that no draw was spent; an extra one would shift each value drawn after it.
            Generator g (scale, setupFor (0, 0.5f, 0.5f, 0.5004f));
            Random r (7);
            for (int d = 0; d <= 7; ++d)
                EXPECT_EQ (g.jittered (d, r), d);
            EXPECT_EQ (r.current(), Random (7).current());
        }
        // Zero: every non-root snaps to the nearer root, roots stay without a draw.
        {
            Generator g (scale, setupFor (0, 0.5f, 0.5f, 0.0f));
            Random r (7);
            // Degree 3 is 3 away from 0 and 4 away from 7, so it goes down; 4 is the first to go
            // up.
            const int expected[] { 0, 0, 0, 0, 7, 7, 7, 7 };
            for (int d = 0; d <= 7; ++d)
                EXPECT_EQ (g.jittered (d, r), expected[d]) << d;
        }
        // One: about 60 % move by 1 to 3, reflected into 0..7.
        {
            Generator g (scale, setupFor (0, 0.5f, 0.5f, 1.0f));
            Random r (11);
            int moved = 0;
            const int trials = 20000;
            for (int i = 0; i < trials; ++i)
            {
                const int d = i % 8;
                const int out = g.jittered (d, r);
                ASSERT_GE (out, 0);
                ASSERT_LE (out, 7);
                if (out != d)
                {
                    ++moved;
                    // A move past an end comes back, so the plain distance can hide its size. From
                    // 1 down by 3 is -2, reflected to 2: out - d is 1, but d + out gives the real
                    // 3. At the top, 6 + 3 = 9 comes back to 5, and 14 - 6 - 5 = 3.
                    const int up = std::abs (out - d), reflected = std::min (d + out, 14 - d - out);
                    ASSERT_TRUE ((up >= 1 && up <= 3) || (reflected >= 1 && reflected <= 3)) << d << " " << out;
                }
            }
            // Over 20000 trials chance alone moves the share by about 0.0035. The wider tolerance
            // also leaves room for a move reflected onto its own start, such as 1 - 2 = -1 back to
            // 1, which would go uncounted.
            EXPECT_NEAR ((double) moved / trials, 0.6, 0.03);
        }
    }

    /** Locks at random: a lane now and then, steps more often. */
    void lockAtRandom (Pattern& p, Random& r, bool steps)
    {
        for (int l = 0; l < kLanes; ++l)
        {
            p.laneLocked[l] = r.next() < 0.1f;
            // Without step locks the draw is skipped, so this flag also changes what r gives the
            // caller next.
            for (int s = 0; s < kSteps; ++s)
                p.stepLocked[l][s] = steps && r.next() < 0.1f;
        }
    }

    // Shared by the random and the edge runs. A failed ASSERT leaves only this function, and the
    // calling test goes on with its next case.
    void checkRanges (const Generator& g, const Pattern& before, const Pattern& p, int style, int length)
    {
        for (int s = 0; s < kSteps; ++s)
        {
            // Steps beyond a loop repeat it, locked sources included: ranges are checked in the loop.
            const auto fresh = [&] (int lane) { return ! p.laneLocked[lane] && ! p.stepLocked[lane][s]; };
            const auto diced = [&] (int lane) { return fresh (lane) && s < p.lengths[lane]; };
            if (diced (notesLane))
            {
                // The degree may equal scaleSize: that is the root one octave up.
                ASSERT_LE (p.degree[s], g.scaleSize) << style << " " << length << " " << s;
            }
            if (diced (velocityLane))
            {
                ASSERT_TRUE (p.velocity[s] >= 0.15f && p.velocity[s] <= 1.0f) << p.velocity[s];
            }
            if (diced (lengthLane))
            {
                // Nothing may fall between 0.9 and 1.0; a full length is a value of its own.
                ASSERT_TRUE ((p.length[s] >= 0.1f && p.length[s] <= 0.9f) || p.length[s] == 1.0f) << p.length[s];
            }
            if (diced (ratchetLane))
            {
                ASSERT_TRUE (p.ratchet[s] >= 1 && p.ratchet[s] <= 3) << (int) p.ratchet[s];
            }
            // These four lanes are checked on each step, locked or beyond the loop, because the
            // patterns passed in already keep to these ranges.
            ASSERT_TRUE (p.octave[s] >= -2 && p.octave[s] <= 2);
            ASSERT_TRUE (p.chance[s] >= 0.0f && p.chance[s] <= 1.0f);
            ASSERT_TRUE (p.cc1[s] >= 0.0f && p.cc1[s] <= 1.0f && p.cc2[s] >= 0.0f && p.cc2[s] <= 1.0f);
            for (int lane = 0; lane < kLanes; ++lane)
            {
                // A lock protects the step over the whole pattern, beyond the loop as well.
                if (! fresh (lane))
                {
                    ASSERT_TRUE (sameLane (before, p, lane, s)) << "locked lane " << lane << " step " << s;
                }
            }
        }
        // Unlocked steps beyond a loop repeat it.
        for (int lane = 0; lane < kLanes; ++lane)
        {
            if (p.laneLocked[lane])
                continue;
            const int loop = p.lengths[lane];
            for (int k = loop; k < kSteps; ++k)
            {
                if (! p.stepLocked[lane][k])
                {
                    // With a loop of 12, step 13 must equal step 1. The source step may be locked:
                    // its kept value is what gets repeated.
                    ASSERT_TRUE (sameStep (p, lane, k, k % loop)) << "lane " << lane << " step " << k;
                }
            }
        }
    }

    TEST (StepGenerator, DiceKeepsLocksRangesAndLoops)
    {
        // Runs on through all the cases, so the knobs, lengths and locks of one case depend on
        // those before it. A failing case can only be repeated with the loops run from the start.
        Random locks (99);
        for (int style = 0; style < kStyleCount; ++style)
            for (int length = 1; length <= 64; ++length)
                for (int seed = 1; seed <= 3; ++seed)
                {
                    const bool stepLocks = seed == 3;
                    const GeneratorSetup setup = setupFor (style, locks.next(), locks.next(), locks.next());
                    Pattern p = Song().patterns[0];
                    // The other lanes get loops of their own, so they repeat at other points than
                    // the notes do.
                    for (int l = 0; l < kLanes; ++l)
                        p.lengths[l] = l == notesLane ? length : 1 + (int) (locks.next() * 63.0f);
                    // Stored degrees within 0..n: a repeated cell copies a locked step's degree as it is.
                    for (int s = 0; s < kSteps; ++s)
                        p.degree[s] = (std::uint8_t) (s % 8);
                    lockAtRandom (p, locks, stepLocks);
                    const Pattern before = p;

                    Generator g (Scale {}, setup);
                    // No two cases share a seed: 131 is more than the longest loop of 64, and 7919
                    // is more than 5 * 131 + 64 = 719.
                    Random r ((std::uint32_t) (seed * 7919 + style * 131 + length));
                    g.pickFeel (r);
                    // Looks ahead on a copy: r itself does not move, so the dice makes this same
                    // draw as its first one.
                    Random peek = r;
                    const float first = peek.next();
                    g.dicePattern (p, kAllLanes, r);
                    checkRanges (g, before, p, style, length);

                    // Locked steps keep their state and a locked lane is not diced, so the count
                    // can be foretold only without them.
                    if (! stepLocks && ! p.laneLocked[notesLane])
                    {
                        // The first draw shifts the density by up to 0.15 times the variation.
                        // With a draw of 0.9, variation 0.5, density 0.58 and 16 steps: 0.4 * 0.3
                        // * 0.5 = 0.06, and 0.64 * 16 = 10.24 gives 10 hits. Even an empty density
                        // leaves one.
                        const int hits = std::clamp ((int) std::lround (((first - 0.5f) * 0.3f * g.variation + g.density) * (float) length), 1, length);
                        int count = 0;
                        for (int s = 0; s < length; ++s)
                            count += p.on[s] ? 1 : 0;
                        ASSERT_EQ (count, hits) << style << " " << length;
                    }
                }
    }

    TEST (StepGenerator, SingleLaneAndLockedLanes)
    {
        for (int style = 0; style < kStyleCount; ++style)
            for (int lane = 0; lane < kLanes; ++lane)
            {
                GeneratorSetup setup = setupFor (style, 0.7f);
                setup.singleLane = true;
                Generator g (Scale {}, setup);
                Random r (1234u + (std::uint32_t) lane);
                g.pickFeel (r);
                Pattern p = Song().patterns[0];
                const Pattern before = p;
                bool only[kLanes] {};
                only[lane] = true;
                // Asks for one lane only; each of the others must come back as it was, although
                // none is locked.
                g.dicePattern (p, only, r);
                for (int other = 0; other < kLanes; ++other)
                {
                    if (other != lane)
                    {
                        EXPECT_TRUE (sameLane (before, p, other)) << style << " " << lane << " " << other;
                    }
                }
            }

        // Every lane locked: nothing written, nothing drawn.
        for (int style = 0; style < kStyleCount; ++style)
        {
            // pickFeel is left out, so the state compared below tells of dicePattern alone.
            Generator g (Scale {}, setupFor (style));
            Pattern p = Song().patterns[0];
            for (bool& l : p.laneLocked)
                l = true;
            const Pattern before = p;
            Random r (5);
            g.dicePattern (p, kAllLanes, r);
            EXPECT_EQ (r.current(), Random (5).current());
            EXPECT_EQ (std::memcmp (&p, &before, sizeof (Pattern)), 0);
        }
    }

    /** One dice from a fixed state, the start song's first pattern, seven tones. */
    Pattern goldenDice (int style, const bool (&lanes)[kLanes], bool singleLane)
    {
        // Each input is fixed here, and the feel is picked before the dice. Changing a knob, the
        // seed or this order makes the recorded values below invalid.
        GeneratorSetup setup = setupFor (style, 0.4f, 0.6f, 0.7f);
        setup.singleLane = singleLane;
        Generator g (Scale {}, setup);
        Random r (0x5EED1234u);
        g.pickFeel (r);
        Pattern p = Song().patterns[0];
        // Short loops of 12 and 7 bring the repeating of steps into the fingerprint.
        p.lengths[velocityLane] = 12;
        p.lengths[cc2Lane] = 7;
        g.dicePattern (p, lanes, r);
        return p;
    }

    TEST (StepGenerator, GoldenDice)
    {
        struct Golden
        {
            const char* notes;
            std::uint32_t fingerprint;
        };
        // In the order of kStyles. The text is compared as well as the fingerprint, so a failure
        // shows whether the notes moved or only other content did. A wanted change to the draws
        // means recording these values anew, and the single-lane one below.
        const Golden whole[kStyleCount] {
            { "00660032300-0030", 3056640952u }, { "0600054-5-000032", 3194351632u },
            { "000122-4-30022-0", 3326096276u }, { "0-00-03-0-425-0-", 1990167984u },
            { "0047023715225725", 3850334435u }, { "1210-01-135-1-0-", 1234287200u },
        };
        for (int style = 0; style < kStyleCount; ++style)
        {
            const Pattern p = goldenDice (style, kAllLanes, false);
            EXPECT_EQ (notesText (p), whole[style].notes) << kStyles[style].name;
            EXPECT_EQ (fingerprint (p), whole[style].fingerprint) << kStyles[style].name;
        }
        const bool velocityOnly[kLanes] { false, true, false, false, false, false, false, false };
        const Pattern single = goldenDice (0, velocityOnly, true);
        EXPECT_EQ (fingerprint (single), 2825411371u);
    }

    /** Scripted draws that sit on the edges 0 and 1, through every draw site. */
    TEST (StepGenerator, EdgeDrawsStayInRange)
    {
        const float zeros[] { 0.0f };
        const float ones[] { 1.0f };
        const float alternate[] { 1.0f, 0.0f };
        const float mixed[] { 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 1.0f };
        // A draw of exactly 1.0 is the hard edge: (int) (draw * n) then gives n, one past the last
        // of n choices. The longer scripts mix both edges, so neighbouring draws differ too.
        const std::pair<const float*, int> scripts[] { { zeros, 1 }, { ones, 1 }, { alternate, 2 }, { mixed, 7 } };
        // Only the root and the fifth: the diced degrees must stay within 0..2 here and within
        // 0..12 for the chromatic scale.
        Scale two;
        for (int pc = 0; pc < 12; ++pc)
        {
            two.inScale[pc] = pc == 0 || pc == 7;
            two.weight[pc] = two.inScale[pc] ? 1.0f : 0.0f;
        }
        Scale chromatic;
        for (int pc = 0; pc < 12; ++pc)
        {
            chromatic.inScale[pc] = true;
            chromatic.weight[pc] = 1.0f;
        }
        const Scale scales[] { Scale {}, two, chromatic };
        const int lengths[] { 1, 2, 3, 7, 14, 16, 31, 64 };
        for (const auto& script : scripts)
            for (const Scale& scale : scales)
                for (int style = 0; style < kStyleCount; ++style)
                    for (int length : lengths)
                        for (float knob : { 0.0f, 1.0f })
                        {
                            GeneratorSetup setup = setupFor (style, knob, knob, knob);
                            setup.chanceGate = knob > 0.5f;
                            for (bool single : { false, true })
                            {
                                setup.singleLane = single;
                                Generator g (scale, setup);
                                Random r = Random::scripted (script.first, script.second);
                                g.pickFeel (r);
                                Pattern p = Song().patterns[0];
                                for (auto& l : p.lengths)
                                    l = length;
                                // With a loop of 1 this is step 0, so the only step of the loop is
                                // locked.
                                p.stepLocked[notesLane][length / 2] = true;
                                g.dicePattern (p, kAllLanes, r);
                                // Kept because mutate changes p: the steps it picks must have been
                                // on before the call.
                                const Pattern diced = p;
                                checkRanges (g, p, p, style, length);
                                int picked[kSteps] {};
                                // Writes the steps it picked into the array and returns their
                                // number, which may be 0 but never more than the loop holds.
                                const int c = g.mutate (p, r, picked, kAllLanes);
                                ASSERT_GE (c, 0);
                                ASSERT_LE (c, length);
                                for (int i = 0; i < c; ++i)
                                {
                                    ASSERT_TRUE (picked[i] >= 0 && picked[i] < length);
                                    ASSERT_TRUE (diced.on[picked[i]]);
                                }
                                // After mutate a degree may pass the 0..n of the dice, up to two
                                // octaves: 14 with seven tones, 4 with two.
                                for (int s = 0; s < kSteps; ++s)
                                    ASSERT_LE (p.degree[s], std::max (g.scaleSize, 0) * 2);
                            }
                        }
    }

    TEST (StepGenerator, LaneValueRules)
    {
        struct Case
        {
            const char* name;
            int style;
            int lane;
            int step;
            float draw; // every draw of the case
            bool singleLane, chanceGate;
            float expected;
        };
        // The start song's pattern 1 (steps 0, 4, 8, 12 on) plus step 1, feel at its start values.
        const Case cases[] {
            { "accent after a rest on the bar", 0, velocityLane, 0, 0.30f, false, false, 1.0f },
            { "no accent", 0, velocityLane, 0, 0.31f, false, false, 0.66f + 0.04f * (0.31f - 0.5f) },
            { "counted accent", 3, velocityLane, 0, 0.5f, false, false, 0.98f },
            { "counted, no accent", 3, velocityLane, 4, 0.5f, false, false, 0.8f },
            { "gate passes", 0, chanceLane, 1, 0.57f, true, true, 1.0f },
            { "gate rests", 0, chanceLane, 1, 0.59f, true, true, 0.0f },
            { "ratchet floor of a single lane", 2, ratchetLane, 1, 0.1f, true, false, 2.0f },
            { "ratchet on the beat", 2, ratchetLane, 4, 0.0f, true, false, 1.0f },
            { "held before a rest", 3, lengthLane, 1, 0.5f, false, false, 0.9f },
            { "octave in the second half", 4, octaveLane, 8, 0.5f, false, false, 1.0f },
            { "octave in the first half", 4, octaveLane, 1, 0.0f, false, false, 0.0f },
        };
        for (const auto& c : cases)
        {
            GeneratorSetup setup = setupFor (c.style, 0.0f);
            setup.singleLane = c.singleLane;
            setup.chanceGate = c.chanceGate;
            Generator g (Scale {}, setup);
            Pattern p = Song().patterns[0];
            // Gives the cases a step off the beat that follows a hit and has a rest after it. For
            // step 0 the step before is 15, round the loop of 16, and that one is off.
            p.on[1] = true;
            p.degree[1] = 2;
            Random r = Random::scripted (&c.draw, 1);
            EXPECT_FLOAT_EQ (g.value (p, c.lane, c.step, 16, r), c.expected) << c.name;
        }

        // The ramp shape of the controller lanes.
        Generator g (Scale {}, setupFor (0, 0.0f));
        g.ccShape = 2;
        const float half = 0.5f;
        Random r = Random::scripted (&half, 1);
        // The ramp climbs from 0.15 on the first step to 0.9 on the last, so it divides by 16 - 1:
        // step 8 gives 0.15 + 0.4 = 0.55. With the middle draw 0.5 the expected value has no
        // random offset.
        EXPECT_FLOAT_EQ (g.value (Song().patterns[0], cc1Lane, 8, 16, r), 0.15f + 0.75f * 8.0f / 15.0f);
    }
} // namespace
} // namespace vx::seq
