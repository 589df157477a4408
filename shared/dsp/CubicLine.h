#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <immintrin.h>

namespace vx::dsp
{
/** The Catmull-Rom polynomial through four points at fraction t past the second. */
inline float catmullRom (float ym1, float y0, float y1, float y2, float t) noexcept
{
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

/** 4-point Catmull-Rom read at a fractional position of a circular line. */
inline float readCubic (const float* line, int length, float position) noexcept
{
    const int j = (int) position;
    const float t = position - (float) j;
    const int jm1 = j > 0 ? j - 1 : length - 1;
    int j1 = j + 1;
    if (j1 >= length)
        j1 -= length;
    int j2 = j1 + 1;
    if (j2 >= length)
        j2 -= length;

    return catmullRom (line[jm1], line[j], line[j1], line[j2], t);
}

/** Reads delay samples behind the write position; the delay is kept 2 .. length - 3 so
    the four points never reach the sample being written. */
inline float readDelayed (const float* line, int length, int writePosition, float delay) noexcept
{
    if (! std::isfinite (delay))
        delay = 2.0f;
    delay = std::clamp (delay, 2.0f, (float) (length - 3));
    float position = (float) writePosition - delay;
    if (position < 0.0f)
        position += (float) length;
    if (position >= (float) length)
        position -= (float) length;
    return readCubic (line, length, position);
}

/** Writes n samples (n <= length) into a ring from position at on, a non-finite one as 0;
    two plain runs around the wrap, which the compiler vectorises. */
inline void writeRing (float* ring, int length, int at, const float* x, int n) noexcept
{
    constexpr float largest = std::numeric_limits<float>::max();
    const int first = std::min (n, length - at);
    for (int k = 0; k < first; ++k)
        ring[at + k] = std::abs (x[k]) <= largest ? x[k] : 0.0f;
    for (int k = first; k < n; ++k)
        ring[k - first] = std::abs (x[k]) <= largest ? x[k] : 0.0f;
}

/** Reads n samples (n <= length) of a ring from position at on. */
inline void readRing (const float* ring, int length, int at, float* out, int n) noexcept
{
    const int first = std::min (n, length - at);
    for (int k = 0; k < first; ++k)
        out[k] = ring[at + k];
    for (int k = first; k < n; ++k)
        out[k] = ring[k - first];
}

/** The polynomial of readCubic on four lanes, operation for operation, so each lane gives
    readCubic's value for the same four points and fraction. */
inline __m128 catmullRomLanes (__m128 ym1, __m128 y0, __m128 y1, __m128 y2, __m128 t) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 c1 = _mm_mul_ps (half, _mm_sub_ps (y1, ym1));
    const __m128 c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (ym1, _mm_mul_ps (_mm_set1_ps (2.5f), y0)), _mm_mul_ps (_mm_set1_ps (2.0f), y1)),
                                  _mm_mul_ps (half, y2));
    const __m128 c3 = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (y2, ym1)), _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (y0, y1)));
    return _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (c3, t), c2), t), c1), t), y0);
}

/** catmullRomLanes on eight lanes, for code compiled for AVX2. */
__attribute__ ((target ("avx2"))) inline __m256 catmullRomLanes8 (__m256 ym1, __m256 y0, __m256 y1, __m256 y2, __m256 t) noexcept
{
    const __m256 half = _mm256_set1_ps (0.5f);
    const __m256 c1 = _mm256_mul_ps (half, _mm256_sub_ps (y1, ym1));
    const __m256 c2 = _mm256_sub_ps (_mm256_add_ps (_mm256_sub_ps (ym1, _mm256_mul_ps (_mm256_set1_ps (2.5f), y0)),
                                                    _mm256_mul_ps (_mm256_set1_ps (2.0f), y1)),
                                     _mm256_mul_ps (half, y2));
    const __m256 c3 = _mm256_add_ps (_mm256_mul_ps (half, _mm256_sub_ps (y2, ym1)),
                                     _mm256_mul_ps (_mm256_set1_ps (1.5f), _mm256_sub_ps (y0, y1)));
    return _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (c3, t), c2), t), c1), t), y0);
}

/** The four points around whole position k of a circular line, wrapped at its ends. */
inline __m128 wrappedPoints (const float* line, int length, int k) noexcept
{
    const int km1 = k > 0 ? k - 1 : length - 1;
    int k1 = k + 1;
    if (k1 >= length)
        k1 -= length;
    int k2 = k1 + 1;
    if (k2 >= length)
        k2 -= length;
    return _mm_setr_ps (line[km1], line[k], line[k1], line[k2]);
}

/** Four reads of readDelayed at once, lane i from lines[i] at write position lane i
    (whole numbers): the same operations lane by lane, so the same values. */
inline __m128 readDelayed4 (const float* const* lines, int length, __m128 writePosition, __m128 delay) noexcept
{
    const __m128 two = _mm_set1_ps (2.0f), len = _mm_set1_ps ((float) length);
    const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (delay, delay), _mm_setzero_ps());
    delay = _mm_or_ps (_mm_and_ps (finite, delay), _mm_andnot_ps (finite, two));
    delay = _mm_min_ps (_mm_max_ps (delay, two), _mm_set1_ps ((float) (length - 3)));
    __m128 position = _mm_sub_ps (writePosition, delay);
    position = _mm_add_ps (position, _mm_and_ps (_mm_cmplt_ps (position, _mm_setzero_ps()), len));
    position = _mm_sub_ps (position, _mm_and_ps (_mm_cmpge_ps (position, len), len));
    const __m128i whole = _mm_cvttps_epi32 (position);
    const __m128 t = _mm_sub_ps (position, _mm_cvtepi32_ps (whole));

    alignas (16) std::int32_t j[4];
    _mm_store_si128 ((__m128i*) j, whole);
    __m128 v[4];
    // Away from the line ends (nearly always) the four points of every lane are in a row.
    const __m128i inside = _mm_and_si128 (_mm_cmpgt_epi32 (whole, _mm_setzero_si128()),
                                          _mm_cmplt_epi32 (whole, _mm_set1_epi32 (length - 2)));
    if (_mm_movemask_epi8 (inside) == 0xffff)
    {
        for (int i = 0; i < 4; ++i)
            v[i] = _mm_loadu_ps (lines[i] + j[i] - 1);
    }
    else
    {
        for (int i = 0; i < 4; ++i)
            v[i] = wrappedPoints (lines[i], length, j[i]);
    }
    _MM_TRANSPOSE4_PS (v[0], v[1], v[2], v[3]);
    const __m128 ym1 = v[0], y0 = v[1], y1 = v[2], y2 = v[3];
    return catmullRomLanes (ym1, y0, y1, y2, t);
}
} // namespace vx::dsp
