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
// Each block a second time for AVX2 processors, chosen at run time: the same inline
// functions lane by lane (no fused multiply-add), so the values are those of four wide.
const bool hasAvx2 = vx::dsp::cpuHasAvx2();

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

__attribute__ ((target ("avx2"))) void tanhAvx2 (const float* in, float* out, int n) noexcept { tanhRun (in, out, n); }
__attribute__ ((target ("avx2"))) void powAvx2 (const float* base, const float* power, float* out, int n) noexcept
{
    powRun (base, power, out, n);
}
__attribute__ ((target ("avx2"))) void expAvx2 (const float* in, float* out, int n) noexcept { expRun (in, out, n); }
__attribute__ ((target ("avx2"))) void sinCyclesAvx2 (const float* in, float* out, int n) noexcept { sinCyclesRun (in, out, n); }
__attribute__ ((target ("avx2"))) void tanAvx2 (const float* in, float* out, int n) noexcept { tanRun (in, out, n); }
} // namespace

void tanhBlock (const float* in, float* out, int n) noexcept
{
    if (hasAvx2)
        tanhAvx2 (in, out, n);
    else
        tanhRun (in, out, n);
}

void powBlock (const float* base, const float* power, float* out, int n) noexcept
{
    if (hasAvx2)
        powAvx2 (base, power, out, n);
    else
        powRun (base, power, out, n);
}

void expBlock (const float* in, float* out, int n) noexcept
{
    if (hasAvx2)
        expAvx2 (in, out, n);
    else
        expRun (in, out, n);
}

void sinCyclesBlock (const float* in, float* out, int n) noexcept
{
    if (hasAvx2)
        sinCyclesAvx2 (in, out, n);
    else
        sinCyclesRun (in, out, n);
}

void tanBlock (const float* in, float* out, int n) noexcept
{
    if (hasAvx2)
        tanAvx2 (in, out, n);
    else
        tanRun (in, out, n);
}
} // namespace vx::dsp::fast
