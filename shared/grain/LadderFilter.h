#pragma once

#include "shared/dsp/FastMath.h"
#include "shared/dsp/Lanes.h"

#include <cstdint>
#include <immintrin.h>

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
        (tanhLanes, within float steps of fast::tanh). Ladders whose used flag is false keep
        their states. */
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
        // Each stage as (s - s k) + k tanh, with k taken into the tanh's numerator, so that only
        // an add waits for its division: the same step within a float step or two.
        const F kk = F {} + k;
        for (int step = 0; step < 4; ++step)
        {
            a = (a - a * k) + tanhTimes (x - r * d, kk);
            b = (b - b * k) + tanhTimes (a, kk);
            c = (c - c * k) + tanhTimes (b, kk);
            d = (d - d * k) + tanhTimes (c, kk);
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

    /** tanh on four lanes as x times a rational function of x^2, fitted to tanh up to 9 (beyond
        which tanh is 1 in float): no exponential, so a stage waits on one division and a short
        polynomial. Within 5e-7 relative of fast::tanh over the whole range (7 float steps;
        fast::tanh is itself 3 from the true tanh), sign and zero kept. */
    static Lanes<4>::F tanhLanes (Lanes<4>::F x) noexcept { return tanhTimes (x, Lanes<4>::F {} + 1.0f); }

    /** k tanh (x) for k > 0, k taken into the numerator: for k = 1 exactly tanhLanes. The odd
        form needs no sign split, and the powers stop at x^4: the four ladders run a tenth
        faster than with an Estrin form through x^8. */
    static Lanes<4>::F tanhTimes (Lanes<4>::F x, Lanes<4>::F k) noexcept
    {
        using F = Lanes<4>::F;
        const F t = (F) _mm_min_ps ((__m128) (x * x), _mm_set1_ps (81.0f));
        const F t2 = t * t;
        const F p = (1.0f + 1.338388981e-01f * t) + t2 * ((3.498890201e-03f + 2.065959244e-05f * t) + t2 * 1.341765141e-08f);
        const F q = (1.0f + 4.671721128e-01f * t) + t2 * ((2.588979936e-02f + 3.290868257e-04f * t) + t2 * 7.803810377e-07f);
        // Past 9 the clamped t leaves x tanh (9) / 9 in the ratio: the bounds take it to +-k.
        const F r = ((k * x) * p) / q;
        return (F) _mm_max_ps (_mm_min_ps ((__m128) r, (__m128) k), (__m128) (F {} - k));
    }

    static float flush (float v) noexcept { return (v < 1e-20f && v > -1e-20f) ? 0.0f : v; }
};
} // namespace vx::dsp
