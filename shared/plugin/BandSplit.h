#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

#include "shared/fx/MultiEngineModule.h"

namespace vx::plugin::band_split
{
/** One engine of a product's band list: id prefix with its trailing dot ("tape.") and
    the display name that opens its parameters' names ("Tape"). */
struct Engine
{
    const char* prefix;
    const char* name;
};

/** The five ids of one engine, in layout order. */
struct EngineIds
{
    juce::String bandLo, bandMid, bandHi, splitLo, splitHi;
};

EngineIds idsOf (const Engine& engine);

/** 40..12000 Hz with the middle of the travel at about 693 Hz. */
const juce::NormalisableRange<float>& splitRange();

/** Low, mid and high band mix (0..1, default 1), then the low/mid split (250 Hz) and the
    mid/high split (2500 Hz), named name + " Low Band Mix" and so on. */
void addEngineParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const EngineIds& ids, const juce::String& name);

/** The five parameters of every engine, engine after engine. */
void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const std::vector<Engine>& engines);

/** "250 Hz", "1000 Hz" (from 999.5), "2.5 kHz", "12.0 kHz". */
juce::String hertzToText (float value, int maximumLength = 0);

/** The nearest whole percent of a proportion: "100 %", "33 %". */
juce::String bandMixToText (float value, int maximumLength = 0);
/** The leading number of the text as a percentage: "75 %" and "75" give 0.75. */
float bandMixFromText (const juce::String& text);
juce::AudioParameterFloatAttributes bandMixAttributes();

/** The band parameters of every engine bound once to their live values, so that the push
    builds no id and searches no tree. The tree must outlive the binding. */
class Binding
{
public:
    /** Raw-value cells of one engine's five parameters. */
    struct Bound
    {
        std::atomic<float>* bandLo = nullptr;
        std::atomic<float>* bandMid = nullptr;
        std::atomic<float>* bandHi = nullptr;
        std::atomic<float>* splitLo = nullptr;
        std::atomic<float>* splitHi = nullptr;
    };

    Binding (juce::AudioProcessorValueTreeState& parameters, const std::vector<Engine>& engines);
    Binding (juce::AudioProcessorValueTreeState& parameters, const std::vector<EngineIds>& engines);

    /** The bands of engine `engine` (clamped into the list) into the settings the owner
        hands its module once per block; audio thread. The module snaps gains near 0 and 1
        itself. A value a host made non-finite reads as its default. */
    void fill (fx::MultiEngineModule::CommonSettings& settings, int engine) const noexcept;

    std::vector<Bound> bounds;
    // The id prefix of each engine ("tape."); empty for a binding built from whole ids.
    std::vector<juce::String> prefixes;
};
} // namespace vx::plugin::band_split
