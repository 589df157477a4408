#pragma once

// The one choice of instruction set for the hot loops. Each loop is built a second time for
// AVX2 (no fused multiply-add, so both builds give the same samples) and chosen at run time
// here. Setting QUILLMERE_CPU=baseline in the environment, or the test hook below, keeps
// every loop on the baseline (SSE2) build, so both builds can be run on one machine.

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vx::dsp
{
namespace cpu
{
/** What the processor itself supports, asked once. */
inline bool processorHasAvx2() noexcept
{
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return has;
}

inline bool processorHasAvx() noexcept
{
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
    return has;
}

/** QUILLMERE_CPU=baseline, read once. */
inline bool environmentForcesBaseline() noexcept
{
    const char* value = std::getenv ("QUILLMERE_CPU");
    return value != nullptr && std::strcmp (value, "baseline") == 0;
}

inline std::atomic<bool>& baselineForced() noexcept
{
    static std::atomic<bool> forced { environmentForcesBaseline() };
    return forced;
}

// Read at load time, so the environment is never asked on the audio thread.
[[maybe_unused]] inline const bool environmentRead = baselineForced().load (std::memory_order_relaxed);
} // namespace cpu

/** True when the loops take their AVX2 build: one relaxed load, cheap enough per block. */
inline bool cpuHasAvx2() noexcept
{
    return cpu::processorHasAvx2() && ! cpu::baselineForced().load (std::memory_order_relaxed);
}

/** The same for the AVX (no AVX2) loops of the pitch detector. */
inline bool cpuHasAvx() noexcept
{
    return cpu::processorHasAvx() && ! cpu::baselineForced().load (std::memory_order_relaxed);
}

/** Test hook: keeps every loop on the baseline build while it lives (not for the audio
    thread; the environment's choice comes back afterwards). */
class ScopedBaselineInstructionSet
{
public:
    ScopedBaselineInstructionSet() noexcept : before (cpu::baselineForced().exchange (true)) {}
    ~ScopedBaselineInstructionSet() { cpu::baselineForced().store (before); }
    ScopedBaselineInstructionSet (const ScopedBaselineInstructionSet&) = delete;
    ScopedBaselineInstructionSet& operator= (const ScopedBaselineInstructionSet&) = delete;

private:
    bool before;
};

/** The tag a loop body receives: which build it runs in and the float lanes of one vector. */
struct BaselineBuild
{
    static constexpr bool avx2 = false;
    static constexpr int floatLanes = 4;
};

struct Avx2Build
{
    static constexpr bool avx2 = true;
    static constexpr int floatLanes = 8;
};

namespace cpu
{
template <typename Body>
__attribute__ ((target ("avx2"))) decltype (auto) runAvx2 (Body body) noexcept
{
    return body (Avx2Build {});
}

template <typename Body>
decltype (auto) runBaseline (Body body) noexcept
{
    return body (BaselineBuild {});
}
} // namespace cpu

/** Runs body (a lambda taking the build tag, marked VX_CPU_BODY so it is compiled into each
    build) in the AVX2 build where the processor has it and the baseline is not forced, else
    in the baseline build.

        runForCpu ([&] (auto) VX_CPU_BODY { loop (in, out, n); });

    Intrinsics of one build stay in functions marked for it; a body picks them by its tag. */
template <typename Body>
inline decltype (auto) runForCpu (Body body) noexcept
{
    if (cpuHasAvx2())
        return cpu::runAvx2 (body);
    return cpu::runBaseline (body);
}
} // namespace vx::dsp

/** Forces a runForCpu body into the build that runs it. */
#define VX_CPU_BODY __attribute__ ((always_inline))
