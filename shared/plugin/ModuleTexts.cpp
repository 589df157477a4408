/*
 * Formats the modules' raw parameter values as the texts a host shows. Some functions only add a
 * unit, others first map a knob position to a frequency or a tempo division, and a few forward to
 * the code that owns the mapping. Most round through nearest, and division indices are clamped
 * before the table is read.
 */
#include "ModuleTexts.h"

#include "shared/dsp/DelayTimeMap.h"
#include "shared/dsp/GrainSyncMap.h"
#include "shared/fx/ArtifactModule.h"
#include "BandSplit.h"
#include "HeaderEq.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin
{
namespace
{
// Halves go to the even neighbour in the default rounding mode.
int nearest (float value)
{
    return (int) std::nearbyint (value);
}

juce::String divisionName (int index)
{
    // The clamp keeps the lookup inside the table whatever index the callers compute.
    return dsp::kTempoDivisions[std::clamp (index, 0, dsp::kTempoDivisionCount - 1)].label;
}
} // namespace

juce::String gainDbToText (float value, int maximumLength)
{
    return header_eq::gainDbToText (value, maximumLength);
}

juce::String artRingFreqToText (float value, int)
{
    return juce::String (nearest (fx::ArtifactModule::ringFrequency (value))) + " Hz";
}

juce::String artRingLpToText (float value, int)
{
    const float hz = fx::ArtifactModule::ringLowPass (value);
    // The test uses the unrounded frequency, so 18999.8 still prints as "19000 Hz".
    return hz >= 19000.0f ? juce::String ("Off") : juce::String (nearest (hz)) + " Hz";
}

juce::String toneToText (float value, int)
{
    // The sign is chosen after rounding: 0.4 and -0.4 both give "0 %", with no stray sign.
    const int n = nearest (value);
    if (n == 0)
        return "0 %";
    return (n > 0 ? "+" : "") + juce::String (n) + " %";
}

juce::String tremoloRateToText (float value, int)
{
    // Higher is faster: 1 is the shortest division.
    const int last = dsp::kTempoDivisionCount - 1;
    // The value is reversed: 1 gives index 0 and 0 gives the last, where anything below 0 also
    // lands.
    return divisionName (value < 0.0f ? last : nearest ((float) last * (1.0f - std::min (value, 1.0f))));
}

juce::String degreesToText (float value, int)
{
    // The degree sign is two UTF-8 bytes, so it is passed as UTF-8 explicitly.
    return juce::String (nearest (value)) + juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"));
}

juce::String filterFreqToText (float value, int)
{
    const float p = value * 0.01f;
    // A negative base with a fractional exponent would give NaN, hence the branch. The span is
    // three octaves: 0 gives 200 Hz, 100 gives 1600 Hz.
    const float hz = p < 0.0f ? 200.0f : 200.0f * std::pow (2.0f, 3.0f * std::pow (std::min (p, 1.0f), 0.8f));
    return juce::String (nearest (hz)) + " Hz";
}

juce::String filterTimeToText (float value, int)
{
    // Runs the opposite way to the tremolo text: 0 gives the first division, 1 the last.
    return divisionName (nearest ((float) (dsp::kTempoDivisionCount - 1) * std::clamp (value, 0.0f, 1.0f)));
}

juce::String delayTimeToText (float value, int)
{
    const auto& map = quillmerereflet::timeMap();
    return map.divisions[map.divisionIndex (std::clamp (value, 0.0f, 1.0f))].label;
}

juce::String hertzToText (float value, int maximumLength)
{
    return band_split::hertzToText (value, maximumLength);
}

juce::String secondsToText (float value, int)
{
    // 0.25 prints as "250 ms", 1.5 as "1.50 s".
    if (value < 1.0f)
        return juce::String (nearest (value * 1000.0f)) + " ms";
    return juce::String (value, 2) + " s";
}

juce::String sizeToText (float value, int)
{
    return juce::String (nearest (value * 100.0f)) + " %";
}

juce::String msToText (float value, int)
{
    return juce::String (nearest (value)) + " ms";
}
} // namespace vx::plugin
