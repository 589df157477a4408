#pragma once

#include <cmath>

#include "HaldenParameters.h"
#include "shared/dsp/Equaliser.h"
#include "shared/dsp/TunerCapture.h"
#include "shared/fx/ArtifactModule.h"
#include "shared/fx/DelayModule.h"
#include "shared/fx/ModulationModule.h"
#include "shared/fx/ReverbModule.h"
#include "shared/plugin/AudioEffectProcessor.h"
#include "shared/plugin/BandSplit.h"
#include "shared/plugin/HeaderEq.h"
#include "shared/plugin/InputMeter.h"
#include "shared/plugin/ModulationBinding.h"
#include "shared/plugin/SpectrumCapture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace vx::halden
{
/** The multi-effect: artifact, modulation, delay and reverb in a user-chosen order between
    two header equalisers, with the readouts its editor shows. */
class QuillmereHaldenProcessor : public plugin::AudioEffectProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    QuillmereHaldenProcessor();
    ~QuillmereHaldenProcessor() override;

    double getTailLengthSeconds() const override;
    juce::AudioProcessorEditor* createEditor() override;
    // The web editor is offered in VST3 and the Standalone; the LV2 bundle keeps to the
    // audio side, as the fixture's does.
    bool hasEditor() const override { return wrapperType != wrapperType_LV2; }
    void parameterChanged (const juce::String& parameterID, float newValue) override;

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

    fx::ArtifactModule artifact;
    fx::ModulationModule modulation;
    fx::DelayModule delay;
    fx::ReverbModule reverb;

    double expectedPpq = 0.0;
    bool filterLfoLocked = false, wasPlaying = false;
    std::atomic<int> delayMasterSide { 0 };
    std::atomic<bool> applyingState { false };
    int chainOrder = 0;
    int chainFadeLength = 384;
    int chainFadeRemaining = 0;
    bool chainFadingIn = false;
    bool chainPrimed = false;
    std::vector<float> chainRamp;

private:
    void applyState (const juce::ValueTree& tree) override;
    void prepareEffect (double sampleRate, int maximumBlock) override;
    int effectLatencySamples() const override;
    void resetEffect() noexcept override;
    void analyseInput (const float* left, const float* right, int n) noexcept override;
    void processEffect (juce::AudioBuffer<float>& buffer, float* const* io, int ch, int n) noexcept override;
    bool tunerMuted() const noexcept override;
    void resetAfterRunaway() noexcept override;
    void pushCommon (fx::MultiEngineModule& module, int firstCell, const plugin::band_split::Binding& bands, bool effectOn) noexcept;
    void runChainWithFades (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept;
    juce::String resolveSide (const juce::String& sideId) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereHaldenProcessor)
};
} // namespace vx::halden
