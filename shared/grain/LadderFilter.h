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

    static float flush (float v) noexcept { return (v < 1e-20f && v > -1e-20f) ? 0.0f : v; }
};
} // namespace vx::dsp
