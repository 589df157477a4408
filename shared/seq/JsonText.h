#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace vx::seq
{
/** The text juce::JSON::toString (json, true) gives, byte for byte, written faster: the
    sequencers' song texts go through it on every edit, undo push and preset test. */
juce::String oneLineJson (const juce::var& json);

/** What oneLineJson writes for a double or an int var, for writers that skip the var tree. */
void appendJsonDouble (std::string& out, double value);
void appendJsonInt (std::string& out, int value);
/** What appendJsonDouble writes for threeDecimals (value). */
void appendThreeDecimals (std::string& out, float value);

/** The songs' lane writer: single precision widened, 3 decimals, halves away from zero. */
double threeDecimals (float value) noexcept;

/** A finite number in single precision, rounded halves to even (2.5 gives 2, 3.5 gives 4). */
int integerRule (double value) noexcept;
} // namespace vx::seq
