#pragma once

#include <juce_core/juce_core.h>

namespace vx::plugin
{
// Host texts of the modules' float parameters, shared by every product that holds the
// module; each ignores the length.
juce::String gainDbToText (float value, int maximumLength = 0);
juce::String artRingFreqToText (float value, int maximumLength = 0);
juce::String artRingLpToText (float value, int maximumLength = 0);
juce::String toneToText (float value, int maximumLength = 0);
juce::String tremoloRateToText (float value, int maximumLength = 0);
juce::String degreesToText (float value, int maximumLength = 0);
juce::String filterFreqToText (float value, int maximumLength = 0);
juce::String filterTimeToText (float value, int maximumLength = 0);
juce::String delayTimeToText (float value, int maximumLength = 0);
juce::String hertzToText (float value, int maximumLength = 0);
juce::String secondsToText (float value, int maximumLength = 0);
juce::String sizeToText (float value, int maximumLength = 0);
juce::String msToText (float value, int maximumLength = 0);
} // namespace vx::plugin
