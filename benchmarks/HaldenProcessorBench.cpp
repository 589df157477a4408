// Real-time factor of the whole multi-effect processor: "Init", the factory preset that costs
// the most, and every module off. 48 kHz stereo in 512-sample blocks, plus 44.1 and 96 kHz
// and 32- and 2048-sample blocks for "Init".

#include "BenchHarness.h"
#include "ProcessorBench.h"
#include "plugins/halden/QuillmereHaldenProcessor.h"

#include <cstdlib>
#include <memory>

using vx::halden::QuillmereHaldenProcessor;

namespace
{
// Picks both the preset and how makeProcessor sets the modules; allOff skips the preset load, so
// its preset argument goes unused.
enum class Setup
{
    init,
    heaviest,
    allOff
};

// Function-local static, so the name found by findHeaviest lasts for the whole program; an empty
// string means no search has been done yet.
juce::String& heaviestName()
{
    static juce::String name;
    return name;
}

std::unique_ptr<QuillmereHaldenProcessor> makeProcessor (Setup setup, const juce::String& preset, double sr, int block)
{
    vx::bench::setUpProcessorBench();
    auto p = std::make_unique<QuillmereHaldenProcessor>();
    // An id that the parameter tree lacks is skipped without notice, leaving that module as
    // constructed.
    if (setup != Setup::allOff)
        p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, preset);
    else
        for (auto* id : { "art.on", "mod.on", "dly.on", "rev.on", "eq.on" })
            if (auto* parameter = p->getParameterTree().getParameter (id))
                parameter->setValueNotifyingHost (0.0f);
    // prepareToPlay does not itself update what getSampleRate and getBlockSize return, so they are
    // set first.
    p->setRateAndBufferSizeDetails (sr, block);
    p->prepareToPlay (sr, block);
    return p;
}

const juce::String& findHeaviest()
{
    auto& name = heaviestName();
    // The search runs at the rate and block size that BM_HaldenHeaviestPreset uses; later calls
    // reuse its result.
    if (name.isEmpty())
        name = vx::bench::heaviestPreset<QuillmereHaldenProcessor> (48000.0, 512);
    return name;
}

void run (benchmark::State& state, Setup setup, double sr, int block)
{
    // Resolved before the processor is built and outside the timed loop, so the search is not
    // measured.
    const juce::String preset = setup == Setup::heaviest ? findHeaviest() : juce::String ("Init");
    auto p = makeProcessor (setup, preset, sr, block);
    if (setup == Setup::heaviest)
        state.SetLabel (preset.toStdString());
    // The noise spans 64 blocks whatever their size: 32768 samples at 512, 2048 at 32.
    const auto input = vx::test::noise (2, block * 64, 0.25f);
    juce::MidiBuffer midi;
    vx::bench::runRealTime (state, input, block, sr, [&] (juce::AudioBuffer<float>& b, int) { p->processBlock (b, midi); });
}

void BM_HaldenInit (benchmark::State& state) { run (state, Setup::init, (double) state.range (0), (int) state.range (1)); }
void BM_HaldenHeaviestPreset (benchmark::State& state) { run (state, Setup::heaviest, 48000.0, 512); }
void BM_HaldenAllModulesOff (benchmark::State& state) { run (state, Setup::allOff, 48000.0, 512); }
} // namespace

// Each pair is sample rate, then block size, read as range (0) and range (1).
BENCHMARK (BM_HaldenInit)->Args ({ 48000, 512 })->Args ({ 44100, 512 })->Args ({ 96000, 512 })->Args ({ 48000, 32 })->Args ({ 48000, 2048 });
BENCHMARK (BM_HaldenHeaviestPreset);
BENCHMARK (BM_HaldenAllModulesOff);
