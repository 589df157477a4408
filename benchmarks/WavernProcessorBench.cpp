// Real-time factor of the whole Wavern processor at 48 kHz stereo in 512-sample blocks, on
// "Init" and on the factory preset that costs the most, beside its own module run alone
// (every engine warm, the same settings pushed): the product's own work is the difference.

#include "BenchHarness.h"
#include "ProcessorBench.h"
#include "plugins/wavern/QuillmereWavernProcessor.h"

#include <chrono>
#include <cstdlib>
#include <memory>

using vx::wavern::QuillmereWavernProcessor;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::unique_ptr<QuillmereWavernProcessor> makeProcessor (const juce::String& preset)
{
    vx::bench::setUpProcessorBench();
    auto p = std::make_unique<QuillmereWavernProcessor>();
    p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, preset);
    p->setRateAndBufferSizeDetails (kRate, kBlock);
    p->prepareToPlay (kRate, kBlock);
    return p;
}

/** The factory preset whose blocks take longest, timed once over a short render each. */
const juce::String& heaviest()
{
    static const juce::String name = []
    {
        vx::bench::setUpProcessorBench();
        const auto input = vx::test::noise (2, kBlock * 16, 0.25f);
        juce::MidiBuffer midi;
        double worst = -1.0;
        juce::String found;
        QuillmereWavernProcessor names;
        for (const auto& preset : names.getPresetStore().getFactoryNames())
        {
            auto p = makeProcessor (preset);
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

void run (benchmark::State& state, const juce::String& preset, bool moduleAlone)
{
    auto p = makeProcessor (preset);
    state.SetLabel (preset.toStdString());
    const auto input = vx::test::noise (2, kBlock * 64, 0.25f);
    juce::MidiBuffer midi;
    if (moduleAlone)
        vx::bench::runRealTime (state, input, kBlock, kRate,
                                [&] (juce::AudioBuffer<float>& b, int)
                                {
                                    const juce::ScopedNoDenormals noDenormals;
                                    p->module.process (b, 2, b.getNumSamples());
                                });
    else
        vx::bench::runRealTime (state, input, kBlock, kRate, [&] (juce::AudioBuffer<float>& b, int) { p->processBlock (b, midi); });
}

void BM_WavernInit (benchmark::State& state) { run (state, "Init", false); }
void BM_WavernInitModuleAlone (benchmark::State& state) { run (state, "Init", true); }
void BM_WavernHeaviestPreset (benchmark::State& state) { run (state, heaviest(), false); }
void BM_WavernHeaviestPresetModuleAlone (benchmark::State& state) { run (state, heaviest(), true); }
} // namespace

BENCHMARK (BM_WavernInit);
BENCHMARK (BM_WavernInitModuleAlone);
BENCHMARK (BM_WavernHeaviestPreset);
BENCHMARK (BM_WavernHeaviestPresetModuleAlone);
