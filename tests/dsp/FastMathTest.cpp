#include "shared/dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace fast = vx::dsp::fast;

TEST (FastMath, MatchesTheLibraryOverTheRangesTheLoopsUse)
{
    struct Case
    {
        const char* name;
        std::function<float (float)> approx;
        std::function<double (double)> exact;
        float from, to;
        double relative, absolute;
    };
    const Case cases[] = {
        { "exp2", [] (float x) { return fast::exp2 (x); }, [] (double x) { return std::exp2 (x); }, -30.0f, 30.0f, 3e-7, 0.0 },
        { "exp", [] (float x) { return fast::exp (x); }, [] (double x) { return std::exp (x); }, -10.0f, 10.0f, 1e-6, 0.0 },
        { "log2", [] (float x) { return fast::log2 (x); }, [] (double x) { return std::log2 (x); }, 1e-6f, 1e3f, 1e-7, 3e-7 },
        { "pow 0.7", [] (float x) { return fast::pow (x, 0.7f); }, [] (double x) { return std::pow (x, 0.7); }, 1e-6f, 1.0f, 1e-6, 0.0 },
        { "tanh", [] (float x) { return fast::tanh (x); }, [] (double x) { return std::tanh (x); }, -12.0f, 12.0f, 4e-7, 1e-9 },
        { "tanh small", [] (float x) { return fast::tanh (x); }, [] (double x) { return std::tanh (x); }, -0.3f, 0.3f, 3e-7, 1e-12 },
        { "sin cycles", [] (float x) { return fast::sinCycles (x); }, [] (double x) { return std::sin (2.0 * 3.141592653589793 * x); }, -1.5f, 2.5f, 0.0, 3e-7 },
        { "tan", [] (float x) { return fast::tan (x); }, [] (double x) { return std::tan (x); }, 0.0f, 1.4137167f, 1e-6, 1e-9 },
        { "dbToGain", [] (float x) { return fast::dbToGain (x); }, [] (double x) { return std::pow (10.0, x / 20.0); }, -200.0f, 100.0f, 3e-6, 0.0 },
        { "log10", [] (float x) { return fast::log10 (x); }, [] (double x) { return std::log10 (x); }, 1e-6f, 1e3f, 1e-7, 2e-7 },
        { "asinh", [] (float x) { return fast::asinhPositive (x); }, [] (double x) { return std::asinh (x); }, 0.0f, 2000.0f, 1e-6, 1e-9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double worst = 0.0;
        for (int k = 0; k <= 20000; ++k)
        {
            const float x = c.from + (c.to - c.from) * (float) k / 20000.0f;
            const double want = c.exact ((double) x);
            const double err = std::abs ((double) c.approx (x) - want);
            worst = std::max (worst, err - (c.relative * std::abs (want) + c.absolute));
        }
        EXPECT_LE (worst, 0.0);
    }
    EXPECT_NEAR (fast::asinhPositive (1e-6f), 1e-6f, 1e-13f); // small arguments keep their precision
    EXPECT_EQ (fast::tanh (0.0f), 0.0f);
    EXPECT_EQ (fast::tanh (50.0f), 1.0f);
    EXPECT_EQ (fast::tanh (-50.0f), -1.0f);
}
