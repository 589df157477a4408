/*
 * Defines the delay's parameters and the texts a host shows for them. The layout hands the text
 * functions over as converters, so a change to one alters what hosts display but not the stored
 * values.
 */
#include "RefletParameters.h"

#include "shared/plugin/BandSplit.h"
#include "shared/plugin/LayoutHelpers.h"
#include "shared/plugin/ModuleLevel.h"
#include "shared/plugin/ModuleTexts.h"

namespace vx::reflet
{
juce::String freqToText (float value, int maximumLength)
{
    return plugin::band_split::hertzToText (value, maximumLength);
}

juce::String loCutToText (float value, int maximumLength)
{
    // The margin of half a hertz lets a value that rounding left just above the 20 Hz minimum
    // still read as off; 21 Hz goes on to freqToText.
    return value <= 20.5f ? juce::String ("0 Hz") : freqToText (value, maximumLength);
}

juce::String hiCutToText (float value, int maximumLength)
{
    // The bytes are the infinity sign in UTF-8. CharPointer_UTF8 is needed because juce::String
    // takes a plain char literal as ASCII.
    return value >= 19999.5f ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")) : freqToText (value, maximumLength);
}

juce::String gainDbToText (float value, int maximumLength)
{
    return plugin::module_level::levelToText (value, maximumLength);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace plugin;
    using Range = juce::NormalisableRange<float>;
    const Range unit (0.0f, 1.0f);
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addFloat (layout, "ltime", "Left Time", unit, 5.0f / 14.0f, delayTimeToText);
    addFloat (layout, "rtime", "Right Time", unit, 5.0f / 14.0f, delayTimeToText);
    addBool (layout, "sync", "Sync L/R", true);
    addBool (layout, "timeunit", "Time Unit", false);
    addChoice (layout, "dtype", "Delay Type", { "Normal", "Wide", "Ping Pong" }, 0);
    addPercent (layout, "fb", "Feedback", 35.0f);
    addPercent (layout, "mix", "Mix", 35.0f);
    addPercent (layout, "tape", "Wear", 0.0f);
    addPercent (layout, "flutter", "Flutter", 0.0f);
    addPercent (layout, "mod", "Drift", 0.0f);
    addPercent (layout, "phaser", "Phaser", 0.0f);
    // The skew puts 120 Hz at the middle of the knob: 0.5 to the power 1 / 0.28084248 is about
    // 0.0847, times 1180 is 100, plus 20.
    addFloat (layout, "locut", "Low Cut", Range (20.0f, 1200.0f, 0.0f, 0.28084248f), 20.0f, loCutToText);
    // Here the middle is 4 kHz: 0.5 to the power 1 / 0.3640025 is about 0.149, times 18800 is
    // 2800, plus 1200.
    addFloat (layout, "hicut", "High Cut", Range (1200.0f, 20000.0f, 0.0f, 0.3640025f), 20000.0f, hiCutToText);
    addFloat (layout, "ingain", "Input", Range (-24.0f, 12.0f, 0.1f), 0.0f, gainDbToText);
    addFloat (layout, "outgain", "Output", Range (-12.0f, 12.0f, 0.1f), 0.0f, gainDbToText);
    addBool (layout, "on", "On", true);
    return layout;
}
} // namespace vx::reflet
