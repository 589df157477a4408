#pragma once

#include "shared/dsp/FastMath.h"
#include "shared/dsp/Lanes.h"

#include <cstdint>

namespace vx::dsp
{
/** Four saturating one-pole stages with resonance fed back from the last; run four times a
    sample on the same input, so coef is the step of a quarter sample. */
struct LadderFilter
{
    float coef = 0.0f;
    float resonance = 0.0f;
    float makeup = 1.0f;
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;

    float process (float x) noexcept
    {
        for (int step = 0; step < 4; ++step)
        {
            s1 += (fast::tanh (x - resonance * s4) - s1) * coef;
            s2 += (fast::tanh (s1) - s2) * coef;
            s3 += (fast::tanh (s2) - s3) * coef;
            s4 += (fast::tanh (s3) - s4) * coef;
        }
        s1 = flush (s1);
        s2 = flush (s2);
        s3 = flush (s3);
        s4 = flush (s4);
        return s4 * makeup;
    }

    void clear() noexcept { s1 = s2 = s3 = s4 = 0.0f; }

    /** process () of four ladders that share coef, resonance and makeup, one ladder a lane.
        The sixteen tanh a sample form one chain, so each is evaluated for a short chain
        (tanhLanes): the same function as fast::tanh, rounded differently. Ladders whose used
        flag is false keep their states. */
    static void processFour (LadderFilter* const ladders[4], const bool used[4], const float in[4], float out[4]) noexcept
    {
        using F = Lanes<4>::F;
        F a, b, c, d, x;
        for (int l = 0; l < 4; ++l)
        {
            a[l] = ladders[l]->s1;
            b[l] = ladders[l]->s2;
            c[l] = ladders[l]->s3;
            d[l] = ladders[l]->s4;
            x[l] = in[l];
        }
        const float k = ladders[0]->coef, r = ladders[0]->resonance, m = ladders[0]->makeup;
        for (int step = 0; step < 4; ++step)
        {
            a += (tanhLanes (x - r * d) - a) * k;
            b += (tanhLanes (a) - b) * k;
            c += (tanhLanes (b) - c) * k;
            d += (tanhLanes (c) - d) * k;
        }
        for (int l = 0; l < 4; ++l)
        {
            out[l] = flush (d[l]) * m;
            if (used[l])
            {
                ladders[l]->s1 = flush (a[l]);
                ladders[l]->s2 = flush (b[l]);
                ladders[l]->s3 = flush (c[l]);
                ladders[l]->s4 = flush (d[l]);
            }
        }
    }

    /** fast::tanh on four lanes with its exponential's polynomial in Estrin's form and the
        two forms selected: the same series and the same closed form, half the latency. */
    static Lanes<4>::F tanhLanes (Lanes<4>::F x) noexcept
    {
        using F = Lanes<4>::F;
        using I = Lanes<4>::I;
        typedef std::uint32_t U __attribute__ ((vector_size (16)));
        F a = (F) ((I) x & 0x7fffffff);
        a = a > 9.0f ? F {} + 9.0f : a;
        const F a2 = a * a;
        F p = a2 * (62.0f / 2835.0f) - 17.0f / 315.0f;
        p = p * a2 + 2.0f / 15.0f;
        p = p * a2 - 1.0f / 3.0f;
        const F series = a + a * a2 * p;

        // e^(2|x|) as fast::exp2 forms it; the argument lies in 0 .. 26, inside its clamps.
        constexpr float magic = 12582912.0f;
        const F z = 2.88539008f * a;
        const F shifted = z + magic;
        const F y = (z - (shifted - magic)) * 0.69314718f;
        const F y2 = y * y;
        const F y4 = y2 * y2;
        const F low = (1.0f + y) + y2 * (0.5f + y * (1.0f / 6.0f));
        const F high = (1.0f / 24.0f + y * (1.0f / 120.0f)) + y2 * (1.0f / 720.0f + y * (1.0f / 5040.0f));
        const U bits = ((U) shifted - 0x4b400000u + 127u) << 23;
        const F e = (low + y4 * high) * (F) bits;

        const F closed = (e - 1.0f) / (e + 1.0f);
        const F t = a < 0.25f ? series : closed;
        return (F) (((I) t & 0x7fffffff) | ((I) x & ~0x7fffffff));
    }

    static float flush (float v) noexcept { return (v < 1e-20f && v > -1e-20f) ? 0.0f : v; }
};
} // namespace vx::dsp
