#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace vx::plugin
{
using ValueToText = std::function<juce::String (float, int)>;
using TextToValue = std::function<float (const juce::String&)>;

/** The range as a host sees it: the mapping and skew of `range`, but a value is not moved to
    the interval (kept for the step count and the editor), only clamped and settled where
    the normalised round trip is exact. So a value a host sets is the value saved, and a
    restored state reads back the same bytes. */
juce::NormalisableRange<float> hostRange (const juce::NormalisableRange<float>& range);

/** A float parameter over hostRange (range) whose host texts come from toText and read
    back through fromText, or valueForText over the range when fromText is empty. */
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id, const juce::String& name,
                                                               const juce::NormalisableRange<float>& range,
                                                               float defaultValue, ValueToText toText,
                                                               TextToValue fromText = {});

/** The parameter of a range that is already the host's (its own legal values) with both
    text directions. */
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameterOver (const juce::String& id, const juce::String& name,
                                                                   const juce::NormalisableRange<float>& range,
                                                                   float defaultValue, ValueToText toText,
                                                                   TextToValue fromText = {});
} // namespace vx::plugin
