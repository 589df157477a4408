/*
 * Maps pitch shifts in semitones to a 0..1 control position, back again, and to text. Each
 * direction passes through snapPitchShift, so positions, values and labels agree on the same legal
 * steps. The middle third of the control covers -2..2 finely, and the outer thirds step through
 * whole semitones to 12, then 24 at the ends.
 */
#include "PitchRange.h"

#include <cmath>

namespace vx::fx::modulation
{
namespace
{
constexpr float kCoarseStep = 0.06060606f; // 2/33 of the half range per semitone

float withSign (float magnitude, bool negative) noexcept { return negative ? -magnitude : magnitude; }
} // namespace

float snapPitchShift (float v) noexcept
{
    // Magnitudes above 12 settle on 12 until 18, halfway to 24: 17.9 gives 12, 18 gives 24.
    const float m = std::min (std::abs (v), 24.0f);
    float s;
    if (m <= 2.0f)
        s = std::round (m * 100.0f) / 100.0f;
    else if (m >= 18.0f)
        s = 24.0f;
    else
        s = juce::jlimit (2.0f, 12.0f, std::floor (m + 0.5f));
    return withSign (s, v < 0.0f);
}

float pitchShiftTo01 (float v) noexcept
{
    const float snapped = snapPitchShift (v);
    const float e = std::abs (snapped);
    float f;
    // For 7 semitones f = 1/3 + 5 * 2/33 = 0.636, position 0.818; 24 takes the slot one step after
    // 12.
    if (e <= 2.0f)
        f = e / 6.0f;
    else if (e >= 24.0f)
        f = 1.0f;
    else
        f = 1.0f / 3.0f + (e - 2.0f) * kCoarseStep;
    return 0.5f + 0.5f * (snapped < 0.0f ? -f : f);
}

float pitchShiftFrom01 (float p) noexcept
{
    const float b = p < 0.0f ? -1.0f : 2.0f * std::min (p, 1.0f) - 1.0f;
    const float c = std::abs (b);
    float d;
    if (c <= 1.0f / 3.0f)
    {
        d = 6.0f * c;
    }
    else
    {
        // Position 0.818 gives c = 0.636, k = 5 and so 7 semitones; k = 11 is the slot for 24.
        const auto k = (int) std::round ((c - 1.0f / 3.0f) / kCoarseStep);
        d = k > 10 ? 24.0f : (float) (juce::jlimit (0, 11, k) + 2);
    }
    return withSign (std::abs (snapPitchShift (d)), b < 0.0f);
}

juce::NormalisableRange<float> pitchRange()
{
    return { -24.0f, 24.0f,
             [] (float, float, float p) { return pitchShiftFrom01 (p); },
             [] (float, float, float v) { return pitchShiftTo01 (v); },
             [] (float, float, float v) { return snapPitchShift (v); } };
}

juce::String pitchShiftToText (float v, int maximumLength, int)
{
    const float snapped = snapPitchShift (v);
    const float m = std::abs (snapped);
    juce::String text;
    // Testing the magnitude keeps a tiny negative shift, snapped to minus zero, from getting a
    // sign.
    if (m < 0.005f)
    {
        text = "0 st";
    }
    else
    {
        text = snapped > 0.0f ? "+" : "-";
        if (m < 2.0f)
        {
            text << juce::String (m, 2) << " st";
        }
        else
        {
            const auto n = (int) std::round (m);
            if (n % 12 == 0)
                text << juce::String (n / 12) << " oct";
            else
                text << juce::String (n) << " st";
        }
    }
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}
} // namespace vx::fx::modulation
