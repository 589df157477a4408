#include "shared/plugin/ProcessorTicker.h"

namespace vx::plugin
{
ProcessorTicker::ProcessorTicker (std::function<void()> tick) : clock (new Clock())
{
    clock->tick = std::move (tick);
}

ProcessorTicker::~ProcessorTicker()
{
    end();
    auto* c = clock;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        delete c;
        return;
    }
    c->stopTimer();
    // Deleted where its callbacks run; without a message loop none runs, so now is safe.
    if (! juce::MessageManager::callAsync ([c] { delete c; }))
        delete c;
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
