/*
 * Gives the drum tests bit-exact comparisons, a hit count, random content and a short text form of
 * a row. The comparisons nest: the pattern check runs the row check for each row, which runs the
 * step check for each step and adds the fields that a step lacks. Floats go through memcmp, so 0.0
 * and -0.0 differ while a NaN matches its own copy. Nothing is kept between calls except the state
 * of the random engine the caller passes in.
 */
#pragma once

// Patterns and comparisons the drum generator tests share.

#include "shared/seq/DrumSong.h"

#include <cstring>
#include <random>
#include <string>

namespace vx::seq::drums::testing
{
// Leaves stepLocked out, so two steps that differ only in their lock are the same here; sameRow
// adds that check.
inline bool sameStep (const Row& a, const Row& b, int s)
{
    return a.on[s] == b.on[s] && std::memcmp (&a.velocity[s], &b.velocity[s], sizeof (float)) == 0
           && std::memcmp (&a.chance[s], &b.chance[s], sizeof (float)) == 0 && a.ratchet[s] == b.ratchet[s]
           && std::memcmp (&a.nudge[s], &b.nudge[s], sizeof (float)) == 0;
}

/** Every field bit for bit. */
inline bool sameRow (const Row& a, const Row& b)
{
    // Runs over the whole row, not just its loop, so a change beyond length is found too.
    for (int s = 0; s < kStepsPerRow; ++s)
        if (! sameStep (a, b, s) || a.stepLocked[s] != b.stepLocked[s])
            return false;
    return a.length == b.length && std::memcmp (a.lift, b.lift, sizeof (a.lift)) == 0 && a.locked == b.locked
           && std::memcmp (a.laneLocked, b.laneLocked, sizeof (a.laneLocked)) == 0;
}

inline bool samePattern (const DrumPattern& a, const DrumPattern& b)
{
    for (int r = 0; r < kRowsPerPattern; ++r)
        if (! sameRow (a.rows[r], b.rows[r]))
            return false;
    return true;
}

// Compares one value lane over all steps; on and the locks play no part. Any number other than 0
// to 2 means nudge.
inline bool sameLane (const Row& a, const Row& b, int lane)
{
    switch (lane)
    {
        case 0: return std::memcmp (a.velocity, b.velocity, sizeof (a.velocity)) == 0;
        case 1: return std::memcmp (a.chance, b.chance, sizeof (a.chance)) == 0;
        case 2: return std::memcmp (a.ratchet, b.ratchet, sizeof (a.ratchet)) == 0;
        default: return std::memcmp (a.nudge, b.nudge, sizeof (a.nudge)) == 0;
    }
}

inline int hits (const Row& r)
{
    int n = 0;
    // A length of 0 still counts step 0, and one above kStepsPerRow stops at the end of the array.
    const int loop = r.length < 1 ? 1 : (r.length > kStepsPerRow ? kStepsPerRow : r.length);
    for (int s = 0; s < loop; ++s)
        n += r.on[s] ? 1 : 0;
    return n;
}

/** Random content and locks: lengths 1..64 (mostly bar lengths), played, accented and ghost
    levels, some ratchets, nudges and lifts, and now and then a locked row, step or lane. */
inline DrumPattern randomPattern (std::mt19937& g)
{
    // Each call draws from g, so the order of the statements below decides the content a seed
    // gives.
    const auto chance = [&g] (double p) { return std::bernoulli_distribution (p) (g); };
    const int lengths[] { 16, 16, 32, 12, 24, 64, 1, 3 };
    const float levels[] { 0.75f, 0.75f, 1.0f, 0.35f, 0.6f };
    DrumPattern p;
    for (auto& row : p.rows)
    {
        row.length = chance (0.8) ? lengths[g() % 6] : 1 + (int) (g() % 64);
        const double density = std::uniform_real_distribution<double> (0.0, 0.6) (g);
        for (int s = 0; s < kStepsPerRow; ++s)
        {
            row.on[s] = chance (density);
            row.velocity[s] = levels[g() % 5];
            row.chance[s] = chance (0.2) ? 0.5f : 1.0f;
            // The level 2 to 4 is drawn only when the chance hits, so the number of draws differs
            // from step to step.
            row.ratchet[s] = (std::uint8_t) (chance (0.15) ? 2 + g() % 3 : 1);
            row.nudge[s] = chance (0.1) ? 0.25f : 0.0f;
            row.stepLocked[s] = chance (0.08);
        }
        row.locked = chance (0.15);
        for (int l = 0; l < 4; ++l)
        {
            row.laneLocked[l] = chance (0.2);
            row.lift[l] = chance (0.1) ? 0.5f : 0.0f;
        }
    }
    return p;
}

/** One row as text: "." off, "X" 1.0, "x" 0.75, "o" 0.35, "?" any other level, and after a
    "|" the ratchets of the on steps when any is above 1. */
inline std::string rowText (const Row& r)
{
    std::string hitsText, ratchets;
    bool rolled = false;
    for (int s = 0; s < r.length && s < kStepsPerRow; ++s)
    {
        char c = '.';
        // Levels are matched exactly: 0.74 prints as "?".
        if (r.on[s])
            c = r.velocity[s] == 1.0f ? 'X' : (r.velocity[s] == 0.75f ? 'x' : (r.velocity[s] == 0.35f ? 'o' : '?'));
        hitsText += c;
        ratchets += r.on[s] ? (char) ('0' + r.ratchet[s]) : '.';
        rolled = rolled || (r.on[s] && r.ratchet[s] > 1);
    }
    // Hits at 0.75 on steps 0 and 2 of 4, the second with ratchet 3, give "x.x.|1.3.".
    return rolled ? hitsText + "|" + ratchets : hitsText;
}
} // namespace vx::seq::drums::testing
