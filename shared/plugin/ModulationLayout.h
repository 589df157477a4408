#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin::modulation_layout
{
/** "Basic - Sine" ... "Experimental - Saw Burst". */
juce::StringArray pitchWaveLabels();

/** The Tape, Tremolo, Chorus, Phaser and Filter settings in host order, from tape.sat to
    filter.stereo; ids open with idPrefix ("mod." or ""), names with namePrefix. */
void addEngineParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& idPrefix,
                          const juce::String& namePrefix);

/** pitch.high, pitch.low, pitch.link, pitch.wave and pitch.rate. */
void addPitchParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& idPrefix,
                         const juce::String& namePrefix);
} // namespace vx::plugin::modulation_layout
