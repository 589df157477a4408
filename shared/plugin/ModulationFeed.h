#pragma once

#include "shared/plugin/ModulationBinding.h"
#include "shared/plugin/WebEditorCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vx::plugin
{
/** What an editor shows of a modulation module bound under an id prefix ("mod." in the
    multi-effect, "" in the module's own product): the pitch wave table, the two LFO period
    readouts and the live filter and pitch payloads. */
class ModulationFeed
{
public:
    ModulationFeed (const juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix, ModulationReadouts published);

    /** Registers getPitchWaves. */
    static WebEditorCore::Options addNatives (WebEditorCore::Options options);
    /** The 24 pitch waves: names, categories, stepped flags and 96 points each. */
    static juce::var pitchWaves();

    /** The filter LFO's period for prefix + "filter.time" and the tremolo's for prefix +
        "trem.rate"; nothing for any other id. */
    std::optional<juce::String> readout (const juce::String& id) const;

    juce::var filterMod() const;
    juce::var pitchMod() const;
    /** "filterMod", then "pitchMod": on every tick, whatever engine runs. */
    void emitEvents (const EventSink& emit) const;

private:
    /** A parameter's current plain value; its default where a host left a non-finite one. */
    struct Cell
    {
        Cell (const juce::AudioProcessorValueTreeState& parameters, const juce::String& id);
        float get() const;

        const std::atomic<float>* raw;
        float fallback;
    };

    juce::String filterTimeId, tremRateId;
    Cell filterTime, filterSync, tremRate, tremSync;
    ModulationReadouts published;
};
} // namespace vx::plugin
