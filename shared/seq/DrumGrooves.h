#pragma once

#include "shared/seq/DrumSong.h"

namespace vx::seq::drums
{
/** The dice's styles, indexed by the style parameter. */
inline constexpr const char* kStyles[8] { "Techno", "House", "D&B", "Breaks", "Hip-Hop", "Trap", "Garage", "Electro" };

/** One groove of the built-in table. Only style and rows drive the dice; bpm, swing and
    triplet say what the groove was written for. */
struct Groove
{
    const char* style;
    const char* name;
    int bpm;
    float swing;
    bool triplet;
    /** One step text per voice: "X" 1.0, "x" 0.75, "o" 0.35 (ghost), "2".."4" ratchets at
        0.75, "." rest; spaces only group the steps. Empty: the voice is silent. */
    const char* rows[kRowsPerPattern];
};

inline constexpr int kGrooveCount = 64;

/** 8 grooves a style, grouped in kStyles order. */
extern const Groove kGrooves[kGrooveCount];

/** The number of steps in a row text, 0 when empty, -1 when it holds any other character
    than the step characters and spaces. */
int grooveSteps (const char* text) noexcept;

/** The groove as a pattern in voice order: default rows with the groove's hits; a row whose
    text is empty or invalid is silent and as long as the groove's longest row. */
DrumPattern groovePattern (const Groove& groove) noexcept;
} // namespace vx::seq::drums
