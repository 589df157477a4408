#pragma once

#include "shared/plugin/InputMeter.h"
#include "shared/plugin/LinkedDelay.h"
#include "shared/plugin/ProductProcessor.h"
#include "shared/plugin/WebEditorCore.h"

#include <optional>

namespace vx::plugin
{
/** What an editor shows of a linked tape delay bound under an id prefix ("dly." in the
    multi-effect, "" in the module's own product): the times in milliseconds for the tap
    display, the time readouts and the input meter with the tempo. */
class DelayFeed
{
public:
    /** A time in milliseconds as the product writes it under its knobs. */
    using MsText = juce::String (*) (float ms);

    /** Everything is only read, on the message thread; all must outlive the feed. */
    DelayFeed (const ProductProcessor& processor, const LinkedDelay& delay, const InputMeter& meter, const juce::String& prefix,
               MsText msText);

    /** Registers getDelayTimesMs. Only the feed's address is taken. */
    static WebEditorCore::Options addNatives (WebEditorCore::Options options, const DelayFeed& feed);

    /** The time a side plays (0 left, 1 right) in milliseconds at the processor's tempo. */
    float timeMs (int side) const;
    /** [left, right] of timeMs. */
    juce::var delayTimesMs() const;

    /** prefix + "ltime" / "rtime": the effective time's readout; the pseudo ids prefix +
        "ltimeMs" / "rtimeMs": its milliseconds. Nothing for any other id. */
    std::optional<juce::String> readout (const juce::String& id) const;

    /** {level, strikes, bpm, side}: the input meter, the tempo within 20..300 and the side
        that leads while linked. */
    juce::var delayMeter() const;
    void emitEvents (const EventSink& emit) const;

private:
    const ProductProcessor& processor;
    const LinkedDelay& delay;
    const InputMeter& meter;
    const juce::String leftId, rightId, leftMsId, rightMsId;
    MsText msText;
};
} // namespace vx::plugin
