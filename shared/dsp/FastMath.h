#pragma once

// Inline float exp, log, tanh and asinh for the per-sample loops, accurate to a few
// units in the last place of a float. None has a data-dependent branch, so loops over
// them vectorise (the DSP library is built without errno and FP-trap assumptions) and
// noisy input costs no mispredictions.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vx::dsp::fast
{
/** 2^t; t is clamped to -126..126, so tiny results are ~1e-38 rather than denormal. */
inline float exp2 (float t) noexcept
{
    t = t < -126.0f ? -126.0f : (t > 126.0f ? 126.0f : t);
    const int i = (int) (t + (t < 0.0f ? -0.5f : 0.5f)); // nearest, by truncation: vectorises
    const float n = (float) i;
    const float f = (t - n) * 0.69314718f; // |f| <= ln2 / 2
    const float p = 1.0f + f * (1.0f + f * (0.5f + f * (1.6666667e-1f + f * (4.1666668e-2f + f * (8.3333338e-3f + f * (1.3888889e-3f + f * 1.9841270e-4f))))));
    const auto bits = (std::uint32_t) (i + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

/** log2 of a positive normal float; branch-free so that noisy input costs no mispredictions. */
inline float log2 (float x) noexcept
{
    std::int32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    // Exponent chosen so that the mantissa m falls in [sqrt 0.5, sqrt 2).
    const std::int32_t e = (bits - 0x3F3504F3) >> 23;
    bits -= (std::int32_t) ((std::uint32_t) e << 23);
    float m;
    std::memcpy (&m, &bits, sizeof m);
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float ln = 2.0f * s * (1.0f + s2 * (0.33333333f + s2 * (0.2f + s2 * (0.14285714f + s2 * 0.11111111f))));
    return (float) e + ln * 1.44269504f;
}

inline float exp (float x) noexcept { return exp2 (x * 1.44269504f); }

/** 10^(dB / 20). */
inline float dbToGain (float db) noexcept { return exp2 (db * 0.16609640f); }

inline float log10 (float x) noexcept { return log2 (x) * 0.30102999566f; }

/** sin (2 pi phase) for |phase| below 2^31. */
inline float sin2pi (float phase) noexcept
{
    float r = phase - (float) (int) (phase + (phase < 0.0f ? -0.5f : 0.5f)); // -0.5 .. 0.5
    const float half = r < 0.0f ? -0.5f : 0.5f;
    r = std::abs (r) > 0.25f ? half - r : r; // sin (pi - x) = sin x
    const float x = r * 6.28318531f;
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.6666667e-1f + x2 * (8.3333333e-3f + x2 * (-1.9841270e-4f + x2 * (2.7557319e-6f + x2 * (-2.5052108e-8f + x2 * 1.6059044e-10f))))));
}

inline float tanh (float x) noexcept
{
    const float a = std::abs (x);
    const float x2 = x * x;
    // Series where 1 - t would lose the small argument's precision, else via exp (-2a).
    const float series = x * (1.0f + x2 * (-3.3333333e-1f + x2 * (1.3333333e-1f + x2 * (-5.3968254e-2f + x2 * 2.1869489e-2f))));
    const float t = exp2 (-2.88539008f * a);
    const float r = std::copysign ((1.0f - t) / (1.0f + t), x);
    return a < 0.25f ? series : r;
}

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
