#pragma once

// The constants and filter coefficients the blocks share. Each helper does the arithmetic of
// the forms it replaced, operation for operation, so the samples stay the same.

#include <cmath>

namespace vx::dsp
{
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr float kPiF = (float) kPi;
inline constexpr float kTwoPiF = (float) kTwoPi;
inline constexpr float kHalfPiF = (float) (0.5 * kPi);

/** The one-pole smoothing coefficient 1 - e^(-2 pi hz / sampleRate) of a corner in Hz,
    worked out in the type of its arguments (float or double). */
template <typename T>
inline T onePoleForHz (T hz, T sampleRate) noexcept
{
    return (T) 1 - std::exp (-(T) kTwoPi * hz / sampleRate);
}

/** The one-pole coefficient 1 - e^(-1 / (seconds sampleRate)) of a time constant in seconds. */
inline double onePoleForSeconds (double seconds, double sampleRate) noexcept
{
    return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
}

/** The coefficients of one biquad section, normalised (a0 = 1). */
struct BiquadCoefficients
{
    float b0, b1, b2, a1, a2;
};

/** The low-pass section of a corner in Hz and quality q (alpha = sin w / 2q), worked out in
    double. */
inline BiquadCoefficients lowPassBiquadForHz (double hz, double sampleRate, double q) noexcept
{
    const double w = kTwoPi * hz / sampleRate;
    const double alpha = std::sin (w) / (2.0 * q);
    const double cw = std::cos (w);
    const double a0 = 1.0 + alpha;
    const auto b0 = (float) ((1.0 - cw) / 2.0 / a0);
    return { b0, (float) ((1.0 - cw) / a0), b0, (float) (-2.0 * cw / a0), (float) ((1.0 - alpha) / a0) };
}
} // namespace vx::dsp
