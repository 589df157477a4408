#pragma once

#include <juce_core/juce_core.h>

namespace vx::plugin
{
/** Two decimals below 1 Hz, one from 1 Hz: "0.60 Hz", "2.5 Hz". */
juce::String hzToText (float value, int maximumLength = 0);
/** The nearest whole percent, halves to even: "38 %". */
juce::String percentToText (float value, int maximumLength = 0);
} // namespace vx::plugin
