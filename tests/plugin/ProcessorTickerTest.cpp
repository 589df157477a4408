#include "shared/plugin/ProcessorTicker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
// What a processor's tick reads: members that die with the owner.
struct Owner
{
    std::atomic<bool>& inTick;
    std::atomic<int>& ticks;
    std::unique_ptr<int> member = std::make_unique<int> (7);
    vx::plugin::ProcessorTicker ticker { [this] { tick(); } };

    ~Owner() { ticker.end(); }

    void tick()
    {
        inTick = true;
        juce::Thread::sleep (30); // the host's thread deletes us meanwhile
        EXPECT_EQ (*member, 7);
        ++ticks;
        inTick = false;
    }
};
} // namespace

TEST (ProcessorTicker, AnOwnerDeletedOnAnotherThreadWaitsOutTheTickAndNoneFollows)
{
    std::atomic<bool> inTick { false }, deleted { false };
    std::atomic<int> ticks { 0 };
    auto* owner = new Owner { inTick, ticks };
    owner->ticker.start (1);

    std::thread host ([&] {
        while (! inTick)
            std::this_thread::yield();
        delete owner;
        deleted = true;
    });
    // The message thread runs ticks until the host thread has deleted the owner, then a while more.
    auto* mm = juce::MessageManager::getInstance();
    for (int i = 0; i < 200 && ! deleted; ++i)
        mm->runDispatchLoopUntil (5);
    host.join();
    const int atDelete = ticks;
    EXPECT_FALSE (inTick);
    EXPECT_GE (atDelete, 1);
    mm->runDispatchLoopUntil (50);
    EXPECT_EQ (ticks, atDelete);
}

TEST (ProcessorTicker, OnTheMessageThreadItStopsAtOnce)
{
    std::atomic<int> ticks { 0 };
    {
        vx::plugin::ProcessorTicker ticker ([&] { ++ticks; });
        ticker.start (1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
    }
    const int seen = ticks;
    EXPECT_GT (seen, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (ticks, seen);
}
