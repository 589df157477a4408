/*
 * Checks the drum pattern mutator through its public calls, mostly by comparing a pattern with a
 * copy taken just before the mutation. The first tests pin the random stream to exact values,
 * because later ones pick seeds by predicting the first draw that mutateOnce makes. Edge cases
 * then run thousands of seeds over small hand-built rows, and a last test applies chains of
 * mutations to random patterns and checks the locks after each call. Lane locks are checked only
 * after keepLockedLanes has run, as a separate step that follows the mutations.
 */
#include "shared/seq/DrumGenerator.h"

#include "seq/DrumTestPatterns.h"

#include <gtest/gtest.h>

namespace vx::seq::drums
{
namespace
{
    using namespace vx::seq::drums::testing;
    using Random = DrumGenerator::Random;

    TEST (DrumGenerator, RandomKnownAnswers)
    {
        // The three values are successive 32-bit xorshift states with shifts 13, 17 and 5,
        // starting from 1. A change in them changes the result of every stored seed.
        Random one (1);
        EXPECT_EQ (one.next(), 270369u);
        EXPECT_EQ (one.next(), 67634689u);
        EXPECT_EQ (one.next(), 2647435461u);

        // Zero is a fixed point of xorshift: a generator started there would return 0 for ever. A
        // zero seed is therefore replaced by a fixed non-zero state.
        EXPECT_EQ (Random (0).state(), 625341585u);

        Random r (1);
        // uniform keeps the top 24 bits of a draw, which a float holds exactly, so the largest
        // result is 16777215 / 16777216 and never rounds up to 1. pick then consumes the second
        // draw, which shows that each call advances the state once.
        EXPECT_EQ (r.uniform(), (float) (270369u >> 8) / 16777216.0f);
        EXPECT_EQ (r.pick (7), 67634689u % 7);
        for (int i = 0; i < 200000; ++i)
        {
            const float u = r.uniform();
            ASSERT_TRUE (u >= 0.0f && u < 1.0f) << u;
        }
    }

    TEST (DrumGenerator, SettingsAreClampedToUnit)
    {
        const DrumGenerator g (-1.0f, 2.0f, 7.0f);
        EXPECT_EQ (g.variation(), 0.0f);
        EXPECT_EQ (g.fill(), 1.0f);
        EXPECT_EQ (g.density(), 1.0f);
    }

    // The order matches the weights column of the test below, where the loop index is compared
    // directly with the enumerator's value.
    enum class Op { add, remove, move, velocity, ratchet, none };

    // Voice v of a pattern with hits on steps 1 and 5 at level 0.6 (every operation shows).
    DrumPattern twoHits (int voice)
    {
        DrumPattern p;
        Row& r = p.rows[voice];
        // Two hits let a remove leave one behind, and both have free neighbours to move to.
        r.on[1] = r.on[5] = true;
        r.velocity[1] = r.velocity[5] = 0.6f;
        return p;
    }

    // Names the operation from its effect alone. Hit counts are compared first, because an add or
    // a remove also changes the on flags and would otherwise be taken for a move.
    Op whatChanged (const Row& before, const Row& after)
    {
        const int h0 = hits (before), h1 = hits (after);
        if (h1 > h0)
            return Op::add;
        if (h1 < h0)
            return Op::remove;
        for (int s = 0; s < kStepsPerRow; ++s)
            if (before.on[s] != after.on[s])
                return Op::move;
        for (int s = 0; s < kStepsPerRow; ++s)
        {
            if (before.velocity[s] != after.velocity[s])
                return Op::velocity;
            if (before.ratchet[s] != after.ratchet[s])
                return Op::ratchet;
        }
        return Op::none;
    }

    TEST (DrumGenerator, OperationWeightsFollowFillAndVoice)
    {
        // With the row named, the first draw chooses the operation: x = uniform x total.
        struct Case
        {
            float fill;
            int voice;
            // Fill shifts weight between add and remove while their sum stays 0.6: add is 0.15 at
            // fill 0, 0.30 at 0.5 and 0.45 at 1. The ratchet weight depends on the voice, 0.05 for
            // voice 0 against 0.2 for voices 3 and 6.
            float weights[5]; // add, remove, move, velocity, ratchet
        };
        const Case cases[] {
            { 1.0f, 3, { 0.45f, 0.15f, 0.35f, 0.2f, 0.2f } },
            { 0.0f, 3, { 0.15f, 0.45f, 0.35f, 0.2f, 0.2f } },
            { 0.5f, 0, { 0.30f, 0.30f, 0.35f, 0.2f, 0.05f } },
            { 0.0f, 6, { 0.15f, 0.45f, 0.35f, 0.2f, 0.2f } },
        };
        for (const auto& c : cases)
        {
            float total = 0.0f;
            for (const float w : c.weights)
                total += w;
            // The shares lie end to end from 0 to total. For fill 0.5 and voice 0 the total is
            // 1.2, and ratchet owns 1.15 to 1.2, so its seed must give an x between 1.155 and
            // 1.195.
            float start = 0.0f;
            for (int op = 0; op < 5; ++op)
            {
                SCOPED_TRACE (::testing::Message() << "fill " << c.fill << " voice " << c.voice << " op " << op);
                // A seed whose first draw lands well inside this operation's share.
                const float lo = start + 0.1f * c.weights[op], hi = start + 0.9f * c.weights[op];
                std::uint32_t seed = 1;
                // Seeds below 4096 give first draws below 0.25, so the search for the later
                // operations has to run on into larger seeds.
                for (;; ++seed)
                {
                    const float x = Random (seed).uniform() * total;
                    if (x > lo && x < hi)
                        break;
                }
                const DrumPattern before = twoHits (c.voice);
                DrumPattern p = before;
                // A fresh generator from the same seed makes the first draw in mutateOnce equal
                // the one just tested.
                Random r (seed);
                DrumGenerator (0.5f, c.fill).mutateOnce (p, r, c.voice);
                EXPECT_EQ ((int) whatChanged (before.rows[c.voice], p.rows[c.voice]), op);
                start += c.weights[op];
            }
        }
    }

    TEST (DrumGenerator, NothingToChooseMakesNoDraw)
    {
        DrumPattern p;
        p.rows[0].on[0] = p.rows[2].on[3] = true;
        // Rows 0 and 2 have hits but are locked, and row 5 has none within its length, so no row
        // is left to choose from.
        p.rows[0].locked = p.rows[2].locked = true;
        p.rows[5].on[20] = true; // beyond its length of 16: the row counts as empty
        const DrumPattern before = p;
        const DrumGenerator g (1.0f, 0.5f);
        Random r (99);
        // A voice of -1 names no row and leaves the choice to the generator. An unchanged state
        // proves that it returned before drawing.
        g.mutateOnce (p, r, -1);
        EXPECT_EQ (r.state(), 99u);
        g.mutateOnce (p, r, 2); // a named locked row
        EXPECT_EQ (r.state(), 99u);
        EXPECT_TRUE (samePattern (p, before));
    }

    // Runs many seeds on one row and hands each before/after to check.
    template <typename Check>
    void overSeeds (const DrumPattern& start, int voice, float fill, Check&& check)
    {
        for (std::uint32_t seed = 1; seed <= 3000; ++seed)
        {
            DrumPattern p = start;
            // The multiplier is odd, so distinct seeds stay distinct modulo 2^32 and none becomes
            // 0. Plain seeds 1 to 3000 would all give a first draw below 0.25, and at fill 1
            // (total 1.35, add share 0.45) every run would then choose add.
            Random r (seed * 2654435761u);
            DrumGenerator (0.5f, fill).mutateOnce (p, r, voice);
            check (start.rows[voice], p.rows[voice]);
        }
    }

    TEST (DrumGenerator, MutationEdgeCases)
    {
        {
            SCOPED_TRACE ("a named empty row can receive a hit, and nothing else");
            // The flag guards against an empty proof: without it the test would also pass if no
            // seed ever added a hit.
            bool added = false;
            overSeeds (DrumPattern(), 4, 1.0f, [&] (const Row&, const Row& after) {
                EXPECT_LE (hits (after), 1);
                added = added || hits (after) == 1;
            });
            EXPECT_TRUE (added);
        }
        {
            SCOPED_TRACE ("a row of length 1 with its only step on keeps its hit");
            DrumPattern p;
            // Both neighbours of step 0 wrap back to step 0 here, and the only hit may not be
            // removed. Fill 0 gives remove its largest weight.
            p.rows[3].length = 1;
            p.rows[3].on[0] = true;
            overSeeds (p, 3, 0.0f, [] (const Row&, const Row& after) {
                EXPECT_TRUE (after.on[0]);
                EXPECT_EQ (hits (after), 1);
            });
        }
        {
            SCOPED_TRACE ("a move wraps: step 0 of a 16-step row goes to 1 or 15");
            DrumPattern p;
            p.rows[3].on[0] = true;
            bool back = false, ahead = false;
            overSeeds (p, 3, 0.0f, [&] (const Row&, const Row& after) {
                // One hit that is no longer on step 0 can only be a move; an add would leave two.
                if (hits (after) == 1 && ! after.on[0])
                {
                    EXPECT_TRUE (after.on[1] || after.on[15]);
                    back = back || after.on[15];
                    ahead = ahead || after.on[1];
                }
            });
            EXPECT_TRUE (back && ahead);
        }
        {
            SCOPED_TRACE ("kick 16 is neither removed nor moved; 15 never moves onto it");
            DrumPattern p;
            // Step 16 lies inside the row only when the length exceeds 16.
            p.rows[0].length = 32;
            p.rows[0].on[16] = p.rows[0].on[18] = true;
            overSeeds (p, 0, 0.0f, [] (const Row&, const Row& after) { EXPECT_TRUE (after.on[16]); });
            // The second layout empties step 16 and puts a hit on 15, next to it. A move keeps the
            // hit count, so a hit on 16 without a higher count would have come from 15.
            p.rows[0].on[16] = false;
            p.rows[0].on[15] = true;
            p.rows[0].on[18] = false;
            p.rows[0].on[0] = true;
            overSeeds (p, 0, 0.0f, [] (const Row& before, const Row& after) {
                if (after.on[16])
                {
                    EXPECT_GT (hits (after), hits (before)); // only an add lands there
                }
            });
        }
        {
            SCOPED_TRACE ("accents and ghosts come back to 0.75; 0.6 becomes 1 or 0.35");
            for (const float level : { 0.35f, 1.0f, 0.6f })
            {
                DrumPattern p;
                p.rows[1].on[9] = true;
                p.rows[1].velocity[9] = level;
                bool up = false, down = false;
                overSeeds (p, 1, 0.5f, [&] (const Row& before, const Row& after) {
                    // Skips runs that added, removed or moved a hit, or left the level alone, so
                    // that only velocity changes are judged.
                    if (hits (after) != 1 || ! after.on[9] || after.velocity[9] == before.velocity[9])
                        return;
                    if (level != 0.6f)
                        EXPECT_EQ (after.velocity[9], 0.75f);
                    else
                        EXPECT_TRUE (after.velocity[9] == 1.0f || after.velocity[9] == 0.35f);
                    // down means any new level other than 1, so a return to 0.75 sets it too. The
                    // checks after the loop thus need one change for 0.35 and 1.0, but both
                    // directions for 0.6.
                    up = up || after.velocity[9] == 1.0f;
                    down = down || after.velocity[9] != 1.0f;
                });
                EXPECT_TRUE (level != 0.6f || (up && down));
                EXPECT_TRUE (up || down);
            }
        }
        {
            SCOPED_TRACE ("a ratchet turns off, a single hit rolls 2 or 3");
            DrumPattern p;
            p.rows[7].on[3] = p.rows[7].on[6] = true;
            p.rows[7].ratchet[6] = 4;
            overSeeds (p, 7, 0.5f, [] (const Row&, const Row& after) {
                // Both original hits in place and no third means that the operation was not an
                // add, a remove or a move.
                if (hits (after) == 2 && after.on[3] && after.on[6])
                {
                    EXPECT_TRUE (after.ratchet[6] == 4 || after.ratchet[6] == 1);
                    EXPECT_TRUE (after.ratchet[3] >= 1 && after.ratchet[3] <= 3);
                }
            });
        }
    }

    TEST (DrumGenerator, KeepLockedLanesRestoresOnlyTheLockedLanes)
    {
        DrumPattern before;
        DrumPattern after;
        for (int v = 0; v < kRowsPerPattern; ++v)
            for (int s = 0; s < kStepsPerRow; ++s)
            {
                // Every field is filled with a value unlike the default pattern in before, so a
                // restored lane can be told from an untouched one.
                after.rows[v].on[s] = true;
                after.rows[v].velocity[s] = 0.1f;
                after.rows[v].chance[s] = 0.2f;
                after.rows[v].ratchet[s] = 3;
                after.rows[v].nudge[s] = 0.3f;
            }
        after.rows[2].laneLocked[0] = after.rows[2].laneLocked[2] = true;
        after.rows[6].laneLocked[1] = after.rows[6].laneLocked[3] = true;
        before.rows[5].laneLocked[0] = true; // the flags of after decide

        DrumGenerator::keepLockedLanes (before, after);
        for (int v = 0; v < kRowsPerPattern; ++v)
            for (int lane = 0; lane < 4; ++lane)
            {
                const bool locked = (v == 2 && (lane == 0 || lane == 2)) || (v == 6 && (lane == 1 || lane == 3));
                EXPECT_EQ (sameLane (after.rows[v], before.rows[v], lane), locked) << v << " " << lane;
                // The on flag at step 40, beyond the default length of 16, stays set in every row,
                // including those with locked lanes.
                EXPECT_TRUE (after.rows[v].on[40]);
            }
    }

    // One mutation against the pattern before it: what every lock and protection promises.
    void checkOneMutation (const DrumPattern& before, const DrumPattern& after, int named)
    {
        // Rows that did not change are skipped, so the checks below describe the single row that a
        // mutation may touch.
        int rowsChanged = 0;
        for (int v = 0; v < kRowsPerPattern; ++v)
        {
            SCOPED_TRACE (::testing::Message() << "voice " << v);
            const Row& b = before.rows[v];
            const Row& a = after.rows[v];
            if (sameRow (a, b))
                continue;
            ++rowsChanged;
            EXPECT_FALSE (b.locked);
            // A named voice above 7 is clamped to the last row, so 9 mutates row 7.
            EXPECT_TRUE (named < 0 || v == std::min (named, 7));
            EXPECT_TRUE (named >= 0 || hits (b) > 0); // chosen by weight: never an empty row
            for (int s = 0; s < kStepsPerRow; ++s)
            {
                if (b.stepLocked[s])
                {
                    // A locked step must keep all of its values, not just its on flag.
                    EXPECT_TRUE (sameStep (a, b, s)) << s;
                }
                if (DrumGenerator::isProtected (v, s) && b.on[s])
                {
                    EXPECT_TRUE (a.on[s]) << "protected hit lost at " << s;
                }
                if (DrumGenerator::isProtected (v, s) && ! b.on[s] && a.on[s])
                {
                    // An empty protected step may be filled by an add, which raises the count by
                    // one, but never by a move, which leaves it equal.
                    EXPECT_EQ (hits (a), hits (b) + 1) << "moved onto " << s;
                }
            }
            if (hits (b) > 0)
            {
                // No mutation may take the last hit from a row.
                EXPECT_GT (hits (a), 0);
            }
            EXPECT_EQ (a.length, b.length);
        }
        EXPECT_LE (rowsChanged, 1);
    }

    TEST (DrumGenerator, MutationKeepsEveryLockOverManySeeds)
    {
        std::mt19937 g (20261229);
        for (int round = 0; round < 400; ++round)
        {
            const DrumPattern start = randomPattern (g);
            DrumPattern p = start;
            const float fill = std::uniform_real_distribution<float> (0.0f, 1.0f) (g);
            const DrumGenerator gen (0.5f, fill);
            Random r ((std::uint32_t) g());
            // About a third of the rounds name a voice from 0 to 9, which includes the clamped
            // values 8 and 9; the others pass -1.
            const int named = g() % 3 == 0 ? (int) (g() % 10) : -1;
            for (int call = 0; call < 8; ++call)
            {
                SCOPED_TRACE (::testing::Message() << "round " << round << " call " << call);
                // Taken anew for each call, since the eight mutations build on each other while
                // start keeps the pattern from before the first.
                const DrumPattern before = p;
                const std::uint32_t state = r.state();
                gen.mutateOnce (p, r, named);
                checkOneMutation (before, p, named);
                if (samePattern (before, p) && named < 0)
                {
                    bool anyEligible = false;
                    for (const auto& row : before.rows)
                        anyEligible = anyEligible || (! row.locked && hits (row) > 0);
                    // An unchanged pattern may still have cost draws when a row was eligible, so
                    // the state is compared only when none was.
                    if (! anyEligible)
                    {
                        EXPECT_EQ (r.state(), state);
                    }
                }
            }
            // Restoring from start, not from the last before, undoes the changes of all eight
            // calls in the locked lanes.
            DrumGenerator::keepLockedLanes (start, p);
            for (int v = 0; v < kRowsPerPattern; ++v)
                for (int lane = 0; lane < 4; ++lane)
                    if (p.rows[v].laneLocked[lane])
                    {
                        EXPECT_TRUE (sameLane (p.rows[v], start.rows[v], lane));
                    }
        }
    }
} // namespace
} // namespace vx::seq::drums
