#pragma once

#include <vector>

namespace vx::dsp
{
struct PitchEstimate
{
    float frequency = 0.0f;
    float aperiodicity = 1.0f;
    float rms = 0.0f;
    double secondsSinceOnset = 1e9;
    bool refined = false;
    float coarseFrequency = 0.0f;
};

/** The granular engine's pitch detector: a difference-function period search over the last
    1024 samples at most, then a refinement over the material after the latest onset. It has
    a name of its own so that it can link beside the effects' detectPitch. work1 and work2
    allocate only when they grow beyond what the caller reserved. */
PitchEstimate detectGrainPitch (const float* samples, int count, double sampleRate, std::vector<float>& work1,
                                std::vector<float>& work2, bool lowPass, float minHz, float maxHz);
} // namespace vx::dsp
