#pragma once

#include "Coefficients.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
// The anchors of the scalar shape, inline: the wah evaluates it twice a sample.
namespace morph
{
constexpr float kFall = 0.94f;

inline float decayWave (float x) noexcept
{
    if (x < kFall)
        return 2.0f * std::exp (-5.0f * x / kFall) - 1.0f;
    const float r = (x - kFall) / (1.0f - kFall);
    // Rises from the decay's end value 2e^-5 - 1 back to 1.
    return (1.0f - std::cos (kPiF * r)) * 0.99326205f - 0.9865241f;
}

inline float triangleWave (float x) noexcept { return x < 0.5f ? 1.0f - 4.0f * x : 4.0f * x - 3.0f; }

inline float softSquare (float x) noexcept
{
    static const float norm = 1.0f / std::tanh (2.1f);
    return std::tanh (2.1f * std::cos (2.0f * kPiF * x)) * norm;
}

inline float hardSquare (float x) noexcept
{
    static const float norm = 1.0f / std::tanh (5.5f);
    return std::tanh (5.5f * std::cos (2.0f * kPiF * x)) * norm;
}

/** Saw towards triangle: the fall shortens from 94 % to 50 % of the cycle while the rise
    turns from a half cosine into a straight line; f = 0 is the saw itself. */
inline float sawToTriangle (float x, float f) noexcept
{
    const float e = kFall - 0.44f * f;
    if (x < e)
        return 1.0f - 2.0f * x / e;
    const float r = (x - e) / (1.0f - e);
    const float c = -std::cos (kPiF * std::min (r, 1.0f));
    return c + ((2.0f * r - 1.0f) - c) * f;
}
} // namespace morph

/** The morphing LFO shape, -1..1: shape 0 decay, 0.25 saw, 0.5 triangle, 0.75 soft square,
    1 square, blended linearly between neighbours; phase is the fraction of a cycle. */
inline float morphWave (float shape, float phase) noexcept
{
    const float s = std::clamp (shape, 0.0f, 1.0f) * 4.0f; // a NaN shape counts as 0 below
    const int k = std::min (std::max ((int) (s >= 0.0f ? s : 0.0f), 0), 3);
    const float f = s >= 0.0f ? s - (float) k : 0.0f;
    const float x = phase;
    using namespace morph;

    switch (k)
    {
        // At an anchor (f = 0) the blend partner is skipped: it would be weighted by zero.
        case 0:
        {
            const float w0 = decayWave (x);
            return f == 0.0f ? w0 : w0 + (sawToTriangle (x, 0.0f) - w0) * f;
        }
        case 1: return sawToTriangle (x, f);
        case 2:
        {
            const float w2 = triangleWave (x);
            return f == 0.0f ? w2 : w2 + (softSquare (x) - w2) * f;
        }
        default:
        {
            const float w3 = softSquare (x);
            return f == 0.0f ? w3 : w3 + (hardSquare (x) - w3) * f;
        }
    }
}

/** The same over a block of phases (in and out may be the same array), with the fast
    functions and no per-sample branches, for LFOs that run every sample. */
void morphWaveBlock (float shape, const float* phases, float* out, int n) noexcept;
} // namespace vx::dsp
