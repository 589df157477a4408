/*
 * Edits drum rows in place with weighted random choices: mutateOnce makes one small change, while
 * applyDensity ranks the steps of a row and removes or adds several hits. Both work inside the
 * row's loop and leave locked steps alone, but they ignore lane locks, so keepLockedLanes must run
 * after them with a copy taken beforehand. The object holds just its three clamped settings; the
 * caller's Random advances with the draws, so an added, dropped or reordered draw changes the
 * results that follow for a given seed.
 */
#include "shared/seq/DrumGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx::seq::drums
{
namespace
{
    // A NaN fails both comparisons and becomes 0.
    float clampUnit (float v) noexcept { return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f); }

    // Relative odds of a row being chosen for a mutation: voice 3 at 1.4 comes up 2.8 times as
    // often as voice 2 at 0.5 when both can be chosen.
    constexpr float kRowWeights[kRowsPerPattern] { 0.6f, 0.9f, 0.5f, 1.4f, 0.6f, 0.5f, 1.0f, 0.6f };

    // The share of a row's empty steps that full density fills.
    constexpr float kReach[kRowsPerPattern] { 0.22f, 0.30f, 0.12f, 0.75f, 0.18f, 0.15f, 0.35f, 0.50f };

    constexpr float kGhost = 0.35f;
    constexpr float kPlayed = 0.75f;

    bool isHatLike (int voice) noexcept { return voice == 3 || voice == 4 || voice == 6 || voice == 7; }

    // The clamp keeps step indexes inside the row arrays and the wrap in mutateOnce from dividing
    // by zero.
    int loopOf (const Row& row) noexcept
    {
        return row.length < 1 ? 1 : (row.length > kStepsPerRow ? kStepsPerRow : row.length);
    }

    int hitsIn (const Row& row, int loop) noexcept
    {
        int hits = 0;
        for (int s = 0; s < loop; ++s)
            hits += row.on[s] ? 1 : 0;
        return hits;
    }

    /** Each eligible step equally likely: the first is taken without a draw, the k-th
        replaces it when a draw modulo k is 0. -1 when none is eligible. */
    template <typename Eligible>
    int chooseStep (int loop, DrumGenerator::Random& random, Eligible&& eligible) noexcept
    {
        int chosen = -1;
        std::uint32_t seen = 0;
        for (int s = 0; s < loop; ++s)
        {
            if (! eligible (s))
                continue;
            // With three eligible steps the last wins 1 time in 3, and the first survives with 1/2
            // times 2/3, which is also 1/3.
            if (++seen == 1 || random.next() % seen == 0)
                chosen = s;
        }
        return chosen;
    }

    struct Candidate
    {
        int priority;
        int step;
        bool operator< (const Candidate& o) const noexcept
        {
            // Equal priorities fall back to the step number, so no two candidates tie and the
            // result does not depend on how std::sort treats equals.
            return priority != o.priority ? priority < o.priority : step < o.step;
        }
    };
} // namespace

DrumGenerator::DrumGenerator (float variation, float fill, float density) noexcept
    : variationAmount (clampUnit (variation)), fillAmount (clampUnit (fill)), densityAmount (clampUnit (density))
{
}

bool DrumGenerator::isProtected (int voice, int step) noexcept
{
    if (voice == 0)
        return step % 16 == 0;
    if (voice == 1 || voice == 2)
        return step % 8 == 4;
    return false;
}

void DrumGenerator::mutateOnce (DrumPattern& pattern, Random& random, int row) const noexcept
{
    int voice = 0;
    if (row < 0)
    {
        float weights[kRowsPerPattern] {};
        float sum = 0.0f;
        for (int v = 0; v < kRowsPerPattern; ++v)
        {
            const auto& r = pattern.rows[v];
            // Locked and silent rows keep weight 0, which the strict comparison below cannot
            // select. If no row is left, the method returns without a draw.
            if (! r.locked && hitsIn (r, loopOf (r)) > 0)
                weights[v] = kRowWeights[v];
            sum += weights[v];
        }
        if (! (sum > 0.0f))
            return;

        float u = sum * random.uniform();
        for (int v = 0; v < kRowsPerPattern; ++v)
        {
            if (weights[v] > u)
            {
                voice = v;
                break;
            }
            u -= weights[v];
        }
    }
    else
    {
        voice = std::min (row, kRowsPerPattern - 1);
    }

    Row& r = pattern.rows[voice];
    // Needed for a row named by the caller, which skipped the weighting above.
    if (r.locked)
        return;

    const int n = loopOf (r);
    const bool hat = isHatLike (voice);

    // The order matches the switch cases. Fill moves weight between add and remove, whose sum
    // stays 0.6: at 0.5 both are 0.3, at 1 they are 0.45 and 0.15. The total is 1.35 for hat-like
    // voices and 1.2 for the others.
    const float weights[5] { 0.15f + 0.3f * fillAmount, 0.15f + 0.3f * (1.0f - fillAmount), 0.35f, 0.2f,
                             hat ? 0.2f : 0.05f };
    const float x = random.uniform() * (weights[0] + weights[1] + weights[2] + weights[3] + weights[4]);
    int operation = 4;
    float total = 0.0f;
    for (int i = 0; i < 5; ++i)
    {
        total += weights[i];
        if (total > x)
        {
            operation = i;
            break;
        }
    }

    const auto played = [&] (int s) { return r.on[s] && ! r.stepLocked[s]; };
    const auto movable = [&] (int s) { return played (s) && ! isProtected (voice, s); };

    switch (operation)
    {
        case 0: // add
        {
            const int s = chooseStep (n, random, [&] (int t) { return ! r.on[t] && ! r.stepLocked[t]; });
            if (s < 0)
                return;
            r.on[s] = true;
            // An empty step may still hold an old ratchet, which would sound again with the new
            // hit.
            r.ratchet[s] = 1;
            r.velocity[s] = kPlayed;
            if (voice == 1 || hat)
                r.velocity[s] = random.uniform() < 0.6f ? kGhost : kPlayed;
            return;
        }
        case 1: // remove, never the row's last hit
        {
            const int s = chooseStep (n, random, movable);
            // Locked and protected hits count here too, so a row whose other hits are all locked
            // can still lose its one movable hit.
            if (s >= 0 && hitsIn (r, n) >= 2)
                r.on[s] = false;
            return;
        }
        case 2: // move one step either way, wrapping round the row's loop
        {
            const int s = chooseStep (n, random, movable);
            if (s < 0)
                return;
            const int direction = random.uniform() >= 0.5f ? 1 : -1;
            // Adding n keeps the sum from going negative: step 0 moved back in a loop of 16 lands
            // on 15. In a loop of 1 the target is the step itself, which is on, so nothing moves.
            const int target = (s + n + direction) % n;
            if (r.on[target] || r.stepLocked[target] || isProtected (voice, target))
                return;
            r.on[target] = true;
            r.on[s] = false;
            std::swap (r.velocity[s], r.velocity[target]);
            std::swap (r.ratchet[s], r.ratchet[target]);
            return;
        }
        case 3: // accent or ghost a played level, bring the others back to it
        {
            const int s = chooseStep (n, random, played);
            if (s < 0)
                return;
            const float v = r.velocity[s];
            // The limits leave a margin around the stored levels: 1.0 and 0.35 return to 0.75,
            // while 0.75 goes to 1.0 or 0.35 with even odds.
            if (v >= 0.99f || v < 0.36f)
                r.velocity[s] = kPlayed;
            else
                r.velocity[s] = random.uniform() < 0.5f ? 1.0f : kGhost;
            return;
        }
        default: // ratchet on or off
        {
            const int s = chooseStep (n, random, played);
            if (s < 0)
                return;
            if (r.ratchet[s] > 1)
                r.ratchet[s] = 1;
            else
                r.ratchet[s] = (std::uint8_t) (2 + (random.next() & 1u));
            return;
        }
    }
}

void DrumGenerator::applyDensity (Row& row, int voice, Random& random) const noexcept
{
    const float d = densityAmount;
    // A density close to 0.5 leaves the groove as written and uses no draws.
    if (std::fabs (d - 0.5f) <= 0.02f || row.length < 1)
        return;
    const int n = loopOf (row);
    if (hitsIn (row, n) == 0)
        return; // density never puts hits into a silent row
    voice = std::clamp (voice, 0, kRowsPerPattern - 1);

    Candidate candidates[kStepsPerRow];
    int count = 0;

    if (d < 0.5f)
    {
        // Ghost notes go first, then off-beat sixteenths; quarter-note hits last.
        for (int s = 0; s < n; ++s)
        {
            if (! row.on[s] || row.stepLocked[s] || isProtected (voice, s))
                continue;
            const int base = s % 4 == 0 ? 6 : (s % 2 == 0 ? 3 : 0);
            // The random 0 to 2 shuffles within a group without crossing into the next. A ghost on
            // a quarter note scores 6 to 8 and still goes before a played off-beat sixteenth at 10
            // to 12.
            const int accent = row.velocity[s] < 0.36f ? 0 : 10;
            candidates[count++] = { (int) (random.next() % 3u) + base + accent, s };
        }
        std::sort (candidates, candidates + count);

        // Zero density takes about 85 percent of the candidates: of 8 it asks for 6.8, rounded to
        // 7. At density 0.25 it asks for 3.4, so 3.
        long remove = std::lroundf ((float) count * (0.5f - d) * 2.0f * 0.85f);
        for (int i = 0; i < count && remove > 0; ++i)
        {
            // Counted anew on each pass because the loop removes hits; the row keeps at least one.
            if (hitsIn (row, n) < 2)
                break;
            const int s = candidates[i].step;
            row.on[s] = false;
            row.ratchet[s] = 1;
            --remove;
        }
        return;
    }

    // Quarter-note positions fill first, then eighths, then sixteenths.
    for (int s = 0; s < n; ++s)
    {
        if (row.on[s] || row.stepLocked[s])
            continue;
        // The bases lie 4 apart and the draw adds 0 to 3, so the groups cannot mix.
        const int base = s % 4 == 0 ? 0 : (s % 2 == 0 ? 4 : 8);
        candidates[count++] = { base + (int) (random.next() & 3u), s };
    }
    std::sort (candidates, candidates + count);

    const float amount = 2.0f * (d - 0.5f);
    // At full density voice 3 with 8 empty steps gains 0.75 * 8 = 6 hits. Voice 0 at density 0.75
    // has amount 0.5 and gains 0.88, rounded to 1.
    long add = std::lroundf (kReach[voice] * amount * (float) count);
    const bool mayGhost = voice == 1 || voice == 3 || voice == 4 || voice == 6 || voice == 7;
    for (int i = 0; i < count && add > 0; ++i, --add)
    {
        const int s = candidates[i].step;
        row.on[s] = true;
        row.chance[s] = 1.0f;
        row.ratchet[s] = 1;
        row.velocity[s] = kPlayed;
        if (mayGhost)
            row.velocity[s] = random.uniform() < 0.55f ? kGhost : kPlayed;
    }

    // Near full density the hats and the ride roll now and then on the off-beats.
    if ((voice == 3 || voice == 7) && amount > 0.6f)
        for (int s = 1; s < n; s += 2)
        {
            if (! row.on[s] || row.stepLocked[s])
                continue;
            const float u = random.uniform();
            // The chance rises from 0 at density 0.8 to 0.12 at full density. Hits from the groove
            // can roll as well as added ones, and a roll replaces the ratchet they had.
            if ((amount - 0.6f) * 0.3f > u)
                row.ratchet[s] = (std::uint8_t) (2 + (random.next() & 1u));
        }
}

void DrumGenerator::keepLockedLanes (const DrumPattern& before, DrumPattern& after) noexcept
{
    for (int v = 0; v < kRowsPerPattern; ++v)
    {
        const Row& b = before.rows[v];
        Row& a = after.rows[v];
        // The flags stand for velocity, chance, ratchet and nudge in that order. Whole lanes are
        // copied, including steps past the loop, but the hits themselves stay as generated.
        if (a.laneLocked[0])
            std::memcpy (a.velocity, b.velocity, sizeof (a.velocity));
        if (a.laneLocked[1])
            std::memcpy (a.chance, b.chance, sizeof (a.chance));
        if (a.laneLocked[2])
            std::memcpy (a.ratchet, b.ratchet, sizeof (a.ratchet));
        if (a.laneLocked[3])
            std::memcpy (a.nudge, b.nudge, sizeof (a.nudge));
    }
}
} // namespace vx::seq::drums
