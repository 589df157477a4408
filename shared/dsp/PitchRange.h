#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vx::fx::modulation
{
/** Legal shifts: 0..2 semitones in 0.01 steps, whole semitones 2..12, and two octaves. */
float snapPitchShift (float semitones) noexcept;
float pitchShiftTo01 (float semitones) noexcept;
float pitchShiftFrom01 (float proportion) noexcept;

/** The range of the high and low shift parameters, -24..24 semitones. */
juce::NormalisableRange<float> pitchRange();

/** "0 st", "+0.50 st", "-1.25 st", "+7 st", "-1 oct", "+2 oct". */
juce::String pitchShiftToText (float semitones, int maximumLength = 0, int unused = 0);
} // namespace vx::fx::modulation
