/*
 * Converts raw parameter values into the reverb engines' settings. The constructor resolves the
 * prefixed ids once, in enum order, and settings() then reads them by index for each record it
 * builds.
 */
#include "ReverbBinding.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin
{
namespace
{
// Each value is the position of its id in kSuffixes, so the two lists change together. A suffix
// too many fails to compile, but a missing or swapped one doesn't.
enum Cell
{
    cSpaceDecay, cSpaceOctave, cSpaceLoCut, cSpaceHiCut, cSpaceDamping,
    cStudioDecay, cStudioPredelay, cStudioDamping, cStudioLoCut, cStudioHiCut, cStudioSize,
    cSimpleAmount,
    cSpringDecay, cSpringTension, cSpringLoCut, cSpringHiCut, cSpringAmp,
    cCount
};

constexpr const char* kSuffixes[cCount] = {
    "space.decay", "space.octave", "space.locut", "space.hicut", "space.damping",
    "studio.decay", "studio.predelay", "studio.damping", "studio.locut", "studio.hicut", "studio.size",
    "simple.amount",
    "spring.decay", "spring.tension", "spring.locut", "spring.hicut", "spring.amp",
};

juce::StringArray idsWith (const juce::String& prefix)
{
    juce::StringArray ids;
    for (const char* suffix : kSuffixes)
        ids.add (prefix + suffix);
    return ids;
}

int idx (float v) noexcept
{
    // Truncation toward zero; a NaN must not reach the cast.
    return std::isfinite (v) ? (int) std::clamp (v, -1.0e6f, 1.0e6f) : 0;
}
} // namespace

ReverbBinding::ReverbBinding (juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix)
    : cells (parameters, idsWith (prefix))
{
}

fx::ReverbModule::Settings ReverbBinding::settings() const noexcept
{
    const auto& v = cells;
    fx::ReverbModule::Settings s;
    // The shimmer voice is always full; the octave choice -1 Oct, 0, +1 Oct shifts by -1, 0, +1.
    s.shimmer = { std::clamp (v[cSpaceDecay], 4.0f, 10.0f), 1.0f, idx (v[cSpaceOctave]) - 1, v[cSpaceLoCut], v[cSpaceHiCut],
                  v[cSpaceDamping] / 100.0f };
    // The fields are filled by position, so their order follows the settings struct and not the
    // layout. Percent becomes a fraction: damping 25 gives 0.25.
    s.studio = { v[cStudioDecay], v[cStudioPredelay], v[cStudioDamping] / 100.0f, v[cStudioLoCut], v[cStudioHiCut], v[cStudioSize] };
    s.simple = fx::ReverbModule::SimpleSettings::fromAmount (std::clamp (v[cSimpleAmount] / 100.0f, 0.0f, 1.0f));
    // The switch arrives as a float, so 0.5 splits off from on.
    s.spring = { v[cSpringDecay], v[cSpringTension] / 100.0f, v[cSpringLoCut], v[cSpringHiCut], v[cSpringAmp] > 0.5f };
    return s;
}
} // namespace vx::plugin
