#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::reflet
{
/** The 16 parameters in host order: the delay module's ids without a prefix and without its
    level, then the input and output gains and the switch. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Host texts; each ignores the length.
/** "120 Hz" below 1 kHz, "8.7 kHz" from there. */
juce::String freqToText (float value, int maximumLength = 0);
/** "0 Hz" up to 20.5 Hz, where the cut is off. */
juce::String loCutToText (float value, int maximumLength = 0);
/** "∞" from 19999.5 Hz, where the cut is off. */
juce::String hiCutToText (float value, int maximumLength = 0);
/** "+0.1 dB", "0.0 dB", "-1.5 dB": signed only above 0.05, so no "+0.0 dB". */
juce::String gainDbToText (float value, int maximumLength = 0);
} // namespace vx::reflet
