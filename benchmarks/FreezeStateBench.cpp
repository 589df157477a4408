// A frozen loop in the host record: saving (the FreezeLoop element with its zlib stream and
// base-64 text, and the record's text) and restoring (the record parsed, the element read and
// handed to the keeper) of a full loop at 48 and 96 kHz: an 8-second loop of the whole
// 10.5-second ring, captured from the engine over tones and noise bursts. "record_bytes" is
// the record's size; the element alone is timed too (written: compression and base-64 text;
// read: decoding, decompression, checks and cleaning). Beside them the restore of a 44.1 kHz loop at 48 kHz (resampled), and the
// loop export: the copy of an 8-second span out of the rings with its WAV file; and the
// keeper's capture and install steps alone, which a block of the audio thread adds.

#include "dsp/RenderHarness.h"
#include "shared/grain/FreezeLoopKeeper.h"
#include "shared/grain/FreezeState.h"
#include "shared/grain/LoopExport.h"
#include "shared/plugin/PluginState.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

namespace
{
using vx::dsp::Grainer;
using vx::grain::FreezeLoopKeeper;

struct Frozen
{
    Grainer engine;
    FreezeLoopKeeper keeper;
};

/** Three tones under a slow swell, with noise bursts: what a ring holds in use, not silence. */
vx::test::Buffer musicLike (double rate, int samples)
{
    auto b = vx::test::noiseBursts (2, samples, (int) (0.05 * rate), (int) (0.45 * rate), 0.15f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / rate;
            const double swell = 0.6 + 0.4 * std::sin (2.0 * 3.141592653589793 * 0.25 * t);
            double s = 0.0;
            for (const double f : { 220.0, 277.18, 329.63 })
                s += std::sin (2.0 * 3.141592653589793 * f * t + c);
            b.addSample (c, i, (float) (0.12 * swell * s));
        }
    return b;
}

Frozen& frozenAt (double rate)
{
    static std::map<double, std::unique_ptr<Frozen>> made;
    auto& slot = made[rate];
    if (slot != nullptr)
        return *slot;

    slot = std::make_unique<Frozen>();
    auto& f = *slot;
    f.engine.density = 30.0f;
    f.keeper.adaptToRate (f.engine, rate);
    const int block = 512;
    const auto input = musicLike (rate, (int) (13.0 * rate));
    Grainer::Transport t;
    t.quartersPerSample = 2.0 / rate; // 120 bpm
    t.loopQuarters = 16.0;            // 8 s
    float l[block], r[block];
    for (int at = 0; at + block <= input.getNumSamples(); at += block)
    {
        f.engine.setFreeze (at >= (int) (11.0 * rate));
        f.engine.process (input.getReadPointer (0, at), input.getReadPointer (1, at), l, r, block, t);
        f.keeper.endBlock (f.engine, f.engine.freeze, false, 0.0, t.quartersPerSample, block);
    }
    f.keeper.anchorPpq = 1.5;
    return f;
}

juce::MemoryBlock savedRecord (Frozen& f)
{
    juce::XmlElement root ("PARAMETERS");
    f.keeper.appendFreezeLoop (root, true);
    juce::MemoryBlock record;
    vx::plugin::writeHostRecord (root, record);
    return record;
}

void BM_FreezeLoopSave (benchmark::State& state)
{
    auto& f = frozenAt ((double) state.range (0));
    if (! f.keeper.valid || f.keeper.snapshot.length != 8 * state.range (0))
    {
        state.SkipWithError ("no full loop");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto record = savedRecord (f);
        bytes = record.getSize();
        benchmark::DoNotOptimize (record.getData());
    }
    state.counters["record_bytes"] = (double) bytes;
    state.counters["raw_bytes"] = (double) (f.keeper.snapshot.audio.size() * 4 + f.keeper.snapshot.levels.size() * 5
                                            + f.keeper.snapshot.spawns.size() * 50);
    state.counters["spawns"] = (double) f.keeper.snapshot.spawns.size();
}

/** The element alone: compression and base-64 text, and its reading back. */
void BM_FreezeLoopToXml (benchmark::State& state)
{
    auto& f = frozenAt ((double) state.range (0));
    size_t chars = 0;
    for (auto _ : state)
    {
        const auto element = vx::grain::freeze_state::toXml (f.keeper.snapshot, 1.5);
        chars = (size_t) element->getStringAttribute ("data").length();
        benchmark::DoNotOptimize (element.get());
    }
    state.counters["data_chars"] = (double) chars;
}

void BM_FreezeLoopFromXml (benchmark::State& state)
{
    const auto element = vx::grain::freeze_state::toXml (frozenAt ((double) state.range (0)).keeper.snapshot, 1.5);
    for (auto _ : state)
    {
        Grainer::LoopSnapshot loop;
        double anchor = 0.0;
        if (! vx::grain::freeze_state::fromXml (*element, loop, anchor))
        {
            state.SkipWithError ("refused");
            return;
        }
        benchmark::DoNotOptimize (loop.audio.data());
    }
}

void restore (benchmark::State& state, double savedAt, double restoredAt)
{
    const auto record = savedRecord (frozenAt (savedAt));
    auto& target = frozenAt (restoredAt);
    for (auto _ : state)
    {
        auto root = vx::plugin::readHostRecord (record.getData(), (int) record.getSize());
        auto restored = FreezeLoopKeeper::takeFreezeLoop (*root, restoredAt);
        if (! restored.ok)
        {
            state.SkipWithError ("refused");
            return;
        }
        target.keeper.handOver (std::move (restored), target.engine);
    }
    state.counters["record_bytes"] = (double) record.getSize();
}

void BM_FreezeLoopRestore (benchmark::State& state) { restore (state, (double) state.range (0), (double) state.range (0)); }
void BM_FreezeLoopRestoreResampled (benchmark::State& state) { restore (state, 44100.0, 48000.0); }

/** The keeper's audio-thread steps alone, as the block that captures or installs a loop adds
    them to its engine work: the copy of the whole ring into the reserved snapshot, and back. */
void BM_FreezeLoopCaptureStep (benchmark::State& state)
{
    auto& f = frozenAt ((double) state.range (0));
    for (auto _ : state)
    {
        f.keeper.captureComplete = false; // asks for the capture once more
        f.keeper.captureIfChanged (f.engine);
        benchmark::DoNotOptimize (f.keeper.snapshot.audio.data());
    }
}

void BM_FreezeLoopInstallStep (benchmark::State& state)
{
    auto& f = frozenAt ((double) state.range (0));
    for (auto _ : state)
    {
        f.keeper.installPending = true;
        f.keeper.installPendingLoop (f.engine, true);
        benchmark::DoNotOptimize (f.engine.loopRing.data());
    }
    if (f.engine.loopState != 2)
        state.SkipWithError ("not installed");
}

struct NoLimiter
{
    void process (float*, float*, int) noexcept {}
};

void BM_LoopExportEightSeconds (benchmark::State& state)
{
    const double rate = 48000.0;
    vx::grain::LoopExport<NoLimiter> ring;
    ring.prepare (rate, 512, 1.0f);
    const auto input = musicLike (rate, (int) (9.0 * rate));
    std::vector<float> l (512), r (512);
    ring.beginBlock (false, 1.0f);
    for (int at = 0; at + 512 <= input.getNumSamples(); at += 512)
    {
        std::copy (input.getReadPointer (0, at), input.getReadPointer (0, at) + 512, l.begin());
        std::copy (input.getReadPointer (1, at), input.getReadPointer (1, at) + 512, r.begin());
        ring.feed (l.data(), r.data(), 512);
    }
    ring.lastLoopSpan = ((std::uint64_t) (8 * rate) << 40) | 1000u;
    const auto folder = juce::File::createTempFile ("quillmere-loop-bench");
    for (auto _ : state)
    {
        if (! vx::grain::exportLoop (ring, folder, "loop.wav", false, [] (const juce::File& f, bool) { return f.deleteFile(); }))
        {
            state.SkipWithError ("not written");
            break;
        }
    }
    folder.deleteRecursively();
}
} // namespace

BENCHMARK (BM_FreezeLoopSave)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FreezeLoopToXml)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FreezeLoopFromXml)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FreezeLoopRestore)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FreezeLoopCaptureStep)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FreezeLoopInstallStep)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FreezeLoopRestoreResampled)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoopExportEightSeconds)->Unit (benchmark::kMillisecond);
