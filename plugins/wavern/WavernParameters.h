#pragma once

#include "shared/plugin/BandSplit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vx::modulation::id
{
/** Tape, Tremolo, Chorus, Phaser, Filter, Pitch: the modulation module's engines in order. */
const std::vector<plugin::band_split::Engine>& bandEngines();
} // namespace vx::modulation::id

namespace vx::wavern
{
/** The 63 parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace vx::wavern
