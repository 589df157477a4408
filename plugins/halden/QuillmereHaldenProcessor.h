#pragma once

#include <cmath>

#include "HaldenParameters.h"
#include "shared/dsp/Equaliser.h"
#include "shared/dsp/TunerCapture.h"
#include "shared/fx/AlignDelay.h"
#include "shared/fx/ArtifactModule.h"
#include "shared/fx/DelayModule.h"
#include "shared/fx/ModulationModule.h"
#include "shared/fx/ReverbModule.h"
#include "shared/plugin/FaceState.h"
#include "shared/plugin/HeaderEq.h"
#include "shared/plugin/HostBypass.h"
#include "shared/plugin/InputMeter.h"
#include "shared/plugin/PresetStore.h"
#include "shared/plugin/SpectrumCapture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace vx::halden
{
/** The multi-effect: artifact, modulation, delay and reverb in a user-chosen order between
    two header equalisers, with the readouts its editor shows. */
class QuillmereHaldenProcessor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Raw-value cells of one engine's band routing; null when the id names no parameter. */
    struct BandParams
    {
        std::atomic<float>* bandLo = nullptr;
        std::atomic<float>* bandMid = nullptr;
        std::atomic<float>* bandHi = nullptr;
        std::atomic<float>* splitLo = nullptr;
        std::atomic<float>* splitHi = nullptr;
    };

    QuillmereHaldenProcessor();
    ~QuillmereHaldenProcessor() override;

    const juce::String getName() const override { return "Quillmere Halden"; }
    void prepareToPlay (double sampleRate, int maximumBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    juce::AudioProcessorParameter* getBypassParameter() const override { return hostBypass.parameter(); }
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return vx::halden::createParameterLayout(); }

    /** Copies the parameter values into the modules and equalisers; audio thread. */
    void pushSettings (double tempo) noexcept;
    /** The four modules once, in chainOrder, over the first channels of view. */
    void runChain (juce::AudioBuffer<float>& view, int channels, int samples, const float* ramp) noexcept;
    /** Keeps the filter, pitch and tremolo LFOs in step with the host transport; once per
        block before the chain. */
    void lockLfos (int n) noexcept;
    /** The last step of a block: zeroes non-finite samples, limits to +-1000 and resets the
        DSP on a runaway or after badBlockLimit affected blocks in a row. */
    void guardOutput (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept;

    // Readouts for the editor (message thread).
    float timeMs (const juce::String& sideId) const;
    /** timeMs as text ("250 ms", "2.50 s"): the time that plays, free or on a division. */
    juce::String timeMsReadout (const juce::String& sideId) const;
    juce::String tremoloRateReadout() const;

    // What the editor, the preset tools and the benchmarks reach.
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& getParameterTree() const noexcept { return parameters; }
    plugin::PresetStore& getPresetStore() noexcept { return presets; }
    plugin::FaceState& getFaceState() noexcept { return face; }
    // Shared with the editor without a lock: the captures and the mute switch it sets, the
    // meter and the readouts the audio path leaves after each block.
    dsp::TunerCapture& getTunerCapture() noexcept { return tunerCapture; }
    plugin::SpectrumCapture& getSpectrumCapture() noexcept { return spectrumCapture; }
    std::atomic<bool>& getTunerMute() noexcept { return tunerMute; }
    const plugin::InputMeter& getInputMeter() const noexcept { return inputMeter; }
    double getBpm() const noexcept { return bpm.load (std::memory_order_relaxed); }
    float getFilterModulationLeft() const noexcept { return modL.load (std::memory_order_relaxed); }
    float getFilterModulationRight() const noexcept { return modR.load (std::memory_order_relaxed); }
    float getPitchSemitones() const noexcept { return semitones.load (std::memory_order_relaxed); }
    float getPitchPhase() const noexcept { return phase.load (std::memory_order_relaxed); }
    /** 0 when the left delay time leads while linked, 1 when the right one does. */
    int getDelayMasterSide() const noexcept { return delayMasterSide.load(); }

    const fx::ArtifactModule& getArtifactModule() const noexcept { return artifact; }
    const fx::ModulationModule& getModulationModule() const noexcept { return modulation; }
    const fx::DelayModule& getDelayModule() const noexcept { return delay; }
    const fx::ReverbModule& getReverbModule() const noexcept { return reverb; }

    /** Lets a test reach the state the audio path carries from block to block. */
    struct TestAccess;

private:
    friend struct TestAccess;

    juce::AudioProcessorValueTreeState parameters;
    plugin::PresetStore presets;
    plugin::FaceState face;
    plugin::InputMeter inputMeter;
    // Written once per block by the audio path, read by the editor without a lock.
    std::atomic<float> modL { 0.0f }, modR { 0.0f };
    std::atomic<float> semitones { 0.0f }, phase { 0.0f };
    dsp::TunerCapture tunerCapture;
    plugin::SpectrumCapture spectrumCapture;
    std::atomic<bool> tunerMute { false };

    juce::AudioBuffer<float> tapeNoise;
    std::vector<const float*> tapeNoiseChannels;
    double tapeNoiseRate = 44100.0;

    dsp::Equaliser eqPre, eqPost;
    plugin::header_eq::Binding eqBinding;
    std::vector<BandParams> artBandParams, modBandParams, revBandParams;

    fx::ArtifactModule artifact;
    fx::ModulationModule modulation;
    fx::DelayModule delay;
    fx::ReverbModule reverb;

    double expectedPpq = 0.0;
    bool filterLfoLocked = false, wasPlaying = false;
    std::atomic<int> delayMasterSide { 0 };
    std::atomic<bool> applyingState { false };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inGain, outGain, onGain, tunerGain;
    juce::AudioBuffer<float> dryBuffer;
    fx::AlignDelay alignDelay;
    plugin::HostBypass hostBypass;
    bool hostBypassed = false;
    std::atomic<double> bpm { 120.0 };
    double sampleRate = 44100.0;
    int maximumBlock = 512;
    int chainOrder = 0;
    int chainFadeLength = 384;
    int chainFadeRemaining = 0;
    bool chainFadingIn = false;
    bool chainPrimed = false;
    std::vector<float> chainRamp;
    int badBlockLimit = 16;
    int badBlocks = 0;

    /** A host may write NaN or infinity into a parameter; the audio path then reads its default. */
    float value (int cell) const noexcept
    {
        const float v = cells[(size_t) cell]->load (std::memory_order_relaxed);
        return std::isfinite (v) ? v : cellDefaults[(size_t) cell];
    }
    void applyState (const juce::ValueTree& tree);
    fx::MultiEngineModule::CommonSettings commonSettings (int firstCell, const std::vector<BandParams>& bands, bool effectOn) const noexcept;
    void runChainWithFades (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept;
    juce::String resolveSide (const juce::String& sideId) const;

    /** Raw-value cells of every id the audio path reads, resolved once so that no block
        builds a string or searches the tree. */
    std::vector<std::atomic<float>*> cells;
    std::vector<float> cellDefaults;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereHaldenProcessor)
};
} // namespace vx::halden
