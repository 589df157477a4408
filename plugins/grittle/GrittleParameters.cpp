/*
 * Defines the plugin's parameter set and the texts its lo-fi knobs show. Most knobs store a plain
 * percentage. The text functions pass it through ArtifactModule's own mappings, so a readout uses
 * the module's curves and not a second copy of them. The band engine table is shared:
 * createParameterLayout builds the band parameters from it, and the processor hands the same table
 * to its base class.
 */
#include "GrittleParameters.h"

#include "shared/fx/ArtifactModule.h"
#include "shared/plugin/LayoutHelpers.h"
#include "shared/plugin/ModuleLevel.h"
#include "shared/plugin/ModuleTexts.h"
#include "shared/plugin/StudioComp.h"

#include <algorithm>
#include <cmath>

namespace vx::artifact::id
{
// The entries follow the order of the "engine" choice, so the chosen index also picks the entry
// here. The table is built on the first call and lives until exit, which keeps the returned
// reference valid.
const std::vector<plugin::band_split::Engine>& bandEngines()
{
    static const std::vector<plugin::band_split::Engine> engines = {
        { "ring.", "Ring Mod" }, { "crush.", "Crasher" }, { "rust.", "Rust" }, { "amp.", "Drive" }, { "cmp.", "Comp" },
    };
    return engines;
}
} // namespace vx::artifact::id

namespace vx::grittle
{
namespace
{
using fx::ArtifactModule;

// The rate texts name the effective rate at a 48 kHz reference, whatever the host runs at.
constexpr float kReferenceRate = 48000.0f;

juce::String freqText (float hz) { return plugin::band_split::hertzToText (hz); }

// The limit is inclusive: 19000 reads "Off", while 18000 still reads as a frequency. Only the text
// changes here, not the filter.
juce::String offAbove19k (float hz) { return hz >= 19000.0f ? juce::String ("Off") : freqText (hz); }

juce::String crushBitsToText (float value, int)
{
    // The cast would cut 7.6 down to 7; rounding first gives "8 bit".
    return juce::String ((int) std::nearbyint (ArtifactModule::crasherBits (value))) + " bit";
}

juce::String crushRateToText (float value, int)
{
    const int hold = ArtifactModule::crasherHold (value);
    // A hold of 4 samples reads as 48000 / 4 = 12 kHz. Holds above 16 all read as 3 kHz, and a
    // hold of 1 or less means no reduction.
    return hold <= 1 ? juce::String ("Off") : freqText (kReferenceRate / (float) std::min (hold, 16));
}

juce::String crushLpToText (float value, int) { return offAbove19k (ArtifactModule::crasherLowPass (value)); }

juce::String ringFreqToText (float value, int) { return freqText (ArtifactModule::ringFrequency (value)); }

juce::String ringLpToText (float value, int) { return offAbove19k (ArtifactModule::ringLowPass (value)); }

juce::String ampBitToText (float value, int)
{
    // This mapping depends on the sample rate, so it gets the same reference rate that the next
    // line divides. A hold of 3 then reads as 16 kHz on any host.
    const int hold = ArtifactModule::driveHold (value, (double) kReferenceRate);
    return hold <= 1 ? juce::String ("Off") : freqText (kReferenceRate / (float) hold);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace plugin;
    using Range = juce::NormalisableRange<float>;
    const Range signedPercent (-100.0f, 100.0f, 0.1f);
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addBool (layout, "on", "On", true);
    // The labels must keep the order of bandEngines(), because the index is what ties an engine to
    // its bands.
    addChoice (layout, "engine", "Engine", { "Ring Mod", "Crasher", "Rust", "Drive", "Comp" }, 0);
    addPercent (layout, "mix", "Mix", 50.0f);
    addFloat (layout, "crush.bits", "Crasher Bits", percent(), 35.0f, crushBitsToText);
    addFloat (layout, "crush.rate", "Crasher Rate", percent(), 30.0f, crushRateToText);
    addFloat (layout, "crush.lp", "Crasher Filter", percent(), 45.0f, crushLpToText);
    addPercent (layout, "crush.jitter", "Crasher Jitter", 0.0f);
    addFloat (layout, "ring.freq", "Ring Freq", percent(), 40.0f, ringFreqToText);
    addPercent (layout, "ring.tweak", "Ring Tweak", 0.0f);
    addFloat (layout, "ring.lp", "Ring High Cut", percent(), 60.0f, ringLpToText);
    addFloat (layout, "ring.rect", "Ring Rectify", signedPercent, 0.0f, toneToText);
    addChoice (layout, "ring.mode", "Ring Mode", { "Wobble", "Octave" }, 0);
    addPercent (layout, "rust.grind", "Rust Grind", 50.0f);
    addChoice (layout, "rust.mode", "Rust Mode", { "Oxide", "Contact" }, 0);
    addPercent (layout, "amp.drive", "Drive Gain", 35.0f);
    addPercent (layout, "amp.mids", "Drive Mids", 0.0f);
    addFloat (layout, "amp.bit", "Drive Bit", percent(), 50.0f, ampBitToText);
    addFloat (layout, "amp.tone", "Drive Tone", signedPercent, 0.0f, toneToText);
    addFloat (layout, "tone", "Tone", signedPercent, 0.0f, toneToText);
    // The ids are matched by position, so their order here is part of the call.
    studio_comp::addParameters (layout,
                                { "cmp.sensitivity", "cmp.ratio", "cmp.attack", "cmp.release", "cmp.gain", "cmp.scfilter",
                                  "cmp.automakeup" },
                                "Comp ");
    module_level::addParameter (layout);
    band_split::addParameters (layout, artifact::id::bandEngines());
    return layout;
}
} // namespace vx::grittle
