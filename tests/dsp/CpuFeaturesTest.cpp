/*
 * Checks that instruction-set selection can be forced to the baseline by an environment variable
 * or by a scope object, and that the previous choice returns when the scope ends. The dispatcher
 * is asked which build it ran, so the queries and the actual dispatch are held to the same answer.
 */
#include "shared/dsp/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace vx::dsp;

TEST (CpuFeatures, TheBaselineSwitchHoldsEveryChoice)
{
    // Under QUILLMERE_CPU=baseline (the suite's second run) nothing takes the AVX builds.
    if (cpu::environmentForcesBaseline())
    {
        EXPECT_FALSE (cpuHasAvx2());
        EXPECT_FALSE (cpuHasAvx());
    }
    // Taken before the scopes open, as the answer depends on the processor and environment of the
    // run.
    const bool avx2Before = cpuHasAvx2(), avxBefore = cpuHasAvx();
    {
        const ScopedBaselineInstructionSet outer;
        EXPECT_FALSE (cpuHasAvx2());
        EXPECT_FALSE (cpuHasAvx());
        {
            const ScopedBaselineInstructionSet inner;
            EXPECT_FALSE (cpuHasAvx2());
        }
        EXPECT_FALSE (cpuHasAvx2()); // the inner scope gives back what it found
        const bool tag = runForCpu ([] (auto build) VX_CPU_BODY { return decltype (build)::avx2; });
        EXPECT_FALSE (tag);
    }
    EXPECT_EQ (cpuHasAvx2(), avx2Before);
    EXPECT_EQ (cpuHasAvx(), avxBefore);
    EXPECT_EQ (cpuHasAvx2(), cpu::processorHasAvx2() && ! cpu::environmentForcesBaseline());
    const int lanes = runForCpu ([] (auto build) VX_CPU_BODY { return decltype (build)::floatLanes; });
    EXPECT_EQ (lanes, cpuHasAvx2() ? 8 : 4);
}

TEST (CpuFeatures, OnlyTheWordBaselineForcesIt)
{
    const char* held = std::getenv ("QUILLMERE_CPU");
    // The text is copied because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::optional<std::string> before = held != nullptr ? std::optional<std::string> (held) : std::nullopt;
    const struct Case
    {
        const char* value;
        bool forces;
    } cases[] = { { "baseline", true }, { "", false }, { "avx2", false }, { "Baseline", false }, { "baseline ", false } };
    for (const auto& c : cases)
    {
        ::setenv ("QUILLMERE_CPU", c.value, 1);
        EXPECT_EQ (cpu::environmentForcesBaseline(), c.forces) << '"' << c.value << '"';
    }
    ::unsetenv ("QUILLMERE_CPU");
    EXPECT_FALSE (cpu::environmentForcesBaseline());
    // Puts the caller's value back, so later tests in this process see the environment they
    // started with; if it was unset, it stays unset.
    if (before)
        ::setenv ("QUILLMERE_CPU", before->c_str(), 1);
}
