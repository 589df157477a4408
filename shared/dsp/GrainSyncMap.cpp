/*
 * Turns a normalised knob position into seconds or display text. Both conversions clamp the
 * position, then read a division row when synced with a non-empty table, else map it through the
 * range. Sharing divisionIndex keeps label and duration on the same row.
 */
#include "GrainSyncMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vx::dsp
{
namespace
{
// NaN and infinities become 0, since std::clamp would let NaN through to the integer cast.
float clampUnit (float value) noexcept
{
    return std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f;
}
} // namespace

int GrainSyncMap::divisionIndex (float value) const noexcept
{
    const int last = std::max (divisionCount, 1) - 1;
    // nearbyint rounds ties to even in the default rounding mode.
    const float v = clampUnit (value);
    // With 15 rows, 0.25 gives 3.5, hence row 4; a rate map gives 10.5, hence row 10.
    const int index = (int) std::nearbyint ((float) last * (isTime ? v : 1.0f - v));
    return std::clamp (index, 0, last);
}

float GrainSyncMap::toSeconds (float value, bool synced, double bpm) const noexcept
{
    const float v = clampUnit (value);
    if (synced && divisions != nullptr && divisionCount > 0)
    {
        // At 120 bpm a beat is 0.5 s, so "1/8" lasts 0.25 s.
        const float beatSeconds = 60.0f / (float) std::max (bpm, 1.0);
        return beatSeconds * divisions[divisionIndex (v)].beats;
    }
    const float x = range.convertFrom0to1 (v);
    // The floor prevents division by zero and caps the period at 10000 s.
    if (! isTime)
        return 1.0f / std::max (x, 1.0e-4f);
    return x * 0.001f;
}

juce::String GrainSyncMap::toText (float value, bool synced, double bpm) const
{
    juce::ignoreUnused (bpm);
    const float v = clampUnit (value);
    if (synced && divisions != nullptr && divisionCount > 0)
        return divisions[divisionIndex (v)].label;

    const float x = range.convertFrom0to1 (v);
    if (! isTime)
        return (x < 10.0f ? juce::String (x, 1) : juce::String ((int) std::nearbyint (x))) + " /s";
    return millisecondsText (x);
}

juce::String millisecondsText (float ms)
{
    // From 1000 ms up, rounds to hundredths: 2504 becomes 250, then "2.50 s".
    char text[32];
    if (ms < 1000.0f)
        std::snprintf (text, sizeof (text), "%d ms", (int) std::nearbyint (ms));
    else
        std::snprintf (text, sizeof (text), "%.2f s", std::nearbyint ((double) ms * 0.1) * 0.01);
    return text;
}
} // namespace vx::dsp
