/*
 * Builds the reverb plugin's parameter list and the table of engine id prefixes and names that the
 * band split parameters are made from.
 */
#include "VaultaParameters.h"

#include "shared/plugin/LayoutHelpers.h"
#include "shared/plugin/ModuleLevel.h"
#include "shared/plugin/ModuleTexts.h"
#include "shared/plugin/ReverbLayout.h"

namespace vx::reverb::id
{
const std::vector<plugin::band_split::Engine>& bandEngines()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const std::vector<plugin::band_split::Engine> engines = {
        { "spring.", "Spring" }, { "space.", "Shimmer" }, { "studio.", "Studio" }, { "simple.", "Simple" },
    };
    return engines;
}
} // namespace vx::reverb::id

namespace vx::vaulta
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace plugin;
    // The host sees the parameters in the order they are added here, so one inserted in the middle
    // shifts the index of those after it.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addBool (layout, "on", "On", true);
    addChoice (layout, "engine", "Engine", reverb_layout::engineLabels(), 2);
    addPercent (layout, "mix", "Mix", 30.0f);
    reverb_layout::addShimmerParameters (layout, "", "");
    reverb_layout::addSpringParameters (layout, "", "");
    reverb_layout::addStudioParameters (layout, "", "");
    addFloat (layout, "tone", "Tone", juce::NormalisableRange<float> (-100.0f, 100.0f, 0.1f), 0.0f, toneToText);
    addPercent (layout, "simple.amount", "Simple Amount", 40.0f);
    module_level::addParameter (layout);
    band_split::addParameters (layout, reverb::id::bandEngines());
    addBool (layout, "spring.amp", "Spring Amp", false);
    return layout;
}
} // namespace vx::vaulta
