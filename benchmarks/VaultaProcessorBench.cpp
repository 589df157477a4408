// Real-time factor of the whole Vaulta processor at 48 kHz stereo in 512-sample blocks, on
// "Init" (Studio) and on the factory preset that costs the most, beside its own module run
// alone with the same settings pushed: the product's own work is the difference.

#include "ProcessorBench.h"
#include "plugins/vaulta/QuillmereVaultaProcessor.h"

namespace
{
using Bench = vx::bench::SingleModuleBench<vx::vaulta::QuillmereVaultaProcessor>;

void BM_VaultaInit (benchmark::State& state) { Bench::run (state, "Init", false); }
void BM_VaultaInitModuleAlone (benchmark::State& state) { Bench::run (state, "Init", true); }
void BM_VaultaHeaviestPreset (benchmark::State& state) { Bench::run (state, Bench::heaviest(), false); }
void BM_VaultaHeaviestPresetModuleAlone (benchmark::State& state) { Bench::run (state, Bench::heaviest(), true); }
} // namespace

BENCHMARK (BM_VaultaInit);
BENCHMARK (BM_VaultaInitModuleAlone);
BENCHMARK (BM_VaultaHeaviestPreset);
BENCHMARK (BM_VaultaHeaviestPresetModuleAlone);
