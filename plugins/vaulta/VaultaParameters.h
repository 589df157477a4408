#pragma once

#include "shared/plugin/BandSplit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vx::reverb::id
{
/** Spring, Shimmer, Studio, Simple: the reverb module's engines in order. The shimmer's
    ids open with "space.". */
const std::vector<plugin::band_split::Engine>& bandEngines();
} // namespace vx::reverb::id

namespace vx::vaulta
{
/** The 42 parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace vx::vaulta
