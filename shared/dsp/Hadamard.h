#pragma once

namespace vx::dsp
{
namespace detail
{
template <int Len>
inline void hadamardStage (float* v) noexcept
{
    for (int i = 0; i < 16; i += 2 * Len)
        for (int j = i; j < i + Len; ++j)
        {
            const float a = v[j], b = v[j + Len];
            v[j] = a + b;
            v[j + Len] = a - b;
        }
}
} // namespace detail

/** Natural-order (Sylvester) 16-point Walsh-Hadamard transform in place, unscaled:
    v_k becomes sum_i (-1)^popcount(i AND k) v_i. Fixed stage lengths let the compiler
    unroll and vectorise it. */
inline void hadamard16 (float* v) noexcept
{
    detail::hadamardStage<1> (v);
    detail::hadamardStage<2> (v);
    detail::hadamardStage<4> (v);
    detail::hadamardStage<8> (v);
}
} // namespace vx::dsp
