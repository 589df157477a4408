#pragma once

// One lane type for the loops that run four wide on the baseline build and eight wide on the
// AVX2 build: Lanes<4> and Lanes<8> (Lanes<CpuBuild::floatLanes>). Plain vector arithmetic of
// the compiler, so a loop written once over it needs no instruction-set attributes: inlined
// into a runForCpu body it becomes SSE2 or AVX2 code. Every operation is the IEEE float
// operation of each lane (no fused multiply-add), so both widths give the same values.

#include <cstdint>
#include <cstring>

// Loops over the eight lanes are always inlined into the AVX2 build, never called, so the
// compiler's note that such vectors would pass differently without AVX does not apply (it
// comes from the including file's loops, hence no pop).
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vx::dsp
{
namespace detail
{
template <int N>
struct LaneVectors;

template <>
struct LaneVectors<4>
{
    typedef float F __attribute__ ((vector_size (16)));
    typedef std::int32_t I __attribute__ ((vector_size (16)));
};

template <>
struct LaneVectors<8>
{
    typedef float F __attribute__ ((vector_size (32)));
    typedef std::int32_t I __attribute__ ((vector_size (32)));
};
} // namespace detail

template <int N>
struct Lanes
{
    static constexpr int width = N;
    using F = typename detail::LaneVectors<N>::F;
    using I = typename detail::LaneVectors<N>::I;

    __attribute__ ((always_inline)) static F splat (float x) noexcept { return F {} + x; }
    __attribute__ ((always_inline)) static I splat (std::int32_t x) noexcept { return I {} + x; }

    /** 0, 1, 2, ... */
    __attribute__ ((always_inline)) static I iota() noexcept
    {
        I v {};
        for (int l = 0; l < N; ++l)
            v[l] = l;
        return v;
    }

    /** Unaligned load and store. */
    __attribute__ ((always_inline)) static F load (const float* p) noexcept
    {
        F v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    __attribute__ ((always_inline)) static void store (float* p, F v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    __attribute__ ((always_inline)) static I load (const std::int32_t* p) noexcept
    {
        I v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    /** mask ? a : b, lane by lane (a mask lane is all ones or zero, as comparisons give). */
    __attribute__ ((always_inline)) static F select (I mask, F a, F b) noexcept
    {
        I ai, bi;
        std::memcpy (&ai, &a, sizeof (ai));
        std::memcpy (&bi, &b, sizeof (bi));
        const I r = (mask & ai) | (~mask & bi);
        F out;
        std::memcpy (&out, &r, sizeof (out));
        return out;
    }

    __attribute__ ((always_inline)) static I select (I mask, I a, I b) noexcept { return (mask & a) | (~mask & b); }

    /** Towards zero, as a float-to-integer cast. */
    __attribute__ ((always_inline)) static I truncate (F x) noexcept { return __builtin_convertvector (x, I); }
    __attribute__ ((always_inline)) static F toFloat (I x) noexcept { return __builtin_convertvector (x, F); }

    /** The correctly rounded square root of every lane. */
    __attribute__ ((always_inline)) static F sqrt (F x) noexcept
    {
        F r;
        for (int l = 0; l < N; ++l)
            r[l] = __builtin_sqrtf (x[l]);
        return r;
    }

    /** True when every lane of a mask is set. */
    __attribute__ ((always_inline)) static bool all (I mask) noexcept
    {
        std::uint64_t words[N / 2];
        std::memcpy (words, &mask, sizeof (words));
        std::uint64_t both = ~std::uint64_t { 0 };
        for (int k = 0; k < N / 2; ++k)
            both &= words[k];
        return both == ~std::uint64_t { 0 };
    }

    /** True when no lane of a mask is set. */
    __attribute__ ((always_inline)) static bool none (I mask) noexcept
    {
        std::uint64_t words[N / 2];
        std::memcpy (words, &mask, sizeof (words));
        std::uint64_t any = 0;
        for (int k = 0; k < N / 2; ++k)
            any |= words[k];
        return any == 0;
    }

    /** base[index[l]] in each lane l. */
    __attribute__ ((always_inline)) static F gather (const float* base, I index) noexcept
    {
        F v;
        for (int l = 0; l < N; ++l)
            v[l] = base[index[l]];
        return v;
    }
};

/** The Catmull-Rom polynomial of catmullRom (CubicLine.h) on every lane, operation for
    operation. */
template <typename L>
__attribute__ ((always_inline)) inline typename L::F catmullRomOf (typename L::F ym1, typename L::F y0, typename L::F y1,
                                                                  typename L::F y2, typename L::F t) noexcept
{
    const auto c1 = 0.5f * (y1 - ym1);
    const auto c2 = ((ym1 - 2.5f * y0) + 2.0f * y1) - 0.5f * y2;
    const auto c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}
} // namespace vx::dsp
