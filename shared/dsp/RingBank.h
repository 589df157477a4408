#pragma once

#include <algorithm>
#include <array>
#include <vector>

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
    }

    void clear() noexcept
    {
        for (int k = 0; k < kRings; ++k)
        {
            std::fill (storage[(size_t) k].begin(), storage[(size_t) k].end(), 0.0f);
            writeIndex[k] = 0;
        }
    }

    /** out[k] = ring k read d[k] samples behind its write index. */
    void read (const float* d, float* out) const noexcept
    {
        alignas (16) float t[kRings], ym1[kRings], y0[kRings], y1[kRings], y2[kRings];
        alignas (16) int base[kRings];
        for (int k = 0; k < kRings; ++k)
        {
            float dk = d[k];
            dk = dk - dk == 0.0f ? dk : 2.0f; // not finite: 2
            const float longest = lengthF[k] - 3.0f;
            dk = dk < 2.0f ? 2.0f : dk;
            dk = dk > longest ? longest : dk;
            float p = (float) writeIndex[k] - dk;
            const float wrappedUp = p + lengthF[k];
            p = p < 0.0f ? wrappedUp : p;
            const float wrappedDown = p - lengthF[k];
            p = p >= lengthF[k] ? wrappedDown : p;
            const int i = (int) p;
            t[k] = p - (float) i;
            base[k] = i;
        }
        for (size_t k = 0; k < (size_t) kRings; ++k)
        {
            int i = base[k];
            if (i >= length[k])
                i -= length[k];
            const float* taps = data[k] + i; // taps[1] is sample i
            ym1[k] = taps[0];
            y0[k] = taps[1];
            y1[k] = taps[2];
            y2[k] = taps[3];
        }
        for (int k = 0; k < kRings; ++k)
        {
            const float c1 = 0.5f * (y1[k] - ym1[k]);
            const float c2 = ym1[k] - 2.5f * y0[k] + 2.0f * y1[k] - 0.5f * y2[k];
            const float c3 = 0.5f * (y2[k] - ym1[k]) + 1.5f * (y0[k] - y1[k]);
            out[k] = ((c3 * t[k] + c2) * t[k] + c1) * t[k] + y0[k];
        }
    }

    void write (const float* v) noexcept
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
    }

    /** The allpass step on all sixteen: x in, result out (may alias). */
    void allpass (const float* x, float* out) noexcept
    {
        alignas (16) float r[kRings], v[kRings];
        read (delay, r);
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
