// Floating-point traps are never enabled in the audio code; telling the compiler so lets
// it turn the selects and clamps of these loops into vector code.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

#include "FastMath.h"

namespace vx::dsp::fast
{
void tanhBlock (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = tanh (in[i]);
}

void powBlock (const float* base, const float* power, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = pow (base[i], power[i]);
}

void expBlock (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = exp (in[i]);
}

void sinCyclesBlock (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = sinCycles (in[i]);
}

void tanBlock (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = tan (in[i]);
}
} // namespace vx::dsp::fast
