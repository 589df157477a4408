#pragma once

#include "shared/seq/DrumGenerator.h"
#include "shared/seq/Edition.h"

namespace vx::seq::drums
{
/** The dice's inputs from the parameters, as the song action reads them. */
struct DiceSettings
{
    Edition edition = Edition::full;
    int style = 0;          // the style parameter truncated, 0..7
    float variation = 0.3f; // 0..1
    float fill = 0.5f;      // 0..1
    float density = 0.5f;   // raw; the dice clamps it

    /** The free edition dices only "D&B" (style 2) or "Techno", always at the variation
        parameter's default; fill and density stay live. */
    DiceSettings effective() const noexcept;
};

/** A new groove of the chosen style for a stored pattern, written around every lock, shaped
    by density and roughened by mutations. index 0..7 dices that stored row only, any other
    value every row; part is the song's voice of each stored row. */
void dice (DrumPattern& pattern, const std::uint8_t (&part)[kRowsPerPattern], int index, const DiceSettings& settings,
           DrumGenerator::Random& random) noexcept;

/** The pattern a song's dice works on: the current one, pattern 1 in the free edition. */
int dicePatternIndex (Edition edition, int currentPattern) noexcept;

/** The dice on the song's pattern of dicePatternIndex. */
void dice (DrumSong& song, int currentPattern, int index, const DiceSettings& settings,
           DrumGenerator::Random& random) noexcept;
} // namespace vx::seq::drums
