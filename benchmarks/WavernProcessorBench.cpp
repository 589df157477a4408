// Real-time factor of the whole Wavern processor at 48 kHz stereo in 512-sample blocks, on
// "Init" and on the factory preset that costs the most, beside its own module run alone
// (every engine warm, the same settings pushed): the product's own work is the difference.

#include "ProcessorBench.h"
#include "plugins/wavern/QuillmereWavernProcessor.h"

namespace
{
using Bench = vx::bench::SingleModuleBench<vx::wavern::QuillmereWavernProcessor>;

void BM_WavernInit (benchmark::State& state) { Bench::run (state, "Init", false); }
void BM_WavernInitModuleAlone (benchmark::State& state) { Bench::run (state, "Init", true); }
void BM_WavernHeaviestPreset (benchmark::State& state) { Bench::run (state, Bench::heaviest(), false); }
void BM_WavernHeaviestPresetModuleAlone (benchmark::State& state) { Bench::run (state, Bench::heaviest(), true); }
} // namespace

BENCHMARK (BM_WavernInit);
BENCHMARK (BM_WavernInitModuleAlone);
BENCHMARK (BM_WavernHeaviestPreset);
BENCHMARK (BM_WavernHeaviestPresetModuleAlone);
