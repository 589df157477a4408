// Real-time factor of the whole Reflet processor at 48 kHz stereo in 512-sample blocks, on
// "Init" and on the factory preset that costs the most, beside its delay module run alone
// with the same settings pushed: the product's own work is the difference.

#include "ProcessorBench.h"
#include "plugins/reflet/QuillmereRefletProcessor.h"

using vx::reflet::QuillmereRefletProcessor;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

const juce::String& heaviest()
{
    static const juce::String name = vx::bench::heaviestPreset<QuillmereRefletProcessor> (kRate, kBlock);
    return name;
}

void moduleAlone (QuillmereRefletProcessor& p, juce::AudioBuffer<float>& b)
{
    p.module.process (b, 2, 2, b.getNumSamples());
}

void run (benchmark::State& state, const juce::String& preset, bool alone)
{
    vx::bench::runPreset<QuillmereRefletProcessor> (state, preset, kRate, kBlock, alone, moduleAlone);
}

void sideBySide (benchmark::State& state, const juce::String& preset)
{
    vx::bench::runSideBySide<QuillmereRefletProcessor> (state, preset, kRate, kBlock, moduleAlone);
}

void BM_RefletInit (benchmark::State& state) { run (state, "Init", false); }
void BM_RefletInitModuleAlone (benchmark::State& state) { run (state, "Init", true); }
void BM_RefletHeaviestPreset (benchmark::State& state) { run (state, heaviest(), false); }
void BM_RefletHeaviestPresetModuleAlone (benchmark::State& state) { run (state, heaviest(), true); }
void BM_RefletInitSideBySide (benchmark::State& state) { sideBySide (state, "Init"); }
void BM_RefletHeaviestPresetSideBySide (benchmark::State& state) { sideBySide (state, heaviest()); }
} // namespace

BENCHMARK (BM_RefletInit);
BENCHMARK (BM_RefletInitModuleAlone);
BENCHMARK (BM_RefletHeaviestPreset);
BENCHMARK (BM_RefletHeaviestPresetModuleAlone);
BENCHMARK (BM_RefletInitSideBySide);
BENCHMARK (BM_RefletHeaviestPresetSideBySide);
