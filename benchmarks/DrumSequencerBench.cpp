// Message-thread cost of what the drum editor triggers: a whole-pattern dice per style (at
// density 0, the style's own and full) and a "mutate" of eight single mutations.

#include "shared/seq/DrumDice.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace vx::seq::drums;

constexpr std::uint8_t kParts[kRowsPerPattern] { 0, 1, 2, 3, 4, 5, 6, 7 };

void drumDice (benchmark::State& state)
{
    DiceSettings settings;
    settings.style = (int) state.range (0);
    settings.variation = 1.0f; // six mutations, the most a dice makes
    settings.fill = 0.5f;
    settings.density = (float) state.range (1) / 100.0f;
    const DrumPattern start;
    std::uint32_t seed = 1;
    for (auto _ : state)
    {
        DrumPattern pattern = start;
        DrumGenerator::Random random (seed++);
        dice (pattern, kParts, -1, settings, random);
        benchmark::DoNotOptimize (pattern);
    }
}
BENCHMARK (drumDice)->ArgsProduct ({ benchmark::CreateDenseRange (0, 7, 1), { 0, 50, 100 } })->ArgNames ({ "style", "density" })->Unit (benchmark::kMicrosecond);

void drumMutate (benchmark::State& state)
{
    // A busy pattern: every row two bars long with every other step on.
    DrumPattern start;
    for (auto& row : start.rows)
    {
        row.length = 32;
        for (int s = 0; s < 32; s += 2)
            row.on[s] = true;
        row.laneLocked[0] = true;
    }
    const DrumGenerator generator (1.0f, 0.5f);
    std::uint32_t seed = 1;
    for (auto _ : state)
    {
        DrumPattern pattern = start;
        const DrumPattern before = pattern;
        DrumGenerator::Random random (seed++);
        for (int i = 0; i < 8; ++i)
            generator.mutateOnce (pattern, random, -1);
        DrumGenerator::keepLockedLanes (before, pattern);
        benchmark::DoNotOptimize (pattern);
    }
}
BENCHMARK (drumMutate)->Unit (benchmark::kMicrosecond);
} // namespace
