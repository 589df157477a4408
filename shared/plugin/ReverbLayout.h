#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin::reverb_layout
{
/** "Spring", "Shimmer", "Studio", "Simple": the reverb module's engines in order. */
juce::StringArray engineLabels();

// The reverb module's engine groups in host order; ids open with idPrefix ("rev." or ""),
// names with namePrefix. The multi-effect puts its chain order between the spring and
// studio groups, so each group stands alone.

/** space.decay, space.octave, space.locut, space.hicut and space.damping. */
void addShimmerParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& idPrefix,
                           const juce::String& namePrefix);
/** spring.decay, spring.tension, spring.locut and spring.hicut; the amp switch comes last
    in both layouts, apart. */
void addSpringParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& idPrefix,
                          const juce::String& namePrefix);
/** studio.decay, studio.size, studio.predelay, studio.damping, studio.locut and studio.hicut. */
void addStudioParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& idPrefix,
                          const juce::String& namePrefix);
} // namespace vx::plugin::reverb_layout
