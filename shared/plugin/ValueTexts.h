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
    as `text`, spaces and case aside: the middle of the values that show it, or the number
    itself when that value shows it ("0.0 dB"). Another text reads by its number and unit
    ("kHz" or "k" and "oct" scale to "Hz" and "st", "s" to "ms"; a bare number takes the
    smallest unit of the texts that puts it among them) as the nearest shown value, which
    suits texts that grow or fall along the range. For the message thread: a bounded search
    of a few hundred texts at most. */
float valueForText (const juce::String& text, const juce::NormalisableRange<float>& range,
                    const std::function<juce::String (float, int)>& toText);
} // namespace vx::plugin
