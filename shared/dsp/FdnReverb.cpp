#include "FdnReverb.h"
#include "Coefficients.h"
#include "CpuFeatures.h"
#include "Lanes.h"
#include "SseLanes.h"

#include "CycleSine.h"
#include "Hadamard.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <utility>

namespace vx::dsp
{
using sse::select4;
namespace
{
constexpr float kBaseDelayMs[16] = { 10.37f, 12.89f, 15.61f, 18.43f, 21.29f, 24.17f, 27.31f, 30.53f,
                                     33.79f, 37.21f, 40.87f, 44.63f, 48.59f, 53.17f, 58.31f, 64.27f };
constexpr float kTankMs[16] = { 3.11f, 3.89f, 4.51f, 5.23f, 5.87f, 6.53f, 7.19f, 7.83f,
                                8.41f, 9.07f, 9.73f, 10.31f, 10.97f, 11.59f, 12.23f, 12.89f };
constexpr float kTank2Ms[16] = { 1.73f, 2.11f, 2.53f, 2.89f, 3.31f, 3.67f, 4.09f, 4.43f,
                                 4.87f, 5.21f, 5.59f, 5.93f, 6.37f, 6.71f, 7.13f, 7.49f };
constexpr float kLfoHz[16] = { 0.09f, 0.13f, 0.17f, 0.21f, 0.26f, 0.31f, 0.37f, 0.43f,
                               0.49f, 0.55f, 0.61f, 0.67f, 0.73f, 0.79f, 0.85f, 0.91f };

const float kInjectGain = 1.0f / std::sqrt (8.0f);

float onePoleCoefficient (float hz, double sr) noexcept
{
    return std::fmin (std::fmax (onePoleForHz (hz, (float) sr), 0.0f), 1.0f);
}

inline float onePole (float x, float& s, float c) noexcept
{
    s += (x - s) * c;
    return s;
}

struct SignTables
{
    float s5[16], s10[16], s6[16];
    SignTables()
    {
        for (int i = 0; i < 16; ++i)
        {
            s5[i] = paritySign (5, i);
            s10[i] = paritySign (10, i);
            s6[i] = paritySign (6, i);
        }
    }
};
const SignTables kSigns;



/** The sixteen line LFOs of the steady case, eight a vector: sineOfCyclesLanes and the
    phase step, operation for operation. Only for code compiled for AVX2. */
__attribute__ ((target ("avx2"))) inline void lfoSteps8 (float* phase, const float* increment, const float* lengths, float depth,
                                                        float* d) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f), half = _mm256_set1_ps (0.5f), quarter = _mm256_set1_ps (0.25f);
    const __m256 minusHalf = _mm256_set1_ps (-0.5f), minusQuarter = _mm256_set1_ps (-0.25f);
    for (int i = 0; i < 16; i += 8)
    {
        const __m256 ph = _mm256_loadu_ps (phase + i);
        __m256 x = _mm256_sub_ps (ph, _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (ph)));
        x = _mm256_blendv_ps (x, _mm256_sub_ps (x, one), _mm256_cmp_ps (x, half, _CMP_GT_OQ));
        x = _mm256_blendv_ps (x, _mm256_add_ps (x, one), _mm256_cmp_ps (x, minusHalf, _CMP_LT_OQ));
        const __m256 fromTop = _mm256_sub_ps (half, x), fromBottom = _mm256_sub_ps (minusHalf, x);
        x = _mm256_blendv_ps (x, fromTop, _mm256_cmp_ps (x, quarter, _CMP_GT_OQ));
        x = _mm256_blendv_ps (x, fromBottom, _mm256_cmp_ps (x, minusQuarter, _CMP_LT_OQ));

        const __m256 sine = quarterCycleSineLanes8 (x);

        const __m256 lfo = _mm256_mul_ps (sine, _mm256_set1_ps (depth));
        const __m256 next = _mm256_add_ps (ph, _mm256_loadu_ps (increment + i));
        _mm256_storeu_ps (phase + i, _mm256_blendv_ps (next, _mm256_sub_ps (next, one), _mm256_cmp_ps (next, one, _CMP_GE_OQ)));
        _mm256_storeu_ps (d + i, _mm256_add_ps (_mm256_loadu_ps (lengths + i), lfo));
    }
}

constexpr int kBatch = 64;

/** The lane type of each build: four wide on the baseline, eight with AVX2. */
template <bool Wide>
using LanesFor = Lanes<Wide ? 8 : 4>;

/** RingBank::readHeld of one ring at write index w, in scalar form: the same operations. */
inline float bankReadHeld (const float* ring, int length, float lengthF, int w, float dk) noexcept
{
    float p = (float) w - dk;
    p = p < 0.0f ? p + lengthF : p;
    p = p >= lengthF ? p - lengthF : p;
    int i = (int) p;
    const float t = p - (float) i;
    i = i >= length ? i - length : i;
    return catmullRom (ring[i], ring[i + 1], ring[i + 2], ring[i + 3], t);
}

/** tanh on four lanes, within a few float steps of the library's: a Taylor series near 0,
    1 - 2 / (e^2|x| + 1) beyond it with e^y by a power of two times a series. A NaN gives 0,
    which is what the return makes of a non-finite value; infinities give +-1 as tanh does. */
inline __m128 tanhLanes (__m128 x) noexcept
{
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 ordered = _mm_cmpord_ps (x, x);
    const __m128 sign = _mm_and_ps (x, signBit);
    const __m128 ax = _mm_min_ps (_mm_andnot_ps (signBit, x), _mm_set1_ps (9.0f)); // tanh(9) rounds to 1

    // |x| < 0.35: odd series to the 11th power.
    const __m128 x2 = _mm_mul_ps (ax, ax);
    __m128 s = _mm_add_ps (_mm_set1_ps (-0.0088632355f), _mm_mul_ps (x2, _mm_set1_ps (0.0035921280f)));
    s = _mm_add_ps (_mm_set1_ps (0.021869488f), _mm_mul_ps (x2, s));
    s = _mm_add_ps (_mm_set1_ps (-0.053968254f), _mm_mul_ps (x2, s));
    s = _mm_add_ps (_mm_set1_ps (0.13333334f), _mm_mul_ps (x2, s));
    s = _mm_add_ps (_mm_set1_ps (-0.33333334f), _mm_mul_ps (x2, s));
    const __m128 small = _mm_add_ps (ax, _mm_mul_ps (_mm_mul_ps (ax, x2), s));

    // Otherwise e^y with y = 2|x| = k ln2 + r, |r| <= ln2 / 2.
    const __m128 y = _mm_add_ps (ax, ax);
    const __m128i k = _mm_cvtps_epi32 (_mm_mul_ps (y, _mm_set1_ps (1.44269504f)));
    const __m128 kf = _mm_cvtepi32_ps (k);
    const __m128 r = _mm_sub_ps (_mm_sub_ps (y, _mm_mul_ps (kf, _mm_set1_ps (0.693145752f))), _mm_mul_ps (kf, _mm_set1_ps (1.42860677e-6f)));
    __m128 e = _mm_add_ps (_mm_set1_ps (1.0f / 5040.0f), _mm_mul_ps (r, _mm_set1_ps (1.0f / 40320.0f)));
    e = _mm_add_ps (_mm_set1_ps (1.0f / 720.0f), _mm_mul_ps (r, e));
    e = _mm_add_ps (_mm_set1_ps (1.0f / 120.0f), _mm_mul_ps (r, e));
    e = _mm_add_ps (_mm_set1_ps (1.0f / 24.0f), _mm_mul_ps (r, e));
    e = _mm_add_ps (_mm_set1_ps (1.0f / 6.0f), _mm_mul_ps (r, e));
    e = _mm_add_ps (_mm_set1_ps (0.5f), _mm_mul_ps (r, e));
    e = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (r, e));
    e = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (r, e));
    e = _mm_mul_ps (e, _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (k, _mm_set1_epi32 (127)), 23)));
    const __m128 large = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_div_ps (_mm_set1_ps (2.0f), _mm_add_ps (e, _mm_set1_ps (1.0f))));

    const __m128 t = select4 (_mm_cmplt_ps (ax, _mm_set1_ps (0.35f)), small, large);
    return _mm_and_ps (ordered, _mm_or_ps (t, sign));
}

/** After a run of writes into a bank ring: its padding copies of the last sample and the
    first two, and its write index n steps on. */
inline void bankRunEnd (RingBank& bank, int k, int n) noexcept
{
    float* const ring = bank.data[(size_t) k];
    const int length = bank.length[k], w0 = bank.writeIndex[k];
    ring[0] = ring[length];
    ring[length + 1] = ring[1];
    ring[length + 2] = ring[2];
    bank.writeIndex[k] = w0 + n < length ? w0 + n : w0 + n - length;
}

/** n samples written into ring k of a bank from its write index on, which steps past them. */
inline void bankWriteRun (RingBank& bank, int k, const float* v, int n) noexcept
{
    float* const ring = bank.data[(size_t) k];
    const int length = bank.length[k], w0 = bank.writeIndex[k];
    const int first = std::min (n, length - w0);
    for (int j = 0; j < first; ++j)
        ring[1 + w0 + j] = v[j];
    for (int j = first; j < n; ++j)
        ring[1 + j - first] = v[j];
    bankRunEnd (bank, k, n);
}

/** The fixed-delay allpass of ring k of a bank over a run of n samples, x in and out in
    place: RingBank::allpass lane by lane, a vector of samples a step. Exact only while n is
    below the ring's delay less two, so that no read meets a sample the run writes. */
template <typename L>
__attribute__ ((always_inline)) inline void bankAllpassRun (RingBank& bank, int k, float* x, int n) noexcept
{
    using F = typename L::F;
    using I = typename L::I;
    constexpr int W = L::width;
    float* const ring = bank.data[(size_t) k];
    const int length = bank.length[k];
    const int w0 = bank.writeIndex[k];
    const float dk = bank.heldDelay[k], g = bank.g[k], lengthF = bank.lengthF[k];
    const F nF = L::splat (lengthF), zero = L::splat (0.0f), dv = L::splat (dk), gv = L::splat (g);
    const I len = L::splat (length), iota = L::iota();
    int j = 0;
    for (; j + W <= n; j += W)
    {
        I w = L::splat (w0 + j) + iota;
        w = L::select (w < len, w, w - len);
        F p = L::toFloat (w) - dv;
        // The held delay is at least 2, so p stays below the length: only the start wraps.
        p = L::select (p < zero, p + nF, p);
        I i = L::truncate (p);
        const F t = p - L::toFloat (i);
        i = L::select (i < len, i, i - len);
        const int i0 = i[0];
        F ym1, y0, y1, y2;
        if (L::all (i == L::splat (i0) + iota))
        {
            ym1 = L::load (ring + i0);
            y0 = L::load (ring + i0 + 1);
            y1 = L::load (ring + i0 + 2);
            y2 = L::load (ring + i0 + 3);
        }
        else
        {
            ym1 = L::gather (ring, i);
            y0 = L::gather (ring + 1, i);
            y1 = L::gather (ring + 2, i);
            y2 = L::gather (ring + 3, i);
        }
        const F r = catmullRomOf<L> (ym1, y0, y1, y2, t);
        const F v = L::load (x + j) + gv * r;
        L::store (x + j, r - gv * v);
        if (w0 + j + W <= length)
            L::store (ring + 1 + w0 + j, v);
        else
            for (int q = 0; q < W; ++q)
                ring[1 + (w0 + j + q < length ? w0 + j + q : w0 + j + q - length)] = v[q];
    }
    for (; j < n; ++j)
    {
        const int w = w0 + j < length ? w0 + j : w0 + j - length;
        const float r = bankReadHeld (ring, length, lengthF, w, dk);
        const float v = x[j] + g * r;
        x[j] = r - g * v;
        ring[1 + w] = v;
    }
    bankRunEnd (bank, k, n);
}

/** A delay held as readFractional holds it: a non-finite one reads at 2, the rest inside
    [2, n - 3]. */
inline float heldDelayOf (float d, int n) noexcept
{
    if (! std::isfinite (d))
        d = 2.0f;
    const float longest = (float) (n - 3);
    return d < 2.0f ? 2.0f : (d > longest ? longest : d);
}

/** readFractional of a plain ring over a run of n samples, sample j at write index w0 + j
    and delay d[j] (or the fixed delay when d is null), a vector of samples a step. Step: each
    read is an allpass's, x in and out in place and the written samples stored (exact only
    while n is below the delay less two); otherwise the reads go to x and nothing is
    written. */
template <typename L, bool Step>
__attribute__ ((always_inline)) inline void plainRun (float* ring, int length, int w0, const float* d, float fixed, float g,
                                                     float* x, int n) noexcept
{
    using F = typename L::F;
    using I = typename L::I;
    constexpr int W = L::width;
    const F nF = L::splat ((float) length), zero = L::splat (0.0f), gv = L::splat (g), two = L::splat (2.0f);
    const F longest = L::splat ((float) (length - 3)), heldFixed = L::splat (heldDelayOf (fixed, length));
    const I len = L::splat (length), iota = L::iota(), one = L::splat (1);
    int j = 0;
    for (; j + W <= n; j += W)
    {
        F dk = heldFixed;
        if (d != nullptr)
        {
            dk = L::load (d + j);
            dk = L::select (dk - dk == zero, dk, two);
            dk = L::select (dk < two, two, L::select (dk > longest, longest, dk));
        }
        I w = L::splat (w0 + j) + iota;
        w = L::select (w < len, w, w - len);
        F p = L::toFloat (w) - dk;
        // Every delay is held at 2 or more, so p stays below the length: only the start wraps.
        p = L::select (p < zero, p + nF, p);
        I i = L::truncate (p);
        const F t = p - L::toFloat (i);
        i = L::select (i < len, i, i - len);
        const int i0 = i[0];
        F ym1, y0, y1, y2;
        if (i0 >= 1 && i0 + W + 1 < length && L::all (i == L::splat (i0) + iota))
        {
            ym1 = L::load (ring + i0 - 1), y0 = L::load (ring + i0);
            y1 = L::load (ring + i0 + 1), y2 = L::load (ring + i0 + 2);
        }
        else
        {
            // Near the ring's ends: each lane's four points, wrapped.
            const I im1 = L::select (i == 0, L::splat (length - 1), i - one);
            I i1 = i + one;
            i1 = L::select (i1 < len, i1, i1 - len);
            I i2 = i1 + one;
            i2 = L::select (i2 < len, i2, i2 - len);
            ym1 = L::gather (ring, im1);
            y0 = L::gather (ring, i);
            y1 = L::gather (ring, i1);
            y2 = L::gather (ring, i2);
        }
        const F r = L::select (t == zero, y0, catmullRomOf<L> (ym1, y0, y1, y2, t));
        if constexpr (Step)
        {
            const F v = L::load (x + j) + gv * r;
            L::store (x + j, r - gv * v);
            if (w0 + j + W <= length)
                L::store (ring + w0 + j, v);
            else
                for (int l = 0; l < W; ++l)
                    ring[w0 + j + l < length ? w0 + j + l : w0 + j + l - length] = v[l];
        }
        else
            L::store (x + j, r);
    }
    for (; j < n; ++j)
    {
        const int w = w0 + j < length ? w0 + j : w0 + j - length;
        const float r = readFractional (ring, length, w, d != nullptr ? d[j] : fixed);
        if constexpr (Step)
        {
            const float v = x[j] + g * r;
            x[j] = r - g * v;
            ring[w] = v;
        }
        else
            x[j] = r;
    }
}

/** An allpass over a run of n samples, x in and out in place (n below its delay less two). */
template <bool Wide>
__attribute__ ((always_inline)) inline void allpassRun (Allpass& a, float* x, int n) noexcept
{
    plainRun<LanesFor<Wide>, true> (a.ring.data(), a.length, a.writeIndex, nullptr, a.delay, a.g, x, n);
    a.writeIndex = a.writeIndex + n < a.length ? a.writeIndex + n : a.writeIndex + n - a.length;
}

/** rows (kBatch x 16, a sample a row) to columns (16 x kBatch, a line a row) and back, for
    the first n8 samples (a multiple of 8). */
__attribute__ ((target ("avx2"))) inline void transpose8x8 (const float* in, int inStride, float* out, int outStride) noexcept
{
    __m256 r[8], t[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_ps (in + i * inStride);
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = _mm256_unpacklo_ps (r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps (r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4)
    {
        r[i] = _mm256_shuffle_ps (t[i], t[i + 2], 0x44);
        r[i + 1] = _mm256_shuffle_ps (t[i], t[i + 2], 0xee);
        r[i + 2] = _mm256_shuffle_ps (t[i + 1], t[i + 3], 0x44);
        r[i + 3] = _mm256_shuffle_ps (t[i + 1], t[i + 3], 0xee);
    }
    for (int i = 0; i < 4; ++i)
    {
        _mm256_storeu_ps (out + i * outStride, _mm256_permute2f128_ps (r[i], r[i + 4], 0x20));
        _mm256_storeu_ps (out + (i + 4) * outStride, _mm256_permute2f128_ps (r[i], r[i + 4], 0x31));
    }
}

inline void transpose4x4 (const float* in, int inStride, float* out, int outStride) noexcept
{
    __m128 a = _mm_loadu_ps (in), b = _mm_loadu_ps (in + inStride), c = _mm_loadu_ps (in + 2 * inStride), d = _mm_loadu_ps (in + 3 * inStride);
    _MM_TRANSPOSE4_PS (a, b, c, d);
    _mm_storeu_ps (out, a);
    _mm_storeu_ps (out + outStride, b);
    _mm_storeu_ps (out + 2 * outStride, c);
    _mm_storeu_ps (out + 3 * outStride, d);
}

template <bool Wide>
__attribute__ ((always_inline)) inline void transposeLines (const float* in, int inStride, float* out, int outStride, int rows, int columns) noexcept
{
    constexpr int b = Wide ? 8 : 4;
    for (int i = 0; i < rows; i += b)
        for (int j = 0; j < columns; j += b)
        {
            if constexpr (Wide)
                transpose8x8 (in + i * inStride + j, inStride, out + j * outStride + i, outStride);
            else
                transpose4x4 (in + i * inStride + j, inStride, out + j * outStride + i, outStride);
        }
}

/** DamperBank::process on every row of a batch (a sample a row, sixteen lines), its state
    held in registers along the batch: the same operations lane by lane. */
__attribute__ ((always_inline)) inline void damperRun (DamperBank& b, float* rows, int n) noexcept
{
    __m128 hs[4], ls[4], hSplit[4], lSplit[4], hr[4], hRest[4], lRest[4], g[4];
    const __m128 one = _mm_set1_ps (1.0f);
    for (int q = 0; q < 4; ++q)
    {
        hs[q] = _mm_load_ps (b.highState + 4 * q), ls[q] = _mm_load_ps (b.lowState + 4 * q);
        hSplit[q] = _mm_load_ps (b.highSplit + 4 * q), lSplit[q] = _mm_load_ps (b.lowSplit + 4 * q);
        hr[q] = _mm_load_ps (b.highRatio + 4 * q), g[q] = _mm_load_ps (b.gain + 4 * q);
        hRest[q] = _mm_sub_ps (one, hr[q]), lRest[q] = _mm_sub_ps (one, _mm_load_ps (b.lowRatio + 4 * q));
    }
    for (int j = 0; j < n; ++j)
    {
        float* const r = rows + 16 * j;
        for (int q = 0; q < 4; ++q)
        {
            const __m128 x = _mm_load_ps (r + 4 * q);
            hs[q] = _mm_add_ps (hs[q], _mm_mul_ps (_mm_sub_ps (x, hs[q]), hSplit[q]));
            const __m128 y = _mm_add_ps (_mm_mul_ps (hr[q], x), _mm_mul_ps (hRest[q], hs[q]));
            ls[q] = _mm_add_ps (ls[q], _mm_mul_ps (_mm_sub_ps (y, ls[q]), lSplit[q]));
            _mm_store_ps (r + 4 * q, _mm_mul_ps (g[q], _mm_sub_ps (y, _mm_mul_ps (lRest[q], ls[q]))));
        }
    }
    for (int q = 0; q < 4; ++q)
    {
        _mm_store_ps (b.highState + 4 * q, hs[q]);
        _mm_store_ps (b.lowState + 4 * q, ls[q]);
    }
}

/** damperRun eight lines a vector. Only for code compiled for AVX2. */
__attribute__ ((target ("avx2"))) inline void damperRun8 (DamperBank& b, float* rows, int n) noexcept
{
    __m256 hs[2], ls[2], hSplit[2], lSplit[2], hr[2], hRest[2], lRest[2], g[2];
    const __m256 one = _mm256_set1_ps (1.0f);
    for (int q = 0; q < 2; ++q)
    {
        hs[q] = _mm256_loadu_ps (b.highState + 8 * q), ls[q] = _mm256_loadu_ps (b.lowState + 8 * q);
        hSplit[q] = _mm256_loadu_ps (b.highSplit + 8 * q), lSplit[q] = _mm256_loadu_ps (b.lowSplit + 8 * q);
        hr[q] = _mm256_loadu_ps (b.highRatio + 8 * q), g[q] = _mm256_loadu_ps (b.gain + 8 * q);
        hRest[q] = _mm256_sub_ps (one, hr[q]), lRest[q] = _mm256_sub_ps (one, _mm256_loadu_ps (b.lowRatio + 8 * q));
    }
    for (int j = 0; j < n; ++j)
    {
        float* const r = rows + 16 * j;
        for (int q = 0; q < 2; ++q)
        {
            const __m256 x = _mm256_load_ps (r + 8 * q);
            hs[q] = _mm256_add_ps (hs[q], _mm256_mul_ps (_mm256_sub_ps (x, hs[q]), hSplit[q]));
            const __m256 y = _mm256_add_ps (_mm256_mul_ps (hr[q], x), _mm256_mul_ps (hRest[q], hs[q]));
            ls[q] = _mm256_add_ps (ls[q], _mm256_mul_ps (_mm256_sub_ps (y, ls[q]), lSplit[q]));
            _mm256_store_ps (r + 8 * q, _mm256_mul_ps (g[q], _mm256_sub_ps (y, _mm256_mul_ps (lRest[q], ls[q]))));
        }
    }
    for (int q = 0; q < 2; ++q)
    {
        _mm256_storeu_ps (b.highState + 8 * q, hs[q]);
        _mm256_storeu_ps (b.lowState + 8 * q, ls[q]);
    }
}

/** The per-sample values a batch's feeds and taps take: the signal's feed, the return's
    mid and its two sides' offsets from it, and the output gain. */
struct FeedRows
{
    const float* u;
    const float* mid;
    const float* offL;
    const float* offR;
    const float* e;
};

struct Ops8
{
    using V = __m256;
    __attribute__ ((target ("avx2"), always_inline)) static V set1 (float x) noexcept { return _mm256_set1_ps (x); }
    __attribute__ ((target ("avx2"), always_inline)) static V load (const float* p) noexcept { return _mm256_load_ps (p); }
    __attribute__ ((target ("avx2"), always_inline)) static void store (float* p, V x) noexcept { _mm256_store_ps (p, x); }
    __attribute__ ((target ("avx2"), always_inline)) static V add (V a, V b) noexcept { return _mm256_add_ps (a, b); }
    __attribute__ ((target ("avx2"), always_inline)) static V sub (V a, V b) noexcept { return _mm256_sub_ps (a, b); }
    __attribute__ ((target ("avx2"), always_inline)) static V mul (V a, V b) noexcept { return _mm256_mul_ps (a, b); }
    __attribute__ ((target ("avx2"), always_inline)) static V max (V a, V b) noexcept { return _mm256_max_ps (a, b); }
    __attribute__ ((target ("avx2"), always_inline)) static V min (V a, V b) noexcept { return _mm256_min_ps (a, b); }
};

struct Ops4
{
    using V = __m128;
    __attribute__ ((always_inline)) static V set1 (float x) noexcept { return _mm_set1_ps (x); }
    __attribute__ ((always_inline)) static V load (const float* p) noexcept { return _mm_load_ps (p); }
    __attribute__ ((always_inline)) static void store (float* p, V x) noexcept { _mm_store_ps (p, x); }
    __attribute__ ((always_inline)) static V add (V a, V b) noexcept { return _mm_add_ps (a, b); }
    __attribute__ ((always_inline)) static V sub (V a, V b) noexcept { return _mm_sub_ps (a, b); }
    __attribute__ ((always_inline)) static V mul (V a, V b) noexcept { return _mm_mul_ps (a, b); }
    __attribute__ ((always_inline)) static V max (V a, V b) noexcept { return _mm_max_ps (a, b); }
    __attribute__ ((always_inline)) static V min (V a, V b) noexcept { return _mm_min_ps (a, b); }
};

template <int L>
__attribute__ ((target ("avx2"), always_inline)) inline Ops8::V feedOf8 (Ops8::V h, Ops8::V u, const Ops8::V* inject) noexcept
{
    constexpr bool flip = paritySign (6, L) < 0.0f;
    constexpr int which = (paritySign (6, L) * paritySign (5, L) < 0.0f ? 1 : 0) + (paritySign (6, L) * paritySign (10, L) < 0.0f ? 2 : 0);
    const Ops8::V q = Ops8::mul (Ops8::set1 (0.25f), h);
    const Ops8::V v = flip ? Ops8::sub (Ops8::sub (q, u), inject[which]) : Ops8::add (Ops8::add (q, u), inject[which]);
    return Ops8::min (Ops8::set1 (48.0f), Ops8::max (Ops8::set1 (-48.0f), v));
}

template <int... L>
__attribute__ ((target ("avx2"), always_inline)) inline void feedLines8 (float* cols, int j, const Ops8::V* h, Ops8::V u, const Ops8::V* inject,
                                                       std::integer_sequence<int, L...>) noexcept
{
    (Ops8::store (cols + kBatch * L + j, feedOf8<L> (h[L], u, inject)), ...);
}

/** The mix of a batch held a line a row (sixteen rows of kBatch), then its feeds in place:
    hadamard16 by its butterflies, stage for stage, eight samples a vector; the taps (rows 5
    and 10 of the mix) times the output gain to tapL / tapR and their mid to mids. The same
    values as the sample loop, sample for sample: each line's feed is one of four inject
    sums and the signal's feed with its signs applied by negation, which is exact. Only for
    code compiled for AVX2. */
__attribute__ ((target ("avx2"), )) inline void mixColumns8 (float* cols, const FeedRows& f, float spread, float* tapL, float* tapR, float* mids, int rows) noexcept
{
    using V = Ops8::V;
    constexpr int w = (int) (sizeof (V) / sizeof (float));
    for (int j = 0; j < rows; j += w)
    {
        V h[16];
        for (int l = 0; l < 16; ++l)
            h[l] = Ops8::load (cols + kBatch * l + j);
        for (int s = 1; s < 16; s <<= 1)
            for (int l = 0; l < 16; ++l)
                if ((l & s) == 0)
                {
                    const V a = h[l], b = h[l + s];
                    h[l] = Ops8::add (a, b);
                    h[l + s] = Ops8::sub (a, b);
                }
        const V e = Ops8::load (f.e + j);
        Ops8::store (tapL + j, Ops8::mul (h[5], e));
        Ops8::store (tapR + j, Ops8::mul (h[10], e));
        Ops8::store (mids + j, Ops8::mul (Ops8::mul (Ops8::add (h[5], h[10]), Ops8::set1 (0.5f)), e));
        const V u = Ops8::mul (Ops8::set1 (kInjectGain), Ops8::load (f.u + j));
        const V mid = Ops8::load (f.mid + j), spreadV = Ops8::set1 (spread);
        const V sideL = Ops8::mul (spreadV, Ops8::load (f.offL + j)), sideR = Ops8::mul (spreadV, Ops8::load (f.offR + j));
        const V plus = Ops8::add (mid, sideL), minus = Ops8::sub (mid, sideL), gain = Ops8::set1 (kInjectGain);
        const V inject[4] = { Ops8::mul (gain, Ops8::add (plus, sideR)), Ops8::mul (gain, Ops8::add (minus, sideR)),
                              Ops8::mul (gain, Ops8::sub (plus, sideR)), Ops8::mul (gain, Ops8::sub (minus, sideR)) };
        feedLines8 (cols, j, h, u, inject, std::make_integer_sequence<int, 16> {});
    }
}

template <int L>
__attribute__ ((always_inline)) inline Ops4::V feedOf4 (Ops4::V h, Ops4::V u, const Ops4::V* inject) noexcept
{
    constexpr bool flip = paritySign (6, L) < 0.0f;
    constexpr int which = (paritySign (6, L) * paritySign (5, L) < 0.0f ? 1 : 0) + (paritySign (6, L) * paritySign (10, L) < 0.0f ? 2 : 0);
    const Ops4::V q = Ops4::mul (Ops4::set1 (0.25f), h);
    const Ops4::V v = flip ? Ops4::sub (Ops4::sub (q, u), inject[which]) : Ops4::add (Ops4::add (q, u), inject[which]);
    return Ops4::min (Ops4::set1 (48.0f), Ops4::max (Ops4::set1 (-48.0f), v));
}

template <int... L>
__attribute__ ((always_inline)) inline void feedLines4 (float* cols, int j, const Ops4::V* h, Ops4::V u, const Ops4::V* inject,
                                                       std::integer_sequence<int, L...>) noexcept
{
    (Ops4::store (cols + kBatch * L + j, feedOf4<L> (h[L], u, inject)), ...);
}

/** mixColumns8 four samples a vector, for the SSE2 path. */
inline void mixColumns4 (float* cols, const FeedRows& f, float spread, float* tapL, float* tapR, float* mids, int rows) noexcept
{
    using V = Ops4::V;
    constexpr int w = (int) (sizeof (V) / sizeof (float));
    for (int j = 0; j < rows; j += w)
    {
        V h[16];
        for (int l = 0; l < 16; ++l)
            h[l] = Ops4::load (cols + kBatch * l + j);
        for (int s = 1; s < 16; s <<= 1)
            for (int l = 0; l < 16; ++l)
                if ((l & s) == 0)
                {
                    const V a = h[l], b = h[l + s];
                    h[l] = Ops4::add (a, b);
                    h[l + s] = Ops4::sub (a, b);
                }
        const V e = Ops4::load (f.e + j);
        Ops4::store (tapL + j, Ops4::mul (h[5], e));
        Ops4::store (tapR + j, Ops4::mul (h[10], e));
        Ops4::store (mids + j, Ops4::mul (Ops4::mul (Ops4::add (h[5], h[10]), Ops4::set1 (0.5f)), e));
        const V u = Ops4::mul (Ops4::set1 (kInjectGain), Ops4::load (f.u + j));
        const V mid = Ops4::load (f.mid + j), spreadV = Ops4::set1 (spread);
        const V sideL = Ops4::mul (spreadV, Ops4::load (f.offL + j)), sideR = Ops4::mul (spreadV, Ops4::load (f.offR + j));
        const V plus = Ops4::add (mid, sideL), minus = Ops4::sub (mid, sideL), gain = Ops4::set1 (kInjectGain);
        const V inject[4] = { Ops4::mul (gain, Ops4::add (plus, sideR)), Ops4::mul (gain, Ops4::add (minus, sideR)),
                              Ops4::mul (gain, Ops4::sub (plus, sideR)), Ops4::mul (gain, Ops4::sub (minus, sideR)) };
        feedLines4 (cols, j, h, u, inject, std::make_integer_sequence<int, 16> {});
    }
}

/** n values of a ramp, as n calls of getNextValue give them: a ramp at rest gives its
    target and does not change. */
inline void rampRun (LinearRamp& r, float* out, int n) noexcept
{
    if (! r.isSmoothing())
    {
        std::fill (out, out + n, r.getTargetValue());
        return;
    }
    for (int j = 0; j < n; ++j)
        out[j] = r.getNextValue();
}

/** Sixteen write indices one step on, each wrapping at its length. */
inline void stepIndices16 (int* writes, const int* lengths) noexcept
{
    for (int k = 0; k < 16; k += 4)
    {
        const __m128i next = _mm_add_epi32 (_mm_loadu_si128 ((const __m128i*) (writes + k)), _mm_set1_epi32 (1));
        const __m128i inside = _mm_cmplt_epi32 (next, _mm_loadu_si128 ((const __m128i*) (lengths + k)));
        _mm_storeu_si128 ((__m128i*) (writes + k), _mm_and_si128 (inside, next));
    }
}

} // namespace

FdnReverb::FdnReverb() = default;
FdnReverb::~FdnReverb() = default;

float FdnReverb::cutCoefficient (float hz) const noexcept
{
    return onePoleCoefficient (hz, sr);
}

void FdnReverb::setDecayTime (float seconds) noexcept
{
    const float t = std::fmin (std::fmax (seconds, 0.5f), 10.0f);
    if (t != decayTime)
    {
        decayTime = t;
        derivedStale = true;
    }
}

void FdnReverb::setLowCut (float hz) noexcept
{
    lowCutHz = std::fmin (std::fmax (hz, 20.0f), 800.0f);
    lowCutCoeff.setTargetValue (lowCutHz <= 20.0f ? 0.0f : cutCoefficient (lowCutHz));
}

void FdnReverb::setHighCut (float hz) noexcept
{
    highCutHz = std::fmin (std::fmax (hz, 1000.0f), 20000.0f);
    highCutCoeff.setTargetValue (highCutHz >= 20000.0f ? 0.0f : cutCoefficient (highCutHz));
}

void FdnReverb::setDamping (float amount) noexcept
{
    const float ratio = amount < 0.0f ? 0.75f : 0.75f - 0.6f * std::fmin (amount, 1.0f);
    if (ratio != highBandRatio)
    {
        highBandRatio = ratio;
        derivedStale = true;
    }
}

void FdnReverb::setShimmer (float amount) noexcept
{
    const float a = std::fmin (std::fmax (amount, 0.0f), 1.0f);
    if (a != shimmerAmount)
    {
        shimmerAmount = a;
        shimmerGain.setTargetValue (std::pow (a, tuning.amountExponent)
                                    * (interval == 0.0f ? tuning.returnGainWithoutInterval : tuning.returnGainWithInterval));
    }
}

void FdnReverb::setOctave (int octave) noexcept
{
    const float next = octave > 0 ? 12.0f : (octave < 0 ? -12.0f : 0.0f);
    if (next != interval)
    {
        interval = next;
        updateShimmerDerived();
    }
}

void FdnReverb::updateShimmerDerived() noexcept
{
    returnCoeff[0] = onePoleCoefficient (tuning.returnHighPassHz, sr);
    returnCoeff[1] = onePoleCoefficient (tuning.returnLowPassHz, sr);
    returnCoeff[2] = onePoleCoefficient (tuning.lowShelfHz, sr);
    returnCoeff[3] = onePoleCoefficient (tuning.highBoostHz, sr);
    secondTapOffset = tuning.secondTapOffsetMs * 0.001f * (float) sr;

    if (shifterA != nullptr && shifterB != nullptr)
    {
        shifterA->setJitterAmount (tuning.windowJitter);
        shifterB->setJitterAmount (tuning.windowJitter);
        shifterA->setTransposition (interval - tuning.detune);
        shifterB->setTransposition (interval + tuning.detune);
    }

    shimmerGain.setTargetValue (std::pow (std::fmin (std::fmax (shimmerAmount, 0.0f), 1.0f), tuning.amountExponent)
                                * (interval == 0.0f ? tuning.returnGainWithoutInterval : tuning.returnGainWithInterval));
}

void FdnReverb::updateDerived() noexcept
{
    derivedStale = false;
    const float T = decayTime;
    const float fs = (float) sr;
    const float decN = std::fmin (std::fmax ((T - 0.5f) / 7.5f, 0.0f), 1.0f);
    const float d7 = std::pow (decN, 0.7f);

    const float ms = predelayMs >= 0.0f ? predelayMs : 6.0f + 22.0f * d7;
    predelay.setTargetValue (ms * 0.001f * fs);
    outputGain.setTargetValue (std::pow (2.0f / T, 0.41f));
    const float c = 0.55f + 0.45f * std::sqrt (decN);
    shimmerDelay.setTargetValue ((tuning.returnDelayShortMs + (tuning.returnDelayLongMs - tuning.returnDelayShortMs) * d7) * 0.001f * fs);
    lfoDepth = (1.0f - resonance) * 26.0f * fs / 44100.0f;

    for (size_t i = 0; i < kLines; ++i)
    {
        const float length = kBaseDelayMs[i] * c * 0.001f * fs;
        lineLength[i].setTargetValue (length);
        lfoIncrement[i] = kLfoHz[i] / fs;
        const float loop = length + (kTankMs[i] + kTank2Ms[i]) * 0.001f * fs;
        const float x = -3.0f * loop / fs;
        const float g = std::fmin (0.9995f, std::pow (10.0f, x / (1.4f * T)));
        const float norm = std::fmax (1.0e-6f, g);
        dampers.gain[i] = g;
        dampers.lowRatio[i] = std::fmin (std::fmax (std::pow (10.0f, x / (1.4f * T * lowBandRatio)) / norm, 0.05f), 1.0f);
        dampers.highRatio[i] = std::fmin (std::fmax (std::pow (10.0f, x / (1.4f * T * highBandRatio)) / norm, 0.05f), 1.0f);
    }
}

void FdnReverb::prepare (double sampleRate)
{
    sr = sampleRate;
    const float fs = (float) sr;
    const int R = (int) std::floor (0.3 * sr);
    const int Rc = (int) std::floor (0.05 * sr);

    for (size_t i = 0; i < kLines; ++i)
    {
        const int k = (int) i;
        lines.allocate (k, std::max (4, (int) (0.08427 * sr) + 4));
        tank.allocate (k, (int) ((kTankMs[i] + 5.0f) * 0.001f * fs) + 4, kTankMs[i] * 0.001f * fs, 0.76f);
        tank2.allocate (k, (int) ((kTank2Ms[i] + 5.0f) * 0.001f * fs) + 4, kTank2Ms[i] * 0.001f * fs, 0.7f);
        lineLength[i].reset (R);
        lfoPhase[i] = (float) i / 16.0f;
        dampers.lowSplit[i] = onePoleCoefficient (450.0f, sr);
        dampers.highSplit[i] = onePoleCoefficient (5000.0f, sr);
    }
    dampers.clear();
    tankShortest = tank.heldDelay[0];
    for (int k = 0; k < kLines; ++k)
        tankShortest = std::fmin (tankShortest, std::fmin (tank.heldDelay[k], tank2.heldDelay[k]));

    static constexpr float kDiffuser[8][2] = { { 2.31f, 0.848f }, { 3.59f, 0.848f }, { 5.77f, 0.8f }, { 7.11f, 0.8f },
                                               { 8.93f, 0.736f }, { 10.71f, 0.736f }, { 12.29f, 0.672f }, { 13.97f, 0.672f } };
    auto allocateMs = [fs] (Allpass& ap, float ms, float g)
    { ap.allocate ((int) ((ms + 5.0f) * 0.001f * fs) + 4, ms * 0.001f * fs, g); };
    for (size_t i = 0; i < 8; ++i)
        allocateMs (diffusers[i], kDiffuser[i][0], kDiffuser[i][1]);
    static constexpr float kOutLeftMs[3] = { 9.31f, 15.73f, 23.11f };
    static constexpr float kOutRightMs[3] = { 11.47f, 19.31f, 28.73f };
    for (size_t i = 0; i < 3; ++i)
    {
        allocateMs (outLeft[i], kOutLeftMs[i], 0.62f);
        allocateMs (outRight[i], kOutRightMs[i], -0.62f);
    }

    predelayRing.allocate ((int) (0.08 * sr) + 4);
    predelay.reset (R);
    outputGain.reset (R);

    lowCutCoeff.reset (Rc);
    highCutCoeff.reset (Rc);
    lowCutCoeff.setCurrentAndTargetValue (lowCutHz <= 20.0f ? 0.0f : cutCoefficient (lowCutHz));
    highCutCoeff.setCurrentAndTargetValue (highCutHz >= 20000.0f ? 0.0f : cutCoefficient (highCutHz));
    lowCutState1 = lowCutState2 = highCutState1 = highCutState2 = {};
    lowEndCoeff = onePoleCoefficient (240.0f, sr);
    lowEndState = {};

    if (shifterA == nullptr)
        shifterA = std::make_unique<ShimmerPitchShifter> (1u);
    if (shifterB == nullptr)
        shifterB = std::make_unique<ShimmerPitchShifter> (2u);
    shifterA->Init (fs);
    shifterB->Init (fs);

    shimmerGain.reset (R);
    returnL = returnR = 0.0f;
    returnState = {};
    shimmerRing.allocate ((int) (0.4 * sr) + 4);
    shimmerDelay.reset (R);

    updateShimmerDerived();
    shimmerGain.setCurrentAndTargetValue (shimmerGain.getTargetValue());
    derivedStale = true;
    updateDerived();
    outputGain.setCurrentAndTargetValue (outputGain.getTargetValue());
    shimmerDelay.setCurrentAndTargetValue (shimmerDelay.getTargetValue());
    for (auto& l : lineLength)
        l.setCurrentAndTargetValue (l.getTargetValue());
    predelay.setCurrentAndTargetValue (predelay.getTargetValue());
}

void FdnReverb::reset() noexcept
{
    lines.clear();
    tank.clear();
    tank2.clear();
    dampers.clear();
    for (auto& d : diffusers)
        d.clear();
    for (size_t i = 0; i < 3; ++i)
    {
        outLeft[i].clear();
        outRight[i].clear();
    }
    predelayRing.clear();
    lowCutState1 = lowCutState2 = highCutState1 = highCutState2 = {};
    lowEndState = {};
    shimmerRing.clear();
    returnL = returnR = 0.0f;
    returnState = {};

    if (shifterA != nullptr && shifterB != nullptr)
    {
        shifterA->Init ((float) sr);
        shifterB->Init ((float) sr);
        updateShimmerDerived();
    }
}

/** The input side, which has no feedback: the predelay takes the batch's input, then its
    reads and the diffusers run along the batch (delays is scratch for the predelay's). */
template <bool Wide>
inline __attribute__ ((always_inline)) void FdnReverb::inputBatch (const float* in, int batchLength, float* delays, float* diffused) noexcept
{
    const int w0 = predelayRing.writeIndex, length = predelayRing.length;
    for (int j = 0; j < batchLength; ++j)
    {
        const float x = in[j];
        predelayRing.ring[(size_t) (w0 + j < length ? w0 + j : w0 + j - length)] = std::isfinite (x) ? x : 0.0f;
    }
    rampRun (predelay, delays, batchLength);
    for (int j = 0; j < batchLength; ++j)
        delays[j] = std::isfinite (delays[j]) ? delays[j] : 2.0f;
    plainRun<LanesFor<Wide>, false> (predelayRing.ring.data(), length, w0, delays, 2.0f, 0.0f, diffused, batchLength);
    predelayRing.writeIndex = w0 + batchLength < length ? w0 + batchLength : w0 + batchLength - length;
    for (auto& ap : diffusers)
        allpassRun<Wide> (ap, diffused, batchLength);
}

template <bool Wide>
inline __attribute__ ((always_inline)) int FdnReverb::shimmerChunk (int maxSamples, float* retL, float* retR) noexcept
{
    // Every tap of the chunk lies behind the ring's write index at the chunk's start, so
    // none of them needs a sample the chunk writes: the chunk is shorter than the delay.
    const float shortest = std::fmin (shimmerDelay.getCurrentValue(), shimmerDelay.getTargetValue());
    int n = shortest >= (float) (kShimmerChunk + 4) ? kShimmerChunk : (shortest >= 5.0f ? (int) shortest - 4 : 1);
    n = std::min (n, maxSamples);

    alignas (16) float tap1[kShimmerChunk + 1], tap2[kShimmerChunk + 1], shifted1[kShimmerChunk], shifted2[kShimmerChunk];
    LinearRamp delayRamp = shimmerDelay;
    alignas (32) float delay1[kShimmerChunk], delay2[kShimmerChunk];
    for (int j = 0; j < n; ++j)
    {
        const float d = delayRamp.getNextValue();
        delay1[j] = d;
        delay2[j] = d + secondTapOffset;
    }
    float* const ring = shimmerRing.ring.data();
    plainRun<LanesFor<Wide>, false> (ring, shimmerRing.length, shimmerRing.writeIndex, delay1, 2.0f, 0.0f, tap1, n);
    plainRun<LanesFor<Wide>, false> (ring, shimmerRing.length, shimmerRing.writeIndex, delay2, 2.0f, 0.0f, tap2, n);

    ShimmerPitchShifter::processPair (*shifterA, *shifterB, tap1, tap2, shifted1, shifted2, n);

    // Both sides' filters in one pass, their chains independent; the saturation after
    // it as one vector pass.
    alignas (16) float driveL[kShimmerChunk], driveR[kShimmerChunk];
    {
        // Left in lane 0, right in lane 1.
        float* st = returnState.data();
        __m128 s1 = _mm_setr_ps (st[0], st[4], 0.0f, 0.0f), s2 = _mm_setr_ps (st[1], st[5], 0.0f, 0.0f);
        __m128 s3 = _mm_setr_ps (st[2], st[6], 0.0f, 0.0f), s4 = _mm_setr_ps (st[3], st[7], 0.0f, 0.0f);
        const __m128 cLow = _mm_set1_ps (returnCoeff[1]), cHigh = _mm_set1_ps (returnCoeff[0]);
        const __m128 cShelf = _mm_set1_ps (returnCoeff[2]), cBoost = _mm_set1_ps (returnCoeff[3]);
        const __m128 shelf = _mm_set1_ps (tuning.lowShelfAmount), boost = _mm_set1_ps (tuning.highBoostAmount);
        for (int j = 0; j < n; ++j)
        {
            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (shifted1 + j), _mm_load_ss (shifted2 + j));
            s1 = _mm_add_ps (s1, _mm_mul_ps (_mm_sub_ps (x, s1), cLow));
            s2 = _mm_add_ps (s2, _mm_mul_ps (_mm_sub_ps (s1, s2), cHigh));
            const __m128 h = _mm_sub_ps (s1, s2);
            s3 = _mm_add_ps (s3, _mm_mul_ps (_mm_sub_ps (h, s3), cShelf));
            const __m128 q = _mm_add_ps (h, _mm_mul_ps (shelf, s3));
            s4 = _mm_add_ps (s4, _mm_mul_ps (_mm_sub_ps (q, s4), cBoost));
            const __m128 drive = _mm_add_ps (q, _mm_mul_ps (boost, _mm_sub_ps (q, s4)));
            _mm_store_ss (driveL + j, drive);
            _mm_store_ss (driveR + j, _mm_shuffle_ps (drive, drive, _MM_SHUFFLE (1, 1, 1, 1)));
        }
        alignas (16) float v[4][4];
        _mm_store_ps (v[0], s1), _mm_store_ps (v[1], s2), _mm_store_ps (v[2], s3), _mm_store_ps (v[3], s4);
        st[0] = v[0][0], st[1] = v[1][0], st[2] = v[2][0], st[3] = v[3][0];
        st[4] = v[0][1], st[5] = v[1][1], st[6] = v[2][1], st[7] = v[3][1];
    }
    for (int j = n; j < kShimmerChunk && (j & 3) != 0; ++j)
        driveL[j] = driveR[j] = 0.0f;
    for (int j = 0; j < n; j += 4)
    {
        _mm_store_ps (retL + j, tanhLanes (_mm_load_ps (driveL + j)));
        _mm_store_ps (retR + j, tanhLanes (_mm_load_ps (driveR + j)));
    }
    return n;
}

template <bool Wide>
inline __attribute__ ((always_inline)) void FdnReverb::processSamples (const float* in, float* outL, float* outR, int numSamples) noexcept
{
    const float spread = tuning.injectionSpread;

    // With no line length gliding, the lengths are their targets all block long.
    bool linesSteady = true;
    alignas (16) float lengthTargets[kLines];
    for (size_t i = 0; i < kLines; ++i)
    {
        linesSteady = linesSteady && ! lineLength[i].isSmoothing();
        lengthTargets[i] = lineLength[i].getTargetValue();
    }
    const __m128 depth4 = _mm_set1_ps (lfoDepth), one4 = _mm_set1_ps (1.0f);

    // The shimmer return runs for a leading stretch of the block: all of it unless the
    // gain is fading out to nothing.
    int activeSamples = numSamples;
    if (! (shimmerGain.getTargetValue() > 1.0e-6f))
    {
        LinearRamp gain = shimmerGain;
        activeSamples = 0;
        while (activeSamples < numSamples && gain.getCurrentValue() > 1.0e-6f)
        {
            gain.getNextValue();
            ++activeSamples;
        }
    }

    alignas (16) float returnsL[kShimmerChunk], returnsR[kShimmerChunk];
    alignas (32) float lineRows[kBatch * kLines], lineColumns[kLines * kBatch];
    alignas (32) float diffused[kBatch], delays[kBatch], tapL[kBatch], tapR[kBatch];
    // Batches stay shorter than the shortest line, tank and allpass delay this block can
    // reach, and leave the predelay room to take a batch of input ahead of its reads.
    float shortest = tankShortest;
    for (size_t i = 0; i < kLines; ++i)
        shortest = std::fmin (shortest, std::fmin (lineLength[i].getCurrentValue(), lengthTargets[i]) - std::fabs (lfoDepth));
    for (const auto& ap : diffusers)
        shortest = std::fmin (shortest, heldDelayOf (ap.delay, ap.length));
    for (size_t k = 0; k < 3; ++k)
        shortest = std::fmin (shortest, std::fmin (heldDelayOf (outLeft[k].delay, outLeft[k].length), heldDelayOf (outRight[k].delay, outRight[k].length)));
    const float longestPredelay = std::fmax (predelay.getCurrentValue(), predelay.getTargetValue());
    shortest = std::fmin (shortest, (float) predelayRing.length - std::fmax (longestPredelay, 2.0f) - 4.0f);
    const int batchLimit = shortest >= (float) (kBatch + 4) ? kBatch : (shortest >= 5.0f ? (int) shortest - 4 : 1);
    for (int chunkStart = 0; chunkStart < numSamples;)
    {
        const bool shimmerActive = chunkStart < activeSamples;
        const int chunkEnd = shimmerActive ? chunkStart + shimmerChunk<Wide> (activeSamples - chunkStart, returnsL, returnsR) : numSamples;
        for (int batchStart = chunkStart; batchStart < chunkEnd;)
        {
        const int batchEnd = std::min (chunkEnd, batchStart + batchLimit);
        const int batchLength = batchEnd - batchStart;

        // What the batch glides and steps, as it was, for the guard to rewind.
        alignas (16) float phaseAtStart[kLines];
        std::copy (lfoPhase, lfoPhase + kLines, phaseAtStart);
        std::array<LinearRamp, kLines> lengthsAtStart;
        if (! linesSteady)
            lengthsAtStart = lineLength;
        const LinearRamp predelayAtStart = predelay, outputGainAtStart = outputGain;
        const LinearRamp shimmerGainAtStart = shimmerGain, shimmerDelayAtStart = shimmerDelay;

        inputBatch<Wide> (in + batchStart, batchLength, delays, diffused);

        // The line reads and both tank allpasses of the whole batch first: it is shorter
        // than every line and tank delay, so none of them needs a sample the batch writes.
        // Each sample reads at its own write index, stepped here and restored for the writes.
        alignas (16) int writesAtStart[kLines];
        std::copy (lines.writeIndex, lines.writeIndex + kLines, writesAtStart);
        for (int j = 0; j < batchLength; ++j)
        {
            alignas (16) float d[kLines];
            if (Wide && linesSteady)
                lfoSteps8 (lfoPhase, lfoIncrement, lengthTargets, lfoDepth, d);
            else if (linesSteady)
                for (int i = 0; i < kLines; i += 4)
                {
                    const __m128 phase = _mm_load_ps (lfoPhase + i);
                    const __m128 lfo = _mm_mul_ps (sineOfCyclesLanes (phase), depth4);
                    const __m128 next = _mm_add_ps (phase, _mm_load_ps (lfoIncrement + i));
                    _mm_store_ps (lfoPhase + i, select4 (_mm_cmpge_ps (next, one4), _mm_sub_ps (next, one4), next));
                    _mm_store_ps (d + i, _mm_add_ps (_mm_load_ps (lengthTargets + i), lfo));
                }
            else
            {
                for (int i = 0; i < kLines; ++i)
                {
                    d[i] = sineOfCycles (lfoPhase[i]) * lfoDepth;
                    const float next = lfoPhase[i] + lfoIncrement[i];
                    const float wrapped = next - 1.0f;
                    lfoPhase[i] = next >= 1.0f ? wrapped : next;
                }
                for (size_t i = 0; i < kLines; ++i)
                    d[i] = lineLength[i].getNextValue() + d[i];
            }
            lines.read<Wide> (d, lineRows + kLines * j);
            stepIndices16 (lines.writeIndex, lines.length);
        }
        std::copy (writesAtStart, writesAtStart + kLines, lines.writeIndex);
        constexpr int kGroup = Wide ? 8 : 4;
        const int rows = (batchLength + kGroup - 1) / kGroup * kGroup;
        std::fill (lineRows + kLines * batchLength, lineRows + kLines * rows, 0.0f);
        transposeLines<Wide> (lineRows, kLines, lineColumns, kBatch, rows, kLines);
        for (int k = 0; k < kLines; ++k)
        {
            bankAllpassRun<LanesFor<Wide>> (tank, k, lineColumns + kBatch * k, batchLength);
            bankAllpassRun<LanesFor<Wide>> (tank2, k, lineColumns + kBatch * k, batchLength);
        }
        transposeLines<Wide> (lineColumns, kBatch, lineRows, kLines, kLines, rows);

        // The loop itself: the dampers along the batch, the return's gains sample by
        // sample, then the mix and the feeds a line a row. Within a batch the loop's only
        // paths back are the line reads already taken and the return computed ahead.
        if constexpr (Wide)
            damperRun8 (dampers, lineRows, batchLength);
        else
            damperRun (dampers, lineRows, batchLength);
        transposeLines<Wide> (lineRows, kLines, lineColumns, kBatch, rows, kLines);
        alignas (32) float mids[kBatch], offL[kBatch], offR[kBatch], gains[kBatch], shimmerIn[kBatch];
        rampRun (outputGain, gains, batchLength);
        for (int j = 0; j < batchLength; ++j)
            gains[j] = 0.25f * gains[j];
        if (shimmerActive)
        {
            rampRun (shimmerGain, shimmerIn, batchLength);
            if (shimmerDelay.isSmoothing())
                for (int j = 0; j < batchLength; ++j)
                    shimmerDelay.getNextValue();
            const float* const ahead = returnsL + (batchStart - chunkStart);
            const float* const aheadR = returnsR + (batchStart - chunkStart);
            for (int j = 0; j < batchLength; ++j)
            {
                const float m = shimmerIn[j];
                const float mL = m * (j == 0 ? returnL : ahead[j - 1]), mR = m * (j == 0 ? returnR : aheadR[j - 1]);
                const float midReturn = 0.5f * (mL + mR);
                mids[j] = midReturn;
                offL[j] = mL - midReturn;
                offR[j] = mR - midReturn;
            }
            returnL = ahead[batchLength - 1];
            returnR = aheadR[batchLength - 1];
        }
        else
        {
            std::fill (mids, mids + batchLength, 0.0f);
            std::fill (offL, offL + batchLength, 0.0f);
            std::fill (offR, offR + batchLength, 0.0f);
            returnL = returnR = 0.0f;
        }
        for (int j = batchLength; j < rows; ++j)
            diffused[j] = mids[j] = offL[j] = offR[j] = gains[j] = 0.0f;
        const FeedRows feeds { diffused, mids, offL, offR, gains };
        if constexpr (Wide)
            mixColumns8 (lineColumns, feeds, spread, tapL, tapR, shimmerIn, rows);
        else
            mixColumns4 (lineColumns, feeds, spread, tapL, tapR, shimmerIn, rows);
        if (shimmerActive)
        {
            // The taps and the return were computed ahead for this chunk.
            for (int j = 0; j < batchLength; ++j)
            {
                shimmerRing.ring[(size_t) shimmerRing.writeIndex] = shimmerIn[j];
                if (++shimmerRing.writeIndex >= shimmerRing.length)
                    shimmerRing.writeIndex = 0;
            }
        }

        // The lines take the batch's feeds together: the batch read them all before.
        for (int k = 0; k < kLines; ++k)
            bankWriteRun (lines, k, lineColumns + kBatch * k, batchLength);

        // The output side, fed by the loop but feeding nothing back: its allpasses along
        // the batch, then the filters and the guard sample by sample.
        for (size_t k = 0; k < 3; ++k)
        {
            allpassRun<Wide> (outLeft[k], tapL, batchLength);
            allpassRun<Wide> (outRight[k], tapR, batchLength);
        }
        alignas (32) float lowCuts[kBatch], highCuts[kBatch];
        const LinearRamp lowCutAtStart = lowCutCoeff, highCutAtStart = highCutCoeff;
        rampRun (lowCutCoeff, lowCuts, batchLength);
        rampRun (highCutCoeff, highCuts, batchLength);
        // Both sides as lanes 0 and 1 of one vector, their filter states held along the batch.
        const auto pair = [] (const std::array<float, 2>& v) noexcept { return _mm_unpacklo_ps (_mm_load_ss (&v[0]), _mm_load_ss (&v[1])); };
        const auto unpair = [] (__m128 x, std::array<float, 2>& v) noexcept
        {
            alignas (16) float t[4];
            _mm_store_ps (t, x);
            v[0] = t[0], v[1] = t[1];
        };
        __m128 lowCut1 = pair (lowCutState1), lowCut2 = pair (lowCutState2), highCut1 = pair (highCutState1), highCut2 = pair (highCutState2);
        __m128 lowEnd = pair (lowEndState);
        const __m128 lowEndC = _mm_set1_ps (lowEndCoeff), bleed = _mm_set1_ps (0.02501607f), trim = _mm_set1_ps (0.9996872f);
        const __m128 halfV = _mm_set1_ps (0.5f), width = _mm_set1_ps (1.6f), lift = _mm_set1_ps (0.85f), ceiling = _mm_set1_ps (64.0f);
        for (int s = batchStart; s < batchEnd; ++s)
        {
            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (tapL + (s - batchStart)), _mm_load_ss (tapR + (s - batchStart)));
            const __m128 crossed = _mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 2, 0, 1));
            __m128 o = _mm_mul_ps (_mm_add_ps (x, _mm_mul_ps (bleed, crossed)), trim);

            const float lc = lowCuts[s - batchStart];
            if (lc > 0.0f)
            {
                const __m128 c = _mm_set1_ps (lc);
                lowCut1 = _mm_add_ps (lowCut1, _mm_mul_ps (_mm_sub_ps (o, lowCut1), c));
                const __m128 h = _mm_sub_ps (o, lowCut1);
                lowCut2 = _mm_add_ps (lowCut2, _mm_mul_ps (_mm_sub_ps (h, lowCut2), c));
                o = _mm_sub_ps (h, lowCut2);
            }

            const float hc = highCuts[s - batchStart];
            if (hc > 0.0f)
            {
                const __m128 c = _mm_set1_ps (hc);
                highCut1 = _mm_add_ps (highCut1, _mm_mul_ps (_mm_sub_ps (o, highCut1), c));
                highCut2 = _mm_add_ps (highCut2, _mm_mul_ps (_mm_sub_ps (highCut1, highCut2), c));
                o = highCut2;
            }

            // Lane 1's side is lane 0's negated, exactly: mid - side on the right.
            const __m128 swapped = _mm_shuffle_ps (o, o, _MM_SHUFFLE (3, 2, 0, 1));
            const __m128 mid = _mm_mul_ps (halfV, _mm_add_ps (o, swapped));
            const __m128 side = _mm_mul_ps (_mm_mul_ps (halfV, _mm_sub_ps (o, swapped)), width);
            o = _mm_add_ps (mid, side);

            lowEnd = _mm_add_ps (lowEnd, _mm_mul_ps (_mm_sub_ps (o, lowEnd), lowEndC));
            o = _mm_add_ps (o, _mm_mul_ps (lift, lowEnd));

            const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), o);
            if ((_mm_movemask_ps (_mm_cmple_ps (magnitude, ceiling)) & 3) != 3)
            {
                std::fill (outL + s, outL + numSamples, 0.0f);
                std::fill (outR + s, outR + numSamples, 0.0f);
                // The glides and LFOs stop where this sample left them.
                const int steps = s - batchStart + 1;
                std::copy (phaseAtStart, phaseAtStart + kLines, lfoPhase);
                if (! linesSteady)
                    lineLength = lengthsAtStart;
                predelay = predelayAtStart;
                outputGain = outputGainAtStart;
                shimmerGain = shimmerGainAtStart;
                shimmerDelay = shimmerDelayAtStart;
                lowCutCoeff = lowCutAtStart;
                highCutCoeff = highCutAtStart;
                for (int step = 0; step < steps; ++step)
                {
                    lowCutCoeff.getNextValue();
                    highCutCoeff.getNextValue();
                    for (size_t i = 0; i < kLines; ++i)
                    {
                        const float next = lfoPhase[i] + lfoIncrement[i];
                        lfoPhase[i] = next >= 1.0f ? next - 1.0f : next;
                        if (! linesSteady)
                            lineLength[i].getNextValue();
                    }
                    predelay.getNextValue();
                    outputGain.getNextValue();
                    if (shimmerActive)
                    {
                        shimmerGain.getNextValue();
                        shimmerDelay.getNextValue();
                    }
                }
                reset();
                return;
            }
            _mm_store_ss (outL + s, o);
            _mm_store_ss (outR + s, _mm_shuffle_ps (o, o, _MM_SHUFFLE (1, 1, 1, 1)));
        }
        unpair (lowCut1, lowCutState1), unpair (lowCut2, lowCutState2);
        unpair (highCut1, highCutState1), unpair (highCut2, highCutState2);
        unpair (lowEnd, lowEndState);
        batchStart = batchEnd;
        }
        chunkStart = chunkEnd;
    }
}

// The sample loop compiled a second time for AVX2 processors (runForCpu): the same code, its
// plain loops eight wide and its vector code in the three-operand forms. No fused
// multiply-add, so every value is the same as on the SSE2 path.
void FdnReverb::process (const float* in, float* outL, float* outR, int numSamples) noexcept
{
    if (derivedStale)
        updateDerived();
    if (numSamples <= 0)
        return;
    runForCpu ([&] (auto build) VX_CPU_BODY { processSamples<decltype (build)::avx2> (in, outL, outR, numSamples); });
}
} // namespace vx::dsp
