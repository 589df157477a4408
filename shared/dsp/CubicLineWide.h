#pragma once

// Eight reads of one circular line at once for AVX2 processors. Callers use it only from
// functions compiled for AVX2 and chosen at run time.

#include "CubicLine.h"

#include <immintrin.h>

namespace vx::dsp
{
/** Eight reads of readDelayed, lane i from lines[i] at write position lane i (whole
    numbers): the operations of readDelayed4 lane by lane (no fused multiply-add), so the
    same values. */
__attribute__ ((target ("avx2"))) inline __m256 readDelayed8 (const float* const* lines, int length, __m256 writePosition,
                                                            __m256 delay) noexcept
{
    const __m256 two = _mm256_set1_ps (2.0f), len = _mm256_set1_ps ((float) length), zero = _mm256_setzero_ps();
    const __m256 finite = _mm256_cmp_ps (_mm256_sub_ps (delay, delay), zero, _CMP_EQ_OQ);
    delay = _mm256_or_ps (_mm256_and_ps (finite, delay), _mm256_andnot_ps (finite, two));
    delay = _mm256_min_ps (_mm256_max_ps (delay, two), _mm256_set1_ps ((float) (length - 3)));
    __m256 position = _mm256_sub_ps (writePosition, delay);
    position = _mm256_add_ps (position, _mm256_and_ps (_mm256_cmp_ps (position, zero, _CMP_LT_OQ), len));
    position = _mm256_sub_ps (position, _mm256_and_ps (_mm256_cmp_ps (position, len, _CMP_GE_OQ), len));
    const __m256i whole = _mm256_cvttps_epi32 (position);
    const __m256 t = _mm256_sub_ps (position, _mm256_cvtepi32_ps (whole));

    // The four points of each lane: one row load away from the line ends, else wrapped.
    const __m256i inside = _mm256_and_si256 (_mm256_cmpgt_epi32 (whole, _mm256_setzero_si256()),
                                             _mm256_cmpgt_epi32 (_mm256_set1_epi32 (length - 2), whole));
    alignas (32) std::int32_t j[8];
    _mm256_store_si256 ((__m256i*) j, whole);
    __m128 rows[8];
    if (_mm256_movemask_epi8 (inside) == -1)
    {
        for (int i = 0; i < 8; ++i)
            rows[i] = _mm_loadu_ps (lines[i] + j[i] - 1);
    }
    else
    {
        for (int i = 0; i < 8; ++i)
            rows[i] = wrappedPoints (lines[i], length, j[i]);
    }
    __m256 v0 = _mm256_insertf128_ps (_mm256_castps128_ps256 (rows[0]), rows[4], 1);
    __m256 v1 = _mm256_insertf128_ps (_mm256_castps128_ps256 (rows[1]), rows[5], 1);
    __m256 v2 = _mm256_insertf128_ps (_mm256_castps128_ps256 (rows[2]), rows[6], 1);
    __m256 v3 = _mm256_insertf128_ps (_mm256_castps128_ps256 (rows[3]), rows[7], 1);
    // Transpose within each half: lanes 0..3 from rows 0..3, lanes 4..7 from rows 4..7.
    const __m256 a = _mm256_unpacklo_ps (v0, v1), b = _mm256_unpacklo_ps (v2, v3);
    const __m256 c = _mm256_unpackhi_ps (v0, v1), d = _mm256_unpackhi_ps (v2, v3);
    const __m256 ym1 = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 y0 = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 y1 = _mm256_shuffle_ps (c, d, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 y2 = _mm256_shuffle_ps (c, d, _MM_SHUFFLE (3, 2, 3, 2));

    return catmullRomLanes8 (ym1, y0, y1, y2, t);
}
} // namespace vx::dsp
