/*
 * Turns the modulation module's parameters and published atomics into what an editor displays:
 * period texts, live payloads and a table of pitch waveforms. The constructor looks each parameter
 * up once; readout then reads current values through the cells, while emitEvents loads the
 * published floats and hands them to the sink. The wave table needs no instance and reaches the
 * page through a native function. Nothing here writes to the parameters or the atomics.
 */
#include "shared/plugin/ModulationFeed.h"

#include "shared/dsp/PitchWaves.h"
#include "shared/fx/ModulationModule.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin
{
namespace
{
    constexpr int kWavePoints = 96;

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // DynamicObject is reference counted: the var returned below takes the reference that
        // later frees it, so there is no delete.
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o);
    }
} // namespace

ModulationFeed::Cell::Cell (const juce::AudioProcessorValueTreeState& parameters, const juce::String& id)
    : raw (parameters.getRawParameterValue (id)), fallback (0.0f)
{
    // Every modulation binding has the four parameters the readouts read.
    jassert (raw != nullptr);
    // The default is stored normalised, so it is converted to the plain units that raw yields; an
    // unknown id leaves 0.
    if (auto* p = parameters.getParameter (id))
        fallback = p->convertFrom0to1 (p->getDefaultValue());
}

float ModulationFeed::Cell::get() const
{
    const float v = raw != nullptr ? raw->load (std::memory_order_relaxed) : fallback;
    // Keeps a NaN or infinity out of the clamp and the comparisons in readout.
    return std::isfinite (v) ? v : fallback;
}

// The ids are declared before the cells because two cells are built from them, so that member
// order must stay. published holds references: the atomics must outlive the feed.
ModulationFeed::ModulationFeed (const juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix, ModulationReadouts p)
    : filterTimeId (prefix + "filter.time"), tremRateId (prefix + "trem.rate"), filterTime (parameters, filterTimeId),
      filterSync (parameters, prefix + "filter.sync"), tremRate (parameters, tremRateId), tremSync (parameters, prefix + "trem.sync"),
      published (p)
{
}

WebEditorCore::Options ModulationFeed::addNatives (WebEditorCore::Options options)
{
    return std::move (options).withNativeFunction ("getPitchWaves", [] (const juce::Array<juce::var>&,
                                                                         juce::WebBrowserComponent::NativeFunctionCompletion done)
                                                   { done (pitchWaves()); });
}

juce::var ModulationFeed::pitchWaves()
{
    juce::Array<juce::var> categories;
    for (const auto* name : dsp::pitch::kWaveCategoryNames)
        categories.add (name);

    juce::Array<juce::var> waves;
    for (int i = 0; i < dsp::pitch::kWaveCount; ++i)
    {
        juce::Array<juce::var> points;
        points.ensureStorageAllocated (kWavePoints);
        // Samples mid-step: phases run from 0.5 / 96 = 0.0052 to 95.5 / 96 = 0.9948, missing both
        // ends of the cycle.
        for (int k = 0; k < kWavePoints; ++k)
            points.add (dsp::pitch::waveValue (i, (k + 0.5) / kWavePoints));
        waves.add (object ({ { "name", dsp::pitch::kWaveNames[i] },
                             { "category", dsp::pitch::kWaveCategoryNames[i / 6] },
                             { "stepped", dsp::pitch::isSteppedWave (i) },
                             { "points", points } }));
    }
    return object ({ { "categories", categories }, { "waves", waves } });
}

std::optional<juce::String> ModulationFeed::readout (const juce::String& id) const
{
    // The knob runs from the shortest period up, the map from the longest.
    if (id == filterTimeId)
        return fx::modulation::kFilterRates.rateToText (1.0f - std::clamp (filterTime.get(), 0.0f, 1.0f), filterSync.get() > 0.5f);
    // The tremolo's value goes in unreversed, whereas a filter.time of 0.25 is looked up at 0.75.
    if (id == tremRateId)
        return fx::modulation::kTremoloRates.rateToText (tremRate.get(), tremSync.get() > 0.5f);
    return std::nullopt;
}

juce::var ModulationFeed::filterMod() const
{
    // Each side is a separate relaxed load, so the pair may come from two neighbouring blocks.
    return object ({ { "modL", (double) published.modL.load (std::memory_order_relaxed) },
                     { "modR", (double) published.modR.load (std::memory_order_relaxed) } });
}

juce::var ModulationFeed::pitchMod() const
{
    return object ({ { "semitones", (double) published.semitones.load (std::memory_order_relaxed) },
                     { "phase", (double) published.phase.load (std::memory_order_relaxed) } });
}

void ModulationFeed::emitEvents (const EventSink& emit) const
{
    emit ("filterMod", filterMod());
    emit ("pitchMod", pitchMod());
}
} // namespace vx::plugin
