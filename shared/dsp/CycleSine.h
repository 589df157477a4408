#pragma once

#include "SseLanes.h"

#include <immintrin.h>

namespace vx::dsp
{
/** sin(2 pi phase) for the LFOs, within about 1e-7 of the library sine: the phase is
    folded into a quarter cycle and an odd Taylor series to the 11th power does the rest.
    Cheap enough to run for every delay line on every sample. */
inline float sineOfCycles (float phase) noexcept
{
    // Both sides computed, then selected: loops over several LFOs vectorise that way.
    float x = phase - (float) (int) phase; // -1 .. 1
    const float down = x - 1.0f, up = x + 1.0f;
    x = x > 0.5f ? down : x;
    x = x < -0.5f ? up : x;
    const float fromTop = 0.5f - x, fromBottom = -0.5f - x;
    x = x > 0.25f ? fromTop : x;
    x = x < -0.25f ? fromBottom : x;

    const float y = x * 6.2831853f;
    const float y2 = y * y;
    const float p = -2.5052108e-8f + y2 * 1.6059044e-10f;
    float s = 2.7557319e-6f + y2 * p;
    s = -1.9841270e-4f + y2 * s;
    s = 8.3333333e-3f + y2 * s;
    s = -1.6666667e-1f + y2 * s;
    return y + y * y2 * s;
}

/** The series of sineOfCycles on four lanes, for x already folded into -0.25 .. 0.25. */
inline __m128 quarterCycleSineLanes (__m128 x) noexcept
{
    const __m128 y = _mm_mul_ps (x, _mm_set1_ps (6.2831853f));
    const __m128 y2 = _mm_mul_ps (y, y);
    const __m128 p = _mm_add_ps (_mm_set1_ps (-2.5052108e-8f), _mm_mul_ps (y2, _mm_set1_ps (1.6059044e-10f)));
    __m128 s = _mm_add_ps (_mm_set1_ps (2.7557319e-6f), _mm_mul_ps (y2, p));
    s = _mm_add_ps (_mm_set1_ps (-1.9841270e-4f), _mm_mul_ps (y2, s));
    s = _mm_add_ps (_mm_set1_ps (8.3333333e-3f), _mm_mul_ps (y2, s));
    s = _mm_add_ps (_mm_set1_ps (-1.6666667e-1f), _mm_mul_ps (y2, s));
    return _mm_add_ps (y, _mm_mul_ps (_mm_mul_ps (y, y2), s));
}

/** quarterCycleSineLanes on eight lanes, for code compiled for AVX2. */
__attribute__ ((target ("avx2"))) inline __m256 quarterCycleSineLanes8 (__m256 x) noexcept
{
    const __m256 y = _mm256_mul_ps (x, _mm256_set1_ps (6.2831853f));
    const __m256 y2 = _mm256_mul_ps (y, y);
    const __m256 p = _mm256_add_ps (_mm256_set1_ps (-2.5052108e-8f), _mm256_mul_ps (y2, _mm256_set1_ps (1.6059044e-10f)));
    __m256 s = _mm256_add_ps (_mm256_set1_ps (2.7557319e-6f), _mm256_mul_ps (y2, p));
    s = _mm256_add_ps (_mm256_set1_ps (-1.9841270e-4f), _mm256_mul_ps (y2, s));
    s = _mm256_add_ps (_mm256_set1_ps (8.3333333e-3f), _mm256_mul_ps (y2, s));
    s = _mm256_add_ps (_mm256_set1_ps (-1.6666667e-1f), _mm256_mul_ps (y2, s));
    return _mm256_add_ps (y, _mm256_mul_ps (_mm256_mul_ps (y, y2), s));
}

/** sineOfCycles on four lanes, operation for operation, so each lane gives the same value. */
inline __m128 sineOfCyclesLanes (__m128 phase) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f), quarter = _mm_set1_ps (0.25f);
    const __m128 minusHalf = _mm_set1_ps (-0.5f), minusQuarter = _mm_set1_ps (-0.25f);
    __m128 x = _mm_sub_ps (phase, _mm_cvtepi32_ps (_mm_cvttps_epi32 (phase)));
    x = sse::select4 (_mm_cmpgt_ps (x, half), _mm_sub_ps (x, one), x);
    x = sse::select4 (_mm_cmplt_ps (x, minusHalf), _mm_add_ps (x, one), x);
    const __m128 fromTop = _mm_sub_ps (half, x), fromBottom = _mm_sub_ps (minusHalf, x);
    x = sse::select4 (_mm_cmpgt_ps (x, quarter), fromTop, x);
    x = sse::select4 (_mm_cmplt_ps (x, minusQuarter), fromBottom, x);

    return quarterCycleSineLanes (x);
}
} // namespace vx::dsp
