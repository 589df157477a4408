/*
 * Turns the delay's parameters into module settings and decides which side's time counts while the
 * two are linked. parameterChanged records the side moved last in masterSide, and settings and
 * effectiveTime read it on each call. The applying flag mutes that record while the constructor or
 * applyState causes changes that no user made.
 */
#include "LinkedDelay.h"

#include "shared/dsp/DelayTimeMap.h"
#include "shared/plugin/AudioEffectProcessor.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin
{
namespace
{
// These index the cells in the order idsOf lists the ids, so an entry added here needs its suffix
// at the same place in kSuffixes, and the gains must stay last.
enum Cell
{
    cLTime, cRTime, cSync, cTimeUnit, cFb, cDType, cTape, cFlutter, cMod, cPhaser, cLoCut, cHiCut, cMix, cOn,
    cInGain, cOutGain
};

constexpr const char* kSuffixes[] = { "ltime", "rtime", "sync", "timeunit", "fb", "dtype", "tape",
                                      "flutter", "mod", "phaser", "locut", "hicut", "mix", "on" };

constexpr float kDefaultTime = 5.0f / 14.0f;

juce::StringArray idsOf (const juce::String& prefix, const LinkedDelay::Gains& gains)
{
    juce::StringArray ids;
    for (const char* suffix : kSuffixes)
        ids.add (prefix + suffix);
    // The gains take their cells only when present; a missing input leaves the output's
    // cell one place down.
    if (gains.input.isNotEmpty())
        ids.add (gains.input);
    if (gains.output.isNotEmpty())
        ids.add (gains.output);
    return ids;
}

// Percent to 0..1 with limits: 75 gives 0.75 and 120 gives 1.
float pct (float v) noexcept { return std::clamp (v / 100.0f, 0.0f, 1.0f); }

float position (const std::atomic<float>* value) noexcept
{
    const float v = value != nullptr ? value->load (std::memory_order_relaxed) : kDefaultTime;
    return std::clamp (std::isfinite (v) ? v : kDefaultTime, 0.0f, 1.0f);
}
} // namespace

LinkedDelay::LinkedDelay (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix, Gains gains)
    : parameters (tree),
      leftId (prefix + "ltime"),
      rightId (prefix + "rtime"),
      syncId (prefix + "sync"),
      cells (tree, idsOf (prefix, gains)),
      leftTime (tree.getRawParameterValue (leftId)),
      rightTime (tree.getRawParameterValue (rightId)),
      hasInputGain (gains.input.isNotEmpty()),
      hasOutputGain (gains.output.isNotEmpty())
{
    // A listener list grows its store of iterators on its first call; one call here keeps
    // that allocation off the audio thread, where host changes reach these listeners.
    applying.exchange (true);
    // Each parameter is sent its own present value, which can reach parameterChanged. Without the
    // flag the right time's message would make the right side lead from the start.
    for (const auto* id : { &leftId, &rightId, &syncId })
    {
        parameters.addParameterListener (*id, this);
        if (auto* side = parameters.getParameter (*id))
            side->sendValueChangedMessageToListeners (side->getValue());
    }
    applying.exchange (false);
}

LinkedDelay::~LinkedDelay()
{
    // The tree outlives this object and would otherwise go on calling it.
    for (const auto* id : { &leftId, &rightId, &syncId })
        parameters.removeParameterListener (*id, this);
}

void LinkedDelay::applyState (const juce::ValueTree& tree)
{
    // The flag goes up before the tree is replaced and comes down after the lead is reset; in
    // another order a change of the right time made by the replacement could leave the right side
    // leading.
    applying.exchange (true);
    parameters.replaceState (tree);
    masterSide.exchange (0);
    applying.exchange (false);
}

void LinkedDelay::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (applying.load())
        return;
    // The last time moved leads, and switching the link on returns the lead to the left. So with
    // the right moved first and then linked, both sides play the left time until the right is
    // moved again. Switching the link off changes nothing here.
    if (parameterID == leftId)
        masterSide.exchange (0);
    else if (parameterID == rightId)
        masterSide.exchange (1);
    else if (parameterID == syncId && newValue > 0.5f)
        masterSide.exchange (0);
}

const std::atomic<float>* LinkedDelay::effectiveTime (int side) const noexcept
{
    if (cells[cSync] >= 0.5f)
        return time (masterSide.load (std::memory_order_relaxed) == 1 ? 1 : 0);
    return time (side);
}

bool LinkedDelay::synced() const noexcept
{
    return cells[cTimeUnit] < 0.5f;
}

fx::DelayModule::Settings LinkedDelay::settings (double tempo, bool isSynced, bool effectOn) const noexcept
{
    const auto& v = cells;
    fx::DelayModule::Settings s;
    const bool linked = v[cSync] >= 0.5f;
    // The lead is read once for both sides, so a change of masterSide during the call cannot give
    // linked sides different times.
    const float leading = masterSide.load (std::memory_order_relaxed) == 1 ? v[cRTime] : v[cLTime];
    s.leftSeconds = quillmerereflet::timeSeconds (linked ? leading : v[cLTime], isSynced, tempo);
    s.rightSeconds = quillmerereflet::timeSeconds (linked ? leading : v[cRTime], isSynced, tempo);
    s.feedbackAmount = v[cFb] / 100.0f;
    // The clamp keeps large values within what lround can return. Only 1 and 2 pass as modes: 1.6
    // rounds to 2, while 7 is limited to 3 and becomes 0.
    const auto routing = std::lround (std::clamp (v[cDType], -1.0f, 3.0f));
    s.routingMode = routing == 1 || routing == 2 ? (int) routing : 0;
    s.tapeAmount = v[cTape] / 100.0f;
    s.flutterAmount = v[cFlutter] / 100.0f;
    s.driftAmount = v[cMod] / 100.0f;
    s.phaserAmount = pct (v[cPhaser]);
    s.lowCutHz = v[cLoCut];
    s.highCutHz = v[cHiCut];
    s.mixAmount = pct (v[cMix]);
    s.isOn = effectOn && v[cOn] > 0.5f;
    s.inputGain = hasInputGain ? AudioEffectProcessor::decibelsToGain (v[cInGain]) : 1.0f;
    // Without an input gain, idsOf puts the output's id directly after the 14 module ids, in cell
    // 14 instead of 15.
    s.outputLevel = hasOutputGain ? AudioEffectProcessor::decibelsToGain (v[hasInputGain ? cOutGain : cInGain]) : 1.0f;
    return s;
}

float LinkedDelay::timeMs (const std::atomic<float>* value, double tempo) const noexcept
{
    const float v = position (value);
    const auto& map = quillmerereflet::timeMap();
    if (! synced())
        return map.range.convertFrom0to1 (v);
    const double bpm = std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0;
    // A beat lasts 60 / bpm seconds: at 120 bpm a division of 0.75 beats gives 0.5 x 0.75 x 1000 =
    // 375 ms.
    return (float) (60.0 / bpm) * map.divisions[map.divisionIndex (v)].beats * 1000.0f;
}

juce::String LinkedDelay::timeText (const std::atomic<float>* value) const
{
    // The tempo is a fixed 120, so this text does not follow the host's tempo as timeMs does.
    return quillmerereflet::timeMap().toText (position (value), synced(), 120.0);
}
} // namespace vx::plugin
