/*
 * Overwrites a drum pattern, or one row of it, with a randomly picked groove of the wanted style.
 * The work is done on a copy in voice order: unlocked rows take the groove but keep their locked
 * steps, density reshapes them, mutations follow, and locked lanes are put back before the copy is
 * stored. The random draws happen in that order, so reordering the steps changes what a seed
 * produces.
 */
#include "shared/seq/DrumDice.h"

#include "shared/seq/DrumGrooves.h"

#include <cmath>
#include <cstring>

namespace vx::seq::drums
{
DiceSettings DiceSettings::effective() const noexcept
{
    DiceSettings s = *this;
    // Keeps the later lookup in kStyles within its eight entries.
    s.style = style < 0 ? 0 : (style > 7 ? 7 : style);
    if (edition == Edition::free)
    {
        s.style = style == 2 ? 2 : 0;
        s.variation = 0.3f;
    }
    return s;
}

int dicePatternIndex (Edition edition, int currentPattern) noexcept
{
    if (edition == Edition::free)
        return 0;
    return currentPattern < 0 ? 0 : (currentPattern >= kPatternsPerSong ? kPatternsPerSong - 1 : currentPattern);
}

void dice (DrumPattern& pattern, const std::uint8_t (&part)[kRowsPerPattern], int index, const DiceSettings& settings,
           DrumGenerator::Random& random) noexcept
{
    const DiceSettings s = settings.effective();
    const DrumGenerator generator (s.variation, s.fill, s.density);

    DrumPattern w = voiceOrdered (pattern, part);
    const DrumPattern before = w;
    const bool oneRow = index >= 0 && index < kRowsPerPattern;
    // The caller names a stored row, but w is in voice order: if part[2] is 5, index 2 dices voice
    // 5. The -1 for all rows also tells mutateOnce to choose a row by weight.
    const int target = oneRow ? (isVoicePermutation (part) ? part[index] : index) : -1;

    const char* style = kStyles[s.style];
    int inStyle = 0;
    for (const auto& g : kGrooves)
        inStyle += std::strcmp (g.style, style) == 0 ? 1 : 0;
    const int k = inStyle >= 2 ? (int) random.pick ((std::uint32_t) inStyle) : 0;
    const Groove* groove = &kGrooves[0];
    for (int i = 0, seen = 0; i < kGrooveCount; ++i)
        if (std::strcmp (kGrooves[i].style, style) == 0 && seen++ == k)
        {
            groove = &kGrooves[i];
            break;
        }

    const DrumPattern g = groovePattern (*groove);
    for (int v = 0; v < kRowsPerPattern; ++v)
    {
        if ((target != -1 && v != target) || w.rows[v].locked)
            continue;
        const Row& old = w.rows[v];
        Row row = g.rows[v];
        std::memcpy (row.lift, old.lift, sizeof (row.lift));
        std::memcpy (row.stepLocked, old.stepLocked, sizeof (row.stepLocked));
        // keepLockedLanes reads these flags from the new row, so they have to be carried over from
        // the old one.
        std::memcpy (row.laneLocked, old.laneLocked, sizeof (row.laneLocked));
        for (int step = 0; step < kStepsPerRow; ++step)
            if (old.stepLocked[step])
            {
                row.on[step] = old.on[step];
                row.velocity[step] = old.velocity[step];
                row.chance[step] = old.chance[step];
                row.ratchet[step] = old.ratchet[step];
                row.nudge[step] = old.nudge[step];
            }
        w.rows[v] = row;
        generator.applyDensity (w.rows[v], v, random);
    }

    // Variation 0.3 gives 1.8, rounded to 2 mutations; full variation gives 6.
    const long mutations = std::lroundf (6.0f * generator.variation());
    for (long i = 0; i < mutations; ++i)
        generator.mutateOnce (w, random, target);

    // Has to follow density and mutations, because neither looks at lane locks.
    DrumGenerator::keepLockedLanes (before, w);
    storeVoiceOrdered (w, part, pattern);
}

void dice (DrumSong& song, int currentPattern, int index, const DiceSettings& settings,
           DrumGenerator::Random& random) noexcept
{
    dice (song.patterns[dicePatternIndex (settings.edition, currentPattern)], song.part, index, settings, random);
}
} // namespace vx::seq::drums
