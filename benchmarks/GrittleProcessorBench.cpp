// Real-time factor of the whole Grittle processor at 48 kHz stereo in 512-sample blocks, on
// "Init" and on the factory preset that costs the most, beside its own module run alone
// (all five engines warm, the same settings pushed): the product's own work is the difference.

#include "ProcessorBench.h"
#include "plugins/grittle/QuillmereGrittleProcessor.h"

#include <cstdlib>
#include <new>

// Counts what the timed blocks allocate: none may on the audio thread. Sanitizer runtimes
// own operator new, so counting stays off there.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
// Not inlined, so the compiler does not pair the malloc inside with the library's delete.
[[gnu::noinline]] void* operator new (std::size_t n)
{
    if (vx::bench::allocationCounter != nullptr)
        ++*vx::bench::allocationCounter;
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
// The library's operator delete frees what malloc gave.
void* operator new[] (std::size_t n) { return operator new (n); }
#endif

namespace
{
using Bench = vx::bench::SingleModuleBench<vx::grittle::QuillmereGrittleProcessor>;

void BM_GrittleInit (benchmark::State& state) { Bench::run (state, "Init", false); }
void BM_GrittleInitModuleAlone (benchmark::State& state) { Bench::run (state, "Init", true); }
void BM_GrittleHeaviestPreset (benchmark::State& state) { Bench::run (state, Bench::heaviest(), false); }
void BM_GrittleHeaviestPresetModuleAlone (benchmark::State& state) { Bench::run (state, Bench::heaviest(), true); }
} // namespace

BENCHMARK (BM_GrittleInit);
BENCHMARK (BM_GrittleInitModuleAlone);
BENCHMARK (BM_GrittleHeaviestPreset);
BENCHMARK (BM_GrittleHeaviestPresetModuleAlone);
