#pragma once

// Four-lane SSE2 helpers the reverbs share. Each does exactly the float operations of its
// scalar counterpart, so vector and scalar paths give the same output.

#include <climits>
#include <emmintrin.h>

namespace vx::dsp::sse
{
/** mask ? a : b, lane by lane. */
inline __m128 select4 (__m128 mask, __m128 a, __m128 b) noexcept { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }

/** hadamard16 (Hadamard.h) on four vectors: the first two stages within a vector, the
    last two across them. a - b is formed as a + (-b), which is the same float. */
inline void hadamard16x4 (float* v) noexcept
{
    const __m128 signOdd = _mm_castsi128_ps (_mm_set_epi32 (INT32_MIN, 0, INT32_MIN, 0));
    const __m128 signHigh = _mm_castsi128_ps (_mm_set_epi32 (INT32_MIN, INT32_MIN, 0, 0));
    __m128 q[4];
    for (int i = 0; i < 4; ++i)
    {
        __m128 x = _mm_load_ps (v + 4 * i);
        x = _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 2, 0, 0)), _mm_xor_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 3, 1, 1)), signOdd));
        x = _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 0, 1, 0)), _mm_xor_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 2, 3, 2)), signHigh));
        q[i] = x;
    }
    const __m128 a0 = _mm_add_ps (q[0], q[1]), a1 = _mm_sub_ps (q[0], q[1]);
    const __m128 a2 = _mm_add_ps (q[2], q[3]), a3 = _mm_sub_ps (q[2], q[3]);
    _mm_store_ps (v, _mm_add_ps (a0, a2));
    _mm_store_ps (v + 4, _mm_add_ps (a1, a3));
    _mm_store_ps (v + 8, _mm_sub_ps (a0, a2));
    _mm_store_ps (v + 12, _mm_sub_ps (a1, a3));
}
} // namespace vx::dsp::sse
