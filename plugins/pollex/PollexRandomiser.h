#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace vx::pollex
{
/** The values the preset randomiser sets itself, in own units: one of the seven fastest
    grain rates, no offset, a filter and chance that are mostly fully open, bit and drive
    decided together, and the scale off. The store gives the other knobs their general rule. */
std::map<juce::String, float> randomisedValues (juce::Random& random);
} // namespace vx::pollex
