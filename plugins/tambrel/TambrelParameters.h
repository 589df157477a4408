#pragma once

#include "shared/seq/StepRates.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace vx::tambrel
{
/** The 13 parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Value texts (the framework's roundToInt: single-precision product, halves to even).
/** "50 %" .. "75 %": the share of a step pair the even step takes. */
juce::String swingToText (float value, int maximumLength = 0);
/** "Even" at 0.5, else "+20 %", "-40 %". */
juce::String fillToText (float value, int maximumLength = 0);
/** "Style's own" at 0.5, else as fill. */
juce::String densityToText (float value, int maximumLength = 0);

// How every reader turns a raw value into what it means. A value that is not finite reads as
// the fallback (the default); others are clamped in floating point before the conversion,
// so no raw value a host writes can index out of a table.
inline bool isOn (float raw) noexcept { return raw > 0.5f; }

/** Truncated toward zero within 0..count-1. */
inline int choiceIndex (float raw, int count, int fallback) noexcept
{
    if (! std::isfinite (raw))
        return fallback;
    return (int) std::clamp (raw, 0.0f, (float) (count - 1));
}

/** The nearest integer within lo..hi. */
inline int roundedWithin (float raw, int lo, int hi, int fallback) noexcept
{
    if (! std::isfinite (raw))
        return fallback;
    return juce::roundToInt (std::clamp (raw, (float) lo, (float) hi));
}

inline double rateBeats (float raw) noexcept { return seq::kRateBeats[choiceIndex (raw, 10, 6)]; }
inline double autoBeats (float raw) noexcept { return seq::kAutoBeats[choiceIndex (raw, 5, 3)]; }
inline int patternIndex (float raw) noexcept { return choiceIndex (raw, 8, 0); }
inline int styleIndex (float raw) noexcept { return choiceIndex (raw, 8, 0); }
inline int midiChannel (float raw) noexcept { return roundedWithin (raw, 1, 16, 10); }
inline int chainEnd (float raw) noexcept { return roundedWithin (raw, 1, 8, 1); }
} // namespace vx::tambrel
