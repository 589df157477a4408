#pragma once

#include <cmath>

namespace vx::dsp
{
/** tanh to within a few float ulps at a third of the library's cost: a Taylor series near 0,
    where the exponential form would cancel, 1 - 2 / (e^2x + 1) elsewhere (saturates to +-1). */
inline float tanhFast (float x) noexcept
{
    if (std::abs (x) < 0.25f)
    {
        const float x2 = x * x;
        return x * (1.0f + x2 * (-0.33333333f + x2 * (0.13333333f + x2 * (-0.053968254f + x2 * 0.021869489f))));
    }
    return 1.0f - 2.0f / (std::exp (2.0f * x) + 1.0f);
}
} // namespace vx::dsp
