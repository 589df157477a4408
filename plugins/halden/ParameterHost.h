#pragma once

#include "HaldenParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::halden
{
/** A bare processor that owns the multi-effect's parameter tree, for the preset tool and
    the tests, which need the tree without the audio path. */
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost() : parameters (*this, nullptr, "PARAMETERS", createParameterLayout()) {}

    const juce::String getName() const override { return "Quillmere Halden"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};
} // namespace vx::halden
