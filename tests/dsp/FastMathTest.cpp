#include "shared/dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace fast = vx::dsp::fast;

TEST (FastMath, AgreesWithTheLibraryOverTheRangesTheEnginesUse)
{
    struct Case
    {
        const char* name;
        std::function<float (float)> approx;
        std::function<double (double)> exact;
        double from, to;
        double relative, absolute; // allowed error: max (relative x |exact|, absolute)
    };
    const Case cases[] = {
        { "exp2", fast::exp2, [] (double x) { return std::exp2 (x); }, -60.0, 60.0, 3e-6, 0.0 },
        { "exp", fast::exp, [] (double x) { return std::exp (x); }, -40.0, 40.0, 3e-6, 0.0 },
        { "dbToGain", fast::dbToGain, [] (double x) { return std::pow (10.0, x / 20.0); }, -200.0, 100.0, 3e-6, 0.0 },
        { "log10", fast::log10, [] (double x) { return std::log10 (x); }, 1e-18, 1e18, 2e-7, 6e-7 },
        { "sin2pi", fast::sin2pi, [] (double p) { return std::sin (2.0 * M_PI * p); }, -3.0, 3.0, 0.0, 4e-7 },
        { "log2", fast::log2, [] (double x) { return std::log2 (x); }, 1e-18, 1e18, 0.0, 2e-6 },
        { "tanh", fast::tanh, [] (double x) { return std::tanh (x); }, -12.0, 12.0, 0.0, 2e-7 },
        { "asinh", fast::asinhPositive, [] (double x) { return std::asinh (x); }, 0.0, 2000.0, 1e-6, 1e-9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool logarithmic = c.from > 0.0;
        for (int i = 0; i <= 200000; ++i)
        {
            const double t = i / 200000.0;
            const auto x = (float) (logarithmic ? c.from * std::pow (c.to / c.from, t) : c.from + (c.to - c.from) * t);
            const double exact = c.exact ((double) x);
            ASSERT_NEAR (c.approx (x), exact, std::max (c.relative * std::abs (exact), c.absolute)) << x;
        }
    }
    // Small arguments keep their relative precision where the signal is quiet.
    EXPECT_NEAR (fast::asinhPositive (1e-6f), 1e-6f, 1e-13f);
    EXPECT_NEAR (fast::tanh (1e-3f), std::tanh (1e-3), 2e-10);
}
