/*
 * Adds the compressor's parameters to a layout and supplies the functions that turn values into
 * display text and typed text back into values. addParameters hands these converters to each float
 * parameter through addFloat; makeup gets only the writing half. Each reader returns the unit the
 * parameter stores, so sensitivity is a positive number shown as negative decibels, ratio is an
 * index into the step table and times are in milliseconds. The functions keep no state.
 */
#include "StudioComp.h"

#include "HostRange.h"

#include "shared/dsp/StudioCompRatios.h"

#include <cmath>

namespace vx::plugin::studio_comp
{
namespace
{
using Range = juce::NormalisableRange<float>;
using ToText = std::function<juce::String (float, int)>;
using FromText = std::function<float (const juce::String&)>;

void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
               const Range& range, float defaultValue, ToText toText, FromText fromText)
{
    layout.add (makeFloatParameter (id, name, range, defaultValue, std::move (toText), std::move (fromText)));
}

juce::String trimmedDecimals (double value)
{
    auto text = juce::String (value, 2);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text;
}
} // namespace

void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const Ids& ids, const juce::String& prefix)
{
    addFloat (layout, ids.sensitivity, prefix + "Sensitivity", Range (0.0f, 60.0f, 0.1f), 20.0f, sensitivityToText, sensitivityFromText);
    addFloat (layout, ids.ratio, prefix + "Ratio", Range (0.0f, 9.0f, 1.0f), 4.0f, ratioToText, ratioFromText);
    // An interval of 0 leaves the times unsnapped. The skews put the middle of the control near 6
    // ms for attack and 20 ms for release.
    addFloat (layout, ids.attack, prefix + "Attack", Range (0.01f, 900.0f, 0.0f, 0.13828945f), 2.0f, timeToText, timeFromText);
    addFloat (layout, ids.release, prefix + "Release", Range (1.0f, 2000.0f, 0.0f, 0.14887299f), 50.0f, timeToText, timeFromText);
    addFloat (layout, ids.gain, prefix + "Makeup", Range (-12.0f, 36.0f, 0.1f), 0.0f, gainToText, nullptr);
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids.sidechainFilter, 1 }, prefix + "SC Filter", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids.autoMakeup, 1 }, prefix + "Auto Makeup", false));
}

juce::String sensitivityToText (float value, int)
{
    const float y = -juce::jlimit (0.0f, 60.0f, value);
    // Values that would round to zero take the fixed text, which avoids "-0.0 dB".
    return (y < -0.05f ? juce::String (y, 1) : juce::String ("0.0")) + " dB";
}

float sensitivityFromText (const juce::String& text)
{
    // The sign is dropped, so "-20 dB" and "20" both give 20.
    return std::abs ((float) text.getDoubleValue());
}

juce::String ratioToText (float value, int)
{
    const auto index = juce::jlimit (0, dsp::studiocomp::kNumRatioSteps - 1, (int) std::lround (value));
    const float step = dsp::studiocomp::kRatioSteps[index];
    if (step >= 100.0f)
        return "inf : 1";
    const float whole = std::round (step);
    const auto number = std::abs (step - whole) <= 0.01f ? juce::String ((int) whole) : juce::String (step, 1);
    return number + " : 1";
}

float ratioFromText (const juce::String& text)
{
    const auto t = text.trim();
    // The floor of 1 keeps the logarithms below finite for empty or non-numeric text, which parses
    // as 0.
    const double r = t.startsWithIgnoreCase ("inf") ? 100.0 : std::max (t.getDoubleValue(), 1.0);
    int best = 0;
    // Distance is measured on a log scale: between steps of 2 and 4 the boundary would be about
    // 2.83, not 3. On a tie the lower index stays.
    double bestDistance = std::abs (std::log (dsp::studiocomp::kRatioSteps[0] / r));
    for (int i = 1; i < dsp::studiocomp::kNumRatioSteps; ++i)
    {
        const double distance = std::abs (std::log (dsp::studiocomp::kRatioSteps[i] / r));
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return (float) best;
}

juce::String timeToText (float ms, int)
{
    // Each limit sits half a display step below the round number, so 9.996 reads "10.0 ms" rather
    // than "10.00 ms", and 999.6 reads "1 s".
    if (ms < 9.995f)
        return juce::String (ms, 2) + " ms";
    if (ms < 99.95f)
        return juce::String (ms, 1) + " ms";
    if (ms < 999.5f)
        return juce::String ((int) std::nearbyint (ms)) + " ms";
    return trimmedDecimals (std::round ((double) ms / 1000.0 * 100.0) / 100.0) + " s";
}

float timeFromText (const juce::String& text)
{
    const auto t = text.trim();
    auto v = (float) t.getDoubleValue();
    // "ms" also ends in "s" and has to be excluded; a bare number counts as milliseconds.
    if (t.endsWithIgnoreCase ("s") && ! t.endsWithIgnoreCase ("ms"))
        v *= 1000.0f;
    return v;
}

juce::String gainToText (float db, int)
{
    // Rounded before the sign, so a value just off zero reads "0.0 dB", not "-0.0 dB".
    const float tenths = std::round (db * 10.0f);
    if (tenths == 0.0f)
        return "0.0 dB";
    return (tenths > 0.0f ? "+" : "") + juce::String (tenths / 10.0f, 1) + " dB";
}
} // namespace vx::plugin::studio_comp
