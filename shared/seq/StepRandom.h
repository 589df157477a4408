#pragma once

#include "shared/seq/SeedSource.h"

#include <cstdint>

namespace vx::seq
{
/** Mulberry32, one instance per song action. next() is computed in double precision and
    rounded to a float, so exactly 1.0 can come out: every use clamps where it indexes. */
class Random
{
public:
    explicit Random (std::uint32_t seed) noexcept : state (seed) {}

    /** An action's source: one value of the seed source is the whole state. */
    static Random seeded (const SeedSource& source) { return Random (source ? source() : systemSeed()); }

    /** A source that plays the given values round and round instead (tests drive the edges
        0 and 1 through every draw with it). The values must outlive the source. */
    static Random scripted (const float* values, int count) noexcept
    {
        Random r (0);
        r.script = count > 0 ? values : nullptr;
        r.scriptLength = count;
        return r;
    }

    float next() noexcept
    {
        if (script != nullptr)
            return script[scriptAt++ % (unsigned) scriptLength];
        state += 0x6D2B79F5u;
        std::uint32_t t = (state ^ (state >> 15)) * (state | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        return (float) ((double) (t ^ (t >> 14)) / 4294967296.0);
    }

    std::uint32_t current() const noexcept { return state; }

private:
    std::uint32_t state;
    const float* script = nullptr;
    int scriptLength = 0;
    unsigned scriptAt = 0;
};
} // namespace vx::seq
