/*
 * Builds the modulation plugin's parameter list and the table of engine id prefixes and names used
 * for its band split parameters.
 */
#include "WavernParameters.h"

#include "shared/plugin/LayoutHelpers.h"
#include "shared/plugin/ModulationLayout.h"
#include "shared/plugin/ModuleLevel.h"
#include "shared/plugin/ModuleTexts.h"
#include "shared/plugin/ValueTexts.h"

namespace vx::modulation::id
{
const std::vector<plugin::band_split::Engine>& bandEngines()
{
    static const std::vector<plugin::band_split::Engine> engines = {
        { "tape.", "Tape" },     { "trem.", "Tremolo" }, { "chorus.", "Chorus" },
        { "phase.", "Phaser" }, { "filter.", "Filter" }, { "pitch.", "Pitch" },
    };
    return engines;
}
} // namespace vx::modulation::id

namespace vx::wavern
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace plugin;
    using Range = juce::NormalisableRange<float>;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addBool (layout, "on", "On", true);
    // Default index 1 is Tremolo. The labels repeat the names in bandEngines() in the same order,
    // so a change to one list needs the same change in the other.
    addChoice (layout, "engine", "Engine", { "Tape", "Tremolo", "Chorus", "Phaser", "Filter", "Pitch" }, 1);
    addPercent (layout, "mix", "Mix", 40.0f);
    modulation_layout::addEngineParameters (layout, "", "");
    addFloat (layout, "tone", "Tone", Range (-100.0f, 100.0f, 0.1f), 0.0f, toneToText);
    // The skew of one third gives short times more of the knob's travel: its middle is 4 x 0.5^3 =
    // 0.5 s. The interval of 0 means that values are not snapped to steps.
    addFloat (layout, "trem.attack", "Tremolo Attack", Range (0.0f, 4.0f, 0.0f, 0.33333334f), 0.0f, secondsToText);
    module_level::addParameter (layout);
    modulation_layout::addPitchParameters (layout, "", "");
    band_split::addParameters (layout, modulation::id::bandEngines());
    return layout;
}
} // namespace vx::wavern
