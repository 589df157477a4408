#pragma once

#include <cstdint>

namespace vx::dsp
{
/** Xorshift32 (13, 17, 5) several steps at once: a step is linear over the bits of the
    state, so n steps are the XOR of one table entry per byte of the state. The result is
    the exact state n steps on, in four loads rather than a chain of 6 n shifts and XORs. */
template <int Steps>
struct XorshiftSteps
{
    std::uint32_t table[4][256] {};

    static constexpr std::uint32_t step (std::uint32_t s) noexcept
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }

    constexpr XorshiftSteps() noexcept
    {
        for (int b = 0; b < 4; ++b)
            for (std::uint32_t v = 0; v < 256; ++v)
            {
                std::uint32_t s = v << (8 * b);
                for (int k = 0; k < Steps; ++k)
                    s = step (s);
                table[b][v] = s;
            }
    }

    std::uint32_t operator() (std::uint32_t s) const noexcept
    {
        return (table[0][s & 255u] ^ table[1][(s >> 8) & 255u]) ^ (table[2][(s >> 16) & 255u] ^ table[3][s >> 24]);
    }
};

/** Three steps: the tape character draws three values a sample. */
inline constexpr XorshiftSteps<3> xorshiftThreeSteps {};
} // namespace vx::dsp
