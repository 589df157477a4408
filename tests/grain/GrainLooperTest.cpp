#include "dsp/RenderHarness.h"

#include "shared/grain/Grainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

using vx::dsp::Grainer;
using Buffer = vx::test::Buffer;

namespace
{
/** A running engine with a busy cloud: onsets, pitch draws and vibrato all take generator draws. */
std::unique_ptr<Grainer> cloud (double sr, bool frozen)
{
    auto g = std::make_unique<Grainer>();
    g->prepare (sr);
    g->density = 30.0f;
    g->pitchLow = 20.0f;
    g->pitchHigh = 30.0f;
    g->pitchMix = 0.5f;
    g->mod = 0.4f;
    g->feedback = 0.3f;
    g->updateDerived();
    g->updateIntervalNorm();
    g->setCloudFilter (1.0f);
    g->setFreeze (frozen);
    return g;
}

/** Input: noise bursts over a tone, the same stream whatever the start (sample index based). */
struct Feed
{
    Buffer in = [] {
        auto b = vx::test::noiseBursts (2, 1 << 17, 3000, 5000, 0.4f);
        b.addFrom (0, 0, vx::test::sine (2, 1 << 17, 220.0, 16000.0, 0.2f), 0, 0, 1 << 17);
        return b;
    }();
    long long at = 0;

    /** Runs n samples in blocks of at most 512; the outputs go to out when given. */
    void run (Grainer& g, int n, std::vector<float>* out = nullptr, const Grainer::Transport& t = {})
    {
        float l[512], r[512];
        while (n > 0)
        {
            const int size = (int) in.getNumSamples();
            const int start = (int) (at % size);
            const int m = std::min ({ n, 512, size - start });
            g.process (in.getReadPointer (0, start), in.getReadPointer (1, start), l, r, m, t);
            if (out != nullptr)
                for (int i = 0; i < m; ++i)
                    out->push_back (l[i]), out->push_back (r[i]);
            n -= m;
            at += m;
        }
    }
};

float maxDifference (const std::vector<float>& a, size_t aFrom, const std::vector<float>& b, size_t bFrom, size_t n)
{
    float worst = 0.0f;
    for (size_t i = 0; i < n; ++i)
        worst = std::max (worst, std::abs (a[aFrom + i] - b[bFrom + i]));
    return worst;
}

float peak (const std::vector<float>& a, size_t from, size_t n)
{
    float p = 0.0f;
    for (size_t i = from; i < from + n; ++i)
        p = std::max (p, std::abs (a[i]));
    return p;
}

bool anyLoopVoice (const Grainer& g)
{
    for (const auto& v : g.loopPool)
        if (v.isActive())
            return true;
    return false;
}

std::uint32_t loggedSince (const Grainer& g, std::uint32_t base)
{
    std::uint32_t n = 0;
    for (std::uint32_t k = 0; k < std::min<std::uint32_t> (g.spawnCount, Grainer::kSpawnLog); ++k)
        n += (std::int32_t) (g.spawnLog[(g.spawnCount - 1 - k) % Grainer::kSpawnLog].time - base) >= 0;
    return n;
}
} // namespace

TEST (GrainLooper, EngagesOnceAFullLoopOfHistoryExists)
{
    Feed feed;
    auto g = cloud (44100.0, true);
    feed.run (*g, 88200);
    EXPECT_EQ (g->loopState, 1); // armed: one sample short of two seconds
    const auto logged = g->spawnCount;
    ASSERT_GT (logged, 10u);
    feed.run (*g, 1);
    ASSERT_EQ (g->loopState, 2);
    EXPECT_EQ (g->loopLength, 88200);
    EXPECT_EQ (g->loopBase, 0u);
    EXPECT_EQ (g->loopGeneration, 1u);
    EXPECT_EQ (g->loopSpawnCount, logged);

    // Freeze later: only the spawns of the last two seconds, oldest first.
    auto late = cloud (44100.0, false);
    feed.run (*late, 100000);
    late->setFreeze (true);
    const auto before = late->spawnCount;
    const auto expected = loggedSince (*late, 100000u - 88200u);
    feed.run (*late, 1);
    ASSERT_EQ (late->loopState, 2);
    EXPECT_EQ (late->loopBase, 100000u - 88200u);
    EXPECT_GT (before, expected);
    EXPECT_EQ (late->loopSpawnCount, expected);
    for (std::uint32_t k = 0; k < late->loopSpawnCount; ++k)
    {
        EXPECT_GE (late->loopSpawns[k].time, late->loopBase);
        if (k > 0)
        {
            EXPECT_GE (late->loopSpawns[k].time, late->loopSpawns[k - 1].time);
        }
    }
    EXPECT_EQ (late->loopSpawns[late->loopSpawnCount - 1].time, late->spawnLog[(before - 1) % Grainer::kSpawnLog].time);
}

TEST (GrainLooper, LoopLengthAndRecordLimits)
{
    constexpr double sr = 8000.0;
    Feed feed;

    // Ten seconds asked for (20 quarters at 120 bpm) give eight.
    auto g = cloud (sr, true);
    Grainer::Transport t;
    t.quartersPerSample = 2.0 / sr;
    t.loopQuarters = 20.0;
    feed.run (*g, 64000, nullptr, t);
    EXPECT_EQ (g->loopState, 1);
    feed.run (*g, 1, nullptr, t);
    ASSERT_EQ (g->loopState, 2);
    EXPECT_EQ (g->loopLength, 64000);

    // More than 4096 spawns in the span keep the newest 4096.
    auto dense = cloud (sr, true);
    dense->density = 4000.0f;
    dense->updateDerived();
    feed.run (*dense, 16000);
    const auto before = dense->spawnCount;
    ASSERT_GT (before, Grainer::kSpawnLog + 1000u);
    feed.run (*dense, 1);
    ASSERT_EQ (dense->loopState, 2);
    ASSERT_EQ (dense->loopSpawnCount, (std::uint32_t) Grainer::kSpawnLog);
    EXPECT_EQ (dense->loopSpawns[0].time, dense->spawnLog[(before - Grainer::kSpawnLog) % Grainer::kSpawnLog].time);
    EXPECT_EQ (dense->loopSpawns[Grainer::kSpawnLog - 1].time, dense->spawnLog[(before - 1) % Grainer::kSpawnLog].time);

    // Unprepared: armed, and nothing engages.
    Grainer bare;
    bare.setFreeze (true);
    bare.engageLoop (10);
    EXPECT_EQ (bare.loopState, 1);
}

TEST (GrainLooper, EveryCycleReplaysTheSameGrains)
{
    constexpr double sr = 16000.0;
    constexpr int loop = 32000; // two seconds
    Feed feed;
    auto g = cloud (sr, true);
    std::vector<float> out;
    feed.run (*g, loop + 5 * loop, &out);
    ASSERT_EQ (g->loopState, 2);
    const size_t cycle3 = 2u * (loop + 3 * loop), cycle4 = 2u * (loop + 4 * loop);
    ASSERT_GT (peak (out, cycle3, 2 * loop), 0.01f);
    EXPECT_LT (maxDifference (out, cycle3, out, cycle4, 2 * loop), 1.0e-5f);

    // New settings apply to the replayed grains; the spawn times stay.
    const auto eventsPerSample = [&] (int n) {
        std::vector<int> at;
        std::vector<float> seconds;
        for (int i = 0; i < n; ++i)
        {
            const auto before = g->eventCount.load();
            const int pos = g->loopPos;
            feed.run (*g, 1);
            for (auto k = before; k != g->eventCount.load(); ++k)
            {
                at.push_back (pos);
                seconds.push_back (g->events[k % Grainer::kEvents].seconds.load());
            }
        }
        return std::make_pair (at, seconds);
    };
    const auto [atBefore, secondsBefore] = eventsPerSample (loop);
    g->sizeMs = 400.0f;
    g->updateDerived();
    const auto [atAfter, secondsAfter] = eventsPerSample (loop);
    ASSERT_FALSE (atBefore.empty());
    EXPECT_EQ (std::set<int> (atBefore.begin(), atBefore.end()), std::set<int> (atAfter.begin(), atAfter.end()));
    const auto mean = [] (const std::vector<float>& v) {
        double s = 0.0;
        for (float x : v)
            s += x;
        return s / (double) std::max<size_t> (1, v.size());
    };
    EXPECT_GT (mean (secondsAfter), 1.5 * mean (secondsBefore));
}

TEST (GrainLooper, CrossfadePauseAndPosition)
{
    constexpr double sr = 16000.0;
    constexpr int loop = 32000;
    const int fade = (int) (0.03 * sr);
    Feed feed;
    auto g = cloud (sr, true);
    feed.run (*g, loop + 1);
    ASSERT_EQ (g->loopState, 2);
    feed.run (*g, fade - 2);
    EXPECT_LT (g->loopFade, 1.0f);
    feed.run (*g, 1);
    EXPECT_EQ (g->loopFade, 1.0f); // faded in over 30 ms

    // While looping the display takes the replayed grains only, though the live cloud spawns fast.
    g->density = 2000.0f;
    g->updateDerived();
    int replayedEvents = 0;
    const auto liveBefore = g->spawnCount;
    for (int i = 0; i < 8000; ++i)
    {
        const auto before = g->eventCount.load();
        const auto now = g->loopBase + (std::uint32_t) g->loopPos;
        bool due = false;
        for (std::uint32_t k = 0; k < g->loopSpawnCount; ++k)
            due = due || g->loopSpawns[k].time == now;
        feed.run (*g, 1);
        if (g->eventCount.load() != before)
        {
            ASSERT_TRUE (due) << i;
            ++replayedEvents;
        }
    }
    EXPECT_GT (replayedEvents, 0);
    EXPECT_GT (g->spawnCount - liveBefore, 300u);
    g->density = 30.0f;
    g->updateDerived();

    // Hold: the position stops and the loop fades out; on release it goes on from there.
    g->loopHold = true;
    const int held = g->loopPos;
    feed.run (*g, fade);
    EXPECT_EQ (g->loopPos, held);
    EXPECT_EQ (g->loopFade, 0.0f);
    EXPECT_FALSE (anyLoopVoice (*g));
    g->loopHold = false;
    feed.run (*g, 100);
    EXPECT_EQ (g->loopPos, (held + 100) % loop);
    EXPECT_GT (g->loopFade, 0.0f);

    struct Case
    {
        int asked, expected;
    };
    for (const auto c : { Case { loop + 5, 5 }, Case { 5, 5 }, Case { -3, loop - 3 }, Case { -loop - 1, loop - 1 }, Case { 0, 0 } })
    {
        SCOPED_TRACE (c.asked);
        g->setLoopPosition (c.asked);
        EXPECT_EQ (g->loopPos, c.expected);
        std::uint32_t earlier = 0;
        while (earlier < g->loopSpawnCount && g->loopSpawns[earlier].time < g->loopBase + (std::uint32_t) c.expected)
            ++earlier;
        EXPECT_EQ (g->nextSpawn, earlier);
    }

    // Freeze off: the loop is gone within 30 ms, its pool emptied, and the live cloud is back.
    feed.run (*g, 2 * fade);
    ASSERT_EQ (g->loopFade, 1.0f);
    g->setFreeze (false);
    EXPECT_EQ (g->loopState, 0);
    std::vector<float> out;
    feed.run (*g, fade, &out);
    EXPECT_EQ (g->loopFade, 0.0f);
    EXPECT_FALSE (anyLoopVoice (*g));
    EXPECT_LT (g->getTailSeconds(), 30.0f);
    g->setLoopPosition (7); // not looping: ignored
    EXPECT_NE (g->loopPos, 7);
}

namespace
{
/** A loop engaged from the cloud and taken at its start. */
Grainer::LoopSnapshot capturedAt (Grainer& g, Feed& feed, int loop)
{
    Grainer::LoopSnapshot s;
    g.reserveSnapshot (s);
    feed.run (g, loop + 1);
    EXPECT_TRUE (g.captureLoop (s));
    return s;
}
} // namespace

TEST (GrainLooper, SnapshotsGoOutAndBackIn)
{
    constexpr double sr = 16000.0;
    constexpr int loop = 32000;
    Feed feed;
    auto a = cloud (sr, true);

    Grainer::LoopSnapshot unreserved;
    feed.run (*a, loop + 1);
    ASSERT_EQ (a->loopState, 2);
    EXPECT_FALSE (a->captureLoop (unreserved)); // refuses rather than allocate
    EXPECT_EQ (unreserved.audio.capacity(), 0u);
    EXPECT_EQ (unreserved.spawns.capacity(), 0u);

    Grainer::LoopSnapshot s;
    a->reserveSnapshot (s);
    a->setLoopPosition (0);
    const auto reserved = s.audio.data();
    ASSERT_TRUE (a->captureLoop (s));
    EXPECT_EQ (s.audio.data(), reserved);
    EXPECT_EQ (s.length, loop);
    EXPECT_EQ (s.bufferSize, a->ringSize);
    EXPECT_EQ (s.spawns.size(), a->loopSpawnCount);
    EXPECT_EQ (s.spawns[0].time, a->loopSpawns[0].time - a->loopBase);

    // Installed into a fresh engine, the loop sounds as in the engine it came from.
    auto b = cloud (sr, true);
    const auto generation = b->loopGeneration;
    ASSERT_TRUE (b->installLoop (s));
    EXPECT_EQ (b->loopState, 2);
    EXPECT_EQ (b->loopGeneration, generation + 1);
    std::vector<float> outA, outB;
    Feed feedB = feed;
    feed.run (*a, 3 * loop, &outA);
    feedB.run (*b, 3 * loop, &outB);
    EXPECT_GT (peak (outB, 4 * loop, 2 * loop), 0.01f);
    EXPECT_LT (maxDifference (outA, 4 * loop, outB, 4 * loop, 2 * loop), 1.0e-4f);

    // Refusals leave the engine as it was.
    const auto refuse = [&] (const char* name, auto change, bool freezeOn) {
        SCOPED_TRACE (name);
        auto c = cloud (sr, freezeOn);
        auto copy = s;
        change (copy);
        EXPECT_FALSE (c->installLoop (copy));
        EXPECT_EQ (c->loopState, freezeOn ? 1 : 0);
        EXPECT_EQ (c->loopGeneration, 0u);
        EXPECT_EQ (c->loopLength, 0);
    };
    refuse ("freeze off", [] (auto&) {}, false);
    refuse ("other rate", [] (auto& c) { c.sampleRate = 16001.0; }, true);
    refuse ("other ring", [] (auto& c) { c.bufferSize -= 1; }, true);
    refuse ("no length", [] (auto& c) { c.length = 0; }, true);
    refuse ("short audio", [] (auto& c) { c.audio.pop_back(); }, true);
    refuse ("short levels", [] (auto& c) { c.levels.pop_back(); }, true);
    refuse ("long notes", [] (auto& c) { c.notes.push_back (-1); }, true);
    refuse ("too many spawns", [] (auto& c) { c.spawns.resize (Grainer::kSpawnLog + 1); }, true);

    // Records at or past the loop length are dropped; a loop longer than eight seconds is cut.
    auto copy = s;
    copy.length = 1000;
    copy.spawns.resize (3);
    copy.spawns[0].time = 999;
    copy.spawns[1].time = 1000;
    copy.spawns[2].time = 5;
    auto c = cloud (sr, true);
    ASSERT_TRUE (c->installLoop (copy));
    ASSERT_EQ (c->loopSpawnCount, 2u);
    EXPECT_EQ (c->loopSpawns[0].time, 999u);
    EXPECT_EQ (c->loopSpawns[1].time, 5u);
    copy.length = 9 * (int) sr;
    ASSERT_TRUE (c->installLoop (copy));
    EXPECT_EQ (c->loopLength, 8 * (int) sr);
}

TEST (GrainLooper, ConvertedLoopsFitTheNewRate)
{
    Feed feed;
    auto at48 = cloud (48000.0, true);
    const auto s = capturedAt (*at48, feed, 96000);
    ASSERT_EQ (s.length, 96000);

    auto at44 = cloud (44100.0, true);
    EXPECT_FALSE (at44->installLoop (s));
    Grainer::LoopSnapshot converted;
    ASSERT_TRUE (Grainer::convertLoop (s, 44100.0, converted));
    EXPECT_EQ (converted.length, 88200); // 96000 x 0.91875
    EXPECT_EQ (converted.bufferSize, at44->ringSize);
    EXPECT_EQ (converted.spawns.size(), s.spawns.size());
    ASSERT_TRUE (at44->installLoop (converted));
    EXPECT_EQ (at44->loopLength, 88200);
    std::vector<float> out;
    feed.run (*at44, 88200, &out);
    EXPECT_GT (peak (out, 0, out.size()), 0.01f);

    // The same rate gives the same samples; a tone keeps its shape across rates.
    Grainer::LoopSnapshot same;
    ASSERT_TRUE (Grainer::convertLoop (s, 48000.0, same));
    EXPECT_EQ (same.audio, s.audio);
    EXPECT_EQ (same.spawns[3].writePos, s.spawns[3].writePos);
    Grainer::LoopSnapshot tone = s;
    for (size_t i = 0; i < tone.audio.size(); ++i)
        tone.audio[i] = (float) std::sin (2.0 * 3.141592653589793 * 500.0 * (double) i / 48000.0);
    ASSERT_TRUE (Grainer::convertLoop (tone, 44100.0, converted));
    float worst = 0.0f;
    for (int i = 1000; i < 50000; ++i)
        worst = std::max (worst, std::abs (converted.audio[(size_t) i] - (float) std::sin (2.0 * 3.141592653589793 * 500.0 * i / 44100.0)));
    EXPECT_LT (worst, 1.0e-3f);

    struct Case
    {
        const char* name;
        double rate;
        void (*change) (Grainer::LoopSnapshot&);
    };
    const Case refused[] = {
        { "no rate", 0.0, [] (Grainer::LoopSnapshot&) {} },
        { "source without rate", 44100.0, [] (Grainer::LoopSnapshot& c) { c.sampleRate = 0.0; } },
        { "tiny ring", 44100.0, [] (Grainer::LoopSnapshot& c) { c.bufferSize = 3; } },
        { "no length", 44100.0, [] (Grainer::LoopSnapshot& c) { c.length = 0; } },
        { "no audio", 44100.0, [] (Grainer::LoopSnapshot& c) { c.audio.clear(); } },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        auto source = s;
        c.change (source);
        Grainer::LoopSnapshot result;
        result.length = 77;
        EXPECT_FALSE (Grainer::convertLoop (source, c.rate, result));
        EXPECT_EQ (result.length, 77);
    }
}

// Both pools rendered in runs across vector lanes against the per-sample render: the copy of
// the live ring after engaging, the fade in, replays over several cycles of a short loop, a
// pause (its fade out) and a jump of the loop position; a dense cloud, so the pools are busy.
TEST (GrainLooper, PoolsRenderedInRunsMatchThePerSampleRender)
{
    constexpr double sr = 16000.0;
    constexpr int loop = 32000;
    std::vector<float> outs[2];
    for (int e = 0; e < 2; ++e)
    {
        Feed feed;
        auto g = cloud (sr, true);
        g->chunkedVoices = e == 1;
        g->density = 120.0f;
        g->sizeMs = 300.0f;
        g->windowFamily = 1;
        g->updateDerived();
        feed.run (*g, loop + 1, &outs[e]);
        EXPECT_EQ (g->loopState, 2);
        feed.run (*g, 3 * loop + 777, &outs[e]);
        g->loopHold = true;
        feed.run (*g, 2000, &outs[e]);
        g->loopHold = false;
        g->setLoopPosition (loop / 3);
        feed.run (*g, loop, &outs[e]);
        EXPECT_TRUE (anyLoopVoice (*g));
    }
    ASSERT_EQ (outs[0].size(), outs[1].size());
    const float p = peak (outs[0], 0, outs[0].size());
    EXPECT_GT (p, 0.01f);
    EXPECT_LE (maxDifference (outs[0], 0, outs[1], 0, outs[0].size()), 1e-5f * p);
}
