/*
 * Declares the plugin's parameters for the host and holds the curves that turn their stored
 * positions into gains, cutoffs and division rows. The display texts call the same levelGain,
 * filterCutoffHz and lfoDivisionIndex that are offered to other code, so a shown value follows the
 * curve itself. Most controls store a position of 0 to 1 or 0 to 100, and the unit appears only
 * once a mapping is applied. A changed curve therefore changes what saved positions mean.
 */
#include "PollexParameters.h"

#include "shared/plugin/HeaderEq.h"
#include "shared/plugin/HostRange.h"
#include "shared/plugin/LayoutHelpers.h"
#include "shared/plugin/ModuleTexts.h"
#include "shared/plugin/SettledDefault.h"
#include "shared/plugin/ValueTexts.h"

#include <algorithm>
#include <cmath>

namespace vx::pollex
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Range = juce::NormalisableRange<float>;

// ln(10^(6/20)) / ln(100/75): position 75 is unity, 100 is +6 dB.
const float kLevelExponent = (float) (std::log (std::pow (10.0, 6.0 / 20.0)) / std::log (100.0 / 75.0));

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int nearest (double x) noexcept
{
    return (int) std::nearbyint (x);
}

const Range& percentRange()
{
    static const Range range (0.0f, 100.0f, 0.1f);
    return range;
}

juce::String decaySecondsToText (float value, int)
{
    return juce::String (value, 2) + " s";
}

// Position 75 reads "0.0 dB", 100 reads "+6.0 dB" and 50 reads "-8.5 dB". A gain of 0.0001 (-80
// dB) or less reads as silence, which also keeps zero out of the logarithm.
juce::String levelToText (float value, int)
{
    const float gain = levelGain (value);
    if (gain <= 0.0001f)
        return "-inf dB";
    const float d = 20.0f * std::log10 (gain);
    // The plus sign waits for 0.05 dB so that a value rounding to zero does not read "+0.0 dB".
    return (d > 0.05f ? "+" : "") + juce::String (d, 1) + " dB";
}

// Rounds a fractional row to the nearest one and clamps it, so the result can index a table of
// that many rows directly.
int rowOf (float k, int rows) noexcept
{
    return std::clamp (nearest ((double) k), 0, rows - 1);
}

// Values keep the steps of their ranges: a host's 12.34 % is stored as 12.3.
void addOver (Layout& layout, const char* id, const char* name, const Range& range, float defaultValue,
              plugin::ValueToText text, bool meta = false)
{
    // The parameter keeps the lambda after this call returns, while range may refer to a caller's
    // temporary, as for "decay"; the lambda therefore captures a copy.
    const Range r = range;
    auto fromText = [r, text] (const juce::String& t) { return plugin::valueForText (t, r, text); };
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range,
                                                             plugin::settledDefault (range, defaultValue),
                                                             juce::AudioParameterFloatAttributes()
                                                                 .withStringFromValueFunction (text)
                                                                 .withValueFromStringFunction (fromText)
                                                                 .withMeta (meta)));
}

void addPercent (Layout& layout, const char* id, const char* name, float defaultValue)
{
    addOver (layout, id, name, percentRange(), defaultValue, plugin::percentToText);
}

// No step is given, so positions between two table rows are stored as they are and only the texts
// round them to a row.
const Range unitRange (0.0f, 1.0f);
} // namespace

// Each string must match an ID added in createParameterLayout, though the order differs: "offset"
// is third here and near the end there. The header EQ's own parameters are not listed. One string
// too few would still compile and leave a null pointer in the last place.
const char* const kCellIds[cellCount] = {
    "size",    "density", "offset",  "feedback", "stretch", "freeze",  "loopsync", "shape",  "shapefamily", "scatter",
    "reverse", "stereo",  "chance",  "mod",      "bit",     "scale",   "root",     "plow",   "puni",        "phigh",
    "pmix",    "ltime",   "rtime",   "dlink",    "dtsync",  "dtype",   "dfb",      "dmix",   "decay",       "rlocut",
    "rmix",    "droute",  "rroute",  "stretchlen", "dry",   "grains",  "mlink",    "filter", "reso",        "drive",
    "on",      "lforate", "lfosync", "lfoon",    "scaleon", "delon",   "revon",    "level",  "eq.pos",
};

// Built on the first call and shared afterwards. The skew puts 120 at the middle of the travel: 30
// + 970 x 0.5^(1 / 0.2915) is about 120.
const dsp::GrainSyncMap& sizeMap()
{
    static const dsp::GrainSyncMap map { Range (30.0f, 1000.0f, 0.0f, 0.29154623f), true, dsp::kTempoDivisions,
                                         dsp::kTempoDivisionCount };
    return map;
}

// The skew puts 12 at the middle of the 1 to 200 range.
const dsp::GrainSyncMap& densityMap()
{
    static const dsp::GrainSyncMap map { Range (1.0f, 200.0f, 0.0f, 0.23939522f), false, dsp::kGrainDensityDivisions,
                                         dsp::kGrainDensityDivisionCount };
    return map;
}

// The skew puts 300 at the middle of the 20 to 2000 range.
const dsp::GrainSyncMap& delayMap()
{
    static const dsp::GrainSyncMap map { Range (20.0f, 2000.0f, 0.0f, 0.35435840f), true, dsp::kTempoDivisions,
                                         dsp::kTempoDivisionCount };
    return map;
}

const dsp::GrainSyncMap& offsetMap()
{
    static const dsp::GrainSyncMap map { Range (0.0f, 1.0f), true, dsp::kGrainOffsetDivisions, dsp::kGrainOffsetDivisionCount };
    return map;
}

// Rows run against the position: 1 gives row 0, and 0.5 gives 2.5, which rounds to row 2.
int lfoDivisionIndex (float position) noexcept
{
    // Written as a negated comparison so that NaN, like a negative position, lands on the last row
    // instead of reaching the integer conversion.
    if (! (position >= 0.0f))
        return kLfoDivisionCount - 1;
    return rowOf ((1.0f - std::min (position, 1.0f)) * 5.0f, kLfoDivisionCount);
}

// A power curve with an exponent of about 2.4: 0 gives silence, 75 gives 1 and 100 gives about
// 1.995. Negative positions are raised to 0, since a fractional power of a negative number is NaN.
float levelGain (float position) noexcept
{
    return std::pow (std::max (position, 0.0f) / 75.0f, kLevelExponent);
}

// Two exponential pieces that meet at position 90, near 6802 Hz. The lower one starts at 20 Hz and
// passes about 510 Hz at position 50; the upper one climbs much faster, reaches about 86.4 kHz at
// position 97 and stays there. The constants depend on each other, so changing one piece alone
// would make the cutoff jump at 90.
float filterCutoffHz (float value) noexcept
{
    const float a = std::clamp (value * 0.01f, 0.0f, 1.0f);
    if (a <= 0.9f)
        return 13000.0f * std::pow (0.00153846154f, 1.0f - a);
    return 6802.23975f * std::pow (12.7016983f, std::min (1.0f, (a - 0.9f) / 0.0700000525f));
}

Layout createParameterLayout()
{
    using namespace plugin;
    Layout layout;

    auto sizeText = [] (float v, int) { return sizeMap().toText (std::clamp (v, 0.0f, 1.0f), false, 120.0); };
    auto densityText = [] (float v, int)
    {
        // Position 0 is the last row and 1 the first. The default of 7/18 gives (1 - 7/18) x 18 =
        // 11, so row 11.
        const float k = v < 0.0f ? 18.0f : (1.0f - std::min (v, 1.0f)) * 18.0f;
        return juce::String (dsp::kGrainDensityDivisions[rowOf (k, dsp::kGrainDensityDivisionCount)].label);
    };
    // The text sees only its own value, not "dtsync", so it names a division whether sync is on or
    // off. The default 0.357 x 14 is 4.998, hence row 5.
    auto delayText = [] (float v, int)
    {
        const float k = v < 0.0f ? 0.0f : std::min (v, 1.0f) * 14.0f;
        return juce::String (dsp::kTempoDivisions[rowOf (k, dsp::kTempoDivisionCount)].label);
    };
    auto filterText = [] (float v, int) -> juce::String
    {
        // Only the very end of the travel reads "Open"; from about position 93 up to there the
        // cutoff is past 20 kHz and gets the fixed text below.
        if (std::clamp (v * 0.01f, 0.0f, 1.0f) >= 1.0f)
            return "Open";
        const float f = filterCutoffHz (v);
        if (f > 20000.0f)
            return "> 20 kHz";
        if (f >= 1000.0f)
            return juce::String (f / 1000.0f, 1) + " kHz";
        return juce::String (nearest (f)) + " Hz";
    };
    auto lfoText = [] (float v, int) { return juce::String (kLfoDivisions[lfoDivisionIndex (v)].label); };
    auto outputText = [] (float v, int) { return juce::String (v, 1) + " dB"; };
    auto offsetText = [] (float v, int)
    {
        const float k = v < 0.0f ? 0.0f : std::min (v, 1.0f) * 19.0f;
        return juce::String (dsp::kGrainOffsetDivisions[rowOf (k, dsp::kGrainOffsetDivisionCount)].label);
    };

    // The order of these calls is the order of the processor's parameter list, so a parameter
    // inserted in the middle shifts the index of those after it.
    addOver (layout, "size", "Size", unitRange, 0.5f, sizeText);
    addOver (layout, "density", "Rate", unitRange, 7.0f / 18.0f, densityText);
    addPercent (layout, "feedback", "Grain Feedback", 0.0f);
    addPercent (layout, "stretch", "Stretch", 0.0f);
    addBool (layout, "freeze", "Freeze", false);
    addPercent (layout, "shape", "Shape", 55.0f);
    addPercent (layout, "scatter", "Scatter", 25.0f);
    addPercent (layout, "reverse", "Reverse", 25.0f);
    addPercent (layout, "stereo", "Wide", 85.0f);
    addPercent (layout, "mod", "Random Mod", 0.0f);
    addPercent (layout, "bit", "Bit", 0.0f);
    // A choice is stored as its index, so reordering these names or inserting one before the end
    // would change what saved states select.
    addChoice (layout, "scale", "Scale", { "Major", "Minor", "Pentatonic Major", "Pentatonic Minor", "Chromatic" }, 0);
    addChoice (layout, "root", "Root", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0);
    addPercent (layout, "plow", "Pitch Low", 0.0f);
    addPercent (layout, "puni", "Pitch Unison", 100.0f);
    addPercent (layout, "phigh", "Pitch High", 0.0f);
    addPercent (layout, "pmix", "Pitch Mix", 100.0f);
    addOver (layout, "ltime", "Left Time", unitRange, 0.357f, delayText);
    addOver (layout, "rtime", "Right Time", unitRange, 0.357f, delayText);
    addBool (layout, "dlink", "Delay Link", true);
    addBool (layout, "dtsync", "Delay Sync", true);
    addChoice (layout, "dtype", "Delay Type", { "Normal", "Wide", "Ping Pong" }, 0);
    addPercent (layout, "dfb", "Delay Feedback", 30.0f);
    addPercent (layout, "dmix", "Delay Mix", 30.0f);
    addOver (layout, "decay", "Decay", Range (0.5f, 8.0f), 3.0f, decaySecondsToText);
    // The skew puts 180 Hz at the middle of the travel.
    addOver (layout, "rlocut", "Reverb Low Cut", Range (20.0f, 800.0f, 0.0f, 0.437559754f), 70.0f, hertzToText);
    addPercent (layout, "rmix", "Reverb Mix", 30.0f);
    // The meta flag here, on "grains" and on "mlink" tells the host that moving one of them may
    // change other parameters.
    addOver (layout, "dry", "Dry", percentRange(), 75.0f, levelToText, true);
    addOver (layout, "grains", "Grains", percentRange(), 65.0f, levelToText, true);
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "mlink", 1 }, "Mixer Link", false,
                                                            juce::AudioParameterBoolAttributes().withMeta (true)));
    addOver (layout, "filter", "Filter", percentRange(), 100.0f, filterText);
    addPercent (layout, "reso", "Reso", 0.0f);
    addPercent (layout, "drive", "Drive", 35.0f);
    addBool (layout, "on", "On", true);
    addOver (layout, "lforate", "Mod Rate", unitRange, 0.3f, lfoText);
    addBool (layout, "lfosync", "Mod Sync", true);
    addBool (layout, "lfoon", "Mod On", true);
    addBool (layout, "scaleon", "Scale On", false);
    addBool (layout, "delon", "Delay On", true);
    addBool (layout, "revon", "Reverb On", true);
    addOver (layout, "level", "Level", Range (-24.0f, 12.0f, 0.1f), 0.0f, outputText);
    addChoice (layout, "shapefamily", "Shape Family", { "Triangle", "Gaussian", "Sinc", "Spike" }, 0);

    header_eq::addParameters (layout);

    // The default is exactly row 12, as 12/19 x 19 = 12; a new row count needs both this fraction
    // and the factor in offsetText changed.
    addOver (layout, "offset", "Offset", unitRange, 12.0f / 19.0f, offsetText);
    addPercent (layout, "chance", "Chance", 100.0f);
    addChoice (layout, "droute", "Delay Routing", { "Dry/Wet", "Wet Only", "Dry Only" }, 1);
    addChoice (layout, "rroute", "Reverb Routing", { "Dry/Wet", "Wet Only", "Dry Only" }, 1);
    // The default is an index, not a length: 4 selects "1 Bar".
    addChoice (layout, "stretchlen", "Stretch Length", { "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars" }, 4);
    addChoice (layout, "eq.pos", "EQ Position", { "Pre", "Post" }, 0);
    addBool (layout, "loopsync", "Loop Sync", true);
    return layout;
}
} // namespace vx::pollex
