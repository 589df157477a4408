#pragma once

#include "shared/dsp/Xorshift32.h"
#include "shared/seq/DrumSong.h"

#include <cstdint>

namespace vx::seq::drums
{
/** The generator of one song action: weighted single mutations, the density shaping of a
    dice and the lane-lock restore. Patterns given to it are in voice order (row v plays
    voice v). Every draw comes from the action's Random in program order, so one seed
    always gives one result. */
class DrumGenerator
{
public:
    /** xorshift32 (13, 17, 5); a seed of 0 (a state it could never leave) becomes 625341585. */
    class Random
    {
    public:
        explicit Random (std::uint32_t seed) noexcept : x (seed != 0 ? seed : 625341585u) {}

        std::uint32_t next() noexcept { return x.next(); }

        /** The top 24 bits of the next value: [0, 1). */
        float uniform() noexcept { return (float) (next() >> 8) * 0x1p-24f; }

        /** One of 0..k-1. */
        std::uint32_t pick (std::uint32_t k) noexcept { return k == 0 ? 0 : next() % k; }

        std::uint32_t state() const noexcept { return x.state; }

    private:
        vx::dsp::Xorshift32 x;
    };

    /** Settings clamped to 0..1. Density is used only by applyDensity (the dice). */
    DrumGenerator (float variation, float fill, float density = 0.5f) noexcept;

    float variation() const noexcept { return variationAmount; }
    float fill() const noexcept { return fillAmount; }
    float density() const noexcept { return densityAmount; }

    /** At most one change in one row: add, remove, move, accent or ratchet a hit. row is the
        voice to change (above 7 means 7), or negative to choose it by the row weights. */
    void mutateOnce (DrumPattern& pattern, Random& random, int row) const noexcept;

    /** Thins (density below 0.5) or fills (above) a freshly diced row of the given voice. */
    void applyDensity (Row& row, int voice, Random& random) const noexcept;

    /** Puts back into after every lane that after's rows have lane-locked, from before. */
    static void keepLockedLanes (const DrumPattern& before, DrumPattern& after) noexcept;

    /** The first step of each bar for the kick, the backbeats for snare and clap: never
        removed, moved from or moved onto. */
    static bool isProtected (int voice, int step) noexcept;

private:
    float variationAmount, fillAmount, densityAmount;
};
} // namespace vx::seq::drums
