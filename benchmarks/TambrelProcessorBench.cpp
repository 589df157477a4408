// The drum sequencer's processBlock at 48 kHz in 512-sample blocks: "Init" under a host at
// 120 BPM; a dense song (all 8 rows of all 8 patterns on at all 64 steps, ratchet 4, chance
// 0.5 on half the steps, nudges, rate 1/32, a chain of 8) at 120 and 400 BPM with 16 notes
// coming in a block; the block that takes a newly staged dense song; and a bypassed block.
// items_per_second are blocks a second; x_realtime is audio seconds a CPU second.
// Allocations in processBlock are counted by the validation battery (none allowed).

#include "ProcessorBench.h"
#include "plugins/tambrel/QuillmereTambrelProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using vx::seq::drums::DrumSong;
using vx::tambrel::QuillmereTambrelProcessor;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct FollowingHead : juce::AudioPlayHead
{
    double bpm = 120.0, ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }
};

DrumSong initSong()
{
    DrumSong s;
    for (int step = 0; step < 16; step += 4)
        s.patterns[0].rows[0].on[step] = true;
    return s;
}

DrumSong denseSong()
{
    DrumSong s;
    for (auto& pattern : s.patterns)
        for (auto& row : pattern.rows)
        {
            row.length = 64;
            for (int step = 0; step < 64; ++step)
            {
                row.on[step] = true;
                row.ratchet[step] = 4;
                row.chance[step] = step % 2 == 0 ? 0.5f : 1.0f;
                row.nudge[step] = (float) (step % 5 - 2) * 0.1f;
            }
        }
    return s;
}

struct Rig
{
    std::unique_ptr<QuillmereTambrelProcessor> p;
    FollowingHead head;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int incoming = 0;

    Rig (const DrumSong& song, double bpm, bool dense, int notesIn)
    {
        vx::bench::setUpProcessorBench();
        p = std::make_unique<QuillmereTambrelProcessor> (vx::seq::Edition::full);
        if (dense)
        {
            set ("rate", 9.0f);
            set ("chain", 1.0f);
            set ("chainEnd", 8.0f);
            set ("swing", 0.3f);
        }
        head.bpm = bpm;
        incoming = notesIn;
        p->song = song;
        p->stageSong();
        p->setPlayHead (&head);
        p->setRateAndBufferSizeDetails (kRate, kBlock);
        p->prepareToPlay (kRate, kBlock);
        midi.ensureSize (65536);
    }

    void set (const char* id, float raw)
    {
        auto* parameter = p->getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
    }

    void block (bool bypassed = false)
    {
        midi.clear();
        for (int i = 0; i < incoming; ++i)
        {
            const juce::uint8 on[3] { 0x90, (juce::uint8) (40 + i), 100 };
            midi.addEvent (on, 3, i * (kBlock / 16));
        }
        if (bypassed)
            p->processBlockBypassed (buffer, midi);
        else
            p->processBlock (buffer, midi);
        head.ppq += kBlock * head.bpm / (60.0 * kRate);
        benchmark::DoNotOptimize (midi.data.getRawDataPointer());
    }
};

void report (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations());
    state.counters["x_realtime"] = benchmark::Counter ((double) kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void tambrelInit (benchmark::State& state)
{
    Rig rig (initSong(), 120.0, false, 0);
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
        rig.block();
    report (state);
}
BENCHMARK (tambrelInit);

void tambrelDense (benchmark::State& state)
{
    Rig rig (denseSong(), (double) state.range (0), true, 16);
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
        rig.block();
    report (state);
}
BENCHMARK (tambrelDense)->Arg (120)->Arg (400)->ArgName ("bpm");

void tambrelTakesStagedSong (benchmark::State& state)
{
    Rig rig (denseSong(), 120.0, true, 16);
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.p->stageSong();
        state.ResumeTiming();
        rig.block();
    }
    report (state);
}
BENCHMARK (tambrelTakesStagedSong)->Unit (benchmark::kMicrosecond);

void tambrelBypassed (benchmark::State& state)
{
    Rig rig (denseSong(), 120.0, true, 16);
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
        rig.block (true);
    report (state);
}
BENCHMARK (tambrelBypassed);
} // namespace
