#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin::module_level
{
/** "+3.5 dB", "0.0 dB" (within 0.05 of 0, either side), "-6.0 dB". */
juce::String levelToText (float value, int maximumLength = 0);

/** The module's linear output gain for a level in dB: exactly 1 within 0.001 dB of 0,
    0 from -100 dB down. */
float gain (float decibels) noexcept;

/** "level", "Level": -12..+12 dB in steps of 0.1, default 0. */
void addParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
} // namespace vx::plugin::module_level
