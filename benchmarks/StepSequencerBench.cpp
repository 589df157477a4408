// Message-thread cost of what the step editor triggers, on a pattern whose lanes are all 64
// steps long: a whole-pattern dice per style (twelve candidate lines), a single-lane dice of
// the Notes and the Velocity lane, and a mutate at variation 1.

#include "shared/seq/StepGenerator.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace vx::seq;

// Copies the first pattern out of a default Song, so apart from the lane lengths everything keeps
// its default value.
Pattern longPattern()
{
    Pattern p = Song().patterns[0];
    for (auto& l : p.lengths)
        l = kSteps;
    return p;
}

GeneratorSetup setupFor (int style, bool singleLane)
{
    GeneratorSetup setup;
    setup.style = (float) style;
    setup.variation = 1.0f;
    setup.fill = 0.5f;
    setup.jitter = 0.7f;
    setup.singleLane = singleLane;
    return setup;
}

void stepDice (benchmark::State& state)
{
    // Lists eight values by hand: a ninth lane would compile but stay false here, so the list must
    // grow with kLanes.
    const bool all[kLanes] { true, true, true, true, true, true, true, true };
    const Pattern start = longPattern();
    // Starts at 1 and advances each pass, so the time averages over many different dices while
    // every run repeats the same sequence.
    std::uint32_t seed = 1;
    for (auto _ : state)
    {
        // A fresh copy each pass keeps one dice from building on the last; the copy and the
        // Generator's construction are part of the measured time.
        Pattern pattern = start;
        Generator generator (Scale {}, setupFor ((int) state.range (0), false));
        Random random (seed++);
        generator.pickFeel (random);
        generator.dicePattern (pattern, all, random);
        benchmark::DoNotOptimize (pattern);
    }
}
// DenseRange includes both ends, hence the minus one.
BENCHMARK (stepDice)->DenseRange (0, kStyleCount - 1)->ArgName ("style")->Unit (benchmark::kMicrosecond);

void stepDiceLane (benchmark::State& state)
{
    bool one[kLanes] {};
    // The benchmark argument is used as an index unchecked, so every Arg registered below must be
    // less than kLanes.
    one[state.range (0)] = true;
    const Pattern start = longPattern();
    std::uint32_t seed = 1;
    for (auto _ : state)
    {
        Pattern pattern = start;
        Generator generator (Scale {}, setupFor (0, true));
        Random random (seed++);
        generator.pickFeel (random);
        generator.dicePattern (pattern, one, random);
        benchmark::DoNotOptimize (pattern);
    }
}
BENCHMARK (stepDiceLane)->Arg (notesLane)->Arg (velocityLane)->ArgName ("lane")->Unit (benchmark::kMicrosecond);

void stepMutate (benchmark::State& state)
{
    const bool shown[kLanes] { true, true, true, true, true, true, true, true };
    // Diced once before the timed loop with a fixed seed and style 0, so every style mutates the
    // same filled pattern rather than the bare default.
    Pattern start = longPattern();
    {
        Generator generator (Scale {}, setupFor (0, false));
        Random random (99);
        generator.pickFeel (random);
        generator.dicePattern (start, shown, random);
    }
    std::uint32_t seed = 1;
    for (auto _ : state)
    {
        Pattern pattern = start;
        Generator generator (Scale {}, setupFor ((int) state.range (0), false));
        Random random (seed++);
        int picked[kSteps] {};
        benchmark::DoNotOptimize (generator.mutate (pattern, random, picked, shown));
        benchmark::DoNotOptimize (pattern);
    }
}
BENCHMARK (stepMutate)->DenseRange (0, kStyleCount - 1)->ArgName ("style")->Unit (benchmark::kMicrosecond);
} // namespace
