#pragma once

#include <juce_core/juce_core.h>

/** How every native reads a number the page passed. A page may send anything: these follow
    juce::var's own reading (a number loses its fraction, a text gives its leading number,
    anything else or a missing argument is 0) but clamp into int's range first, where var's
    plain conversion of a huge double is undefined. */
namespace vx::plugin::nativeargs
{
/** The value toward zero, clamped to int; NaN and non-numbers 0. */
int toInt (const juce::var& value) noexcept;
/** Argument index as toInt does, or missing when the page passed fewer. */
int toInt (const juce::Array<juce::var>& args, int index, int missing = 0) noexcept;
/** The nearest int, halves to even, clamped the same way. */
int toRoundedInt (const juce::var& value) noexcept;
} // namespace vx::plugin::nativeargs
