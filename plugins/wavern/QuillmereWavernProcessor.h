#pragma once

#include "WavernParameters.h"
#include "shared/fx/ModulationModule.h"
#include "shared/plugin/ModulationBinding.h"
#include "shared/plugin/SingleModuleProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vx::wavern
{
/** The modulation module on its own, with host-synced rates and its LFOs locked to the
    host's beat grid. */
class QuillmereWavernProcessor : public plugin::SingleModuleProcessor<fx::ModulationModule>
{
public:
    QuillmereWavernProcessor();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return vx::wavern::createParameterLayout(); }

    double getTailLengthSeconds() const override { return 0.05; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The parameter values into the module; audio thread, and prepareToPlay before the
        module is prepared. */
    void pushSettings (double bpm) noexcept override;
    /** The host's bypass runs the normal callback, so the module's own on-fade carries it. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        AudioEffectProcessor::processBlockBypassed (buffer, midi);
    }
    using SingleModuleProcessor::processBlockBypassed;

    // Written once per block by the audio path, read by the editor without a lock.
    std::atomic<float> modL { 0.0f }, modR { 0.0f }, semitones { 0.0f }, phase { 0.0f };
    plugin::TapeNoise tapeNoise;
    plugin::ModulationBinding binding;
    double expectedPpq = 0.0;
    bool filterLfoLocked = false, wasPlaying = false;

private:
    void afterPrepare() override;
    void beforeModule (double tempo, int n) noexcept override;
    void afterModule() noexcept override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereWavernProcessor)
};
} // namespace vx::wavern
