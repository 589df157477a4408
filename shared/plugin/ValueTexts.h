#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vx::plugin
{
/** Two decimals below 1 Hz, one from 1 Hz: "0.60 Hz", "2.5 Hz". */
juce::String hzToText (float value, int maximumLength = 0);
/** The nearest whole percent, halves to even: "38 %". */
juce::String percentToText (float value, int maximumLength = 0);

/** The value of the range whose text (from toText, of the range's legal values) a host shows
    as `text`, spaces and case aside: the middle of the values showing that text. A text no
    value shows reads by its number and unit ("kHz" and "oct" scale to "Hz" and "st", "s" to
    "ms"; a bare number takes the smallest unit of the texts that puts it inside them) as the nearest
    shown value, which suits texts that grow or fall along the range. For the message
    thread: a bounded search of some two hundred texts. */
float valueForText (const juce::String& text, const juce::NormalisableRange<float>& range,
                    const std::function<juce::String (float, int)>& toText);
} // namespace vx::plugin
