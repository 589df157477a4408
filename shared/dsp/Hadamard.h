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

/** (-1)^popcount(i AND mask): the sign with which value i enters output mask of the
    transform below, and the sign tables of the taps and injections. */
constexpr float paritySign (int mask, int i) noexcept
{
    int bits = i & mask, parity = 0;
    while (bits != 0)
    {
        parity ^= bits & 1;
        bits >>= 1;
    }
    return parity == 0 ? 1.0f : -1.0f;
}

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
