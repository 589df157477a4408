#include "shared/grain/LadderFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

using vx::dsp::LadderFilter;

// The four-lane tanh against fast::tanh across both of its forms, the switch between them and
// the saturated range, with either sign.
TEST (LadderFilter, LaneTanhMatchesTheScalarTanh)
{
    float worst = 0.0f;
    for (float v = -12.0f; v <= 12.0f; v += 0.000731f)
    {
        const auto lanes = LadderFilter::tanhLanes (vx::dsp::Lanes<4>::F { v, -v, 0.25f * v, 0.01f * v });
        for (int l = 0; l < 4; ++l)
        {
            const float x = l == 0 ? v : (l == 1 ? -v : (l == 2 ? 0.25f * v : 0.01f * v));
            const float expected = vx::dsp::fast::tanh (x);
            worst = std::max (worst, std::abs (lanes[l] - expected) / std::max (std::abs (expected), 1e-30f));
            ASSERT_EQ (std::signbit (lanes[l]), std::signbit (expected)) << x;
        }
    }
    EXPECT_LT (worst, 1e-6f);
}

// Four ladders side by side against each run alone: quiet and loud input, no and strong
// resonance, a low and a high cutoff; a ladder marked unused keeps its state.
TEST (LadderFilter, FourSideBySideMatchTheSingleLadder)
{
    struct Case
    {
        const char* name;
        float coef, resonance, level;
    };
    const Case cases[] = {
        { "open, quiet", 0.6f, 0.0f, 0.05f },
        { "low cutoff, resonance up, loud", 0.02f, 2.1f, 3.0f },
        { "self-oscillating", 0.1f, 4.2f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LadderFilter four[4], single[4];
        for (int l = 0; l < 4; ++l)
            for (auto* f : { &four[l], &single[l] })
            {
                f->coef = c.coef;
                f->resonance = c.resonance;
                f->makeup = c.resonance + 1.0f;
            }
        LadderFilter* const ladders[4] = { &four[0], &four[1], &four[2], &four[3] };
        const bool used[4] = { true, true, true, false };
        std::uint32_t seed = 12345;
        float peak = 0.0f, worst = 0.0f;
        for (int i = 0; i < 20000; ++i)
        {
            float in[4], out[4];
            for (float& v : in)
            {
                seed = seed * 1664525u + 1013904223u;
                v = c.level * ((float) (seed >> 8) / 8388608.0f - 1.0f);
            }
            LadderFilter::processFour (ladders, used, in, out);
            for (int l = 0; l < 3; ++l)
            {
                const float expected = single[l].process (in[l]);
                peak = std::max (peak, std::abs (expected));
                worst = std::max (worst, std::abs (out[l] - expected));
            }
        }
        EXPECT_GT (peak, 0.01f);
        EXPECT_LE (worst, 1e-4f * peak);
        EXPECT_EQ (four[3].s1, 0.0f);
        EXPECT_EQ (four[3].s4, 0.0f);
    }
}
