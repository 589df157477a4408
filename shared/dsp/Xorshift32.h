#pragma once

#include <cstdint>

namespace vx::dsp
{
/** The blocks' noise source: xorshift32 (13, 17, 5) on a fixed seed, so a reset
    repeats the same noise. Each block reads the state in the form it needs. */
struct Xorshift32
{
    std::uint32_t state = 1;

    Xorshift32() = default;
    explicit Xorshift32 (std::uint32_t seed) noexcept : state (seed) {}

    std::uint32_t next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    /** The state as a signed 32-bit integer times 2^-31: -1 .. 1. */
    float nextBipolar() noexcept { return (float) (std::int32_t) next() * 4.656612873077393e-10f; }

    /** The state times 2^-32: 0 .. 1. */
    float nextUnipolar() noexcept { return (float) next() * 2.3283064365386963e-10f; }

    /** The low 24 bits times 2^-24: 0 .. 1, never 1, every value exact in float. */
    float nextUnit24() noexcept { return (float) (next() & 0xFFFFFFu) * 5.9604644775390625e-8f; }
};
} // namespace vx::dsp
