/*
 * Gathers the module's parameters into one settings record without touching the tree per call. The
 * constructor turns the prefix into a list of full ids and has them resolved to cells once;
 * settings() then only reads those cells. The enum, the suffix table and the cell list share one
 * order, which is what makes an enumerator a valid index.
 */
#include "ArtifactBinding.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin
{
namespace
{
enum Cell
{
    cCrushBits, cCrushRate, cCrushLp, cCrushJitter,
    cRingFreq, cRingTweak, cRingLp, cRingRect, cRingMode,
    cRustGrind, cRustMode,
    cAmpDrive, cAmpMids, cAmpBit, cAmpTone,
    cCmpSensitivity, cCmpRatio, cCmpAttack, cCmpRelease, cCmpGain, cCmpScFilter, cCmpAutoMakeup,
    cCount
};

// Same order as Cell: a swapped pair would feed one parameter's value into another's field without
// any error. With the prefix "art.", index cRingFreq (4) resolves "art.ring.freq".
constexpr const char* kSuffixes[cCount] = {
    "crush.bits", "crush.rate", "crush.lp", "crush.jitter",
    "ring.freq", "ring.tweak", "ring.lp", "ring.rect", "ring.mode",
    "rust.grind", "rust.mode",
    "amp.drive", "amp.mids", "amp.bit", "amp.tone",
    "cmp.sensitivity", "cmp.ratio", "cmp.attack", "cmp.release", "cmp.gain", "cmp.scfilter", "cmp.automakeup",
};

juce::StringArray idsWith (const juce::String& prefix)
{
    juce::StringArray ids;
    for (const char* suffix : kSuffixes)
        ids.add (prefix + suffix);
    return ids;
}

bool on (float v) noexcept { return v > 0.5f; }
int idx (float v) noexcept
{
    // Truncation toward zero; a NaN must not reach the cast.
    return std::isfinite (v) ? (int) std::clamp (v, -1.0e6f, 1.0e6f) : 0;
}
} // namespace

ArtifactBinding::ArtifactBinding (juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix)
    : cells (parameters, idsWith (prefix))
{
}

fx::ArtifactModule::Settings ArtifactBinding::settings() const noexcept
{
    const auto& v = cells;
    fx::ArtifactModule::Settings s;
    s.crasher = { v[cCrushBits], v[cCrushRate], v[cCrushLp], v[cCrushJitter] };
    // The mode is a choice stored as a float and cut to its index, so 1.9 selects 1.
    s.ringMod = { v[cRingFreq], v[cRingTweak], v[cRingLp], v[cRingRect], idx (v[cRingMode]) };
    s.rust = { v[cRustGrind], idx (v[cRustMode]) };
    s.drive = { v[cAmpDrive], v[cAmpMids], v[cAmpBit], v[cAmpTone] };
    s.comp = { v[cCmpSensitivity], v[cCmpRatio], v[cCmpAttack], v[cCmpRelease], v[cCmpGain], on (v[cCmpScFilter]),
               on (v[cCmpAutoMakeup]) };
    return s;
}
} // namespace vx::plugin
