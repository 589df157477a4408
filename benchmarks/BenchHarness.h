#pragma once

// Real-time factor of a block process: audio seconds processed per CPU second, reported
// as the "x_realtime" counter. Runs with denormals flushed, as the audio callback does.

#include "dsp/RenderHarness.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace vx::bench
{
/** Feeds input round and round in blocks of blockSize to process (buffer, numSamples). */
template <typename Process>
void runRealTime (benchmark::State& state, const juce::AudioBuffer<float>& input, int blockSize, double sampleRate,
                  Process&& process)
{
    juce::AudioBuffer<float> block (input.getNumChannels(), blockSize);
    int position = 0;
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        for (int c = 0; c < input.getNumChannels(); ++c)
            block.copyFrom (c, 0, input, c, position, blockSize);
        process (block, blockSize);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        position += blockSize;
        if (position + blockSize > input.getNumSamples())
            position = 0;
    }
    state.counters["x_realtime"] =
        benchmark::Counter ((double) blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace vx::bench
