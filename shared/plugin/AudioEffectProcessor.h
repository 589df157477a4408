#pragma once

#include "shared/fx/AlignDelay.h"
#include "shared/plugin/ProductProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin
{
/** The audio-effect layer over the product base: mono or stereo buses, input and output
    gains, the on switch and the host bypass against the latency-aligned dry copy, the tuner
    mute, the output guard and the latency report. A product fills in the hooks. */
class AudioEffectProcessor : public ProductProcessor
{
public:
    /** The cells of the layer's own switches; -1 where the product has none (gain 1, on). */
    struct GainCells
    {
        int on = -1, inGain = -1, outGain = -1;
    };

    using ProductProcessor::ProductProcessor;

    void prepareToPlay (double sampleRate, int maximumBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    /** Mono or stereo in and out, but not stereo in with mono out. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override { return effectBusesSupported (layouts); }
    static bool effectBusesSupported (const BusesLayout& layouts);

    /** Copies the parameter values into the product's DSP; audio thread. */
    virtual void pushSettings (double tempo) noexcept = 0;
    /** The last step of a block: zeroes non-finite samples, limits to +-1000 and resets the
        DSP on a runaway or after badBlockLimit affected blocks in a row. */
    void guardOutput (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept;

    /** The layer's gain law for the input and output gains in dB. */
    static float decibelsToGain (float v) noexcept { return v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f; }

protected:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inGain, outGain, onGain, tunerGain;
    juce::AudioBuffer<float> dryBuffer;
    fx::AlignDelay alignDelay;
    bool hostBypassed = false;
    double sampleRate = 44100.0;
    int maximumBlock = 512;
    int badBlockLimit = 16;
    int badBlocks = 0;

    void setGainCells (GainCells cellsOfGains) noexcept { gainCells = cellsOfGains; }

    /** After the settings push of prepareToPlay: allocate the product's DSP. */
    virtual void prepareEffect (double sampleRate, int maximumBlock) = 0;
    /** The latency the product's DSP reports once prepared; the dry copy is delayed by it. */
    virtual int effectLatencySamples() const { return 0; }
    virtual void resetEffect() noexcept = 0;
    /** The input as it arrives, before any gain; meters and analysers read it here. */
    virtual void analyseInput (const float* left, const float* right, int n) noexcept;
    /** The product's DSP over the first ch channels, between the input and output gains. */
    virtual void processEffect (juce::AudioBuffer<float>& buffer, float* const* io, int ch, int n) noexcept = 0;
    virtual bool tunerMuted() const noexcept { return false; }
    /** What a runaway output resets, before the block is cleared. */
    virtual void resetAfterRunaway() noexcept { resetEffect(); }

private:
    float gainOf (int cell) const noexcept { return cell >= 0 ? decibelsToGain (value (cell)) : 1.0f; }
    bool switchedOn() const noexcept { return gainCells.on < 0 || value (gainCells.on) > 0.5f; }

    GainCells gainCells;
};
} // namespace vx::plugin
