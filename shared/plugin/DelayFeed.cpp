/*
 * Gathers what a delay editor displays from the processor's tempo, the delay and the input meter,
 * and hands it out as the reply of a native function, as readout text and as an event. timeMs is
 * the source of the millisecond values in both the reply and the readouts, so the two agree.
 */
#include "shared/plugin/DelayFeed.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin
{
DelayFeed::DelayFeed (const ProductProcessor& p, const LinkedDelay& d, const InputMeter& m, const juce::String& prefix, MsText text)
    : processor (p), delay (d), meter (m), leftId (prefix + "ltime"), rightId (prefix + "rtime"), leftMsId (prefix + "ltimeMs"),
      rightMsId (prefix + "rtimeMs"), msText (text)
{
}

WebEditorCore::Options DelayFeed::addNatives (WebEditorCore::Options options, const DelayFeed& feed)
{
    // The lambda keeps this pointer for as long as the page can call the function, so the feed
    // must stay at its address.
    auto* f = &feed;
    return std::move (options).withNativeFunction ("getDelayTimesMs", [f] (const juce::Array<juce::var>&,
                                                                           juce::WebBrowserComponent::NativeFunctionCompletion done)
                                                   { done (f->delayTimesMs()); });
}

float DelayFeed::timeMs (int side) const
{
    return delay.timeMs (delay.effectiveTime (side), processor.getBpm());
}

juce::var DelayFeed::delayTimesMs() const
{
    return juce::Array<juce::var> { (double) timeMs (0), (double) timeMs (1) };
}

std::optional<juce::String> DelayFeed::readout (const juce::String& id) const
{
    if (id == leftId || id == rightId)
        return delay.timeText (delay.effectiveTime (id == rightId ? 1 : 0));
    if (id == leftMsId || id == rightMsId)
        return msText (timeMs (id == rightMsId ? 1 : 0));
    return std::nullopt;
}

juce::var DelayFeed::delayMeter() const
{
    const double bpm = processor.getBpm();
    auto* o = new juce::DynamicObject();
    o->setProperty ("level", (double) meter.level.load (std::memory_order_relaxed));
    o->setProperty ("strikes", meter.strikes.load());
    // A tempo that is not finite is replaced before clamping, since clamp lets NaN through: NaN
    // gives 120, 500 gives 300.
    o->setProperty ("bpm", std::isfinite (bpm) ? std::clamp (bpm, 20.0, 300.0) : 120.0);
    o->setProperty ("side", delay.masterSide.load());
    return juce::var (o);
}

void DelayFeed::emitEvents (const EventSink& emit) const
{
    emit ("delayMeter", delayMeter());
}
} // namespace vx::plugin
