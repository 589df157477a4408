#pragma once

namespace vx::dsp
{
/** The morphing LFO shape, -1..1: shape 0 decay, 0.25 saw, 0.5 triangle, 0.75 soft square,
    1 square, blended linearly between neighbours; phase is the fraction of a cycle. */
float morphWave (float shape, float phase) noexcept;
} // namespace vx::dsp
