#pragma once

#include "shared/dsp/FastMath.h"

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

    /** process () of four ladders that share coef, resonance and makeup, run side by side so
        that their tanh chains overlap (each lane computes exactly what process () computes).
        Ladders whose used flag is false keep their states. */
    static void processFour (LadderFilter* const ladders[4], const bool used[4], const float in[4], float out[4]) noexcept
    {
        float a[4], b[4], c[4], d[4];
        for (int l = 0; l < 4; ++l)
        {
            a[l] = ladders[l]->s1;
            b[l] = ladders[l]->s2;
            c[l] = ladders[l]->s3;
            d[l] = ladders[l]->s4;
        }
        const float k = ladders[0]->coef, r = ladders[0]->resonance, m = ladders[0]->makeup;
        for (int step = 0; step < 4; ++step)
            for (int l = 0; l < 4; ++l)
            {
                a[l] += (fast::tanh (in[l] - r * d[l]) - a[l]) * k;
                b[l] += (fast::tanh (a[l]) - b[l]) * k;
                c[l] += (fast::tanh (b[l]) - c[l]) * k;
                d[l] += (fast::tanh (c[l]) - d[l]) * k;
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

    static float flush (float v) noexcept { return (v < 1e-20f && v > -1e-20f) ? 0.0f : v; }
};
} // namespace vx::dsp
