/*
 * Tests the song's defaults, the lifting of rows and songs, and the reordering of rows by part.
 * Lifting works one amount per lane (velocity, chance, ratchet, nudge) into the step values and
 * returns a copy whose lifts are 0, leaving the source as it was. Each entry of the lift table
 * prepares a row and checks the lane values, while the loop after the table checks what must hold
 * in every case. voiceOrdered and storeVoiceOrdered are tested as a pair that undo each other.
 */
#include "shared/seq/DrumSong.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>

namespace vx::seq::drums
{
namespace
{
    TEST (DrumSong, DefaultsAreTheStartSong)
    {
        const DrumSong song;
        const std::uint8_t gm[] { 36, 38, 39, 42, 46, 45, 37, 51 };
        for (int i = 0; i < kRowsPerPattern; ++i)
        {
            EXPECT_EQ (song.notes[i], gm[i]);
            // Checked against the literal list and the kit table, so a change to just one of them
            // is caught.
            EXPECT_EQ (song.notes[i], kKits[0].notes[i]);
            EXPECT_EQ (song.order[i], i);
            EXPECT_EQ (song.part[i], i);
            EXPECT_FALSE (song.muted[i] || song.soloed[i]);
        }
        EXPECT_EQ (song.kit, 0);
        EXPECT_FALSE (song.linked);

        // The last row of the last pattern stands for the others.
        const Row& row = song.patterns[7].rows[7];
        EXPECT_EQ (row.length, 16);
        for (int s = 0; s < kStepsPerRow; ++s)
        {
            EXPECT_FALSE (row.on[s] || row.stepLocked[s]);
            EXPECT_EQ (row.velocity[s], 0.75f);
            EXPECT_EQ (row.chance[s], 1.0f);
            EXPECT_EQ (row.ratchet[s], 1);
            EXPECT_EQ (row.nudge[s], 0.0f);
        }
        for (int l = 0; l < 4; ++l)
        {
            EXPECT_TRUE (row.lift[l] == 0.0f && ! row.laneLocked[l]);
        }
        EXPECT_FALSE (row.locked);
    }

    // One entry of the lift table. setUp changes a row that already carries a hit and some locks,
    // and check sees the lifted copy, not the source.
    struct LiftCase
    {
        const char* what;
        std::function<void (Row&)> setUp;
        std::function<void (const Row&)> check;
    };

    TEST (DrumSong, RowLifted)
    {
        // Lanes 0 to 3 are velocity, chance, ratchet and nudge. In the first three, a positive
        // lift adds that share of the room between the smallest value of the loop and the top of
        // the range; a negative one takes that share of the distance from the largest value down
        // to the bottom. The loop is the first length steps, but the amount applies to all 64.
        const LiftCase cases[] {
            { "lift 0 still clamps every lane",
              [] (Row& r) {
                  r.velocity[0] = 1.5f, r.velocity[1] = -0.2f;
                  r.chance[0] = 2.0f, r.chance[1] = -1.0f;
                  r.ratchet[0] = 0, r.ratchet[1] = 9;
                  r.nudge[0] = 0.8f, r.nudge[1] = -0.7f;
              },
              [] (const Row& r) {
                  // No lift is set here, so the clamping can't depend on one. Ratchet is held
                  // within 1 to 4 and nudge within half a step either way.
                  EXPECT_EQ (r.velocity[0], 1.0f);
                  EXPECT_EQ (r.velocity[1], 0.0f);
                  EXPECT_EQ (r.chance[0], 1.0f);
                  EXPECT_EQ (r.chance[1], 0.0f);
                  EXPECT_EQ (r.ratchet[0], 1);
                  EXPECT_EQ (r.ratchet[1], 4);
                  EXPECT_EQ (r.nudge[0], 0.5f);
                  EXPECT_EQ (r.nudge[1], -0.5f);
              } },
            { "velocity +0.5 adds 0.5 x (1 - quietest of the loop), beyond the loop too",
              [] (Row& r) {
                  r.length = 2;
                  r.velocity[0] = 0.25f, r.velocity[1] = 0.75f, r.velocity[40] = 0.1f;
                  r.lift[0] = 0.5f;
              },
              [] (const Row& r) {
                  // The quietest of steps 0 and 1 is 0.25, so 0.5 x 0.75 = 0.375 is added. Step 1
                  // would reach 1.125 and stops at 1. Step 40 gets the same 0.375, but its quieter
                  // 0.1 has no say in the amount.
                  EXPECT_FLOAT_EQ (r.velocity[0], 0.625f);
                  EXPECT_EQ (r.velocity[1], 1.0f);
                  EXPECT_FLOAT_EQ (r.velocity[40], 0.475f);
              } },
            { "velocity -0.5 takes 0.5 x the loudest of the loop",
              [] (Row& r) {
                  r.length = 2;
                  r.velocity[0] = 0.25f, r.velocity[1] = 0.5f, r.velocity[40] = 1.0f;
                  r.lift[0] = -0.5f;
              },
              [] (const Row& r) {
                  // The loudest of the loop is 0.5, so 0.25 is taken off. The full 1.0 at step 40
                  // lies outside the loop; had it counted, 0.5 would go and step 1 would end at 0.
                  EXPECT_EQ (r.velocity[0], 0.0f);
                  EXPECT_FLOAT_EQ (r.velocity[1], 0.25f);
                  EXPECT_FLOAT_EQ (r.velocity[40], 0.75f);
              } },
            { "velocity +1 and chance -1 set all 64",
              [] (Row& r) {
                  r.velocity[3] = 0.1f, r.chance[5] = 0.9f;
                  r.lift[0] = 1.0f, r.lift[1] = -1.0f;
              },
              [] (const Row& r) {
                  for (int s = 0; s < kStepsPerRow; ++s)
                  {
                      // The quietest velocity of the 16-step loop is 0.1, so 0.9 is added and the
                      // rest clamp at 1. The loudest chance is 1, so a whole 1 is taken and
                      // nothing stays above 0.
                      EXPECT_TRUE (r.velocity[s] == 1.0f && r.chance[s] == 0.0f) << s;
                  }
              } },
            { "chance +0.5 on 0.5 and 1",
              [] (Row& r) {
                  r.length = 2;
                  r.chance[0] = 0.5f;
                  r.lift[1] = 0.5f;
              },
              [] (const Row& r) {
                  // The smallest chance is 0.5, so 0.5 x 0.5 = 0.25 is added. Step 1 still has its
                  // default 1 and can't rise.
                  EXPECT_FLOAT_EQ (r.chance[0], 0.75f);
                  EXPECT_EQ (r.chance[1], 1.0f);
              } },
            { "ratchet +0.5 on 1 and 2: k = 1.5 goes to 2",
              [] (Row& r) {
                  r.length = 2;
                  r.ratchet[0] = 1, r.ratchet[1] = 2, r.ratchet[50] = 1;
                  r.lift[2] = 0.5f;
              },
              [] (const Row& r) {
                  // Half of the room from 1 to 4 is 1.5, rounded to 2 before it is added, so each
                  // step moves by the same whole number.
                  EXPECT_EQ (r.ratchet[0], 3);
                  EXPECT_EQ (r.ratchet[1], 4);
                  EXPECT_EQ (r.ratchet[50], 3);
              } },
            { "ratchet -1 lowers the largest of the loop to 1",
              [] (Row& r) {
                  r.length = 2;
                  r.ratchet[0] = 3, r.ratchet[1] = 4, r.ratchet[20] = 4;
                  r.lift[2] = -1.0f;
              },
              [] (const Row& r) {
                  // The largest in the loop is 4, so 3 is taken off. Step 0 would fall from 3 to 0
                  // and is held at 1.
                  EXPECT_EQ (r.ratchet[0], 1);
                  EXPECT_EQ (r.ratchet[1], 1);
                  EXPECT_EQ (r.ratchet[20], 1);
              } },
            { "nudge +1 moves 0.5 later and clamps",
              [] (Row& r) {
                  r.nudge[0] = 0.2f, r.nudge[1] = -0.25f;
                  r.lift[3] = 1.0f;
              },
              [] (const Row& r) {
                  // Nudge ignores the loop and moves by half the lift: 0.2 would become 0.7 and
                  // stops at 0.5, while -0.25 becomes 0.25.
                  EXPECT_EQ (r.nudge[0], 0.5f);
                  EXPECT_EQ (r.nudge[1], 0.25f);
                  EXPECT_EQ (r.nudge[63], 0.5f);
              } },
            { "length 0 is read as 1",
              [] (Row& r) {
                  r.length = 0;
                  r.velocity[0] = 0.5f, r.velocity[1] = 0.1f;
                  r.lift[0] = 0.5f;
              },
              [] (const Row& r) {
                  EXPECT_FLOAT_EQ (r.velocity[0], 0.75f); // the quietest of step 0 alone
                  EXPECT_FLOAT_EQ (r.velocity[1], 0.35f);
                  // The copy keeps the stored 0; the bound applies to the calculation alone.
                  EXPECT_EQ (r.length, 0);
              } },
            { "lifts out of range count as their bounds; NaN as 0",
              [] (Row& r) {
                  r.velocity[0] = 0.5f;
                  r.lift[0] = 3.0f, r.lift[3] = std::numeric_limits<float>::quiet_NaN();
                  r.nudge[2] = std::numeric_limits<float>::quiet_NaN();
              },
              [] (const Row& r) {
                  // A lift of 3 counts as 1, which adds the full 0.5 above the quietest step. NaN
                  // is replaced both as a lift and as a step value, since it would otherwise pass
                  // through the sums.
                  EXPECT_EQ (r.velocity[0], 1.0f);
                  EXPECT_EQ (r.nudge[1], 0.0f);
                  EXPECT_EQ (r.nudge[2], 0.0f);
              } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            Row row;
            // Set before setUp so that every case also shows lifting leaves hits and locks alone.
            row.on[0] = true;
            row.stepLocked[1] = true;
            row.laneLocked[2] = true;
            row.locked = true;
            c.setUp (row);
            const Row before = row;
            const Row lifted = row.lifted();
            c.check (lifted);
            for (int l = 0; l < 4; ++l)
            {
                // Zeroed because the amounts are now in the steps; a lift left behind would be
                // applied again by the next call.
                EXPECT_EQ (lifted.lift[l], 0.0f);
                EXPECT_EQ (lifted.laneLocked[l], before.laneLocked[l]);
            }
            for (int s = 0; s < kStepsPerRow; ++s)
            {
                EXPECT_TRUE (lifted.on[s] == before.on[s] && lifted.stepLocked[s] == before.stepLocked[s]);
            }
            EXPECT_EQ (lifted.length, before.length);
            EXPECT_TRUE (lifted.locked);
            // Lane 0 alone is compared, as lane 3 holds NaN in one case and NaN never equals
            // itself.
            EXPECT_EQ (row.lift[0], before.lift[0]); // the row itself is unchanged
        }
    }

    TEST (DrumSong, SongLiftedKeepsTheSongFieldsAndLiftsEveryRow)
    {
        DrumSong song;
        song.notes[2] = 60;
        song.muted[1] = song.soloed[6] = song.linked = true;
        song.kit = 7;
        for (int i = 0; i < kRowsPerPattern; ++i)
            song.order[i] = song.part[i] = (std::uint8_t) (7 - i);
        for (auto& pattern : song.patterns)
            for (auto& row : pattern.rows)
            {
                // Velocity falls by its loudest value, 0.75, to 0. Nudge moves by 0.5 x 0.5 =
                // 0.25. Step 9 is the sample checked for both.
                row.lift[0] = -1.0f;
                row.lift[3] = 0.5f;
            }

        const DrumSong lifted = song.lifted();
        for (int i = 0; i < kRowsPerPattern; ++i)
        {
            EXPECT_EQ (lifted.notes[i], song.notes[i]);
            EXPECT_EQ (lifted.muted[i], song.muted[i]);
            EXPECT_EQ (lifted.soloed[i], song.soloed[i]);
            EXPECT_EQ (lifted.order[i], song.order[i]);
            EXPECT_EQ (lifted.part[i], song.part[i]);
        }
        EXPECT_EQ (lifted.kit, 7);
        EXPECT_TRUE (lifted.linked);
        for (const auto& pattern : lifted.patterns)
            for (const auto& row : pattern.rows)
            {
                for (const float l : row.lift)
                {
                    EXPECT_EQ (l, 0.0f);
                }
                EXPECT_EQ (row.velocity[9], 0.0f);
                EXPECT_EQ (row.nudge[9], 0.25f);
            }
    }

    TEST (DrumSong, VoiceOrderRoundTripsAndReadsABadPartAsTheIdentity)
    {
        DrumPattern stored;
        // Lengths 1 to 8 act as name tags, so a row can be recognised wherever it ends up.
        for (int r = 0; r < kRowsPerPattern; ++r)
            stored.rows[r].length = r + 1;
        const std::uint8_t part[kRowsPerPattern] { 3, 0, 7, 1, 2, 6, 5, 4 };

        const DrumPattern w = voiceOrdered (stored, part);
        for (int r = 0; r < kRowsPerPattern; ++r)
        {
            // Stored row r lands at place part[r]: row 0, with length 1, goes to place 3, and row
            // 2 to place 7.
            EXPECT_EQ (w.rows[part[r]].length, r + 1);
        }
        DrumPattern back;
        // Must use the same part as the call above, since it reads that mapping backwards to put
        // the rows in their stored places.
        storeVoiceOrdered (w, part, back);
        for (int r = 0; r < kRowsPerPattern; ++r)
        {
            EXPECT_EQ (back.rows[r].length, r + 1);
        }

        // One list repeats 0 and lacks 1, the other holds 200, far beyond the eight rows. Neither
        // may be used as an index list, so the rows have to come back in their stored order.
        for (const auto& bad : { std::array<std::uint8_t, 8> { 0, 0, 2, 3, 4, 5, 6, 7 },
                                 std::array<std::uint8_t, 8> { 0, 1, 2, 3, 4, 5, 6, 200 } })
        {
            std::uint8_t p[kRowsPerPattern];
            std::copy (bad.begin(), bad.end(), p);
            EXPECT_FALSE (isVoicePermutation (p));
            const DrumPattern same = voiceOrdered (stored, p);
            for (int r = 0; r < kRowsPerPattern; ++r)
            {
                EXPECT_EQ (same.rows[r].length, r + 1);
            }
        }
    }
} // namespace
} // namespace vx::seq::drums
