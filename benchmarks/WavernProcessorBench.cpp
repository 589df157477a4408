// Real-time factor of the whole Wavern processor at 48 kHz stereo in 512-sample blocks, on
// "Init" and on the factory preset that costs the most, beside its own module run alone
// (every engine warm, the same settings pushed): the product's own work is the difference.

#include "ProcessorBench.h"
#include "plugins/wavern/QuillmereWavernProcessor.h"

using vx::wavern::QuillmereWavernProcessor;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

const juce::String& heaviest()
{
    static const juce::String name = vx::bench::heaviestPreset<QuillmereWavernProcessor> (kRate, kBlock);
    return name;
}

void run (benchmark::State& state, const juce::String& preset, bool moduleAlone)
{
    vx::bench::runPreset<QuillmereWavernProcessor> (state, preset, kRate, kBlock, moduleAlone,
                                                    [] (QuillmereWavernProcessor& p, juce::AudioBuffer<float>& b)
                                                    { p.module.process (b, 2, b.getNumSamples()); });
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
