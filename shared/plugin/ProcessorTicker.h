#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>

namespace vx::plugin
{
/** A processor's message-thread timer that its owner may destroy from any thread. Hosts such
    as an LV2 one delete the instance on a thread of their own while the message thread may be
    in the middle of a tick: the owner waits that tick out, and the timer itself goes on the
    message thread, where stopping it is synchronous with its callbacks. */
class ProcessorTicker
{
public:
    explicit ProcessorTicker (std::function<void()> tick);
    /** Waits for a running tick; no tick starts afterwards. */
    ~ProcessorTicker();

    void start (int intervalMs);
    /** Ends the ticks for good (a destructor's first step, before the members the tick reads go). */
    void end();

private:
    struct Clock : juce::Timer
    {
        std::mutex guard;
        std::function<void()> tick;
        void timerCallback() override;
    };

    Clock* clock;

    JUCE_DECLARE_NON_COPYABLE (ProcessorTicker)
};
} // namespace vx::plugin
