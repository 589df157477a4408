// The frozen loop through the granular processor (stereo, 512-sample blocks, "Init", host at
// 60 bpm, "2 Bars": an 8-second loop of the engine's whole ring): the time and size of
// getStateInformation and setStateInformation at 48 and 96 kHz, and the worst audio block
// while a loop is captured, installed after a restore, or exported on another thread, with
// the allocations of those blocks ("allocations", counted where the program counts them).
// "quarter_block_us" is a quarter of a block's duration, the most one of them may take.

#include "ProcessorBench.h"
#include "plugin/TestPlayHead.h"
#include "plugins/pollex/QuillmerePollexProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using vx::pollex::QuillmerePollexProcessor;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kBlock = 512;

void setRaw (QuillmerePollexProcessor& p, const char* id, float raw)
{
    if (auto* parameter = p.getParameterTree().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

/** A prepared processor playing noise against a host transport. */
struct Playing
{
    std::unique_ptr<QuillmerePollexProcessor> p;
    TestPlayHead head;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> input, buffer { 2, kBlock };
    double rate;
    long long rendered = 0;
    int position = 0;

    explicit Playing (double sr) : rate (sr)
    {
        p = vx::bench::preparedOn<QuillmerePollexProcessor> ("Init", sr, kBlock);
        input = vx::test::noise (2, kBlock * 256, 0.25f);
        head.tempo = 60.0;
        head.playing = true;
        head.ppq = 0.0;
        p->setPlayHead (&head);
        setRaw (*p, "stretchlen", 5.0f); // "2 Bars"
    }

    /** One block; its time in microseconds. */
    double block (long* allocations = nullptr)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input, c, position, kBlock);
        position = (position + kBlock) % (input.getNumSamples() - kBlock);
        head.ppq = (double) rendered * 60.0 / (60.0 * rate);
        const auto start = Clock::now();
        vx::bench::allocationCounter = allocations;
        p->processBlock (buffer, midi);
        vx::bench::allocationCounter = nullptr;
        const double us = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
        rendered += kBlock;
        return us;
    }

    /** Freeze on until the loop is captured whole; the worst block meanwhile. */
    double freezeALoop (long* allocations = nullptr)
    {
        setRaw (*p, "freeze", 1.0f);
        double worst = 0.0;
        for (int i = 0; i < 4000; ++i)
        {
            worst = std::max (worst, block (allocations));
            const auto& engine = p->getEngine();
            if (engine.loopState == 2 && engine.copyThrough == 0 && i > 64)
                break;
        }
        for (int i = 0; i < 16; ++i)
            worst = std::max (worst, block (allocations));
        return worst;
    }
};

Playing& frozen (double sr)
{
    static std::map<double, std::unique_ptr<Playing>> made;
    auto& slot = made[sr];
    if (slot == nullptr)
    {
        slot = std::make_unique<Playing> (sr);
        slot->freezeALoop();
    }
    return *slot;
}

void BM_PollexLoopSave (benchmark::State& state)
{
    auto& a = frozen ((double) state.range (0));
    juce::MemoryBlock data;
    for (auto _ : state)
    {
        data.reset();
        a.p->getStateInformation (data);
        benchmark::DoNotOptimize (data.getData());
    }
    state.counters["record_bytes"] = (double) data.getSize();
}

void BM_PollexLoopRestore (benchmark::State& state)
{
    const double sr = (double) state.range (0);
    auto& a = frozen (sr);
    juce::MemoryBlock data;
    a.p->getStateInformation (data);
    auto b = vx::bench::preparedOn<QuillmerePollexProcessor> ("Init", sr, kBlock);
    for (auto _ : state)
        b->setStateInformation (data.getData(), (int) data.getSize());
    state.counters["record_bytes"] = (double) data.getSize();
}

void BM_PollexLoopWorstBlocks (benchmark::State& state)
{
    const double sr = 48000.0;
    for (auto _ : state)
    {
        long allocations = 0;
        Playing a (sr);
        for (int i = 0; i < 64; ++i)
            a.block();
        const double capture = a.freezeALoop (&allocations);

        juce::MemoryBlock data;
        a.p->getStateInformation (data);
        Playing b (sr);
        setRaw (*b.p, "freeze", 1.0f);
        for (int i = 0; i < 64; ++i)
            b.block();
        b.p->setStateInformation (data.getData(), (int) data.getSize());
        double install = 0.0;
        for (int i = 0; i < 64; ++i)
            install = std::max (install, b.block (&allocations));

        // A whole cycle of the 8-second loop into the export rings first.
        for (int i = 0; i < (int) (9.0 * sr / kBlock); ++i)
            b.block();

        // The export copies and writes on its own thread while the blocks go on.
        std::atomic<bool> done { false };
        bool exported = false;
        std::thread exporter ([&] {
            exported = (bool) b.p->loopExport ({}, [] (const juce::File&, bool) { return true; });
            done = true;
        });
        double during = 0.0;
        int blocks = 0;
        while (! done.load() || blocks < 16)
        {
            during = std::max (during, b.block (&allocations));
            ++blocks;
        }
        exporter.join();

        state.counters["capture_worst_block_us"] = capture;
        state.counters["install_worst_block_us"] = install;
        state.counters["export_worst_block_us"] = during;
        state.counters["exported"] = exported ? 1.0 : 0.0;
        state.counters["quarter_block_us"] = 0.25 * kBlock / sr * 1.0e6;
        state.counters["allocations"] = (double) allocations;
    }
}
} // namespace

BENCHMARK (BM_PollexLoopSave)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_PollexLoopRestore)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_PollexLoopWorstBlocks)->Unit (benchmark::kMillisecond)->Iterations (1);
