#pragma once

#include "shared/plugin/BandSplit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vx::artifact::id
{
/** Ring Mod, Crasher, Rust, Drive, Comp: the artifact module's engines in order. */
const std::vector<plugin::band_split::Engine>& bandEngines();
} // namespace vx::artifact::id

namespace vx::grittle
{
/** The 52 parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace vx::grittle
