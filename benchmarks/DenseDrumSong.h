#pragma once

#include "shared/seq/DrumSong.h"

namespace vx::bench
{
/** The drum benches' worst song: all 8 rows of all 8 patterns on at all 64 steps, ratchet 4,
    chance 0.5 on half the steps, and nudges. */
inline seq::drums::DrumSong denseDrumSong()
{
    seq::drums::DrumSong s;
    for (auto& pattern : s.patterns)
        for (auto& row : pattern.rows)
        {
            row.length = 64;
            for (int step = 0; step < 64; ++step)
            {
                row.on[step] = true;
                row.ratchet[step] = 4;
                row.chance[step] = step % 2 == 0 ? 0.5f : 1.0f;
                row.nudge[step] = (float) (step % 5 - 2) * 0.1f;
            }
        }
    return s;
}
} // namespace vx::bench
