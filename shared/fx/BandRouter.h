#pragma once

#include "shared/dsp/Ramp.h"
#include "shared/dsp/ThreeBandCrossover.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vx::fx
{
/** Splits the module input into three bands and sends each band into the engine by its
    gain, the rest of the band around it. Engages and disengages with a 20 ms ramp; the
    crossover is warmed on the last 60 ms of input so engaging does not click. */
class BandRouter
{
public:
    using SplitRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    BandRouter();

    void prepare (double sampleRate, int maximumBlock);
    void reset() noexcept;

    /** Already conditioned gains of the current engine (0..1). */
    void setBandGainTargets (float low, float mid, float high) noexcept
    {
        lowGainTarget = low;
        midGainTarget = mid;
        highGainTarget = high;
    }
    void setSplitTargets (float lowHz, float highHz) noexcept
    {
        lowSplitTarget = lowHz;
        highSplitTarget = highHz;
    }

    /** Routes numSamples of the first numChannels channels of input (2-channel buffer)
        into the engine-input and bypass buffers and records the input history.
        Returns true when routing was active; when false the buffers are untouched. */
    bool process (const juce::AudioBuffer<float>& input, int numChannels, int numSamples, bool switchOn) noexcept;

    juce::AudioBuffer<float>& engineInput() noexcept { return engineInputBuffer; }
    juce::AudioBuffer<float>& bypass() noexcept { return bypassBuffer; }

    float lowSplitInUse() const noexcept { return lowSplit; }
    float highSplitInUse() const noexcept { return highSplit; }
    bool isPrimed() const noexcept { return primed; }

private:
    void computeCoefficients() noexcept;
    void appendHistory (const juce::AudioBuffer<float>& input, int numChannels, int numSamples) noexcept;

    double sampleRate = 44100.0;
    int block = 512;
    double filterSampleRate = 44100.0;
    float lowSplit = 250.0f, highSplit = 2500.0f;
    dsp::SvfCoefficients lowCoefficients, highCoefficients;
    dsp::ThreeBandCrossover::Channel crossover[2];
    float lowGainTarget = 1.0f, midGainTarget = 1.0f, highGainTarget = 1.0f;
    float lowSplitTarget = 250.0f, highSplitTarget = 2500.0f;
    bool primed = false;
    dsp::LinearRamp engage, lowGain, midGain, highGain;
    SplitRamp lowSplitRamp, highSplitRamp;
    std::vector<float> engageValues, lowValues, midValues, highValues;
    juce::AudioBuffer<float> engineInputBuffer, bypassBuffer;
    std::vector<float> history[2];
    size_t historyWrite = 0;
};
} // namespace vx::fx
