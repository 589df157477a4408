#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vx::plugin
{
/** A default that survives the range's round trip, so a host reads back what we set. */
inline float settledDefault (const juce::NormalisableRange<float>& range, float value)
{
    for (int i = 0; i < 8; ++i)
    {
        const float settled = range.convertFrom0to1 (range.convertTo0to1 (value));
        if (settled == value)
            break;
        value = settled;
    }
    return value;
}
} // namespace vx::plugin
