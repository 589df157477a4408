#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin::studio_comp
{
/** The compressor's parameter ids in one product. */
struct Ids
{
    juce::String sensitivity, ratio, attack, release, gain, sidechainFilter, autoMakeup;
};

/** Appends sensitivity, ratio, attack, release, makeup, side-chain filter and automatic
    makeup, named prefix + word, each with version hint 1. */
void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const Ids& ids, const juce::String& prefix);

juce::String sensitivityToText (float value, int maximumLength = 0);
juce::String ratioToText (float value, int maximumLength = 0);
juce::String timeToText (float milliseconds, int maximumLength = 0);
juce::String gainToText (float decibels, int maximumLength = 0);

float sensitivityFromText (const juce::String& text);
float ratioFromText (const juce::String& text);
float timeFromText (const juce::String& text);
} // namespace vx::plugin::studio_comp
