// Floating-point traps are never enabled in the audio code; telling the compiler so lets
// it turn the selects and clamps of these loops into vector code.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

#include "FastMath.h"
#include "CpuFeatures.h"

namespace vx::dsp::fast
{
namespace
{
// Each block a second time for AVX2 processors (runForCpu): the same inline functions lane
// by lane (no fused multiply-add), so the values are those of four wide.
inline __attribute__ ((always_inline)) void tanhRun (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = tanh (in[i]);
}

inline __attribute__ ((always_inline)) void powRun (const float* base, const float* power, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = pow (base[i], power[i]);
}

inline __attribute__ ((always_inline)) void expRun (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = exp (in[i]);
}

inline __attribute__ ((always_inline)) void sinCyclesRun (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = sinCycles (in[i]);
}

inline __attribute__ ((always_inline)) void tanRun (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = tan (in[i]);
}
} // namespace

void tanhBlock (const float* in, float* out, int n) noexcept
{
    runForCpu ([&] (auto) VX_CPU_BODY { tanhRun (in, out, n); });
}

void powBlock (const float* base, const float* power, float* out, int n) noexcept
{
    runForCpu ([&] (auto) VX_CPU_BODY { powRun (base, power, out, n); });
}

void expBlock (const float* in, float* out, int n) noexcept
{
    runForCpu ([&] (auto) VX_CPU_BODY { expRun (in, out, n); });
}

void sinCyclesBlock (const float* in, float* out, int n) noexcept
{
    runForCpu ([&] (auto) VX_CPU_BODY { sinCyclesRun (in, out, n); });
}

void tanBlock (const float* in, float* out, int n) noexcept
{
    runForCpu ([&] (auto) VX_CPU_BODY { tanRun (in, out, n); });
}
} // namespace vx::dsp::fast
