#pragma once

#include "RefletParameters.h"
#include "shared/fx/DelayModule.h"
#include "shared/plugin/InputMeter.h"
#include "shared/plugin/LinkedDelay.h"
#include "shared/plugin/ProductProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vx::reflet
{
/** The tape delay module on its own, between an input and an output gain, with its times
    linked by the side moved last and its input metered for the editor. */
class QuillmereRefletProcessor : public plugin::ProductProcessor
{
public:
    QuillmereRefletProcessor();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return vx::reflet::createParameterLayout(); }

    void prepareToPlay (double sampleRate, int maximumBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return module.getTailSeconds(); }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The parameter values into the module; audio thread, and prepareToPlay before the
        module is prepared. */
    void pushSettings (double bpm, bool synced) noexcept;

    // Readouts for the editor (message thread), of a time value as effectiveTime gives it.
    /** The time a side plays (0 left, 1 right): the master side's while linked. */
    const std::atomic<float>* effectiveTime (int side) const noexcept { return linkedDelay.effectiveTime (side); }
    /** The division's name, or the free time ("433 ms", "1.25 s"). */
    juce::String timeReadout (const std::atomic<float>* time) const;
    /** The delay in milliseconds at the last block's tempo. Synced times may exceed the
        module's 6 s lines, which the audio clamps. */
    float timeMs (const std::atomic<float>* time) const;
    /** timeMs in whole milliseconds ("250 ms", "18000 ms"). */
    juce::String timeMsReadout (const std::atomic<float>* time) const;
    /** Whole milliseconds: "250 ms", "18000 ms". */
    static juce::String wholeMsText (float ms);

    plugin::InputMeter inputMeter;
    fx::DelayModule module;
    plugin::LinkedDelay linkedDelay;

private:
    void applyState (const juce::ValueTree& tree) override { linkedDelay.applyState (tree); }

    bool hostBypassed = false;
    double sampleRate = 44100.0;
    int blockSize = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereRefletProcessor)
};
} // namespace vx::reflet
