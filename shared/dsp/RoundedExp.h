#pragma once

#include <cstdint>
#include <cstring>

namespace vx::dsp
{
/** e^x for a float, worked out in double and rounded once to float, so it lands on the
    float nearest the true value all but in the rarest near-halfway cases (where the
    library's expf too can land either side). Element by element with no call or table,
    so a loop over it vectorises to whatever width the target has, with the same values. */
inline __attribute__ ((always_inline)) float roundedExp (float x) noexcept
{
    constexpr double kLog2e = 1.4426950408889634;
    constexpr double kLn2High = 0.6931471803691238; // 32 bits of ln 2, so k kLn2High is exact
    constexpr double kLn2Low = 1.9082149292705877e-10;
    constexpr double kShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    // Far enough out that the float result is 0 or infinity; a NaN stays a NaN.
    double d = (double) x;
    d = d < -104.0 ? -104.0 : d;
    d = d > 89.0 ? 89.0 : d;
    const double shifted = d * kLog2e + kShift;
    const double k = shifted - kShift;
    const double r = (d - k * kLn2High) - k * kLn2Low; // |r| <= ln 2 / 2
    // Taylor to r^11 / 11!, the remainder below 1e-14 relative; in pairs, so the chain
    // of dependent steps is half as long.
    const double r2 = r * r;
    double even = 1.0 / 3628800.0, odd = 1.0 / 39916800.0;
    even = even * r2 + 1.0 / 40320.0;
    odd = odd * r2 + 1.0 / 362880.0;
    even = even * r2 + 1.0 / 720.0;
    odd = odd * r2 + 1.0 / 5040.0;
    even = even * r2 + 1.0 / 24.0;
    odd = odd * r2 + 1.0 / 120.0;
    even = even * r2 + 0.5;
    odd = odd * r2 + 1.0 / 6.0;
    even = even * r2 + 1.0;
    odd = odd * r2 + 1.0;
    const double p = even + odd * r;
    // 2^k from the integer in the shifted value's low bits; 2^k stays a normal double.
    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    bits = (bits + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return (float) (p * scale);
}
} // namespace vx::dsp
