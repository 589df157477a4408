#pragma once

#include "CubicLine.h"

#include <algorithm>
#include <array>
#include <vector>
#include <emmintrin.h>
#include <immintrin.h>

namespace vx::dsp
{
/** Sixteen rings side by side, read with the fractional read of ModDelayLine.h for all
    sixteen at once: the arithmetic runs as vector code, only the four taps of each ring
    are fetched one by one. Also serves as sixteen allpasses with their delays and
    coefficients.

    Each ring of n samples is stored as n + 3 floats: one copy of its last sample in front
    and copies of its first two behind, so that the four taps around any position are
    adjacent and need no wrapping. */
struct RingBank
{
    static constexpr int kRings = 16;

    std::array<std::vector<float>, kRings> storage;
    std::array<float*, kRings> data {};
    alignas (16) int length[kRings] {};
    alignas (16) float lengthF[kRings] {};
    alignas (16) int writeIndex[kRings] {};
    alignas (16) float delay[kRings] {};
    alignas (16) float heldDelay[kRings] {};
    alignas (16) float g[kRings] {};

    void allocate (int k, int n, float delaySamples = 2.0f, float coefficient = 0.0f)
    {
        storage[(size_t) k].assign ((size_t) n + 3, 0.0f);
        data[(size_t) k] = storage[(size_t) k].data();
        length[k] = n;
        lengthF[k] = (float) n;
        writeIndex[k] = 0;
        delay[k] = delaySamples;
        g[k] = coefficient;
        // The fixed allpass delay, held inside [2, n - 3] once here rather than on every read.
        float dk = delaySamples - delaySamples == 0.0f ? delaySamples : 2.0f;
        const float longest = lengthF[k] - 3.0f;
        dk = dk < 2.0f ? 2.0f : dk;
        heldDelay[k] = dk > longest ? longest : dk;
    }

    void clear() noexcept
    {
        for (int k = 0; k < kRings; ++k)
        {
            std::fill (storage[(size_t) k].begin(), storage[(size_t) k].end(), 0.0f);
            writeIndex[k] = 0;
        }
    }

    /** out[k] = ring k read d[k] samples behind its write index. Four rings a vector: the
        four adjacent taps of each ring come in one load and are transposed. */
    template <bool Wide = false>
    __attribute__ ((always_inline)) void read (const float* d, float* out) const noexcept { readHeld<false, Wide> (d, out); }

    /** Wide: eight rings a vector, for callers compiled for AVX2 only. */
    template <bool Held, bool Wide = false>
    __attribute__ ((always_inline)) void readHeld (const float* d, float* out) const noexcept
    {
        if constexpr (Wide)
        {
            readHeld8<Held> (0, d, out);
            readHeld8<Held> (8, d, out);
            return;
        }
        const __m128 two = _mm_set1_ps (2.0f), three = _mm_set1_ps (3.0f), zero = _mm_setzero_ps();
        for (int k = 0; k < kRings; k += 4)
        {
            __m128 dk = _mm_loadu_ps (d + k);
            const __m128 n = _mm_load_ps (lengthF + k);
            if (! Held)
            {
                dk = select (_mm_cmpeq_ps (_mm_sub_ps (dk, dk), zero), dk, two); // not finite: 2
                const __m128 longest = _mm_sub_ps (n, three);
                dk = select (_mm_cmplt_ps (dk, two), two, dk);
                dk = select (_mm_cmpgt_ps (dk, longest), longest, dk);
            }
            __m128 p = _mm_sub_ps (_mm_cvtepi32_ps (_mm_load_si128 ((const __m128i*) (writeIndex + k))), dk);
            // Delays are held at 2 or more, so p never reaches the end: only the start wraps.
            p = select (_mm_cmplt_ps (p, zero), _mm_add_ps (p, n), p);
            __m128i i = _mm_cvttps_epi32 (p);
            const __m128 t = _mm_sub_ps (p, _mm_cvtepi32_ps (i));
            const __m128i len = _mm_load_si128 ((const __m128i*) (length + k));
            const __m128i over = _mm_xor_si128 (_mm_cmplt_epi32 (i, len), _mm_set1_epi32 (-1)); // i >= n
            i = _mm_sub_epi32 (i, _mm_and_si128 (over, len));
            alignas (16) int at[4];
            _mm_store_si128 ((__m128i*) at, i);

            // taps[1] is sample i
            __m128 ym1 = _mm_loadu_ps (data[(size_t) k] + at[0]);
            __m128 y0 = _mm_loadu_ps (data[(size_t) k + 1] + at[1]);
            __m128 y1 = _mm_loadu_ps (data[(size_t) k + 2] + at[2]);
            __m128 y2 = _mm_loadu_ps (data[(size_t) k + 3] + at[3]);
            _MM_TRANSPOSE4_PS (ym1, y0, y1, y2);

            _mm_storeu_ps (out + k, catmullRomLanes (ym1, y0, y1, y2, t));
        }
    }

    /** readHeld on rings k .. k + 7, operation for operation: rings k .. k + 3 in the low
        halves, k + 4 .. k + 7 in the high ones. */
    template <bool Held>
    __attribute__ ((target ("avx2"))) void readHeld8 (int k, const float* d, float* out) const noexcept
    {
        const __m256 two = _mm256_set1_ps (2.0f), three = _mm256_set1_ps (3.0f), zero = _mm256_setzero_ps();
        __m256 dk = _mm256_loadu_ps (d + k);
        const __m256 n = _mm256_loadu_ps (lengthF + k);
        if (! Held)
        {
            dk = _mm256_blendv_ps (two, dk, _mm256_cmp_ps (_mm256_sub_ps (dk, dk), zero, _CMP_EQ_OQ)); // not finite: 2
            const __m256 longest = _mm256_sub_ps (n, three);
            dk = _mm256_blendv_ps (dk, two, _mm256_cmp_ps (dk, two, _CMP_LT_OQ));
            dk = _mm256_blendv_ps (dk, longest, _mm256_cmp_ps (dk, longest, _CMP_GT_OQ));
        }
        __m256 p = _mm256_sub_ps (_mm256_cvtepi32_ps (_mm256_loadu_si256 ((const __m256i*) (writeIndex + k))), dk);
        p = _mm256_blendv_ps (p, _mm256_add_ps (p, n), _mm256_cmp_ps (p, zero, _CMP_LT_OQ));
        __m256i i = _mm256_cvttps_epi32 (p);
        const __m256 t = _mm256_sub_ps (p, _mm256_cvtepi32_ps (i));
        const __m256i len = _mm256_loadu_si256 ((const __m256i*) (length + k));
        i = _mm256_sub_epi32 (i, _mm256_andnot_si256 (_mm256_cmpgt_epi32 (len, i), len)); // i >= n
        alignas (32) int at[8];
        _mm256_store_si256 ((__m256i*) at, i);

        const float* const* ring = data.data() + k;
        const __m256 r0 = _mm256_set_m128 (_mm_loadu_ps (ring[4] + at[4]), _mm_loadu_ps (ring[0] + at[0]));
        const __m256 r1 = _mm256_set_m128 (_mm_loadu_ps (ring[5] + at[5]), _mm_loadu_ps (ring[1] + at[1]));
        const __m256 r2 = _mm256_set_m128 (_mm_loadu_ps (ring[6] + at[6]), _mm_loadu_ps (ring[2] + at[2]));
        const __m256 r3 = _mm256_set_m128 (_mm_loadu_ps (ring[7] + at[7]), _mm_loadu_ps (ring[3] + at[3]));
        const __m256 lo01 = _mm256_unpacklo_ps (r0, r1), lo23 = _mm256_unpacklo_ps (r2, r3);
        const __m256 hi01 = _mm256_unpackhi_ps (r0, r1), hi23 = _mm256_unpackhi_ps (r2, r3);
        const __m256 ym1 = _mm256_shuffle_ps (lo01, lo23, 0x44), y0 = _mm256_shuffle_ps (lo01, lo23, 0xee);
        const __m256 y1 = _mm256_shuffle_ps (hi01, hi23, 0x44), y2 = _mm256_shuffle_ps (hi01, hi23, 0xee);

        _mm256_storeu_ps (out + k, catmullRomLanes8 (ym1, y0, y1, y2, t));
    }

    static __m128 select (__m128 mask, __m128 a, __m128 b) noexcept { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }

    void write (const float* v) noexcept
    {
        // Only a write into the first two cells or the last one also updates a copy; the
        // rest store the one cell and step the index, four rings a vector.
        const __m128i one = _mm_set1_epi32 (1), two = _mm_set1_epi32 (2);
        __m128i edge = _mm_setzero_si128();
        for (int k = 0; k < kRings; k += 4)
        {
            const __m128i w = _mm_load_si128 ((const __m128i*) (writeIndex + k));
            const __m128i n = _mm_load_si128 ((const __m128i*) (length + k));
            edge = _mm_or_si128 (edge, _mm_or_si128 (_mm_cmpeq_epi32 (w, _mm_sub_epi32 (n, one)), _mm_cmplt_epi32 (w, two)));
        }
        if (_mm_movemask_epi8 (edge) != 0)
        {
            for (size_t k = 0; k < (size_t) kRings; ++k)
            {
                const int w = writeIndex[k], n = length[k];
                float* ring = data[k];
                ring[w + 1] = v[k];
                if (w == n - 1)
                    ring[0] = v[k];
                if (w < 2)
                    ring[n + 1 + w] = v[k];
                writeIndex[k] = w + 1 >= n ? 0 : w + 1;
            }
            return;
        }
        for (size_t k = 0; k < (size_t) kRings; ++k)
            data[k][writeIndex[k] + 1] = v[k];
        for (int k = 0; k < kRings; k += 4)
        {
            // No index here sits on the last cell, so none wraps.
            const __m128i w = _mm_load_si128 ((const __m128i*) (writeIndex + k));
            _mm_store_si128 ((__m128i*) (writeIndex + k), _mm_add_epi32 (w, one));
        }
    }

    /** The allpass step on all sixteen: x in, result out (may alias). */
    template <bool Wide = false>
    __attribute__ ((always_inline)) void allpass (const float* x, float* out) noexcept
    {
        alignas (16) float r[kRings], v[kRings];
        readHeld<true, Wide> (heldDelay, r);
        for (int k = 0; k < kRings; ++k)
            v[k] = x[k] + g[k] * r[k];
        write (v);
        for (int k = 0; k < kRings; ++k)
            out[k] = r[k] - g[k] * v[k];
    }
};

/** Sixteen loop dampers (LoopDamper.h) as parallel arrays. */
struct DamperBank
{
    static constexpr int kDampers = 16;

    alignas (16) float gain[kDampers] {};
    alignas (16) float lowRatio[kDampers] {};
    alignas (16) float highRatio[kDampers] {};
    alignas (16) float lowSplit[kDampers] {};
    alignas (16) float highSplit[kDampers] {};
    alignas (16) float lowState[kDampers] {};
    alignas (16) float highState[kDampers] {};

    void clear() noexcept
    {
        std::fill (std::begin (lowState), std::end (lowState), 0.0f);
        std::fill (std::begin (highState), std::end (highState), 0.0f);
    }

    void process (const float* x, float* out) noexcept
    {
        for (int k = 0; k < kDampers; ++k)
        {
            highState[k] += (x[k] - highState[k]) * highSplit[k];
            const float y = highRatio[k] * x[k] + (1.0f - highRatio[k]) * highState[k];
            lowState[k] += (y - lowState[k]) * lowSplit[k];
            out[k] = gain[k] * (y - (1.0f - lowRatio[k]) * lowState[k]);
        }
    }
};
} // namespace vx::dsp
