#include "shared/plugin/ProcessorTicker.h"

namespace vx::plugin
{
ProcessorTicker::ProcessorTicker (std::function<void()> tick) : clock (std::make_unique<Clock>())
{
    clock->tick = std::move (tick);
}

ProcessorTicker::~ProcessorTicker()
{
    end();
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        clock->stopTimer();
        // A callback the timer thread handed out just before may still be on its way into the
        // clock; once the message thread has handled one more message, none is. Without a
        // running message loop none can be, hence the bound.
        auto handled = std::make_shared<juce::WaitableEvent>();
        if (juce::MessageManager::callAsync ([handled] { handled->signal(); }))
            handled->wait (500);
    }
    // Here, not later: the framework's timer thread lives as long as a timer does, and must
    // be gone before a host unloads the plug-in's library.
    clock.reset();
}

void ProcessorTicker::start (int intervalMs) { clock->startTimer (intervalMs); }

void ProcessorTicker::end()
{
    const std::scoped_lock lock (clock->guard);
    clock->tick = nullptr;
}

void ProcessorTicker::Clock::timerCallback()
{
    const std::scoped_lock lock (guard);
    if (tick)
        tick();
}
} // namespace vx::plugin
