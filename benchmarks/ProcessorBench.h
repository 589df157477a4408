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
        setUpProcessorBench();
        auto p = std::make_unique<Processor>();
        p->getPresetStore().load (plugin::PresetStore::Kind::factory, preset);
        p->setRateAndBufferSizeDetails (kRate, kBlock);
        p->prepareToPlay (kRate, kBlock);
        // The prepare sets the engines' blocks back to neutral and the push inside it ran
        // before: push once more, as every block does, so the module alone runs the same
        // settings as the whole processor.
        p->pushSettings (120.0);
        return p;
    }

    /** The factory preset whose blocks take longest, timed once over a short render each. */
    static const juce::String& heaviest()
    {
        static const juce::String name = []
        {
            setUpProcessorBench();
            const auto input = test::noise (2, kBlock * 16, 0.25f);
            juce::MidiBuffer midi;
            double worst = -1.0;
            juce::String found;
            Processor names;
            for (const auto& preset : names.getPresetStore().getFactoryNames())
            {
                auto p = make (preset);
                juce::AudioBuffer<float> block (2, kBlock);
                const auto start = std::chrono::steady_clock::now();
                for (int round = 0; round < 4; ++round)
                    for (int b = 0; b < 16; ++b)
                    {
                        for (int c = 0; c < 2; ++c)
                            block.copyFrom (c, 0, input, c, b * kBlock, kBlock);
                        p->processBlock (block, midi);
                    }
                const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                if (seconds > worst)
                {
                    worst = seconds;
                    found = preset;
                }
            }
            return found;
        }();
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
