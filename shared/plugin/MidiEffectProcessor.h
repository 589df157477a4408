#pragma once

#include "shared/plugin/ProductProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin
{
/** The MIDI-effect layer over the product base, for the sequencers: MIDI in and out, one
    silent output bus that hosts need to place the plug-in, no audio input, no tail. */
class MidiEffectProcessor : public ProductProcessor
{
public:
    MidiEffectProcessor (const juce::String& productName, juce::AudioProcessorValueTreeState::ParameterLayout layout,
                         PresetStore::FactoryTable factory)
        : ProductProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true), productName,
                            std::move (layout), factory)
    {
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }

    /** No audio input with channels; no output bus, a disabled one, mono or stereo. */
    static bool supportsLayout (const BusesLayout& layouts) noexcept
    {
        if (! layouts.inputBuses.isEmpty() && ! layouts.getMainInputChannelSet().isDisabled())
            return false;
        if (layouts.outputBuses.isEmpty())
            return true;
        const auto out = layouts.getMainOutputChannelSet();
        return out.isDisabled() || out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
    }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override { return supportsLayout (layouts); }
};
} // namespace vx::plugin
