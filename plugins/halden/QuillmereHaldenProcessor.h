#pragma once

#include <cmath>

#include "HaldenParameters.h"
#include "shared/dsp/Equaliser.h"
#include "shared/dsp/TunerCapture.h"
#include "shared/fx/ArtifactModule.h"
#include "shared/fx/DelayModule.h"
#include "shared/fx/ModulationModule.h"
#include "shared/fx/ReverbModule.h"
#include "shared/plugin/ArtifactBinding.h"
#include "shared/plugin/AudioEffectProcessor.h"
#include "shared/plugin/BandSplit.h"
#include "shared/plugin/HeaderEq.h"
#include "shared/plugin/InputMeter.h"
#include "shared/plugin/LinkedDelay.h"
#include "shared/plugin/ModulationBinding.h"
#include "shared/plugin/ReverbBinding.h"
#include "shared/plugin/SpectrumCapture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace vx::halden
{
/** The multi-effect: artifact, modulation, delay and reverb in a user-chosen order between
    two header equalisers, with the readouts its editor shows. */
class QuillmereHaldenProcessor : public plugin::AudioEffectProcessor
{
public:
    QuillmereHaldenProcessor();

    double getTailLengthSeconds() const override;
    juce::AudioProcessorEditor* createEditor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return vx::halden::createParameterLayout(); }

    /** Copies the parameter values into the modules and equalisers; audio thread. */
    void pushSettings (double tempo) noexcept override;
    /** The four modules once, in chainOrder, over the first channels of view. */
    void runChain (juce::AudioBuffer<float>& view, int channels, int samples, const float* ramp) noexcept;
    /** Keeps the filter, pitch and tremolo LFOs in step with the host transport; once per
        block before the chain. */
    void lockLfos (int n) noexcept;

    // Readouts for the editor (message thread).
    float timeMs (const juce::String& sideId) const;
    /** timeMs as text ("250 ms", "2.50 s"): the time that plays, free or on a division. */
    juce::String timeMsReadout (const juce::String& sideId) const;
    juce::String tremoloRateReadout() const;

    // Shared with the editor without a lock: the captures and the mute switch it sets, the
    // meter and the readouts the audio path leaves after each block.
    dsp::TunerCapture& getTunerCapture() noexcept { return tunerCapture; }
    plugin::SpectrumCapture& getSpectrumCapture() noexcept { return spectrumCapture; }
    std::atomic<bool>& getTunerMute() noexcept { return tunerMute; }
    const plugin::InputMeter& getInputMeter() const noexcept { return inputMeter; }
    float getFilterModulationLeft() const noexcept { return modL.load (std::memory_order_relaxed); }
    float getFilterModulationRight() const noexcept { return modR.load (std::memory_order_relaxed); }
    float getPitchSemitones() const noexcept { return semitones.load (std::memory_order_relaxed); }
    float getPitchPhase() const noexcept { return phase.load (std::memory_order_relaxed); }
    plugin::ModulationReadouts getModulationReadouts() const noexcept { return { modL, modR, semitones, phase }; }
    /** 0 when the left delay time leads while linked, 1 when the right one does. */
    int getDelayMasterSide() const noexcept { return linkedDelay.masterSide.load(); }
    const plugin::LinkedDelay& getLinkedDelay() const noexcept { return linkedDelay; }

    const fx::ArtifactModule& getArtifactModule() const noexcept { return artifact; }
    const fx::ModulationModule& getModulationModule() const noexcept { return modulation; }
    const fx::DelayModule& getDelayModule() const noexcept { return delay; }
    const fx::ReverbModule& getReverbModule() const noexcept { return reverb; }

    /** Lets a test reach the state the audio path carries from block to block. */
    struct TestAccess;

private:
    friend struct TestAccess;

    plugin::InputMeter inputMeter;
    // Written once per block by the audio path, read by the editor without a lock.
    std::atomic<float> modL { 0.0f }, modR { 0.0f };
    std::atomic<float> semitones { 0.0f }, phase { 0.0f };
    dsp::TunerCapture tunerCapture;
    plugin::SpectrumCapture spectrumCapture;
    std::atomic<bool> tunerMute { false };

    plugin::TapeNoise tapeNoise;

    dsp::Equaliser eqPre, eqPost;
    plugin::header_eq::Binding eqBinding;
    plugin::band_split::Binding artBandParams, modBandParams, revBandParams;
    plugin::ModulationBinding modBinding;
    plugin::ReverbBinding revBinding;
    plugin::ArtifactBinding artBinding;

    fx::ArtifactModule artifact;
    fx::ModulationModule modulation;
    fx::DelayModule delay;
    plugin::LinkedDelay linkedDelay;
    fx::ReverbModule reverb;

    double expectedPpq = 0.0;
    bool filterLfoLocked = false, wasPlaying = false;
    int chainOrder = 0;
    int chainFadeLength = 384;
    int chainFadeRemaining = 0;
    bool chainFadingIn = false;
    bool chainPrimed = false;
    std::vector<float> chainRamp;

    void applyState (const juce::ValueTree& tree) override;
    void prepareEffect (double sampleRate, int maximumBlock) override;
    int effectLatencySamples() const override;
    void resetEffect() noexcept override;
    void analyseInput (const float* left, const float* right, int n) noexcept override;
    void processEffect (juce::AudioBuffer<float>& buffer, float* const* io, int ch, int n) noexcept override;
    bool tunerMuted() const noexcept override;
    void resetAfterRunaway() noexcept override;
    fx::MultiEngineModule::CommonSettings commonSettings (int firstCell, const plugin::band_split::Binding& bands,
                                                          bool effectOn) const noexcept;
    void runChainWithFades (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereHaldenProcessor)
};
} // namespace vx::halden
