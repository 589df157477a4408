/*
 * Defines the three band mixes and two split frequencies that each engine has, and carries their
 * live values to the audio code. Ids come from idsOf both when the layout is built and when a
 * Binding looks them up, so the two sides agree on the names. A Binding resolves the cells once at
 * construction; fill() then does nothing but atomic loads and fallbacks.
 */
#include "BandSplit.h"

#include "HostRange.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin::band_split
{
EngineIds idsOf (const Engine& engine)
{
    const juce::String prefix (engine.prefix);
    return { prefix + "band.lo", prefix + "band.mid", prefix + "band.hi", prefix + "split.lo", prefix + "split.hi" };
}

const juce::NormalisableRange<float>& splitRange()
{
    // The skew puts the geometric mean of the ends, sqrt(40 * 12000) or about 693 Hz, at half
    // travel, so low and high octaves get similar room. It is built on first use and shared from
    // then on.
    static const juce::NormalisableRange<float> range (40.0f, 12000.0f, 0.0f, 0.23837957f);
    return range;
}

void addEngineParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const EngineIds& ids, const juce::String& name)
{
    const juce::NormalisableRange<float> mix (0.0f, 1.0f);
    const auto addMix = [&] (const juce::String& id, const char* word) {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name + word, hostRange (mix), 1.0f,
                                                                 bandMixAttributes()));
    };
    const auto addSplit = [&] (const juce::String& id, const char* word, float defaultHz) {
        layout.add (makeFloatParameter (id, name + word, splitRange(), defaultHz, hertzToText));
    };
    addMix (ids.bandLo, " Low Band Mix");
    addMix (ids.bandMid, " Mid Band Mix");
    addMix (ids.bandHi, " High Band Mix");
    addSplit (ids.splitLo, " Low/Mid Split", 250.0f);
    addSplit (ids.splitHi, " Mid/High Split", 2500.0f);
}

void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const std::vector<Engine>& engines)
{
    for (const auto& engine : engines)
        addEngineParameters (layout, idsOf (engine), engine.name);
}

juce::String hertzToText (float value, int)
{
    // The unrounded value picks the unit, so 999.7 prints as "1000 Hz" and 2540 as "2.5 kHz".
    // Under the default rounding mode halves go to the even neighbour: 250.5 gives "250 Hz".
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 1) + " kHz";
    return juce::String ((int) std::nearbyint (value)) + " Hz";
}

juce::String bandMixToText (float value, int)
{
    return juce::String ((int) std::nearbyint (value * 100.0f)) + " %";
}

float bandMixFromText (const juce::String& text)
{
    // Text without a leading number parses as 0, which means a mix of 0.
    return (float) text.getDoubleValue() * 0.01f;
}

juce::AudioParameterFloatAttributes bandMixAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction (bandMixToText)
        .withValueFromStringFunction (bandMixFromText);
}

namespace
{
// The fallback covers both an unbound cell and a non-finite value. Relaxed order is enough, as
// each value stands alone and publishes no other data.
float read (const std::atomic<float>* cell, float fallback) noexcept
{
    const float v = cell != nullptr ? cell->load (std::memory_order_relaxed) : fallback;
    return std::isfinite (v) ? v : fallback;
}
} // namespace

Binding::Binding (juce::AudioProcessorValueTreeState& parameters, const std::vector<EngineIds>& engines)
{
    for (const auto& ids : engines)
    {
        bounds.push_back ({ parameters.getRawParameterValue (ids.bandLo), parameters.getRawParameterValue (ids.bandMid),
                            parameters.getRawParameterValue (ids.bandHi), parameters.getRawParameterValue (ids.splitLo),
                            parameters.getRawParameterValue (ids.splitHi) });
        const auto& b = bounds.back();
        // A misspelt id stops a debug build here; in release, read() falls back to the default.
        // ignoreUnused is there because the assertion compiles to nothing in release.
        jassert (b.bandLo != nullptr && b.bandMid != nullptr && b.bandHi != nullptr && b.splitLo != nullptr && b.splitHi != nullptr);
        juce::ignoreUnused (b);
    }
}

// The lambda is called on the spot to build the id list before the other constructor runs.
Binding::Binding (juce::AudioProcessorValueTreeState& parameters, const std::vector<Engine>& engines)
    : Binding (parameters,
               [&engines]
               {
                   std::vector<EngineIds> ids;
                   for (const auto& engine : engines)
                       ids.push_back (idsOf (engine));
                   return ids;
               }())
{
    // Same order as bounds, so one engine index fits both lists.
    for (const auto& engine : engines)
        prefixes.emplace_back (engine.prefix);
}

void Binding::fill (fx::MultiEngineModule::CommonSettings& settings, int engine) const noexcept
{
    // Must precede the clamp, whose upper limit would be -1 for an empty list. The settings then
    // keep what the caller put in.
    if (bounds.empty())
        return;
    // With three engines, index 7 reads the last one and -1 the first.
    const auto& b = bounds[(size_t) std::clamp (engine, 0, (int) bounds.size() - 1)];
    settings.lowBandGain = read (b.bandLo, 1.0f);
    settings.midBandGain = read (b.bandMid, 1.0f);
    settings.highBandGain = read (b.bandHi, 1.0f);
    settings.lowSplitHz = read (b.splitLo, 250.0f);
    settings.highSplitHz = read (b.splitHi, 2500.0f);
}
} // namespace vx::plugin::band_split
