/*
 * Turns the LFO shape and its routes from JSON text in a state tree into the lists that run, and
 * back. refreshLfoState reads both texts through the parsers, puts the normalised results back in
 * the tree and passes them to the LFO and the router. Text of the wrong form gives an empty list,
 * not an error: an empty shape becomes the default cycle, an empty routing means no routes.
 * ModRouter's lock guards its route list, not the tree.
 */
#include "ModRouting.h"

#include "shared/plugin/PluginState.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin
{
namespace
{
juce::String oneLine (const juce::var& json)
{
    return juce::JSON::toString (json, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none));
}
} // namespace

void ModRouter::install (std::vector<ModAssignment> list)
{
    // Trimming destroys strings, so it is done before the lock is taken; the swap under the lock
    // allocates and frees nothing.
    if (list.size() > (size_t) kMaxRoutes)
        list.resize ((size_t) kMaxRoutes);

    {
        const juce::SpinLock::ScopedLockType hold (lock);
        assignments.swap (list);
    }
}

std::vector<dsp::LfoBreakpoint> defaultLfoCycle()
{
    return { { 0.0f, 0.0f, -0.5f, false }, { 0.25f, 1.0f, 0.5f, false }, { 0.5f, 0.0f, -0.5f, false }, { 0.75f, -1.0f, 0.5f, false } };
}

std::vector<dsp::LfoBreakpoint> lfoBreakpointsFromJson (const juce::String& text)
{
    std::vector<dsp::LfoBreakpoint> points;
    if (text.isEmpty())
        return points;

    const auto root = parseGuardedJson (text);
    if (root.getDynamicObject() == nullptr)
        return points;
    const auto* list = root.getProperty ("points", {}).getArray();
    if (list == nullptr)
        return points;

    for (const auto& element : *list)
    {
        // Arrays count as objects to var: only real objects give points.
        if (element.getDynamicObject() == nullptr)
            continue;
        // A member left out reads as 0 or false: an element with just x 0.5 gives a point there at
        // height 0.
        dsp::LfoBreakpoint p;
        p.x = (float) (double) element.getProperty ("x", 0.0);
        p.y = (float) (double) element.getProperty ("y", 0.0);
        p.curve = (float) (double) element.getProperty ("curve", 0.0);
        p.hold = (bool) element.getProperty ("hold", false);
        points.push_back (p);
    }
    return points;
}

juce::String lfoBreakpointsToJson (const std::vector<dsp::LfoBreakpoint>& points)
{
    juce::Array<juce::var> list;
    for (const auto& p : points)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("x", (double) p.x);
        object->setProperty ("y", (double) p.y);
        object->setProperty ("curve", (double) p.curve);
        object->setProperty ("hold", p.hold);
        list.add (juce::var (object));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("points", list);
    return oneLine (juce::var (root));
}

std::vector<ModAssignment> modRoutingFromJson (const juce::String& text)
{
    std::vector<ModAssignment> list;
    const auto root = parseGuardedJson (text);
    const auto* elements = root.getArray();
    if (elements == nullptr)
        return list;

    for (const auto& element : *elements)
    {
        if (element.getDynamicObject() == nullptr)
            continue;
        ModAssignment route;
        route.paramId = element.getProperty ("paramId", {}).toString();
        const auto* object = element.getDynamicObject();
        // An element without amount is read from depth, which has half the scale: depth 0.25 gives
        // 0.5, and 0.8 gives 1.6, clamped to 1 below.
        float amount = object->hasProperty ("amount") ? (float) (double) element["amount"]
                                                       : 2.0f * (float) (double) element.getProperty ("depth", 0.0);
        // Must come before the clamp, which would let NaN through; infinity becomes 0 as well, not
        // the full amount.
        if (! std::isfinite (amount))
            amount = 0.0f;
        route.amount = std::clamp (amount, -1.0f, 1.0f);
        // A route without a parameter id is dropped; two routes to the same id are both kept.
        if (route.paramId.isNotEmpty())
            list.push_back (route);
    }
    return list;
}

juce::String modRoutingToJson (const std::vector<ModAssignment>& list)
{
    juce::Array<juce::var> elements;
    for (const auto& route : list)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("paramId", route.paramId);
        object->setProperty ("amount", (double) route.amount);
        elements.add (juce::var (object));
    }
    return oneLine (juce::var (elements));
}

void refreshLfoState (juce::ValueTree& state, dsp::BreakpointLfo& lfo, ModRouter& router, std::atomic<int>& generation)
{
    auto points = lfoBreakpointsFromJson (state.getProperty (kLfoBreakpointsProperty).toString());
    if (points.empty())
    {
        points = defaultLfoCycle();
        // The tree tells its listeners only when the text differs.
        state.setProperty (kLfoBreakpointsProperty, lfoBreakpointsToJson (points), nullptr);
    }
    lfo.setBreakpoints (points);

    auto routes = modRoutingFromJson (lfoRoutingAsJson (state));
    // An absent property stays absent. The text is made before the move empties the list and
    // before install trims it: of ten routes the tree keeps ten, while the router gets the first
    // eight.
    if (state.hasProperty (kLfoRoutingProperty))
        state.setProperty (kLfoRoutingProperty, modRoutingToJson (routes), nullptr);
    router.install (std::move (routes));

    // Last, so that whoever sees the new number finds both texts already in the tree.
    generation.fetch_add (1);
}

juce::String lfoBreakpointsAsJson (const juce::ValueTree& state)
{
    return state.getProperty (kLfoBreakpointsProperty).toString();
}

juce::String lfoRoutingAsJson (const juce::ValueTree& state)
{
    // The empty array stands in for a missing property; a property that holds empty text comes
    // back as empty text.
    return state.hasProperty (kLfoRoutingProperty) ? state.getProperty (kLfoRoutingProperty).toString() : juce::String ("[]");
}
} // namespace vx::plugin
