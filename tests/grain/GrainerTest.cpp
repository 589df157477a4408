#include "dsp/RenderHarness.h"

#include "shared/dsp/CpuFeatures.h"
#include "shared/grain/Grainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <thread>
#include <vector>

// Allocations on a thread that asks for them, counted at malloc as the validation battery does
// (operator new ends there too). Sanitizer runtimes own malloc: counting is off in those builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VX_GRAIN_COUNTS_ALLOCATIONS 0
#else
 #define VX_GRAIN_COUNTS_ALLOCATIONS 1
namespace
{
thread_local int* grainAllocations = nullptr;
}
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
__attribute__ ((visibility ("default"))) void* malloc (size_t n)
{
    if (grainAllocations != nullptr)
        ++*grainAllocations;
    return __libc_malloc (n);
}
__attribute__ ((visibility ("default"))) void* calloc (size_t count, size_t n)
{
    if (grainAllocations != nullptr)
        ++*grainAllocations;
    return __libc_calloc (count, n);
}
__attribute__ ((visibility ("default"))) void* realloc (void* p, size_t n)
{
    if (grainAllocations != nullptr)
        ++*grainAllocations;
    return __libc_realloc (p, n);
}
}
#endif

using vx::dsp::Grainer;
using Buffer = vx::test::Buffer;

namespace
{
constexpr double kPi = 3.141592653589793;

void render (Grainer& g, const Buffer& in, Buffer& out, int block, const Grainer::Transport& t = {})
{
    for (int start = 0; start < in.getNumSamples(); start += block)
    {
        const int n = std::min (block, in.getNumSamples() - start);
        g.process (in.getReadPointer (0, start), in.getReadPointer (1, start), out.getWritePointer (0, start),
                   out.getWritePointer (1, start), n, t);
    }
}

/** The newest voice of the live pool (age 0 right after a direct spawn). */
const Grainer::Grain* newest (const Grainer& g)
{
    for (const auto& v : g.livePool)
        if (v.isActive() && v.age == 0)
            return &v;
    return nullptr;
}

int backOf (const Grainer& g, const Grainer::Grain& v)
{
    int back = g.writePos - (int) std::lround (v.position);
    return back < 0 ? back + g.ringSize : back;
}

float semitonesOf (const Grainer::Grain& v) { return (float) (12.0 * std::log2 (std::abs (v.increment))); }

/** An engine with half a second of quiet noise in its ring and no onset pending. */
void primed (Grainer& g, double sr = 44100.0)
{
    g.prepare (sr);
    g.density = 0.001f;
    const auto in = vx::test::noise (2, (int) sr / 2, 0.2f);
    Buffer out (2, in.getNumSamples());
    render (g, in, out, 512);
    for (auto& v : g.livePool)
        v.active = false;
    g.onsetPos = -1;
    g.onsetFresh = false;
}
} // namespace

// --- Spawn clock --------------------------------------------------------------------------

TEST (Grainer, FreeClockSpawnsEveryIntervalOnSteadyInput)
{
    Grainer g;
    g.prepare (44100.0);
    g.scatter = 0.0f;
    g.density = 12.0f;
    g.updateDerived();
    const Grainer::Transport t;
    float in = 0.5f, l = 0, r = 0;
    std::vector<int> spawns;
    for (int i = 0; i < 44100; ++i)
    {
        const auto before = g.eventCount.load();
        g.process (&in, &in, &l, &r, 1, t);
        if (g.eventCount.load() != before)
            spawns.push_back (i);
    }
    ASSERT_GE (spawns.size(), 10u);
    for (size_t k = 1; k < spawns.size(); ++k)
        EXPECT_EQ (spawns[k] - spawns[k - 1], 44100 / 12) << k;
}

TEST (Grainer, SyncedClockResyncsOnAJumpAndSpawnsAtSampleZero)
{
    constexpr double sr = 48000.0;
    Grainer g;
    g.prepare (sr);
    Grainer::Transport t;
    t.playing = t.hostPlaying = true;
    t.grainsPerQuarter = 4.0;
    t.quartersPerSample = 2.0 / sr; // 120 bpm
    float in = 0.2f, l = 0, r = 0;
    const auto step = [&] {
        const auto before = g.eventCount.load();
        g.process (&in, &in, &l, &r, 1, t);
        t.ppq += t.quartersPerSample;
        return g.eventCount.load() != before;
    };
    EXPECT_TRUE (step()) << "start on a boundary";
    int spawns = 0;
    for (int i = 0; i < 48000; ++i)
        spawns += step() ? 1 : 0;
    EXPECT_NEAR (spawns, 8, 1) << "4 a quarter at 2 quarters a second";

    // Both jumps land a tenth of a sample after a grain boundary; only the one of more than a
    // quarter of a quarter note resyncs, and then the boundary inside sample 0 spawns there.
    for (const double beyond : { 0.0, 10.0 })
    {
        SCOPED_TRACE (beyond);
        const double landing = std::ceil (t.ppq * 4.0) / 4.0 + beyond + 0.1 * t.quartersPerSample;
        ASSERT_GT (landing - t.ppq, 0.0);
        ASSERT_EQ (landing - t.ppq > 0.25, beyond > 0.0);
        t.ppq = landing;
        EXPECT_EQ (step(), beyond > 0.0);
        if (beyond > 0.0)
        {
            EXPECT_NEAR (g.syncPhase, 0.4 * t.quartersPerSample, 1e-9) << "the block's own phase";
        }
        for (int i = 0; i < 4800; ++i)
            step();
    }
}

TEST (Grainer, StoppedHostWithBarInfoLooksBackWholeSixteenths)
{
    constexpr double sr = 48000.0; // a sixteenth is 6000 samples at 120 bpm
    Grainer g;
    primed (g, sr);
    Grainer::Transport t;
    t.gridEnabled = true;
    t.quartersPerSample = 2.0 / sr;
    t.quartersPerBar = 4.0;
    float in = 0.1f, l = 0, r = 0;
    g.process (&in, &in, &l, &r, 1, t);
    ASSERT_TRUE (g.barInfoValid);
    g.scatter = 0.8f;
    g.reverse = 0.0f;
    std::map<int, int> sixteenths;
    for (int k = 0; k < 200; ++k)
    {
        g.spawnGrain();
        const auto* v = newest (g);
        ASSERT_NE (v, nullptr);
        const int back = backOf (g, *v);
        EXPECT_EQ (back % 6000, 0) << back;
        EXPECT_GE (back, 6000);
        ++sixteenths[back / 6000];
        for (auto& voice : g.livePool)
            voice.active = false;
    }
    EXPECT_GE (sixteenths.size(), 3u) << "scatter moves them by whole sixteenths";
}

TEST (Grainer, OnsetsCloserThanTheHoldCountOnce)
{
    struct Case
    {
        int gapMs;
        int onsets;
    };
    for (const Case c : { Case { 60, 1 }, Case { 200, 2 } })
    {
        SCOPED_TRACE (c.gapMs);
        Grainer g;
        g.prepare (44100.0);
        const int n = 44100;
        auto in = vx::test::silence (2, n);
        for (int at : { 4410, 4410 + c.gapMs * 441 / 10 })
            for (int i = at; i < at + 441; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    in.setSample (ch, i, 0.5f * (float) std::sin (2.0 * kPi * 300.0 * (i - at) / 44100.0));
        float l = 0, r = 0;
        const Grainer::Transport t;
        int onsets = 0, last = -1;
        for (int i = 0; i < n; ++i)
        {
            float x = in.getSample (0, i);
            g.process (&x, nullptr, &l, &r, 1, t);
            if (g.onsetPos != last)
            {
                ++onsets;
                last = g.onsetPos;
            }
        }
        EXPECT_EQ (onsets, c.onsets);
    }
}

TEST (Grainer, AnySplitIntoBlocksRendersAsOnePass)
{
    constexpr double sr = 44100.0;
    const auto makeInput = [] {
        auto in = vx::test::noiseBursts (2, 441000, 9000, 13000, 0.4f);
        auto tone = vx::test::sine (2, 441000, 220.0, 44100.0, 0.2f);
        for (int ch = 0; ch < 2; ++ch)
            in.addFrom (ch, 0, tone, ch, 0, 441000);
        return in;
    }();
    const auto setUp = [] (Grainer& g) {
        g.prepare (sr);
        g.pitchLow = 30.0f;
        g.pitchHigh = 40.0f;
        g.pitchMix = 0.5f;
        g.feedback = 0.4f;
        g.mod = 0.3f;
        g.crushHold = 2;
        g.updateIntervalNorm();
        g.setCloudFilter (0.7f);
        g.setCloudResonance (0.3f);
        g.setScale (1, 9);
    };
    Grainer::Transport t;
    t.gridEnabled = true;
    t.quartersPerSample = 2.0 / sr;
    t.quartersPerBar = 4.0;
    t.offsetQuarters = 0.5;
    t.loopQuarters = 4.0;

    Grainer one;
    setUp (one);
    Buffer whole (2, makeInput.getNumSamples());
    render (one, makeInput, whole, makeInput.getNumSamples(), t);

    Grainer split;
    setUp (split);
    Buffer pieces (2, makeInput.getNumSamples());
    std::uint32_t seed = 7;
    for (int start = 0; start < makeInput.getNumSamples();)
    {
        seed = seed * 1664525u + 1013904223u;
        const int n = std::min (1 + (int) (seed >> 8) % 2048, makeInput.getNumSamples() - start);
        split.process (makeInput.getReadPointer (0, start), makeInput.getReadPointer (1, start),
                       pieces.getWritePointer (0, start), pieces.getWritePointer (1, start), n, t);
        start += n;
    }
    EXPECT_GT (vx::test::rms (whole, 0), 0.01f);
    EXPECT_EQ (vx::test::maxDifference (whole, pieces), 0.0f);
}

// Voices rendered over runs of samples against the plain per-sample render of the same voices:
// fast grains near the write head, feedback, the synced clock, a full pool and the aux bus.
// The runs of one voice at a time add in slot order; the runs across vector lanes add in
// another order, on both instruction-set builds alike.
TEST (Grainer, VoicesRenderedInRunsMatchThePerSampleRender)
{
    constexpr double sr = 48000.0;
    struct Case
    {
        const char* name;
        int family;
        float sizeMs, density, feedback, filter, high;
        int crush;
        bool playing;
        float smooth;
    };
    const Case cases[] = {
        { "triangle bands, crush", 0, 250.0f, 86.0f, 0.0f, 1.0f, 0.0f, 3, false, 0.0f },
        { "gaussian, feedback up an octave", 1, 500.0f, 135.0f, 0.5f, 0.5f, 100.0f, 1, false, 0.0f },
        { "sinc, synced clock", 2, 300.0f, 60.0f, 0.3f, 0.8f, 40.0f, 1, true, 0.0f },
        { "spike, full pool", 3, 1000.0f, 400.0f, 0.5f, 0.5f, 60.0f, 2, false, 0.0f },
        { "smoothed triangle, down an octave", 0, 400.0f, 50.0f, 0.2f, 1.0f, 0.0f, 1, false, 0.6f },
    };
    const auto in = vx::test::noiseBursts (2, 3 * (int) sr, 7000, 11000, 0.4f);
    Grainer::Transport t;
    t.playing = t.hostPlaying = true;
    t.quartersPerSample = 2.0 / sr;
    t.grainsPerQuarter = 16.0;
    const auto render = [&] (const Case& c, bool chunked, bool lanes, Buffer& out) {
        Grainer g;
        g.prepare (sr);
        g.chunkedVoices = chunked;
        g.laneVoices = lanes;
        g.windowFamily = c.family;
        g.sizeMs = c.sizeMs;
        g.density = c.density;
        g.feedback = c.feedback;
        g.crushHold = c.crush;
        g.pitchHigh = c.high;
        if (c.smooth > 0.0f)
        {
            g.pitchLow = 100.0f;
            g.pitchUnison = 0.0f;
        }
        g.setSmooth (c.smooth);
        g.updateDerived();
        g.setCloudFilter (c.filter);
        g.setCloudResonance (c.filter < 1.0f ? 0.5f : 0.0f);
        for (int start = 0; start < in.getNumSamples(); start += 512)
            g.process (in.getReadPointer (0, start), in.getReadPointer (1, start), out.getWritePointer (0, start),
                       out.getWritePointer (1, start), out.getWritePointer (2, start),
                       std::min (512, in.getNumSamples() - start), c.playing ? t : Grainer::Transport {});
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Buffer perSample (3, in.getNumSamples()), runs (3, in.getNumSamples()), lanes (3, in.getNumSamples()),
            baselineLanes (3, in.getNumSamples());
        render (c, false, false, perSample);
        render (c, true, false, runs);
        render (c, true, true, lanes);
        {
            vx::dsp::ScopedBaselineInstructionSet baseline;
            render (c, true, true, baselineLanes);
        }
        float peak = 0.0f;
        for (int ch = 0; ch < 3; ++ch)
            peak = std::max (peak, perSample.getMagnitude (ch, 0, in.getNumSamples()));
        EXPECT_GT (peak, 0.01f);
        EXPECT_LE (vx::test::maxDifference (perSample, runs), 1e-5f * peak);
        EXPECT_LE (vx::test::maxDifference (perSample, lanes), 1e-5f * peak);
        EXPECT_EQ (vx::test::maxDifference (lanes, baselineLanes), 0.0f);
    }
}

// Plain unison grains, forward and reversed, read a run of consecutive samples at once; the
// ring's wrap and the write head pass under them. Against the per-sample render, and the same
// on both instruction-set builds.
TEST (Grainer, UnisonGrainsRenderedInRunsMatchThePerSampleRender)
{
    constexpr double sr = 48000.0;
    const int length = (int) (12.5 * sr); // past the ring's 10.5 s, so reads cross its end
    const auto in = vx::test::noiseBursts (2, length, 7000, 11000, 0.4f);
    for (const int family : { 0, 1 })
    {
        SCOPED_TRACE (family);
        const auto render = [&] (bool lanes, Buffer& out) {
            Grainer g;
            g.prepare (sr);
            g.chunkedVoices = lanes;
            g.laneVoices = lanes;
            g.windowFamily = family;
            g.sizeMs = 400.0f;
            g.density = 120.0f;
            g.reverse = 0.5f;
            g.updateDerived();
            g.updateTimeOffset();
            g.setCloudFilter (1.0f);
            for (int start = 0; start < length; start += 512)
                g.process (in.getReadPointer (0, start), in.getReadPointer (1, start), out.getWritePointer (0, start),
                           out.getWritePointer (1, start), out.getWritePointer (2, start), std::min (512, length - start),
                           Grainer::Transport {});
        };
        Buffer perSample (3, length), lanes (3, length), baselineLanes (3, length);
        render (false, perSample);
        render (true, lanes);
        {
            vx::dsp::ScopedBaselineInstructionSet baseline;
            render (true, baselineLanes);
        }
        const float peak = perSample.getMagnitude (0, 0, length);
        EXPECT_GT (peak, 0.01f);
        EXPECT_LE (vx::test::maxDifference (perSample, lanes), 1e-5f * peak);
        EXPECT_EQ (vx::test::maxDifference (lanes, baselineLanes), 0.0f);
    }
}

// --- Pitch choice -------------------------------------------------------------------------

TEST (Grainer, PitchChoiceDistributions)
{
    struct Case
    {
        const char* name;
        float low, unison, high, mix;
        int scale, noteClass;     // noteClass -1: no detected note
        std::map<int, double> shares; // semitones -> expected share of the grains
    };
    const Case cases[] = {
        { "unison", 0, 100, 0, 0, 0, -1, { { 0, 1.0 } } },
        { "low alone", 100, 0, 0, 0, 0, -1, { { -12, 0.5 }, { -24, 0.5 } } },
        { "chromatic degrees", 0, 0, 50, 1, 4, -1, { { 12, 0.125 }, { 13, 0.125 }, { 14, 0.125 }, { 15, 0.125 }, { 16, 0.125 }, { 17, 0.125 }, { 18, 0.125 }, { 19, 0.125 } } },
        { "major on C from E", 0, 0, 50, 1, 0, 4, { { 12, 0.2 }, { 13, 0.2 }, { 15, 0.2 }, { 17, 0.2 }, { 19, 0.2 } } },
        { "high 100 spills", 0, 0, 100, 0, 0, -1, { { 12, 0.5 }, { 24, 0.5 } } },
    };
    constexpr int kGrains = 4000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Grainer g;
        primed (g);
        g.pitchLow = c.low;
        g.pitchUnison = c.unison;
        g.pitchHigh = c.high;
        g.pitchMix = c.mix;
        g.reverse = 0.0f;
        g.setScale (c.scale, 0);
        std::fill (g.noteBlocks.begin(), g.noteBlocks.end(), (std::int8_t) c.noteClass);
        std::map<int, int> counts;
        for (int k = 0; k < kGrains; ++k)
        {
            g.rng.state = 0x9E3779B9u + 7919u * (std::uint32_t) k;
            g.rng.next();
            g.spawnGrain();
            const auto* v = newest (g);
            ASSERT_NE (v, nullptr);
            const float s = semitonesOf (*v);
            ASSERT_NEAR (s, std::round (s), 1e-3f);
            ++counts[(int) std::lround (s)];
            for (auto& voice : g.livePool)
                voice.active = false;
        }
        for (const auto& [semitones, count] : counts)
        {
            ASSERT_TRUE (c.shares.count (semitones)) << semitones << " played " << count << " times";
            EXPECT_NEAR (count / (double) kGrains, c.shares.at (semitones), 0.035) << semitones;
        }
    }
}

TEST (Grainer, ADegreeThatRunsIntoTheNextNoteFallsBackToThePlainInterval)
{
    Grainer g;
    primed (g);
    g.pitchLow = g.pitchUnison = 0.0f;
    g.pitchHigh = 50.0f;
    g.pitchMix = 1.0f;
    g.reverse = 0.0f;
    g.scatter = 0.0f;
    g.setScale (0, 0);
    // E behind the look-back point, G from just after it on: every degree above E would
    // cross into the G within a few blocks.
    const int back = g.lookBackSamples;
    for (int d = 1; d < g.ringSize; d += 64)
    {
        int index = g.writePos - d;
        if (index < 0)
            index += g.ringSize;
        g.noteBlocks[(size_t) (index / 64)] = (std::int8_t) (d > back - g.noteLatency - 128 ? 4 : 7);
    }
    for (int k = 0; k < 200; ++k)
    {
        g.spawnGrain();
        const auto* v = newest (g);
        ASSERT_NE (v, nullptr);
        EXPECT_FLOAT_EQ (semitonesOf (*v), 12.0f);
        for (auto& voice : g.livePool)
            voice.active = false;
    }
}

TEST (Grainer, AFullPoolStealsTheVoiceNearestItsEnd)
{
    Grainer g;
    g.prepare (44100.0);
    for (int i = 0; i < Grainer::kVoices; ++i)
    {
        auto& v = g.livePool[(size_t) i];
        v.active = true;
        v.length = 1000;
        v.age = 100 + (i % 7) * 10;
    }
    g.livePool[40].age = 900;
    g.livePool[70].age = 900;
    g.livePool[10].length = 1;
    g.livePool[10].age = 0; // a length below 2 counts as 1: ratio 0
    EXPECT_EQ (g.claimSlot(), &g.livePool[40]);
    g.livePool[5].active = false;
    EXPECT_EQ (g.claimSlot(), &g.livePool[5]);
}

// --- Voices -------------------------------------------------------------------------------

TEST (Grainer, WindowShapes)
{
    struct Case
    {
        int family;
        float k, x, expected;
    };
    const Case cases[] = {
        { 1, 6.0f, 0.0f, 0.0f }, { 1, 6.0f, 1.0f, 0.0f }, { 1, 6.0f, 0.5f, 1.0f }, { 1, 60.0f, 0.5f, 1.0f },
        { 2, 2.4f, 0.5f, 1.0f }, { 2, 11.0f, 0.5f, 1.0f }, { 2, 2.4f, 0.0f, 0.0f },
        { 3, 14.0f, 0.0f, 1.0f }, { 3, 14.0f, 1.0f, 0.0f }, { 0, 1.0f, 0.5f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.family << " k " << c.k << " x " << c.x);
        EXPECT_NEAR (Grainer::familyEnvelopeAt (c.family, c.k, c.x), c.expected, 1e-5f);
    }

    // Spike in a voice: a raised-cosine rise over the attack, then a fall to 0 at the end.
    Grainer g;
    g.prepare (44100.0);
    g.windowFamily = 3;
    g.shape = 0.0f;
    g.updateDerived();
    g.startVoice (g.livePool[0], 1000.0, 1.0, 4410, 0.0f, 1.0f, 3, 1.0f, 1.0f);
    auto& v = g.livePool[0];
    const int attack = v.attackSamples;
    ASSERT_GT (attack, 10);
    float previous = -1.0f, last = 1.0f;
    for (int age = 0; age < v.length; ++age)
    {
        v.age = age;
        const float e = g.envelopeOf (v);
        if (age < attack)
        {
            const float x = age / (float) (v.length - 1);
            const float rise = 0.5f - 0.5f * (float) std::cos (kPi * age / attack);
            EXPECT_NEAR (e, rise * Grainer::familyEnvelopeAt (3, v.shapeK, x), 1e-5f);
        }
        else if (age > 2 * attack)
        {
            EXPECT_LE (e, previous + 1e-6f);
        }
        previous = last = e;
    }
    EXPECT_NEAR (last, 0.0f, 1e-5f);
}

TEST (Grainer, VoiceGainsSendsCrushAndBands)
{
    Grainer g;
    g.prepare (44100.0);
    const float scale = 0.8f * g.grainGain * 1.5f;
    g.startVoice (g.livePool[0], 0.0, 1.0, 2000, -1.0f, 0.8f, 3, 1.5f, 1.0f);
    EXPECT_FLOAT_EQ (g.livePool[0].gainR, 0.0f);
    EXPECT_FLOAT_EQ (g.livePool[0].gainL, scale);
    g.startVoice (g.livePool[1], 0.0, 1.0, 2000, 0.0f, 0.8f, 3, 1.5f, 1.0f);
    EXPECT_NEAR (g.livePool[1].gainL, scale * (float) std::cos (kPi / 4.0), 1e-6f);
    EXPECT_NEAR (g.livePool[1].gainR, scale * (float) std::cos (kPi / 4.0), 1e-6f);

    for (const double rate : { 2.0, -2.0, 0.5 })
    {
        g.startVoice (g.livePool[2], 0.0, rate, 2000, 0.0f, 1.0f, 3, 1.0f, 1.0f);
        EXPECT_FLOAT_EQ (g.livePool[2].feedbackSend, std::abs (rate) > 1.0 ? 0.5f : 1.0f) << rate;
    }

    // Crush: every value held for 4 samples from the grain start.
    auto& v = g.livePool[3];
    g.startVoice (v, 0.0, 1.0, 2000, 0.0f, 1.0f, 3, 1.0f, 1.0f);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (g.crushed (v, (float) i, 4), (float) (i - i % 4)) << i;

    // Bands of DC: the high band dies away, the low band settles on the input.
    for (const auto& [band, expected] : { std::pair { 0, 1.0f }, std::pair { 2, 0.0f } })
    {
        auto& b = g.livePool[4];
        g.startVoice (b, 0.0, 1.0, 2000, 0.0f, 1.0f, band, 1.0f, 1.0f);
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i)
            y = g.bandedSample (b, 1.0f);
        EXPECT_NEAR (y, expected, 1e-4f) << band;
    }
}

TEST (Grainer, GrainSumKeepsItsLevelAcrossWindowsDensitiesAndPitches)
{
    constexpr double sr = 44100.0;
    const auto in = vx::test::noise (2, (int) (4 * sr), 0.5f);
    struct Weights
    {
        float low, unison, high, mix;
    };
    std::vector<std::pair<std::string, float>> levels;
    for (int family = 0; family < 4; ++family)
        for (const float shape : { 0.0f, 0.5f, 1.0f })
            for (const float density : { 4.0f, 16.0f, 64.0f })
                for (const Weights w : { Weights { 0, 100, 0, 0 }, Weights { 50, 50, 50, 0.5f } })
                {
                    Grainer g;
                    g.prepare (sr);
                    g.windowFamily = family;
                    g.shape = shape;
                    g.density = density;
                    g.sizeMs = 250.0f; // grains overlap from 4 a second on
                    g.pitchLow = w.low;
                    g.pitchUnison = w.unison;
                    g.pitchHigh = w.high;
                    g.pitchMix = w.mix;
                    g.setCloudFilter (1.0f);
                    g.updateDerived();
                    Buffer out (2, in.getNumSamples());
                    render (g, in, out, 512);
                    const int from = (int) sr;
                    const float level = 0.5f * (vx::test::rms (out, 0, from) + vx::test::rms (out, 1, from));
                    levels.emplace_back (testing::PrintToString (family) + " shape " + testing::PrintToString (shape) + " density "
                                             + testing::PrintToString (density) + " mix " + testing::PrintToString (w.mix),
                                         20.0f * std::log10 (level));
                }
    float mean = 0.0f;
    for (const auto& l : levels)
        mean += l.second / (float) levels.size();
    for (const auto& [name, db] : levels)
        EXPECT_NEAR (db, mean, 3.0f) << name;

}

// --- Cloud filter and robustness ----------------------------------------------------------

TEST (Grainer, AnOpenFilterPassesTheBlockedSumExactlyAndDcNeverPasses)
{
    constexpr double sr = 44100.0;
    auto in = vx::test::noise (2, (int) (3 * sr), 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::add (in.getWritePointer (ch), 0.4f, in.getNumSamples());
    Buffer skipped (2, in.getNumSamples()), run (2, in.getNumSamples());
    for (const bool skip : { true, false })
    {
        Grainer g;
        g.prepare (sr);
        g.skipDryLadders = skip;
        g.setCloudFilter (1.0f);
        g.setCloudResonance (0.0f);
        EXPECT_EQ (g.cloudDry, 1.0f);
        for (const float h : { 0.3f, -1.7f, 1e-3f })
            EXPECT_EQ (g.cloudFiltered (h, g.ladderLeft), h);
        render (g, in, skip ? skipped : run, 512);
    }
    EXPECT_EQ (vx::test::maxDifference (skipped, run), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        double sum = 0.0;
        for (int i = (int) sr; i < in.getNumSamples(); ++i)
            sum += skipped.getSample (ch, i);
        EXPECT_NEAR (sum / (in.getNumSamples() - sr), 0.0, 0.002) << ch;
    }
}

TEST (Grainer, FilterJumpGlidesWithA15msTimeConstant)
{
    constexpr double sr = 48000.0;
    Grainer g;
    g.prepare (sr);
    g.setCloudFilter (0.0f);
    float in = 0, l = 0, r = 0;
    const Grainer::Transport t;
    g.process (&in, &in, &l, &r, 1, t);
    g.setCloudFilter (1.0f);
    EXPECT_EQ (g.cloudFilter, 0.0f) << "glides once running";
    for (int i = 0; i < (int) (0.015 * sr); ++i)
        g.process (&in, &in, &l, &r, 1, t);
    EXPECT_NEAR (g.cloudFilter, 1.0f - std::exp (-1.0f), 0.002f);
    for (int i = 0; i < (int) (0.5 * sr); ++i)
        g.process (&in, &in, &l, &r, 1, t);
    EXPECT_EQ (g.cloudFilter, 1.0f);
    EXPECT_EQ (g.cloudDry, 1.0f);
}

TEST (Grainer, NonFiniteInputGivesFiniteOutputAndNoFeedbackKeepsTheRingEqualToTheInput)
{
    constexpr double sr = 44100.0;
    auto in = vx::test::noise (2, (int) sr, 0.4f);
    for (int i = 1000; i < 1100; ++i)
        in.setSample (i % 2, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
    for (const float feedback : { 0.0f, 0.9f })
    {
        SCOPED_TRACE (feedback);
        Grainer g;
        g.prepare (sr);
        g.feedback = feedback;
        g.density = 40.0f;
        g.setCloudFilter (0.6f);
        g.setCloudResonance (1.0f);
        Buffer out (2, in.getNumSamples());
        render (g, in, out, 256);
        EXPECT_TRUE (vx::test::allFinite (out));
        EXPECT_GT (vx::test::rms (out, 0, 22050), 0.001f);
        if (feedback == 0.0f)
        {
            EXPECT_EQ (g.feedbackSample, 0.0f);
            for (int i = 0; i < in.getNumSamples(); ++i)
            {
                float x = 0.5f * (in.getSample (0, i) + in.getSample (1, i));
                x = std::isfinite (x) ? x : 0.0f;
                ASSERT_EQ (g.ring[(size_t) i], x) << i;
            }
        }
    }
}

TEST (Grainer, ProcessAllocatesNothingAfterPrepare)
{
#if VX_GRAIN_COUNTS_ALLOCATIONS
    constexpr double sr = 48000.0;
    Grainer g;
    g.prepare (sr);
    g.density = 200.0f;
    g.sizeMs = 400.0f;
    g.pitchLow = g.pitchHigh = 40.0f;
    g.pitchMix = 0.7f;
    g.feedback = 0.5f;
    g.setScale (2, 4);
    g.updateDerived();
    auto in = vx::test::noiseBursts (2, (int) (3 * sr), 4000, 7000, 0.4f);
    const auto tone = vx::test::sine (2, in.getNumSamples(), 330.0, sr, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        in.addFrom (ch, 0, tone, ch, 0, in.getNumSamples());
    Buffer out (2, in.getNumSamples()), aux (1, in.getNumSamples());
    Grainer::Transport t;
    int count = 0;
    grainAllocations = &count;
    for (int start = 0, b = 0; start < in.getNumSamples(); start += 480, ++b)
    {
        t.playing = t.hostPlaying = b > 100;
        t.grainsPerQuarter = 8.0;
        t.quartersPerSample = 2.0 / sr;
        t.gridEnabled = true;
        t.quartersPerBar = 4.0;
        t.ppq = start * t.quartersPerSample;
        g.setCloudFilter ((b % 50) / 50.0f);
        g.setSmooth ((b % 30) / 30.0f);
        g.process (in.getReadPointer (0, start), in.getReadPointer (1, start), out.getWritePointer (0, start),
                   out.getWritePointer (1, start), aux.getWritePointer (0, start), 480, t);
    }
    grainAllocations = nullptr;
    EXPECT_EQ (count, 0);
    EXPECT_GT (g.eventCount.load(), 100u);
#else
    GTEST_SKIP() << "allocation counting is off under the sanitizers";
#endif
}

TEST (Grainer, FreezeLooperAllocatesNothingOnTheAudioThread)
{
#if VX_GRAIN_COUNTS_ALLOCATIONS
    constexpr double sr = 16000.0;
    Grainer g;
    g.prepare (sr);
    g.density = 200.0f;
    g.pitchLow = g.pitchHigh = 40.0f;
    g.updateDerived();
    g.updateIntervalNorm();
    Grainer::LoopSnapshot snapshot;
    g.reserveSnapshot (snapshot);
    const auto in = vx::test::noiseBursts (2, (int) (6 * sr), 4000, 7000, 0.4f);
    Buffer out (2, in.getNumSamples());
    Grainer::Transport t;
    int count = 0;
    bool captured = false, installed = false;
    grainAllocations = &count;
    g.setFreeze (true);
    for (int start = 0, b = 0; start < in.getNumSamples(); start += 400, ++b)
    {
        g.loopHold = b % 40 > 35;
        if (b == 120)
            g.setLoopPosition (-1234);
        if (b == 130)
            captured = g.captureLoop (snapshot);
        if (b == 150)
            installed = g.installLoop (snapshot);
        if (b == 200)
            g.setFreeze (false);
        g.process (in.getReadPointer (0, start), in.getReadPointer (1, start), out.getWritePointer (0, start),
                   out.getWritePointer (1, start), 400, t);
    }
    grainAllocations = nullptr;
    EXPECT_EQ (count, 0);
    EXPECT_TRUE (captured);
    EXPECT_TRUE (installed);
    EXPECT_EQ (g.loopGeneration, 2u);
#else
    GTEST_SKIP() << "allocation counting is off under the sanitizers";
#endif
}

TEST (Grainer, DisplayReaderRunsBesideTheAudioThread)
{
    // Under ThreadSanitizer this is the race check of the display feed and the active flags.
    Grainer g;
    g.prepare (44100.0);
    g.density = 300.0f;
    g.updateDerived();
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        const auto in = vx::test::noise (2, 512, 0.3f);
        Buffer out (2, 512);
        const Grainer::Transport t;
        for (int b = 0; b < 300; ++b)
            g.process (in.getReadPointer (0), in.getReadPointer (1), out.getWritePointer (0), out.getWritePointer (1), 512, t);
        done = true;
    });
    std::uint32_t read = 0;
    int seen = 0;
    bool sane = true;
    while (! done.load())
    {
        const std::uint32_t count = g.eventCount.load (std::memory_order_acquire);
        if (count - read > (std::uint32_t) Grainer::kEvents)
            read = count - Grainer::kEvents;
        for (int k = 0; read != count && k < 48; ++k, ++read)
        {
            const auto& e = g.events[read % Grainer::kEvents];
            const float seconds = e.seconds.load (std::memory_order_relaxed);
            sane = sane && seconds > 0.0f && seconds <= 1.0f && std::abs (e.pan.load (std::memory_order_relaxed)) <= 1.0f;
            ++seen;
        }
        const int active = g.getActiveGrains();
        sane = sane && active >= 0 && active <= Grainer::kVoices;
    }
    audio.join();
    EXPECT_TRUE (sane);
    EXPECT_GT (seen, 0);
}
