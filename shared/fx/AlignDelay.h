#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vx::fx
{
/** A fixed two-channel delay that lines a path up with the module's latency.
    A delay of 0 passes the signal through untouched. */
class AlignDelay
{
public:
    /** Allocates; the second argument is unused (the ring always has two channels). */
    void prepare (int delaySamples, int unused = 0);
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    /** As process, for a path whose delayed output is not used: only the line is kept up. */
    void feed (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void clear() noexcept;

    int getDelay() const noexcept { return delay; }

private:
    juce::AudioBuffer<float> ring;
    int delay = 0;
    int position = 0;
};
} // namespace vx::fx
