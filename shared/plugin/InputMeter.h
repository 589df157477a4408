#pragma once

#include <atomic>

namespace vx::plugin
{
/** Input level and onset count: fed once per block on the audio thread, read by the
    editor's timer. */
struct InputMeter
{
    double sampleRate = 44100.0;
    float envelope = 0.0f;
    float reference = 0.0f;
    int holdSamples = 0;
    /** Written once per block, read by the editor: relaxed atomic. */
    std::atomic<float> level { 0.0f };
    std::atomic<int> strikes { 0 };

    /** Clears everything but the strike count. */
    void prepare (double newSampleRate) noexcept;
    /** right may be null (mono input). */
    void process (const float* left, const float* right, int numSamples) noexcept;
};
} // namespace vx::plugin
