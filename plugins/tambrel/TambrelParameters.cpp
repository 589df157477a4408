/*
 * Builds the parameter set that the processor's own createParameterLayout returns, together with
 * the display texts of its continuous controls. Those controls all run from 0 to 1, and a text
 * function passed in with each turns the raw value into what the user reads. The texts change only
 * the display, never the stored value.
 */
#include "TambrelParameters.h"

#include "shared/plugin/HostRange.h"
#include "shared/plugin/LayoutHelpers.h"
#include "shared/plugin/ValueTexts.h"
#include "shared/seq/DrumGrooves.h"

namespace vx::tambrel
{
namespace
{
juce::String signedPercent (float value, const char* atMiddle)
{
    // Rounding comes before the zero test, so 0.501 still reads as the middle text; 0.75 gives
    // "+50 %".
    const int n = juce::roundToInt ((value - 0.5f) * 200.0f);
    if (n == 0)
        return atMiddle;
    return (n > 0 ? "+" : "") + juce::String (n) + " %";
}

void addUnit (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
              float defaultValue, plugin::ValueToText text)
{
    layout.add (plugin::makeFloatParameter (id, name, juce::NormalisableRange<float> (0.0f, 1.0f), defaultValue, std::move (text)));
}

} // namespace

// Spreads 0..1 over 50..75 %, so 0.4 reads "60 %".
juce::String swingToText (float value, int) { return juce::String (juce::roundToInt (value * 25.0f + 50.0f)) + " %"; }
juce::String fillToText (float value, int) { return signedPercent (value, "Even"); }
juce::String densityToText (float value, int) { return signedPercent (value, "Style's own"); }

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace plugin;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    juce::StringArray styles;
    // Keeps the table's order, so reordering kStyles would change which style a saved index
    // selects.
    for (const char* style : seq::drums::kStyles)
        styles.add (style);

    addBool (layout, "run", "Run", true);
    // Runs from longest to shortest step; the default index 6 counts from zero and picks "1/16".
    addChoice (layout, "rate", "Rate", { "1/4", "1/8D", "1/4T", "1/8", "1/16D", "1/8T", "1/16", "1/32D", "1/16T", "1/32" }, 6);
    addUnit (layout, "swing", "Swing", 0.0f, swingToText);
    addChoice (layout, "pattern", "Pattern", { "1", "2", "3", "4", "5", "6", "7", "8" }, 0);
    addChoice (layout, "style", "Style", styles, 0);
    addUnit (layout, "variation", "Variation", 0.3f, [] (float v, int) { return percentToText (v * 100.0f); });
    addUnit (layout, "fill", "Fill", 0.5f, fillToText);
    addBool (layout, "auto", "Auto-mutate", false);
    addChoice (layout, "autoRate", "Auto-mutate Rate",
               { "Every half bar", "Every bar", "Every 2 bars", "Every 4 bars", "Every 8 bars" }, 3);
    addInt (layout, "channel", "MIDI Channel", 1, 16, 10);
    addBool (layout, "chain", "Chain", false);
    // Holds the number itself, counted from 1, whereas "pattern" holds an index where 0 means "1".
    addInt (layout, "chainEnd", "Chain End", 1, 8, 1);
    addUnit (layout, "density", "Density", 0.5f, densityToText);
    return layout;
}
} // namespace vx::tambrel
