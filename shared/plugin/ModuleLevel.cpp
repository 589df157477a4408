/*
 * Defines the output level parameter, its text and its conversion from decibels to a linear
 * factor.
 */
#include "ModuleLevel.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin::module_level
{
juce::String levelToText (float value, int)
{
    // Snaps small values to plain zero, so that -0.04 does not print as "-0.0".
    const float shown = std::abs (value) < 0.05f ? 0.0f : value;
    return (value > 0.05f ? "+" : "") + juce::String (shown, 1) + " dB";
}

float gain (float decibels) noexcept
{
    if (std::abs (decibels) < 0.001f)
        return 1.0f;
    // 6 dB gives 10^0.3, about 1.995. A NaN fails the comparison and so yields 0, like the lowest
    // levels.
    const float g = decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
    return std::max (g, 0.0f);
}

void addParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    // The framework's own parse reads the leading number, which is all a level text holds.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "level", 1 }, "Level",
                                                             juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f,
                                                             juce::AudioParameterFloatAttributes().withStringFromValueFunction (levelToText)));
}
} // namespace vx::plugin::module_level
