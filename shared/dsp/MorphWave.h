#pragma once

namespace vx::dsp
{
/** The morphing LFO shape, -1..1: shape 0 decay, 0.25 saw, 0.5 triangle, 0.75 soft square,
    1 square, blended linearly between neighbours; phase is the fraction of a cycle. */
float morphWave (float shape, float phase) noexcept;

/** The same over a block of phases (in and out may be the same array), with the fast
    functions and no per-sample branches, for LFOs that run every sample. */
void morphWaveBlock (float shape, const float* phases, float* out, int n) noexcept;
} // namespace vx::dsp
