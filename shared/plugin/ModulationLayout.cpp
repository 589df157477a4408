/*
 * Declares the modulation module's host parameters: ids, names, ranges, defaults and value texts.
 * The two add functions append to a layout the caller owns, and the caller's prefixes let one set
 * of definitions serve products with different ids. Parameters join the layout in the order of the
 * calls, so moving a line changes the order a host sees. The texts come from the shared
 * formatters, except for pitch shifts, which the pitch range's own code formats.
 */
#include "ModulationLayout.h"

#include "HostRange.h"
#include "LayoutHelpers.h"
#include "ModuleTexts.h"
#include "ValueTexts.h"

#include "shared/dsp/PitchRange.h"
#include "shared/dsp/PitchWaves.h"

namespace vx::plugin::modulation_layout
{
juce::StringArray pitchWaveLabels()
{
    juce::StringArray labels;
    // The label's position is the choice index, so it must follow the wave table's order. Integer
    // division picks the category: waves 0 to 5 take the first name, 6 to 11 the second.
    for (int w = 0; w < dsp::pitch::kWaveCount; ++w)
        labels.add (juce::String (dsp::pitch::kWaveCategoryNames[w / 6]) + " - " + dsp::pitch::kWaveNames[w]);
    return labels;
}

void addEngineParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& idPrefix,
                          const juce::String& namePrefix)
{
    using Range = juce::NormalisableRange<float>;
    // Captures the prefix by reference, which is fine because the lambda is used only within this
    // call.
    const auto id = [&idPrefix] (const char* suffix) { return idPrefix + suffix; };
    const auto name = [&namePrefix] (const char* suffix) { return namePrefix + suffix; };
    const Range unit (0.0f, 1.0f);

    addPercent (layout, id ("tape.sat"), name ("Tape Saturation"), 35.0f);
    addPercent (layout, id ("tape.flutter"), name ("Tape Flutter"), 25.0f);
    addPercent (layout, id ("tape.wear"), name ("Tape Wear"), 30.0f);
    addPercent (layout, id ("tape.noise"), name ("Tape Noise"), 0.0f);
    addBool (layout, id ("tape.stereo"), name ("Tape Stereo"), true);
    addPercent (layout, id ("trem.amount"), name ("Tremolo Amount"), 50.0f);
    addFloat (layout, id ("trem.rate"), name ("Tremolo Rate"), unit, 0.5f, tremoloRateToText);
    addBool (layout, id ("trem.sync"), name ("Tremolo Sync"), false);
    addPercent (layout, id ("trem.shape"), name ("Tremolo Shape"), 50.0f);
    addPercent (layout, id ("trem.tube"), name ("Tremolo Tube"), 0.0f);
    // An interval of 0 leaves the range continuous. The skew puts 1 Hz at mid-travel: 0.05 + 7.95
    // * 0.5^(1 / 0.32626903) = 1.0.
    addFloat (layout, id ("chorus.rate"), name ("Chorus Rate"), Range (0.05f, 8.0f, 0.0f, 0.32626903f), 0.6f, hzToText);
    addPercent (layout, id ("chorus.depth"), name ("Chorus Depth"), 45.0f);
    addFloat (layout, id ("chorus.phase"), name ("Chorus Phase"), Range (0.0f, 180.0f, 1.0f), 110.0f, degreesToText);
    // The lower start needs its own skew to keep 1 Hz at mid-travel; a change to either end calls
    // for a new one.
    addFloat (layout, id ("phase.rate"), name ("Phaser Rate"), Range (0.03f, 8.0f, 0.0f, 0.32910725f), 0.35f, hzToText);
    addPercent (layout, id ("phase.depth"), name ("Phaser Depth"), 75.0f);
    // Held in percent and shown in Hz: the default 48.7 reads as 644 Hz.
    addFloat (layout, id ("filter.freq"), name ("Filter Freq"), percent(), 48.7f, filterFreqToText);
    addPercent (layout, id ("filter.q"), name ("Filter Q"), 58.0f);
    addPercent (layout, id ("filter.range"), name ("Filter Range"), 61.0f);
    addFloat (layout, id ("filter.time"), name ("Filter Time"), Range (0.0f, 1.0f, 0.0001f), 0.5f, filterTimeToText);
    addBool (layout, id ("filter.sync"), name ("Filter Sync"), false);
    // The value is an index into this list, so reordering the names would change what a saved
    // index selects.
    addChoice (layout, id ("filter.wave"), name ("Filter Wave"), { "Triangle", "Ramp", "Square" }, 0);
    addBool (layout, id ("filter.stereo"), name ("Filter Stereo"), false);
}

void addPitchParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& idPrefix,
                         const juce::String& namePrefix)
{
    // Wraps the call in a lambda with the value and length signature of a parameter's text
    // function.
    const auto pitchText = [] (float value, int maximumLength) { return fx::modulation::pitchShiftToText (value, maximumLength); };
    // The pitch range keeps its own legal shifts.
    layout.add (makeFloatParameterOver (idPrefix + "pitch.high", namePrefix + "Pitch High", fx::modulation::pitchRange(), -12.0f, pitchText));
    layout.add (makeFloatParameterOver (idPrefix + "pitch.low", namePrefix + "Pitch Low", fx::modulation::pitchRange(), -12.0f, pitchText));
    addBool (layout, idPrefix + "pitch.link", namePrefix + "Pitch Link", true);
    addChoice (layout, idPrefix + "pitch.wave", namePrefix + "Pitch Wave", pitchWaveLabels(), 0);
    // Default index 4 is "1 Bar", counting from 0.
    addChoice (layout, idPrefix + "pitch.rate", namePrefix + "Pitch Rate",
               { "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars", "4 Bars", "8 Bars" }, 4);
}
} // namespace vx::plugin::modulation_layout
