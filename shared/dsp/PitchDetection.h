#pragma once

#include <vector>

namespace vx::dsp
{
struct PitchResult
{
    float frequency = 0.0f;
    float aperiodicity = 1.0f;
    float level = 0.0f;
    double attackAge = 1e9;
    bool refined = false;
};

/** Difference-function pitch detector with cumulative-mean normalisation, parabolic
    refinement, latest-attack search and a multi-period refinement after that attack.
    Needs n >= 1024; work and work2 keep their capacity between calls. The flag and the
    last value are accepted for callers that pass them and carry nothing. */
PitchResult detectPitch (const float* samples, int n, double sampleRate, std::vector<float>& work,
                         std::vector<float>& work2, bool unusedFlag, float minimumHz, float unusedValue);
} // namespace vx::dsp
