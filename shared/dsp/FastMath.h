#pragma once

// Per-sample transcendental functions for the audio loops, accurate to a few float
// ulps (about 1e-7 relative) over the ranges the blocks use, at a fraction of the cost
// of the library calls. Control-rate and set-up code keeps using <cmath>.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vx::dsp::fast
{
/** Nearest integer (ties to even) for |x| below 2^22, without a library call. */
inline float roundNearest (float x) noexcept
{
    // Adding 1.5 x 2^23 drops the fraction in the default rounding mode; IEEE rules keep
    // the compiler from folding the pair away.
    constexpr float magic = 12582912.0f;
    return (x + magic) - magic;
}

/** 2^x for x in about -126 .. 126 (clamped there); NaN for NaN. */
inline float exp2 (float x) noexcept
{
    x = x < -126.0f ? -126.0f : x;
    x = x > 126.0f ? 126.0f : x;
    // The nearest integer as the rounding leaves it in the low bits of the shifted sum: no
    // float-to-integer conversion, which a NaN would take out of range. A NaN stays in y.
    constexpr float magic = 12582912.0f;
    const float shifted = x + magic;
    std::uint32_t shiftedBits;
    std::memcpy (&shiftedBits, &shifted, sizeof (shiftedBits));
    const float whole = shifted - magic;
    const float y = (x - whole) * 0.69314718f; // |y| <= ln 2 / 2
    // e^y, Taylor to the 7th power: remainder below 1e-8 on this range.
    float p = 1.0f / 5040.0f;
    p = p * y + 1.0f / 720.0f;
    p = p * y + 1.0f / 120.0f;
    p = p * y + 1.0f / 24.0f;
    p = p * y + 1.0f / 6.0f;
    p = p * y + 0.5f;
    p = p * y + 1.0f;
    p = p * y + 1.0f;
    // shiftedBits - 0x4b400000 is the nearest integer (two's complement), so this adds 127 to it.
    const std::uint32_t bits = (shiftedBits - 0x4b400000u + 127u) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return p * scale;
}

inline float exp (float x) noexcept
{
    return exp2 (x * 1.44269504f);
}

/** log2 of a positive normal float. */
inline float log2 (float x) noexcept
{
    std::int32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    std::int32_t exponent = ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffff) | 0x3f800000;
    float m;
    std::memcpy (&m, &bits, sizeof (m)); // 1 .. 2
    const std::int32_t upper = m > 1.41421356f ? 1 : 0;
    m *= 1.0f - 0.5f * (float) upper;
    exponent += upper;
    // ln m = 2 atanh s with |s| <= 0.1716.
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    float p = 1.0f / 9.0f;
    p = p * s2 + 1.0f / 7.0f;
    p = p * s2 + 1.0f / 5.0f;
    p = p * s2 + 1.0f / 3.0f;
    p = p * s2 + 1.0f;
    return (float) exponent + 2.0f * s * p * 1.44269504f;
}

/** base^power for a positive base. */
inline float pow (float base, float power) noexcept
{
    return exp2 (power * log2 (base));
}

/** Branch-free: both forms are computed and one is selected, as the audio loops feed it
    signal whose sign and size a branch predictor cannot guess. */
inline float tanh (float x) noexcept
{
    float a = std::abs (x);
    a = a > 9.0f ? 9.0f : a; // tanh is 1 in float beyond 9
    // Small arguments: odd Taylor series, the next term below 3e-9 relative for |x| < 0.25.
    const float a2 = a * a;
    float p = 62.0f / 2835.0f;
    p = p * a2 - 17.0f / 315.0f;
    p = p * a2 + 2.0f / 15.0f;
    p = p * a2 - 1.0f / 3.0f;
    const float series = a + a * a2 * p;
    const float e = exp2 (2.88539008f * a); // e^(2|x|)
    const float closed = (e - 1.0f) / (e + 1.0f);
    // Blended by arithmetic rather than selected: a select next to a division keeps the
    // compiler from vectorising the loops that call this.
    const float small = (float) (a < 0.25f);
    const float t = closed + (series - closed) * small;
    return std::copysign (t, x);
}

namespace detail
{
/** sin on -pi/2 .. pi/2, Taylor to the 11th power (remainder below 6e-8). */
inline float sinHalfPi (float t) noexcept
{
    const float t2 = t * t;
    float p = -1.0f / 39916800.0f;
    p = p * t2 + 1.0f / 362880.0f;
    p = p * t2 - 1.0f / 5040.0f;
    p = p * t2 + 1.0f / 120.0f;
    p = p * t2 - 1.0f / 6.0f;
    return t + t * t2 * p;
}

/** cos on -pi/2 .. pi/2, Taylor to the 12th power. */
inline float cosHalfPi (float t) noexcept
{
    const float t2 = t * t;
    float p = 1.0f / 479001600.0f;
    p = p * t2 - 1.0f / 3628800.0f;
    p = p * t2 + 1.0f / 40320.0f;
    p = p * t2 - 1.0f / 720.0f;
    p = p * t2 + 1.0f / 24.0f;
    p = p * t2 - 0.5f;
    return 1.0f + t2 * p;
}
} // namespace detail

/** sin(2 pi x) for any finite x (in cycles). */
inline float sinCycles (float x) noexcept
{
    float q = x - roundNearest (x); // -0.5 .. 0.5
    if (q > 0.25f)
        q = 0.5f - q;
    else if (q < -0.25f)
        q = -0.5f - q;
    return detail::sinHalfPi (q * 6.28318531f);
}

/** tan for 0 <= t < pi/2 (filter pre-warping). */
inline float tan (float t) noexcept
{
    return detail::sinHalfPi (t) / detail::cosHalfPi (t);
}
} // namespace vx::dsp::fast

namespace vx::dsp::fast
{
// The same functions over arrays (in and out may be the same array). Built so the
// compiler vectorises them: four values per instruction.
void tanhBlock (const float* in, float* out, int n) noexcept;
void powBlock (const float* base, const float* power, float* out, int n) noexcept;
void expBlock (const float* in, float* out, int n) noexcept;
void sinCyclesBlock (const float* in, float* out, int n) noexcept;
void tanBlock (const float* in, float* out, int n) noexcept;
/** 10^(dB / 20). */
inline float dbToGain (float db) noexcept { return exp2 (db * 0.16609640f); }

inline float log10 (float x) noexcept { return log2 (x) * 0.30102999566f; }

/** asinh for a >= 0, branch-free (loops over it vectorise); it levels off at 42.8 above 1e18. */
inline float asinhPositive (float a) noexcept
{
    const float a2 = a * a;
    const float series = a * (1.0f + a2 * (-1.6666667e-1f + a2 * (7.5e-2f + a2 * (-4.4642857e-2f + a2 * 3.0381944e-2f))));
    const float ac = a < 1.0e18f ? a : 1.0e18f; // keeps ac * ac finite; the curve is flat out there
    const float logarithm = log2 (ac + std::sqrt (ac * ac + 1.0f)) * 0.69314718f;
    return a < 0.125f ? series : logarithm;
}

} // namespace vx::dsp::fast
