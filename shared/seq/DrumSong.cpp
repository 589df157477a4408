/*
 * Turns stored drum rows into the values that get played, and moves patterns between stored order
 * and voice order. Row::lifted works on a copy: it cleans and shifts the four lanes, then zeroes
 * the lifts. DrumSong::lifted does this for the rows of a copied song, so the source stays
 * untouched. voiceOrdered and storeVoiceOrdered undo each other, and both take a part that
 * isVoicePermutation refuses as the identity.
 */
#include "shared/seq/DrumSong.h"

#include <cmath>

namespace vx::seq::drums
{
namespace
{
    // NaN goes to the low bound: a played copy never carries a non-finite value.
    float clampTo (float v, float lo, float hi) noexcept { return v > hi ? hi : (v >= lo ? v : lo); }

    float liftAmount (float lift) noexcept { return std::isnan (lift) ? 0.0f : clampTo (lift, -1.0f, 1.0f); }

    // Velocity and chance: +1 raises the quietest played step to 1, -1 the loudest to 0,
    // keeping the differences between steps in between.
    void liftUnitLane (float (&lane)[kStepsPerRow], float lift, int loop) noexcept
    {
        // Done before the zero-lift return, so NaN and out-of-range steps are cleaned in an
        // unlifted lane too.
        for (auto& v : lane)
            v = clampTo (v, 0.0f, 1.0f);

        const float a = liftAmount (lift);
        if (a == 0.0f)
            return;

        // The loop alone sets the extremes, whether its steps are on or off; steps beyond it get
        // the same shift.
        float lowest = 1.0f, highest = 0.0f;
        for (int s = 0; s < loop; ++s)
        {
            lowest = std::fmin (lowest, lane[s]);
            highest = std::fmax (highest, lane[s]);
        }

        // Written outright because a step beyond the loop may lie outside the loop's extremes,
        // where the shift alone would not reach the bound.
        if (a >= 1.0f || a <= -1.0f)
        {
            for (auto& v : lane)
                v = a >= 1.0f ? 1.0f : 0.0f;
            return;
        }

        // Loop values 0.5 and 0.75 with a lift of 0.5 give add = 0.5 * (1 - 0.5) = 0.25, so they
        // become 0.75 and 1.0.
        const float add = a > 0.0f ? a * (1.0f - lowest) : a * highest;
        for (auto& v : lane)
            v = clampTo (v + add, 0.0f, 1.0f);
    }

    std::uint8_t clampRatchet (int r) noexcept { return (std::uint8_t) (r < 1 ? 1 : (r > 4 ? 4 : r)); }
} // namespace

Row::Row() noexcept
{
    for (int s = 0; s < kStepsPerRow; ++s)
    {
        velocity[s] = 0.75f;
        chance[s] = 1.0f;
        ratchet[s] = 1;
    }
}

Row Row::lifted() const noexcept
{
    Row r = *this;
    const int loop = length < 1 ? 1 : (length > kStepsPerRow ? kStepsPerRow : length);

    liftUnitLane (r.velocity, lift[0], loop);
    liftUnitLane (r.chance, lift[1], loop);

    for (auto& k : r.ratchet)
        k = clampRatchet (k);
    const float a = liftAmount (lift[2]);
    if (a != 0.0f)
    {
        // Ratchets 1 and 2 with a lift of 0.5: (4 - 1) * 0.5 = 1.5 rounds to k = 2, giving 3 and
        // 4.
        int lowest = 4, highest = 1;
        for (int s = 0; s < loop; ++s)
        {
            lowest = r.ratchet[s] < lowest ? r.ratchet[s] : lowest;
            highest = r.ratchet[s] > highest ? r.ratchet[s] : highest;
        }
        // lroundf rounds halves away from zero: 1.5 becomes 2, -1.5 becomes -2.
        const int k = (int) std::lroundf (a > 0.0f ? (float) (4 - lowest) * a : (float) (highest - 1) * a);
        for (auto& v : r.ratchet)
            v = clampRatchet (v + k);
    }

    // A full lift moves the row by half a step; a NaN nudge counts as 0.
    const float offset = liftAmount (lift[3]) * 0.5f;
    for (auto& n : r.nudge)
        n = std::isnan (n) ? clampTo (offset, -kMaxNudge, kMaxNudge) : clampTo (n + offset, -kMaxNudge, kMaxNudge);

    // The step values now contain the lifts; left set, they would be added again by a second
    // lifted().
    for (auto& l : r.lift)
        l = 0.0f;
    return r;
}

DrumSong DrumSong::lifted() const noexcept
{
    DrumSong song = *this;
    for (auto& pattern : song.patterns)
        for (auto& row : pattern.rows)
            row = row.lifted();
    return song;
}

bool isVoicePermutation (const std::uint8_t (&part)[kRowsPerPattern]) noexcept
{
    bool seen[kRowsPerPattern] {};
    for (const auto v : part)
    {
        // The range test comes first because it guards the index into seen.
        if (v >= kRowsPerPattern || seen[v])
            return false;
        seen[v] = true;
    }
    return true;
}

DrumPattern voiceOrdered (const DrumPattern& stored, const std::uint8_t (&part)[kRowsPerPattern]) noexcept
{
    if (! isVoicePermutation (part))
        return stored;
    DrumPattern w;
    for (int r = 0; r < kRowsPerPattern; ++r)
        w.rows[part[r]] = stored.rows[r];
    return w;
}

void storeVoiceOrdered (const DrumPattern& voiceOrder, const std::uint8_t (&part)[kRowsPerPattern],
                        DrumPattern& stored) noexcept
{
    if (! isVoicePermutation (part))
    {
        stored = voiceOrder;
        return;
    }
    // stored must not be the same object as voiceOrder: rows are overwritten while later ones are
    // still to be read.
    for (int r = 0; r < kRowsPerPattern; ++r)
        stored.rows[r] = voiceOrder.rows[part[r]];
}
} // namespace vx::seq::drums
