#pragma once

// What the whole-processor benchmarks share.

#include "BenchHarness.h"
#include "shared/plugin/PresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace vx::bench
{
/** JUCE up, and a user-data folder of our own so the bench never writes into the home folder. */
inline void setUpProcessorBench()
{
    static const bool done = []
    {
        if (std::getenv ("QUILLMERE_USER_DATA") == nullptr)
        {
            static const auto root = juce::File::createTempFile ("quillmere-bench");
            root.createDirectory();
            ::setenv ("QUILLMERE_USER_DATA", root.getFullPathName().toRawUTF8(), 1);
        }
        // Kept for the life of the program: tearing JUCE down among the other statics at
        // exit would crash.
        new juce::ScopedJuceInitialiser_GUI();
        return true;
    }();
    (void) done;
}

/** A single-product processor on a factory preset, prepared for the rate and block. */
template <typename Processor>
std::unique_ptr<Processor> preparedOn (const juce::String& preset, double rate, int block)
{
    setUpProcessorBench();
    auto p = std::make_unique<Processor>();
    p->getPresetStore().load (plugin::PresetStore::Kind::factory, preset);
    p->setRateAndBufferSizeDetails (rate, block);
    p->prepareToPlay (rate, block);
    return p;
}

/** The factory preset whose blocks take longest, timed once over a short render each. */
template <typename Processor>
juce::String heaviestPreset (double rate, int block)
{
    setUpProcessorBench();
    const auto input = test::noise (2, block * 16, 0.25f);
    juce::MidiBuffer midi;
    double worst = -1.0;
    juce::String found;
    Processor names;
    for (const auto& preset : names.getPresetStore().getFactoryNames())
    {
        auto p = preparedOn<Processor> (preset, rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < 4; ++round)
            for (int b = 0; b < 16; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input, c, b * block, block);
                p->processBlock (buffer, midi);
            }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (seconds > worst)
        {
            worst = seconds;
            found = preset;
        }
    }
    return found;
}

/** The whole processor on a preset, or with moduleAlone its module alone (moduleAlone
    (processor, buffer) runs it) with the same settings pushed. */
template <typename Processor, typename ModuleAlone>
void runPreset (benchmark::State& state, const juce::String& preset, double rate, int block, bool alone, ModuleAlone&& moduleAlone)
{
    auto p = preparedOn<Processor> (preset, rate, block);
    state.SetLabel (preset.toStdString());
    const auto input = test::noise (2, block * 64, 0.25f);
    juce::MidiBuffer midi;
    if (alone)
        runRealTime (state, input, block, rate,
                     [&] (juce::AudioBuffer<float>& b, int)
                     {
                         const juce::ScopedNoDenormals noDenormals;
                         moduleAlone (*p, b);
                     });
    else
        runRealTime (state, input, block, rate, [&] (juce::AudioBuffer<float>& b, int) { p->processBlock (b, midi); });
}
/** The whole processor and, on a second instance, its module alone, block by block in one
    loop (which runs first alternates), so that a busy machine slows both alike: the counter
    "whole_over_module" is the ratio of their times. */
template <typename Processor, typename ModuleAlone>
void runSideBySide (benchmark::State& state, const juce::String& preset, double rate, int block, ModuleAlone&& moduleAlone)
{
    auto whole = preparedOn<Processor> (preset, rate, block);
    auto alone = preparedOn<Processor> (preset, rate, block);
    state.SetLabel (preset.toStdString());
    const auto input = test::noise (2, block * 64, 0.25f);
    juce::AudioBuffer<float> wholeBlock (2, block), aloneBlock (2, block);
    juce::MidiBuffer midi;
    const juce::ScopedNoDenormals noDenormals;
    using Clock = std::chrono::steady_clock;
    Clock::duration wholeTime {}, aloneTime {};
    int position = 0;
    bool wholeFirst = true;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            wholeBlock.copyFrom (c, 0, input, c, position, block);
            aloneBlock.copyFrom (c, 0, input, c, position, block);
        }
        const auto runWhole = [&]
        {
            const auto start = Clock::now();
            whole->processBlock (wholeBlock, midi);
            wholeTime += Clock::now() - start;
        };
        const auto runAlone = [&]
        {
            const auto start = Clock::now();
            moduleAlone (*alone, aloneBlock);
            aloneTime += Clock::now() - start;
        };
        if (wholeFirst)
        {
            runWhole();
            runAlone();
        }
        else
        {
            runAlone();
            runWhole();
        }
        wholeFirst = ! wholeFirst;
        benchmark::DoNotOptimize (wholeBlock.getReadPointer (0));
        benchmark::DoNotOptimize (aloneBlock.getReadPointer (0));
        position += block;
        if (position + block > input.getNumSamples())
            position = 0;
    }
    if (aloneTime.count() > 0)
        state.counters["whole_over_module"] = (double) wholeTime.count() / (double) aloneTime.count();
}

/** Counts the allocations of the thread that sets it; a benchmark program that replaces
    operator new points it at a counter around the timed loop. */
inline thread_local long* allocationCounter = nullptr;

/** A single-module product at 48 kHz stereo in 512-sample blocks, whole or its module run
    alone (the same settings pushed): the product's own work is the difference. */
template <typename Processor>
struct SingleModuleBench
{
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;

    static std::unique_ptr<Processor> make (const juce::String& preset)
    {
        auto p = preparedOn<Processor> (preset, kRate, kBlock);
        // The prepare sets the engines' blocks back to neutral and the push inside it ran
        // before: push once more, as every block does, so the module alone runs the same
        // settings as the whole processor.
        p->pushSettings (120.0);
        return p;
    }

    static const juce::String& heaviest()
    {
        static const juce::String name = heaviestPreset<Processor> (kRate, kBlock);
        return name;
    }

    /** Reports "allocations": what the timed blocks allocated, where the program counts them. */
    static void run (benchmark::State& state, const juce::String& preset, bool moduleAlone)
    {
        auto p = make (preset);
        state.SetLabel (preset.toStdString());
        const auto input = test::noise (2, kBlock * 64, 0.25f);
        juce::MidiBuffer midi;
        long allocations = 0;
        runRealTime (state, input, kBlock, kRate,
                     [&] (juce::AudioBuffer<float>& b, int)
                     {
                         allocationCounter = &allocations;
                         if (moduleAlone)
                         {
                             const juce::ScopedNoDenormals noDenormals;
                             p->module.process (b, 2, b.getNumSamples());
                         }
                         else
                         {
                             p->processBlock (b, midi);
                         }
                         allocationCounter = nullptr;
                     });
        state.counters["allocations"] = (double) allocations;
    }
};
} // namespace vx::bench
