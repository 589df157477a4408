#pragma once

namespace vx::dsp
{
// What the processor can run, asked once: the hot loops are built a second time for AVX2
// (no fused multiply-add, so both builds give the same samples) and chosen at run time.
inline bool cpuHasAvx2() noexcept
{
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return has;
}

inline bool cpuHasAvx() noexcept
{
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
    return has;
}
} // namespace vx::dsp
