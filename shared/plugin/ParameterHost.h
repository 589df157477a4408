/*
 * Gives a parameter tree the AudioProcessor it must be attached to, with every processing, editor
 * and state override reduced to an empty or fixed answer. Callers pass in a layout and work on the
 * public tree directly.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin
{
/** A bare processor that owns a parameter tree built from a layout: for tools and tests
    that need the tree without any audio path. */
class ParameterHost : public juce::AudioProcessor
{
public:
    // No undo manager is attached. "PARAMETERS" becomes the state's type, which restoreHostXml
    // compares with a record's tag.
    explicit ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout, juce::String nameIn = "Parameters")
        : parameters (*this, nullptr, "PARAMETERS", std::move (layout)), name (std::move (nameIn))
    {
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // Reports one program rather than none, since some hosts cope badly with zero.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Leaves the block untouched; a caller that wants the state saved must take it from
    // parameters.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;

private:
    const juce::String name;
};
} // namespace vx::plugin
