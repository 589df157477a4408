// The step sequencer's processBlock at 48 kHz stereo in 512-sample blocks under a host playing
// at 120 BPM: "Init", and the factory preset that costs most (ratchets, controller lanes and a
// chain among them); then 32-sample blocks with a note coming in every 2 samples under keys
// Transpose. x_realtime is audio seconds a CPU second; allocations counts what the timed
// blocks allocated (the program's operator new counts them, none may).

#include "ProcessorBench.h"
#include "plugins/ostin/QuillmereOstinProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using vx::ostin::QuillmereOstinProcessor;

constexpr double kRate = 48000.0;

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

struct Rig
{
    std::unique_ptr<QuillmereOstinProcessor> p;
    FollowingHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int block, notesIn;

    Rig (const juce::String& preset, int blockSize, int incoming) : buffer (2, blockSize), block (blockSize), notesIn (incoming)
    {
        vx::bench::setUpProcessorBench();
        p = std::make_unique<QuillmereOstinProcessor> (vx::seq::Edition::full);
        p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, preset);
        p->setPlayHead (&head);
        p->setRateAndBufferSizeDetails (kRate, block);
        p->prepareToPlay (kRate, block);
        midi.ensureSize (65536);
        run(); // the start-up flush and the song hand-over
    }

    void run()
    {
        midi.clear();
        for (int i = 0; i < notesIn; ++i)
        {
            const juce::uint8 bytes[3] { (juce::uint8) (i % 2 == 0 ? 0x90 : 0x80), (juce::uint8) (48 + (i / 2) % 24), 100 };
            midi.addEvent (bytes, 3, i * block / notesIn);
        }
        p->processBlock (buffer, midi);
        head.ppq += block * head.bpm / (60.0 * kRate);
        benchmark::DoNotOptimize (midi.data.getRawDataPointer());
    }
};

/** The factory preset that sends most over 16 bars: ratchets, controller lanes, fast rates. */
juce::String heaviest()
{
    static const juce::String name = [] {
        vx::bench::setUpProcessorBench();
        const auto names = QuillmereOstinProcessor (vx::seq::Edition::full).getPresetStore().getFactoryNames();
        juce::String found;
        int most = -1;
        for (const auto& n : names)
        {
            Rig rig (n, 512, 0);
            int events = 0;
            for (int i = 0; i < 16 * 4 * 24000 / 512; ++i)
            {
                rig.run();
                events += rig.midi.getNumEvents();
            }
            if (events > most)
            {
                most = events;
                found = n;
            }
        }
        return found;
    }();
    return name;
}

void measure (benchmark::State& state, const juce::String& preset, int block, int notesIn)
{
    Rig rig (preset, block, notesIn);
    state.SetLabel (preset.toStdString());
    long allocations = 0;
    for (auto _ : state)
    {
        vx::bench::allocationCounter = &allocations;
        rig.run();
        vx::bench::allocationCounter = nullptr;
    }
    state.SetItemsProcessed (state.iterations());
    state.counters["x_realtime"] = benchmark::Counter ((double) block / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocations"] = (double) allocations;
}

void BM_OstinInit (benchmark::State& state) { measure (state, "Init", 512, 0); }
void BM_OstinHeaviestPreset (benchmark::State& state) { measure (state, heaviest(), 512, 0); }
void BM_OstinDenseInput32 (benchmark::State& state) { measure (state, heaviest(), 32, 16); }
BENCHMARK (BM_OstinInit);
BENCHMARK (BM_OstinHeaviestPreset);
BENCHMARK (BM_OstinDenseInput32);
} // namespace
