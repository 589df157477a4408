#pragma once

#include <algorithm>

namespace vx::dsp
{
/** A compressor's gain change in dB for a level d dB over its threshold: 0 below -6 dB, the
    quadratic 12 dB knee between, slope x d above +6 dB (slope = 1 / ratio - 1); branch-free. */
inline float softKneeGain (float slope, float d) noexcept
{
    const float q = std::clamp (d, -6.0f, 6.0f) + 6.0f;
    return slope * (q * q / 24.0f + std::max (d - 6.0f, 0.0f));
}
} // namespace vx::dsp
