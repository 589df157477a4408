#pragma once

#include "shared/plugin/AudioEffectProcessor.h"
#include "shared/plugin/BandSplit.h"
#include "shared/plugin/EffectBlock.h"
#include "shared/plugin/PreparedLength.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace vx::plugin
{
/** A product around one multi-engine module: stereo buses, the module's band split bound
    with its splits kept on randomise, and the one audio callback these products share:
    channel housekeeping, the settings push, the module on at most two channels between
    the product's hooks, and the output guard. */
template <typename Module>
class SingleModuleProcessor : public AudioEffectProcessor
{
public:
    SingleModuleProcessor (const juce::String& productName, juce::AudioProcessorValueTreeState::ParameterLayout layout,
                           PresetStore::FactoryTable factory, const std::vector<band_split::Engine>& engines)
        : AudioEffectProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                                productName, std::move (layout), factory),
          bands (parameters, engines)
    {
        for (const auto& prefix : bands.prefixes)
        {
            presets.fixedOnRandomize[prefix + "split.lo"] = 250.0f;
            presets.fixedOnRandomize[prefix + "split.hi"] = 2500.0f;
        }
    }

    void prepareToPlay (double sr, int block) override
    {
        sampleRate = sr > 0.0 ? sr : 44100.0;
        maximumBlock = std::max (1, block);
        // The play head is valid only inside processBlock: the stored tempo serves here.
        pushSettings (storedTempo());
        module.prepare (sampleRate, maximumBlock);
        afterPrepare();
        const int latency = module.getLatencySamples();
        if (latency != getLatencySamples())
            setLatencySamples (latency);
    }

    void releaseResources() override { module.reset(); }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const PreparedLength prepared (*this, buffer);
        if (hostBypass.route (*this, buffer, midi))
            return;
        const juce::ScopedNoDenormals noDenormals;

        const auto channels = effect_block::prepareChannels (*this, buffer, true);
        if (channels.isEmpty())
            return;
        const int n = channels.samples, outs = channels.outs;

        const double tempo = readHostTempo();
        pushSettings (tempo);
        beforeModule (tempo, n);
        module.process (buffer, std::min (outs, 2), n);
        afterModule();
        guardFirstTwo (buffer, std::min (outs, 2), n);
    }
    using AudioEffectProcessor::processBlock;

    /** The framework's bypass: the input passes, surplus outputs are cleared and the module
        does not run. A product whose module fades itself out under the host's bypass
        overrides this with the audio-effect layer's. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        juce::AudioProcessor::processBlockBypassed (buffer, midi);
    }
    using AudioEffectProcessor::processBlockBypassed;

    /** Non-finite samples become 0, magnitudes above 1000 are held at 1000; the channels
        past the second are left alone. */
    static void guardFirstTwo (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
    {
        effect_block::guardOutput (buffer, std::min (channels, 2), n);
    }

    band_split::Binding bands;
    Module module;

protected:
    /** The engine (an index outside the engines keeps the current one) with its bands, on
        against the host bypass, mix and tone in percent and the output gain, for the
        product's settings record. */
    fx::MultiEngineModule::CommonSettings commonSettings (float engineValue, bool switchedOn, float mixPercent, float tonePercent,
                                                          float outputGain) const noexcept
    {
        fx::MultiEngineModule::CommonSettings c;
        c.engine = std::isfinite (engineValue) ? (int) std::clamp (engineValue, -1.0e6f, 1.0e6f) : 0;
        bands.fill (c, c.engine);
        c.isOn = switchedOn && ! hostBypassed;
        c.mix = std::clamp (mixPercent * 0.01f, 0.0f, 1.0f);
        c.tone = std::clamp (tonePercent * 0.01f, -1.0f, 1.0f);
        c.levelGain = outputGain;
        return c;
    }

    /** After the module is prepared, before the latency is reported. */
    virtual void afterPrepare() {}
    /** Just before the module runs, with the block's tempo. */
    virtual void beforeModule (double, int) noexcept {}
    virtual void afterModule() noexcept {}

    // The audio-effect layer's own callback is not used here.
    void prepareEffect (double, int) override {}
    void resetEffect() noexcept override { module.reset(); }
    void processEffect (juce::AudioBuffer<float>&, float* const*, int, int) noexcept override {}
};
} // namespace vx::plugin
