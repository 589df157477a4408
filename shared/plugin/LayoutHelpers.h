#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin
{
using TextFunction = juce::String (*) (float, int);

/** 0..100 in steps of 0.1. */
const juce::NormalisableRange<float>& percent();

/** A float on the host range of `range` (makeFloatParameter) with its value text. */
void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
               const juce::NormalisableRange<float>& range, float defaultValue, TextFunction text);
/** A float on `percent` that reads as a whole percent. */
void addPercent (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
                 float defaultValue);
void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
              bool defaultValue);
void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
                const juce::StringArray& items, int defaultIndex);
/** An integer lo..hi that hosts see as discrete, one step per value (JUCE's integer parameter
    alone reads as continuous to VST3 hosts, which then set values between the integers). */
void addInt (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
             int lo, int hi, int defaultValue);
} // namespace vx::plugin
