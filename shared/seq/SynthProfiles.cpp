/*
 * Rebuilds synth profiles from loosely formed JSON, copying only what passes the checks into new
 * values and leaving the input as it was. The list form feeds each element through the single
 * form, so an unusable element or target pair is skipped while its neighbours survive.
 */
#include "shared/seq/SynthProfiles.h"

#include <algorithm>
#include <cmath>

namespace ostin_state
{
namespace
{
    constexpr int kMaxTargets = 32;
    constexpr int kMaxProfiles = 32;

    // Booleans count, so true becomes controller 1. Texts do not, and NaN is refused because the
    // clamp would let it through to the integer conversion.
    bool isNumber (const juce::var& v)
    {
        return v.isBool() || v.isInt() || v.isInt64() || (v.isDouble() && std::isfinite ((double) v));
    }

    juce::String cleaned (const juce::var& v, int characters) { return v.toString().trim().substring (0, characters); }
} // namespace

juce::var synthProfileFromVar (const juce::var& value)
{
    const auto name = cleaned (value["name"], 40);
    if (value.getDynamicObject() == nullptr || name.isEmpty())
        return {};

    juce::Array<juce::var> targets;
    if (const auto* list = value["targets"].getArray())
        for (const auto& element : *list)
        {
            const auto* pair = element.getArray();
            if (pair == nullptr || pair->size() < 2)
                continue;
            // Clamped before the conversion so that 1e300 cannot overflow it.
            const int controller = isNumber (pair->getReference (0))
                                       ? (int) std::nearbyint (std::clamp ((double) pair->getReference (0), -1.0, 1000.0))
                                       : -1;
            const auto label = cleaned (pair->getReference (1), 24);
            // For example, 74.6 rounds to 75 and stays, while 1e300 clamps to 1000 and a
            // non-number becomes -1, so both drop out here.
            if (controller < 0 || controller > 119 || label.isEmpty() || targets.size() >= kMaxTargets)
                continue;
            targets.add (juce::Array<juce::var> { controller, label });
        }

    auto* o = new juce::DynamicObject();
    o->setProperty ("name", name);
    o->setProperty ("targets", targets);
    return o;
}

juce::var synthProfilesFromVar (const juce::var& value)
{
    juce::Array<juce::var> kept;
    if (const auto* list = value.getArray())
        for (const auto& element : *list)
        {
            auto profile = synthProfileFromVar (element);
            if (profile.isVoid() || kept.size() >= kMaxProfiles)
                continue;
            const auto name = profile["name"].toString();
            // Names are compared after trimming and cutting, so two that differ only beyond 40
            // characters are duplicates and the first wins.
            if (std::any_of (kept.begin(), kept.end(), [&name] (const juce::var& k) { return k["name"].toString() == name; }))
                continue;
            kept.add (profile);
        }
    return kept;
}
} // namespace ostin_state
