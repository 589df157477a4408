/*
 * Declares the plugin's parameters and turns some of their values into text. The ids are the keys
 * by which other code finds a value, as presetSong does with "chain" and "density", and the order
 * of the add calls is the order the host sees. Choice defaults are indices into the list beside
 * them.
 */
#include "OstinParameters.h"

#include "shared/plugin/HostRange.h"
#include "shared/plugin/LayoutHelpers.h"
#include "shared/plugin/ValueTexts.h"
#include "shared/seq/StepStyles.h"

namespace vx::ostin
{
juce::String gateToText (float value, int) { return plugin::percentToText (value * 100.0f); }

juce::String styleRelativeToText (float value, int)
{
    // Maps the distance from the centre to -100..100: 0.75 gives 50 and reads "+50 %", 0 gives
    // -100.
    const int n = juce::roundToInt ((value - 0.5f) * 200.0f);
    // Tested after rounding, so 0.501 (0.2 before rounding) also reads "Style".
    if (n == 0)
        return "Style";
    // Only the plus is added by hand; a negative number brings its own sign.
    return (n > 0 ? "+" : "") + juce::String (n) + " %";
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace plugin;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto unit = [&layout] (const char* id, const char* name, float defaultValue, ValueToText text) {
        layout.add (makeFloatParameter (id, name, juce::NormalisableRange<float> (0.0f, 1.0f), defaultValue, std::move (text)));
    };
    // Taken from kStyles in order, so a choice index is also an index into that table, which
    // presetSong relies on.
    juce::StringArray styles;
    for (const auto& style : seq::kStyles)
        styles.add (style.name);

    addBool (layout, "run", "Run", true);
    // Runs from the longest step to the shortest; index 6 is "1/16".
    addChoice (layout, "rate", "Rate", { "1/4", "1/8D", "1/4T", "1/8", "1/16D", "1/8T", "1/16", "1/32D", "1/16T", "1/32" }, 6);
    unit ("swing", "Swing", 0.0f, swingToText);
    // The skew puts 1.0 at the middle of the control.
    layout.add (makeFloatParameter ("gate", "Gate", juce::NormalisableRange<float> (0.1f, 2.0f, 0.0f, 0.9276416f), 1.0f, gateToText));
    addInt (layout, "transpose", "Transpose", -32, 32, 0);
    addChoice (layout, "pattern", "Pattern", { "1", "2", "3", "4", "5", "6", "7", "8" }, 0);
    addChoice (layout, "style", "Style", styles, 0);
    unit ("variation", "Variation", 0.35f, gateToText);
    unit ("density", "Fill", 0.5f, styleRelativeToText);
    unit ("jitter", "Jitter", 0.5f, styleRelativeToText);
    addBool (layout, "auto", "Auto-mutate", false);
    addChoice (layout, "autoRate", "Auto-mutate Rate",
               { "Every half bar", "Every bar", "Every 2 bars", "Every 4 bars", "Every 8 bars" }, 2);
    addInt (layout, "channel", "MIDI Channel", 1, 16, 1);
    addInt (layout, "cc1", "CC 1 Number", 0, 119, 74);
    addInt (layout, "cc2", "CC 2 Number", 0, 119, 71);
    addChoice (layout, "direction", "Direction", { "Forward", "Reverse", "Ping-Pong", "Random" }, 0);
    addChoice (layout, "keys", "Keys", { "Off", "Transpose", "Gate" }, 1);
    addBool (layout, "chain", "Chain", false);
    // Counts from 1, so presetSong can use it directly as the number of chained patterns.
    addInt (layout, "chainEnd", "Chain End", 1, 8, 1);
    return layout;
}
} // namespace vx::ostin
