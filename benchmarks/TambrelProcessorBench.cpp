// The drum sequencer's processBlock at 48 kHz in 512-sample blocks: "Init" under a host at
// 120 BPM; a dense song (all 8 rows of all 8 patterns on at all 64 steps, ratchet 4, chance
// 0.5 on half the steps, nudges, rate 1/32, a chain of 8) at 120 and 400 BPM with 16 notes
// coming in a block; the block that takes a newly staged dense song; and a bypassed block.
// items_per_second are blocks a second; x_realtime is audio seconds a CPU second.
// Allocations in processBlock are counted by the validation battery (none allowed).
// The message thread's side on the dense song with every lift set: the actions through the
// processor, publish, the cached stamp recomputed, a session restored, and a timer tick of an
// instance in a plug-in client with its link text unchanged and with a new one (a file write).

#include "DenseDrumSong.h"
#include "ProcessorBench.h"
#include "plugins/tambrel/QuillmereTambrelProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

#include "shared/plugin/HostEnvironment.h"
#include "shared/seq/DrumSongJson.h"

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
    Rig rig (vx::bench::denseDrumSong(), (double) state.range (0), true, 16);
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
        rig.block();
    report (state);
}
BENCHMARK (tambrelDense)->Arg (120)->Arg (400)->ArgName ("bpm");

void tambrelTakesStagedSong (benchmark::State& state)
{
    Rig rig (vx::bench::denseDrumSong(), 120.0, true, 16);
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
    Rig rig (vx::bench::denseDrumSong(), 120.0, true, 16);
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
        rig.block (true);
    report (state);
}
BENCHMARK (tambrelBypassed);

/** An instance as a plug-in client makes it, on the dense song with all lanes lifted. */
std::unique_ptr<QuillmereTambrelProcessor> messageThreadInstance()
{
    vx::bench::setUpProcessorBench();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<QuillmereTambrelProcessor> (vx::seq::Edition::full);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    p->song = vx::bench::denseDrumSong();
    for (auto& pattern : p->song.patterns)
        for (auto& row : pattern.rows)
            for (int l = 0; l < 4; ++l)
                row.lift[l] = 0.125f * (float) (l + 1);
    p->publish();
    return p;
}

void tambrelAction (benchmark::State& state, const char* action)
{
    auto p = messageThreadInstance();
    const bool undo = juce::String (action) == "undo";
    if (undo)
        p->pushUndo();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (p->runAction (action, -1));
        // Back again, so every timed undo has a text to step to.
        if (undo)
        {
            state.PauseTiming();
            p->runAction ("redo", -1);
            state.ResumeTiming();
        }
    }
}
BENCHMARK_CAPTURE (tambrelAction, dice, "dice")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tambrelAction, mutate, "mutate")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tambrelAction, undo, "undo")->Unit (benchmark::kMillisecond);

void tambrelPublish (benchmark::State& state)
{
    auto p = messageThreadInstance();
    for (auto _ : state)
        p->publish();
}
BENCHMARK (tambrelPublish)->Unit (benchmark::kMillisecond);

void tambrelStampAfterPublish (benchmark::State& state)
{
    auto p = messageThreadInstance();
    for (auto _ : state)
    {
        state.PauseTiming();
        p->publish();
        state.ResumeTiming();
        benchmark::DoNotOptimize (p->currentStamp());
    }
}
BENCHMARK (tambrelStampAfterPublish)->Unit (benchmark::kMillisecond);

void tambrelSetState (benchmark::State& state)
{
    auto p = messageThreadInstance();
    juce::MemoryBlock block;
    p->getStateInformation (block);
    for (auto _ : state)
        p->setStateInformation (block.getData(), (int) block.getSize());
    state.counters["bytes"] = (double) block.getSize();
}
BENCHMARK (tambrelSetState)->Unit (benchmark::kMillisecond);

/** With a new text every tick the track name alternates, so each tick writes the file. */
void tambrelTick (benchmark::State& state)
{
    auto p = messageThreadInstance();
    const bool newText = state.range (0) != 0;
    juce::AudioProcessor::TrackProperties names[2];
    names[0].name = "Drums A";
    names[1].name = "Drums B";
    p->timerCallback();
    int i = 0;
    for (auto _ : state)
    {
        if (newText)
            p->updateTrackProperties (names[++i & 1]);
        p->timerCallback();
    }
}
BENCHMARK (tambrelTick)->Arg (0)->Arg (1)->ArgName ("newText")->Unit (benchmark::kMicrosecond);
} // namespace
