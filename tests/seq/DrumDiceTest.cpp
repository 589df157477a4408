/*
 * Tests the written drum grooves and the dice that turns them into patterns. A dice draws a groove
 * of the chosen style, thins or fills its rows by density, applies a number of mutations set by
 * variation, and leaves locked rows, lanes and steps alone. Because the groove is the first draw
 * from the seed, a test can repeat that one draw and know which groove a result came from. Most
 * tests then check rules over many seeds, while the last compares fixed patterns together with the
 * generator's final state, so the order and number of draws matter as well.
 */
#include "shared/seq/DrumDice.h"
#include "shared/seq/DrumGrooves.h"

#include "seq/DrumTestPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace vx::seq::drums
{
namespace
{
    using namespace vx::seq::drums::testing;
    using Random = DrumGenerator::Random;

    // Entry r is the voice that row r plays. With this map rows and voices have the same numbers,
    // so tests using it can index a groove and the diced pattern alike.
    constexpr std::uint8_t kIdentity[kRowsPerPattern] { 0, 1, 2, 3, 4, 5, 6, 7 };

    // Spaces only group the steps for reading, so they are dropped before two rows are compared.
    std::string withoutSpaces (const char* text)
    {
        std::string s;
        for (const char* p = text; *p != 0; ++p)
            if (*p != ' ')
                s += *p;
        return s;
    }

    // The groove a dice of this style draws first from this seed (8 grooves a style).
    const Groove& grooveDrawn (int style, std::uint32_t seed) { return kGrooves[style * 8 + (int) Random (seed).pick (8)]; }

    // The result is the number of steps without spaces, 0 for a row that is empty or only spaces,
    // and -1 for any text outside the grammar. Steps are written with X, x, o, a dot, or a digit
    // from 2 to 4; 1, 5, a capital O, a tab and a line break are all refused.
    TEST (DrumGrooves, RowTextGrammar)
    {
        struct Case
        {
            const char* text;
            int steps;
        };
        const Case cases[] {
            { "", 0 },          { "X... x... o... 2344", 16 }, { "    ", 0 }, { "x.x", 3 },
            { "X..-", -1 },     { "x\tx", -1 },                { "X..5", -1 }, { "x.X1", -1 },
            { "x... O...", -1 }, { "x... X...\n", -1 },
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ (grooveSteps (c.text), c.steps) << '"' << c.text << '"';
        }

        // One groove with each kind of row: mixed hits, an invalid text, an empty row, a single
        // digit and a text with a space. The longest has 12 steps.
        const Groove g { "Techno", "Test", 120, 0.0f, false,
                         { "X.x. o... 2.3.", "X.Y. ....", "", "4" , "x x", "", "", "" } };
        const DrumPattern p = groovePattern (g);
        // A digit becomes an x hit with that count: "2.3." gives "x.x." before the bar and "2.3."
        // after it, where the other hits count 1. The part after the bar is left out when no hit
        // counts more than 1, as in "xx" below.
        EXPECT_EQ (rowText (p.rows[0]), "X.x.o...x.x.|1.1.1...2.3.");
        EXPECT_EQ (p.rows[1].length, 12); // invalid: silent, as long as the longest row
        EXPECT_EQ (hits (p.rows[1]), 0);
        EXPECT_EQ (p.rows[2].length, 12);
        EXPECT_EQ (rowText (p.rows[3]), "x|4");
        EXPECT_EQ (rowText (p.rows[4]), "xx");
        // Runs over all the steps a row can hold, not just its 12, so those beyond the length must
        // have plain values too.
        for (int s = 0; s < kStepsPerRow; ++s)
        {
            EXPECT_TRUE (p.rows[0].chance[s] == 1.0f && p.rows[0].nudge[s] == 0.0f);
        }
    }

    // The rules the rest of the code leans on when it indexes the table: eight grooves for each
    // style, in the order of kStyles, so that style * 8 + n is groove n of a style.
    TEST (DrumGrooves, TableShape)
    {
        ASSERT_EQ (kGrooveCount, 64);
        std::set<std::string> seen;
        for (int i = 0; i < kGrooveCount; ++i)
        {
            const Groove& g = kGrooves[i];
            SCOPED_TRACE (::testing::Message() << i << " " << g.style << " " << g.name);
            EXPECT_STREQ (g.style, kStyles[i / 8]);
            const bool tripletFlow = std::strcmp (g.name, "Triplet Flow") == 0;
            EXPECT_EQ (g.triplet, tripletFlow);
            // Written as a range check on one line; the negated comparisons of a NaN would fail it
            // as well.
            EXPECT_TRUE (g.swing >= 0.0f && g.swing <= 0.75f);

            std::string all;
            int played = 0;
            for (int v = 0; v < kRowsPerPattern; ++v)
            {
                const int steps = grooveSteps (g.rows[v]);
                EXPECT_GE (steps, 0) << "voice " << v;
                if (steps > 0)
                {
                    ++played;
                    // The triplet groove needs 24 steps in every voice that plays. The others may
                    // mix 12, 16 and 32 between voices, so one groove can hold rows of different
                    // lengths.
                    if (tripletFlow)
                        EXPECT_EQ (steps, 24) << "voice " << v;
                    else
                        EXPECT_TRUE (steps == 12 || steps == 16 || steps == 32) << "voice " << v << ": " << steps;
                }
                // The slash marks where each voice ends; without it the same steps split
                // differently between voices would look equal.
                all += withoutSpaces (g.rows[v]) + "/";
            }
            EXPECT_GE (played, 3);
            // insert reports false for a text already in the set. Spaces are gone by then, so a
            // copy that differs only in its grouping is still caught.
            EXPECT_TRUE (seen.insert (all).second) << "a second groove with the same rows";
            // Compares only with the earlier grooves of the same style, so a name may come back
            // under another style.
            for (int j = 0; j < i; ++j)
                if (std::strcmp (kGrooves[j].style, g.style) == 0)
                {
                    EXPECT_STRNE (kGrooves[j].name, g.name);
                }
        }
    }

    TEST (DrumGrooves, TheEightWrittenGroovesStandAsGiven)
    {
        // The index is the place in the whole table: 14 is groove 6 of style 1, since 14 = 1 * 8 +
        // 6. There is one entry for each style, and the texts are compared with their spaces, so
        // regrouping a row fails too.
        struct Given
        {
            int index;
            const char* name;
            const char* rows[8];
        };
        const Given given[] {
            { 3, "Hypnotic Twelve",
              { "X... x... x... x...", "", "", "x... x... x... x..o", "..x. ..x. ..x. ..x.", "", "x..x ..x. .x..", "" } },
            { 14, "Afro Sunset",
              { "X... x... x... x...", "", "", "oo.o oo.o oo.o oo.o", "..x. ..x. ..x. ..x.", "...x ..x. ...x .x..",
                "x..x ..x. ..x. x...", "" } },
            { 22, "Dancefloor",
              { "X... .... ..x. .... X... .... ..x. x...", ".... X... .... X... .... X... .... X.oo", "",
                "x.xo x.xo x.xo x..o", ".... .... .... ..x.", "", "", "" } },
            { 31, "Rolling Toms",
              { "X... ..x. ..x. ....", ".... X... .... X...", "", "x.x. x.x. x.x. x.x.", "",
                ".... .... .... .... .... .... ..x. x.xx", "", "" } },
            { 38, "Head Nod",
              { "X... ..x. ..x. .... X... .... ..x. ..x.", ".... X... .... X...", "", "x.x. x.x. x.x. x.x.", "", "",
                "", "" } },
            { 47, "Stutter",
              { "X... .x.. ..x. ....", ".... .... .... ..2.", ".... .... X... ....", "x.x. 3.x. x.x. 4...", "", "", "",
                "" } },
            { 54, "Sunday Two Step",
              { "X... .... ..x. ....", ".... x... .... x...", ".... x... .... x...", "", "..x. ..x. ..x. ..x.", "",
                "...o ..o. ...o ..o.", "" } },
            { 58, "Miami Bass",
              { "X... .... ..X. ..x. X... .... ..X. .x..", "", ".... X... .... X...", "x.x. x.x. x.x. x.x.", "", "", "",
                "" } },
        };
        for (const auto& g : given)
        {
            SCOPED_TRACE (g.name);
            EXPECT_STREQ (kGrooves[g.index].name, g.name);
            for (int v = 0; v < kRowsPerPattern; ++v)
            {
                EXPECT_STREQ (kGrooves[g.index].rows[v], g.rows[v]) << "voice " << v;
            }
        }
    }

    // The pattern comes in by value, so the caller's copy stays as the reference to compare with.
    // An index of -1 dices every row that is not locked. The generator starts anew from the seed
    // on each call, which is what lets grooveDrawn find the same groove.
    DrumPattern diced (DrumPattern p, int index, const DiceSettings& s, std::uint32_t seed,
                       const std::uint8_t (&part)[kRowsPerPattern] = kIdentity)
    {
        Random r (seed);
        dice (p, part, index, s, r);
        return p;
    }

    // Fields not named here, such as the edition, keep their defaults.
    DiceSettings settings (int style, float variation, float fill, float density)
    {
        DiceSettings s;
        s.style = style;
        s.variation = variation;
        s.fill = fill;
        s.density = density;
        return s;
    }

    TEST (DrumDice, DensityNearTheMiddleLeavesTheGrooveAsWritten)
    {
        // Density has a neutral band around 0.5 in which it neither thins nor fills: 0.485 and
        // 0.52 must give the same as 0.5. Variation 0 rules out mutations, so the result has to
        // equal the drawn groove step for step.
        for (const float density : { 0.5f, 0.485f, 0.52f })
            for (int style = 0; style < 8; ++style)
                for (std::uint32_t seed = 1; seed <= 40; ++seed)
                {
                    SCOPED_TRACE (::testing::Message() << density << " " << style << " " << seed);
                    const DrumPattern p = diced (DrumPattern(), -1, settings (style, 0.0f, 0.5f, density), seed);
                    ASSERT_TRUE (samePattern (p, groovePattern (grooveDrawn (style, seed))));
                }
    }

    TEST (DrumDice, SilentGrooveRowsTakeTheLongestLengthAndStaySilent)
    {
        for (int style = 0; style < 8; ++style)
            for (std::uint32_t seed = 1; seed <= 60; ++seed)
            {
                const Groove& g = grooveDrawn (style, seed);
                // An empty row has no length of its own, so the expected length is the largest
                // step count among the groove's rows.
                int longest = 0;
                for (const char* text : g.rows)
                    longest = std::max (longest, grooveSteps (text));
                // Full density and full fill are the settings most likely to put hits into a
                // silent row, and still none may appear.
                const DrumPattern p = diced (DrumPattern(), -1, settings (style, 0.0f, 1.0f, 1.0f), seed);
                for (int v = 0; v < kRowsPerPattern; ++v)
                    if (grooveSteps (g.rows[v]) == 0)
                    {
                        SCOPED_TRACE (::testing::Message() << g.name << " voice " << v);
                        EXPECT_EQ (p.rows[v].length, longest);
                        EXPECT_EQ (hits (p.rows[v]), 0);
                    }
            }
    }

    TEST (DrumDice, HypnoticTwelveGivesPercTwelveStepsAndTheRestSixteen)
    {
        // Looks for a seed instead of fixing one, so the test survives a change in how seeds map
        // to grooves, as long as the style still has this groove.
        std::uint32_t seed = 1;
        while (std::strcmp (grooveDrawn (0, seed).name, "Hypnotic Twelve") != 0)
            ++seed;
        // With full variation and raised density, the lengths must still be those of the groove:
        // voice 6 is written in 12 steps, the empty rows take the longest, 16.
        const DrumPattern p = diced (DrumPattern(), -1, settings (0, 1.0f, 0.5f, 0.8f), seed);
        for (int v = 0; v < kRowsPerPattern; ++v)
        {
            EXPECT_EQ (p.rows[v].length, v == 6 ? 12 : 16) << v;
        }
    }

    TEST (DrumDice, VariationSetsTheNumberOfMutations)
    {
        // The dice with variation 0, then m mutations on the same draws, is the dice with m.
        const std::uint8_t part[kRowsPerPattern] { 5, 2, 7, 0, 1, 3, 6, 4 };
        std::mt19937 g (7);
        struct Case
        {
            float variation;
            int mutations;
        };
        // The counts agree with six times the variation, rounded: 0.08 gives 0.48 and so none,
        // 0.09 gives 0.54 and so one, 0.25 gives 1.5 and so two, and 1 gives six. The pair 0.08
        // and 0.09 sits on either side of the first step.
        for (const Case c : { Case { 0.0f, 0 }, Case { 0.08f, 0 }, Case { 0.09f, 1 }, Case { 0.25f, 2 },
                              Case { 1.0f, 6 } })
            for (int round = 0; round < 60; ++round)
            {
                SCOPED_TRACE (::testing::Message() << c.variation << " round " << round);
                DrumPattern start = randomPattern (g);
                // Lane locks are taken out of this comparison; LocksHoldOverManySeeds covers them.
                for (auto& row : start.rows)
                    std::fill (std::begin (row.laneLocked), std::end (row.laneLocked), false);
                // Every third round dices a single row, the others the whole pattern.
                const int index = round % 3 == 0 ? (int) (g() % 8) : -1;
                const std::uint32_t seed = g();
                const DiceSettings s = settings ((int) (g() % 8), c.variation, 0.7f, 0.3f);

                DrumPattern expected = start;
                // This generator serves the dice without mutations and then the mutations below,
                // without a restart in between; that continuity is what makes the draws line up
                // with those of a single dice.
                Random r (seed);
                DiceSettings none = s;
                none.variation = 0.0f;
                dice (expected, part, index, none, r);
                // mutateOnce works on rows sorted by voice, so the pattern is reordered for it and
                // put back into row order afterwards.
                DrumPattern w = voiceOrdered (expected, part);
                const DrumGenerator gen (c.variation, s.fill, s.density);
                // For a dice of one row the mutations are limited to that row's voice. The index
                // names a row, so it goes through part first; -1 leaves them free.
                for (int i = 0; i < c.mutations; ++i)
                    gen.mutateOnce (w, r, index >= 0 ? part[index] : -1);
                storeVoiceOrdered (w, part, expected);

                Random mine (seed);
                DrumPattern p = start;
                dice (p, part, index, s, mine);
                EXPECT_TRUE (samePattern (p, expected));
                // Equal patterns could still hide an extra draw at the end. Equal states show that
                // both ways used the same number of draws.
                EXPECT_EQ (mine.state(), r.state());
            }
    }

    TEST (DrumDice, ThinningKeepsProtectedHitsAndTheLastHit)
    {
        for (int style = 0; style < 8; ++style)
            for (std::uint32_t seed = 1; seed <= 80; ++seed)
            {
                const DrumPattern groove = groovePattern (grooveDrawn (style, seed));
                // Density 0 thins as hard as it can, and variation 0 keeps mutations from adding
                // or moving hits, so every difference from the groove comes from thinning.
                const DrumPattern p = diced (DrumPattern(), -1, settings (style, 0.0f, 0.5f, 0.0f), seed);
                int removed = 0;
                for (int v = 0; v < kRowsPerPattern; ++v)
                {
                    SCOPED_TRACE (::testing::Message() << grooveDrawn (style, seed).name << " voice " << v);
                    const Row& g = groove.rows[v];
                    const Row& r = p.rows[v];
                    for (int s = 0; s < g.length; ++s)
                    {
                        EXPECT_TRUE (! r.on[s] || g.on[s]); // thinning only takes away
                        // Whether a hit is protected depends on the voice and the step together.
                        // Here the voice is the row, as the dice used kIdentity.
                        if (g.on[s] && DrumGenerator::isProtected (v, s))
                        {
                            EXPECT_TRUE (r.on[s]) << s;
                        }
                    }
                    // A row that had hits keeps at least one, and a silent row stays silent.
                    EXPECT_EQ (hits (r) > 0, hits (g) > 0);
                    removed += hits (g) - hits (r);
                }
                // Without this the test would also pass if thinning did nothing.
                EXPECT_GT (removed, 0);
            }

        // A lone off-beat hit is the row's last one: density 0 keeps it.
        Row row;
        row.on[7] = true;
        Random r (5);
        // Calls the density step alone on one row as voice 3, without a groove or mutations around
        // it, so only the rule for the last hit can save step 7.
        DrumGenerator (0.0f, 0.5f, 0.0f).applyDensity (row, 3, r);
        EXPECT_TRUE (row.on[7]);
    }

    TEST (DrumDice, FillingAddsOnlyToRowsThatPlay)
    {
        for (int style = 0; style < 8; ++style)
            for (std::uint32_t seed = 1; seed <= 40; ++seed)
            {
                const DrumPattern groove = groovePattern (grooveDrawn (style, seed));
                // The counterpart of the thinning test: density 1 may only add hits, and variation
                // 0 again keeps mutations out.
                const DrumPattern p = diced (DrumPattern(), -1, settings (style, 0.0f, 0.5f, 1.0f), seed);
                int added = 0;
                for (int v = 0; v < kRowsPerPattern; ++v)
                {
                    const Row& g = groove.rows[v];
                    const Row& r = p.rows[v];
                    for (int s = 0; s < g.length; ++s)
                        EXPECT_TRUE (! g.on[s] || r.on[s]); // filling only adds
                    // A voice the groove leaves out stays out, however high the density.
                    if (hits (g) == 0)
                    {
                        EXPECT_EQ (hits (r), 0);
                    }
                    added += hits (r) - hits (g);
                }
                // Counted over the whole pattern, as a single row may have no room left or draw no
                // addition.
                EXPECT_GT (added, 0);
            }
    }

    TEST (DrumDice, LockedRowsAndOneRowDice)
    {
        std::mt19937 g (11);
        // Neighbouring rows swap voices, so writing to the row with the voice's number instead of
        // the row itself would change a neighbour and be seen.
        const std::uint8_t part[kRowsPerPattern] { 1, 0, 3, 2, 5, 4, 7, 6 };
        for (int round = 0; round < 100; ++round)
        {
            SCOPED_TRACE (round);
            DrumPattern start = randomPattern (g);
            const int index = (int) (g() % 8);
            const DiceSettings s = settings ((int) (g() % 8), 1.0f, 0.5f, 0.2f);

            // Locking wins over asking for that very row: the dice then has nothing it may change,
            // so the whole pattern must come back as it was.
            start.rows[index].locked = true;
            EXPECT_TRUE (samePattern (diced (start, index, s, g(), part), start)) << "a locked row stays";

            // The same row without its lock may change in any way; the check below concerns only
            // the other seven, which must stay as they were whether locked or not.
            start.rows[index].locked = false;
            const DrumPattern p = diced (start, index, s, g(), part);
            for (int r = 0; r < kRowsPerPattern; ++r)
                if (r != index)
                {
                    EXPECT_TRUE (sameRow (p.rows[r], start.rows[r])) << "row " << r;
                }
        }
    }

    TEST (DrumDice, FreeEditionDicesDnbOrTechnoAtTheDefaultVariationOnPatternOne)
    {
        for (int style = 0; style < 8; ++style)
            for (std::uint32_t seed = 1; seed <= 20; ++seed)
            {
                SCOPED_TRACE (::testing::Message() << style << " " << seed);
                // In the free edition the variation asked for is ignored and 0.3 used in its
                // place, while fill and density pass through. Style 2 is kept and any other
                // becomes style 0, which the settings below spell out for comparison.
                DiceSettings free = settings (style, 0.9f, 0.8f, 0.7f);
                free.edition = Edition::free;
                const DiceSettings full = settings (style == 2 ? 2 : 0, 0.3f, 0.8f, 0.7f);
                EXPECT_TRUE (samePattern (diced (DrumPattern(), -1, free, seed), diced (DrumPattern(), -1, full, seed)));
            }

        DrumSong song;
        DiceSettings free = settings (3, 0.5f, 0.5f, 0.5f);
        free.edition = Edition::free;
        Random r (3);
        // Pattern 5 is asked for, but the free edition writes to pattern 0 and leaves 5 empty.
        dice (song, 5, -1, free, r);
        EXPECT_GT (hits (song.patterns[0].rows[0]), 0);
        EXPECT_EQ (hits (song.patterns[5].rows[0]), 0);

        DiceSettings full = free;
        full.edition = Edition::full;
        dice (song, 5, -1, full, r);
        EXPECT_GT (hits (song.patterns[5].rows[0]), 0);
        // The full edition limits the index to the last pattern, so 9 becomes 7; the free edition
        // gives 0 whatever is asked.
        EXPECT_EQ (dicePatternIndex (Edition::full, 9), 7);
        EXPECT_EQ (dicePatternIndex (Edition::free, 4), 0);
    }

    TEST (DrumDice, LocksHoldOverManySeeds)
    {
        // The standard leaves the results of shuffle and the distributions to each library, so the
        // rounds may differ between platforms. The checks below are therefore rules that hold for
        // any input, not fixed results.
        std::mt19937 g (424242);
        for (int round = 0; round < 600; ++round)
        {
            SCOPED_TRACE (::testing::Message() << "round " << round);
            const DrumPattern start = randomPattern (g);
            std::uint8_t part[kRowsPerPattern] { 0, 1, 2, 3, 4, 5, 6, 7 };
            std::shuffle (std::begin (part), std::end (part), g);
            // Gives -2 to 9. Values outside 0 to 7 are meant to dice the whole pattern, so both
            // kinds of call come up.
            const int index = (int) (g() % 12) - 2;
            const std::uint32_t seed = g();
            // Goes beyond 0 to 1 on both sides on purpose, so the rules must also hold for a
            // density out of range.
            const float density = std::uniform_real_distribution<float> (-0.2f, 1.2f) (g);
            const DiceSettings s = settings ((int) (g() % 8), std::uniform_real_distribution<float> (0.0f, 1.0f) (g),
                                             std::uniform_real_distribution<float> (0.0f, 1.0f) (g), density);
            const DrumPattern groove = groovePattern (grooveDrawn (s.style, seed));
            const DrumPattern p = diced (start, index, s, seed, part);

            for (int r = 0; r < kRowsPerPattern; ++r)
            {
                SCOPED_TRACE (::testing::Message() << "row " << r);
                const Row& b = start.rows[r];
                const Row& a = p.rows[r];
                // Restates which rows a dice may touch: those not locked, when the index names the
                // row or lies outside 0 to 7.
                const bool diceable = ! b.locked && (index < 0 || index > 7 || index == r);
                if (! diceable)
                {
                    EXPECT_TRUE (sameRow (a, b));
                    continue;
                }
                // The groove is ordered by voice and the pattern by row, so the row's voice picks
                // the groove row to compare with.
                const int v = part[r];
                const Row& gr = groove.rows[v];
                // The length comes from the groove even when steps or lanes of the row are locked,
                // while lift and the locks themselves stay the row's own.
                EXPECT_EQ (a.length, gr.length);
                EXPECT_TRUE (std::memcmp (a.lift, b.lift, sizeof (a.lift)) == 0);
                EXPECT_TRUE (std::memcmp (a.laneLocked, b.laneLocked, sizeof (a.laneLocked)) == 0);
                for (int lane = 0; lane < 4; ++lane)
                    if (b.laneLocked[lane])
                    {
                        EXPECT_TRUE (sameLane (a, b, lane)) << "lane " << lane;
                    }

                // Needed for the last check: locked steps can silence every hit the groove row has
                // or add hits to an empty one, so the groove alone cannot tell whether the row
                // should sound.
                Row written = gr; // the groove row with the locked steps laid over it
                for (int s = 0; s < kStepsPerRow; ++s)
                {
                    EXPECT_EQ (a.stepLocked[s], b.stepLocked[s]);
                    if (b.stepLocked[s])
                    {
                        EXPECT_TRUE (sameStep (a, b, s)) << s;
                        written.on[s] = b.on[s];
                    }
                    else if (gr.on[s] && s < gr.length && DrumGenerator::isProtected (v, s))
                    {
                        EXPECT_TRUE (a.on[s]) << "protected hit lost at " << s;
                    }
                }
                // If neither the groove nor a locked step gives the row a hit, it may end up
                // silent; otherwise thinning and mutations have to leave at least one.
                if (hits (written) > 0)
                {
                    EXPECT_GT (hits (a), 0);
                }
            }
        }
    }

    TEST (DrumDice, GoldenPatternPerStyle)
    {
        // Freezes the order of the draws: groove, then each voice's density draws, then the mutations.
        struct Golden
        {
            int style;
            float density;
            // Catches a change that adds or drops a draw without altering the visible steps.
            std::uint32_t state; // after the dice: the number of draws counts too
            const char* rows[8];
        };
        // The densities run from 0 to 1 across the styles, so thinning and filling are both
        // frozen. In style 0, voice 3 keeps a single o hit on its last step, and the digits after
        // the bar give it a count of 3.
        const Golden golden[] {
            { 0, 0.0f, 1530596627u,
              {
                  "X...............",
                  "................................",
                  "....x.......x...",
                  "...............o|...............3",
                  "..........x.....|..........3.....",
                  "................................",
                  "..........................o.....",
                  "................................",
              } },
            { 1, 0.25f, 3095220645u,
              {
                  "X...X...X.......",
                  "................................",
                  "....x.......x...",
                  ".....o.......o.o|.....1.......3.1",
                  "..........x...x.",
                  "................................",
                  "................x.....x........x",
                  "................................",
              } },
            { 2, 0.4f, 3312247062u,
              {
                  "x.........X....xX.........X.....",
                  "....X.......X.......X..o....X...",
                  "................................",
                  "x.o.xo.xx..xx..x",
                  "................................",
                  "................................",
                  "..........x...........o..x......",
                  "................................",
              } },
            { 3, 0.6f, 2246850486u,
              {
                  "X.x....x.X......",
                  ".o.oX.oo.o.oX.o.",
                  "................",
                  "x.x.x.xox.x.x.x.",
                  "................",
                  "................",
                  "................",
                  "................",
              } },
            { 4, 0.75f, 3299423538u,
              {
                  "X...x.x...X.....",
                  "................",
                  "................",
                  "xxxxxox.xxxxX.xo",
                  "................",
                  "................",
                  "x...X...o.o.X..o",
                  "................",
              } },
            { 5, 0.9f, 2040648064u,
              {
                  "X...x.......x...x.....x.x...xx..",
                  "x...x...X...x...o...o.o.X...o.x.",
                  "................................",
                  "x.xxXxX.x.xxoox.",
                  "................................",
                  "................................",
                  "................................",
                  "................................",
              } },
            { 6, 1.0f, 3704462460u,
              {
                  "X...x...xx..x...",
                  "o...X.o.x...X...",
                  "................",
                  "oxxxxxxooxx..xxx|11111211111..112",
                  "................",
                  "................",
                  "o.o.o.o.x.o.o...",
                  "................",
              } },
            { 7, 0.3f, 4080989129u,
              {
                  "x.....X.......X.",
                  "................",
                  "....X.......X...",
                  "x.x.x.x.xxoxx.xx",
                  "................",
                  "................",
                  "................",
                  "................",
              } },
        };
        ASSERT_EQ (std::size (golden), 8u);
        for (const auto& gd : golden)
        {
            SCOPED_TRACE (kStyles[gd.style]);
            // Each style has its own seed, so changing one style's grooves leaves the expected
            // patterns of the others valid.
            Random r (0x5eed0000u + (std::uint32_t) gd.style);
            DrumPattern p;
            // The dice gets the generator itself, not a seed through diced, because the state is
            // read from it afterwards.
            dice (p, kIdentity, -1, settings (gd.style, 0.5f, 0.6f, gd.density), r);
            for (int v = 0; v < kRowsPerPattern; ++v)
            {
                EXPECT_EQ (rowText (p.rows[v]), gd.rows[v]) << "voice " << v;
            }
            EXPECT_EQ (r.state(), gd.state);
        }
    }
} // namespace
} // namespace vx::seq::drums
