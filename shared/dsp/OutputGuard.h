#pragma once

#include <cmath>

namespace vx::dsp
{
/** Module outputs: a sample that is not finite or beyond +-64 becomes 0. */
inline float guardSample (float x) noexcept
{
    return std::isfinite (x) && std::abs (x) <= 64.0f ? x : 0.0f;
}

inline void guardBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = guardSample (samples[i]);
}
} // namespace vx::dsp
