#include "dsp/RenderHarness.h"

#include "shared/grain/FreezeLoopKeeper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using vx::dsp::Grainer;
using vx::grain::FreezeLoopKeeper;

namespace
{
constexpr double kRate = 16000.0;
constexpr int kLoop = 32000; // the engine's two seconds without a stretch length
constexpr int kBlock = 500;

/** An engine and its keeper driven as the processor's block does it: Freeze switch, pending
    install, realign, the engine, the output stage's keeper step. */
struct Rig
{
    Grainer engine;
    FreezeLoopKeeper keeper;
    vx::test::Buffer in = [] {
        auto b = vx::test::noiseBursts (2, 1 << 16, 3000, 5000, 0.4f);
        b.addFrom (0, 0, vx::test::sine (2, 1 << 16, 220.0, 16000.0, 0.2f), 0, 0, 1 << 16);
        return b;
    }();
    long long at = 0;
    bool freeze = true;
    bool hostSync = false;
    double ppq = 0.0;
    double q = 120.0 / (60.0 * kRate);

    explicit Rig (double rate = kRate)
    {
        engine.density = 30.0f;
        engine.updateDerived();
        keeper.adaptToRate (engine, rate);
    }

    void startOfBlock()
    {
        engine.setFreeze (freeze);
        keeper.installPendingLoop (engine, freeze);
        if (engine.loopState == 2)
            keeper.realignToHost (engine, hostSync, ppq, q);
    }

    void restOfBlock (int n = kBlock)
    {
        float l[kBlock], r[kBlock];
        const int start = (int) (at % (in.getNumSamples() - kBlock));
        Grainer::Transport t;
        t.playing = t.hostPlaying = hostSync;
        t.ppq = ppq;
        t.quartersPerSample = q;
        engine.process (in.getReadPointer (0, start), in.getReadPointer (1, start), l, r, n, t);
        keeper.endBlock (engine, freeze, hostSync, ppq, q, n);
        at += n;
        if (hostSync)
            ppq += n * q;
    }

    void block (int n = kBlock)
    {
        startOfBlock();
        restOfBlock (n);
    }

    void runUntilLooping()
    {
        for (int i = 0; i < 200 && engine.loopState != 2; ++i)
            block();
        ASSERT_EQ (engine.loopState, 2);
    }
};
} // namespace

TEST (FreezeLoopKeeper, CapturesANewLoopOnceAndOnceMoreWhenTheLiveCopyEnds)
{
    Rig rig;
    auto& k = rig.keeper;
    const auto* reserved = k.snapshot.audio.data();
    rig.runUntilLooping();
    ASSERT_GT (rig.engine.copyThrough, 0);
    EXPECT_TRUE (k.valid);
    EXPECT_FALSE (k.captureComplete);
    EXPECT_EQ (k.capturedGeneration, rig.engine.loopGeneration);
    EXPECT_EQ (k.snapshot.length, kLoop);
    EXPECT_EQ (k.snapshot.audio.data(), reserved); // no allocation on the audio thread

    // Not again while the engine still copies the live input in; once when it is done.
    k.snapshot.length = -1;
    int blocks = 0;
    while (rig.engine.copyThrough > 0 && blocks++ < 100)
    {
        EXPECT_EQ (k.snapshot.length, -1);
        rig.block();
    }
    ASSERT_EQ (rig.engine.copyThrough, 0);
    EXPECT_EQ (k.snapshot.length, kLoop);
    EXPECT_TRUE (k.captureComplete);
    EXPECT_EQ (std::vector<float> (k.snapshot.audio), rig.engine.loopRing);
    k.snapshot.length = -1;
    for (int i = 0; i < 20; ++i)
        rig.block();
    EXPECT_EQ (k.snapshot.length, -1);

    // A capture finding the lock busy is skipped, and made on a later block.
    rig.freeze = false;
    rig.block();
    rig.freeze = true;
    k.lock.enter();
    rig.runUntilLooping();
    for (int i = 0; i < 3; ++i)
        rig.block();
    EXPECT_FALSE (k.valid);
    k.lock.exit();
    rig.block();
    EXPECT_TRUE (k.valid);
    EXPECT_EQ (k.snapshot.length, kLoop);
}

TEST (FreezeLoopKeeper, AnchorFollowsTheHostAndFreezeOffDropsTheLoop)
{
    Rig rig;
    auto& k = rig.keeper;
    rig.hostSync = true;
    rig.ppq = 5.0;
    rig.runUntilLooping();
    rig.block();
    // Replay position 0 falls on the host position the anchor names.
    const double span = kLoop * rig.q;
    const double expected = FreezeLoopKeeper::wrapQuarters (rig.ppq - rig.engine.loopPos * rig.q, span);
    EXPECT_NEAR (k.anchorPpq.load(), expected, 1.0e-9);
    EXPECT_EQ (k.lastBlockEndPpq, rig.ppq);

    // Held: the anchor stays.
    k.held = true;
    const double anchor = k.anchorPpq.load();
    rig.ppq += 3.0;
    rig.block();
    EXPECT_EQ (k.anchorPpq.load(), anchor);
    k.held = false;

    // A host jump realigns the loop to the anchor.
    rig.ppq += 7.3;
    rig.startOfBlock();
    const double x = FreezeLoopKeeper::wrapQuarters (rig.ppq - anchor, span);
    EXPECT_EQ (rig.engine.loopPos, (int) std::lround (x / rig.q));
    EXPECT_FALSE (k.realign);
    rig.restOfBlock();

    rig.freeze = false;
    rig.block();
    EXPECT_FALSE (k.valid);
    EXPECT_EQ (k.anchorPpq.load(), -1.0);
    EXPECT_FALSE (k.realign);
    juce::XmlElement root ("PARAMETERS");
    k.appendFreezeLoop (root, true);
    EXPECT_EQ (root.getNumChildElements(), 0);
}

TEST (FreezeLoopKeeper, SavedLoopComesBackAndRealignsToTheHost)
{
    Rig a;
    a.hostSync = true;
    a.ppq = 2.0;
    a.runUntilLooping();
    while (a.engine.copyThrough > 0)
        a.block();
    a.block();
    ASSERT_TRUE (a.keeper.valid);
    ASSERT_GE (a.keeper.anchorPpq.load(), 0.0);

    juce::XmlElement root ("PARAMETERS");
    a.keeper.appendFreezeLoop (root, false); // Freeze off at save: no loop
    EXPECT_EQ (root.getNumChildElements(), 0);
    a.keeper.appendFreezeLoop (root, true);
    ASSERT_EQ (root.getNumChildElements(), 1);
    ASSERT_TRUE (root.getChildElement (0)->hasTagName ("FreezeLoop"));

    Rig b;
    b.hostSync = true;
    b.ppq = 100.0;
    b.block();
    b.keeper.handOver (FreezeLoopKeeper::takeFreezeLoop (root, kRate), b.engine);
    EXPECT_EQ (root.getNumChildElements(), 0);
    const auto& s = b.keeper.snapshot;
    const auto& original = a.keeper.snapshot;
    EXPECT_TRUE (b.keeper.valid);
    EXPECT_TRUE (b.keeper.installPending.load());
    EXPECT_EQ (b.keeper.anchorPpq.load(), a.keeper.anchorPpq.load());
    EXPECT_EQ (s.length, original.length);
    EXPECT_EQ (s.audio, original.audio);
    EXPECT_EQ (s.levels, original.levels);
    EXPECT_EQ (s.notes, original.notes);
    ASSERT_EQ (s.spawns.size(), original.spawns.size());
    for (size_t i = 0; i < s.spawns.size(); ++i)
    {
        EXPECT_EQ (s.spawns[i].time, original.spawns[i].time);
        EXPECT_EQ (s.spawns[i].rngState, original.spawns[i].rngState);
    }
    EXPECT_GE (s.audio.capacity(), (size_t) b.engine.ringSize);
    EXPECT_GE (s.spawns.capacity(), (size_t) Grainer::kSpawnLog);

    // The host thread holds the lock: the block goes on without the loop and tries again.
    b.keeper.lock.enter();
    b.block();
    EXPECT_NE (b.engine.loopState, 2);
    EXPECT_TRUE (b.keeper.installPending.load());
    b.keeper.lock.exit();

    // Installed from 0, then set to where the host is in the anchored loop.
    b.engine.setFreeze (true);
    b.keeper.installPendingLoop (b.engine, true);
    ASSERT_EQ (b.engine.loopState, 2);
    EXPECT_EQ (b.engine.loopPos, 0);
    EXPECT_TRUE (b.keeper.realign);
    EXPECT_FALSE (b.keeper.installPending.load());
    EXPECT_EQ (b.keeper.capturedGeneration, b.engine.loopGeneration);
    b.keeper.realignToHost (b.engine, true, b.ppq, b.q);
    const double x = FreezeLoopKeeper::wrapQuarters (b.ppq - a.keeper.anchorPpq.load(), s.length * b.q);
    EXPECT_EQ (b.engine.loopPos, (int) std::lround (x / b.q));
    b.restOfBlock();

    // The installed loop is not captured again.
    b.keeper.snapshot.length = -1;
    b.block();
    EXPECT_EQ (b.keeper.snapshot.length, -1);

    // A state without a usable loop clears it.
    b.keeper.handOver ({}, b.engine);
    EXPECT_FALSE (b.keeper.valid);
    EXPECT_FALSE (b.keeper.installPending.load());
    EXPECT_EQ (b.keeper.anchorPpq.load(), -1.0);
}

TEST (FreezeLoopKeeper, AnotherRateConvertsTheLoopAndScalesThePosition)
{
    Rig rig;
    rig.runUntilLooping();
    for (int i = 0; i < 7; ++i)
        rig.block();
    const int position = rig.engine.loopPos;
    ASSERT_GT (position, 0);

    rig.keeper.adaptToRate (rig.engine, 2.0 * kRate);
    EXPECT_EQ (rig.engine.sampleRate, 2.0 * kRate);
    EXPECT_EQ (rig.keeper.snapshot.sampleRate, 2.0 * kRate);
    EXPECT_EQ (rig.keeper.pendingPosition.load(), 2 * position);
    EXPECT_TRUE (rig.keeper.installPending.load());
    rig.engine.setFreeze (true);
    rig.keeper.installPendingLoop (rig.engine, true);
    ASSERT_EQ (rig.engine.loopState, 2);
    EXPECT_EQ (rig.engine.loopLength, 2 * kLoop);
    EXPECT_EQ (rig.engine.loopPos, 2 * position);
    EXPECT_FALSE (rig.keeper.realign);
    EXPECT_EQ (rig.keeper.pendingPosition.load(), -1);

    // Restored before the first prepare: kept at its rate, converted by the prepare; with
    // Freeze off at the next block it is not installed, and then dropped.
    Grainer unprepared;
    FreezeLoopKeeper keeper;
    FreezeLoopKeeper::Restored restored;
    restored.loop = rig.keeper.snapshot;
    restored.anchorPpq = 1.0;
    restored.ok = true;
    keeper.handOver (std::move (restored), unprepared);
    keeper.adaptToRate (unprepared, 48000.0);
    EXPECT_EQ (keeper.snapshot.sampleRate, 48000.0);
    EXPECT_EQ (keeper.snapshot.bufferSize, unprepared.ringSize);
    EXPECT_EQ (keeper.pendingPosition.load(), -1);
    keeper.installPendingLoop (unprepared, false);
    EXPECT_NE (unprepared.loopState, 2);
    EXPECT_FALSE (keeper.installPending.load());
    EXPECT_TRUE (keeper.valid);
    keeper.endBlock (unprepared, false, false, 0.0, 0.0, 64);
    EXPECT_FALSE (keeper.valid);

    // A loop the conversion refuses is no longer valid.
    keeper.valid = true;
    keeper.snapshot.bufferSize = 3;
    keeper.adaptToRate (unprepared, 44100.0);
    EXPECT_FALSE (keeper.valid);
    EXPECT_FALSE (keeper.installPending.load());
}
