/*
 * Holds the fast approximations to the standard library's results within stated tolerances, then
 * checks their edge cases and their block versions. Accuracy is measured for the single-value
 * functions alone; the block functions are required to equal those exactly, so the accuracy result
 * carries over to them. Exact equality also means that a value must not depend on its position in
 * a block.
 */
#include "shared/dsp/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace fast = vx::dsp::fast;

TEST (FastMath, MatchesTheLibraryOverTheRangesTheLoopsUse)
{
    struct Case
    {
        const char* name;
        std::function<float (float)> approx;
        std::function<double (double)> exact;
        float from, to;
        // The allowed error is relative * |exact| + absolute. The absolute part matters where the
        // result passes through zero, as log2 does at 1, because a purely relative limit would
        // shrink to nothing there.
        double relative, absolute;
    };
    // The tan range ends at 0.45 pi, short of the pole at half pi. The sine has a purely absolute
    // limit, since it crosses zero several times in its range.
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
        // Records the largest excess over the allowance, not the largest error. Starting from
        // zero, it stays there as long as each point is within its limit.
        double worst = 0.0;
        for (int k = 0; k <= 20000; ++k)
        {
            // Both ends of the range are included. The exact function gets this same rounded
            // float, so rounding of the input does not count as error.
            const float x = c.from + (c.to - c.from) * (float) k / 20000.0f;
            const double want = c.exact ((double) x);
            const double err = std::abs ((double) c.approx (x) - want);
            worst = std::max (worst, err - (c.relative * std::abs (want) + c.absolute));
        }
        EXPECT_LE (worst, 0.0);
    }
    // Adding 1e-6 to 1 in float would already lose several percent of it, far more than the 1e-7
    // relative error allowed here.
    EXPECT_NEAR (fast::asinhPositive (1e-6f), 1e-6f, 1e-13f); // small arguments keep their precision
    EXPECT_EQ (fast::tanh (0.0f), 0.0f);
    // 50 is well outside the range swept above; the result must be exactly 1, with no overflow on
    // the way.
    EXPECT_EQ (fast::tanh (50.0f), 1.0f);
    EXPECT_EQ (fast::tanh (-50.0f), -1.0f);
}

TEST (FastMath, Exp2HoldsItsClampsAndPassesNaN)
{
    // Whole powers are exact, the clamps hold beyond them, and a NaN comes back as NaN (no
    // out-of-range integer conversion on the way: the checked build would stop there).
    EXPECT_EQ (fast::exp2 (0.0f), 1.0f);
    EXPECT_EQ (fast::exp2 (10.0f), 1024.0f);
    EXPECT_EQ (fast::exp2 (-3.0f), 0.125f);
    // Exponents are limited to 126 on both sides, so the results stay finite, normal floats even
    // for infinite input.
    EXPECT_EQ (fast::exp2 (1000.0f), fast::exp2 (126.0f));
    EXPECT_EQ (fast::exp2 (-1000.0f), fast::exp2 (-126.0f));
    EXPECT_EQ (fast::exp2 (-std::numeric_limits<float>::infinity()), std::ldexp (1.0f, -126));
    EXPECT_EQ (fast::exp2 (std::numeric_limits<float>::infinity()), std::ldexp (1.0f, 126));
    EXPECT_TRUE (std::isnan (fast::exp2 (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (fast::exp2 (-std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (fast::exp (std::numeric_limits<float>::quiet_NaN())));
    // Nine values fill one group of eight, or two of four, and leave one for the tail, so both
    // paths meet a NaN.
    float nan[9], out[9];
    std::fill (nan, nan + 9, std::numeric_limits<float>::quiet_NaN());
    fast::expBlock (nan, out, 9);
    for (float v : out)
        EXPECT_TRUE (std::isnan (v));
}

TEST (FastMath, BlocksGiveTheSingleValuesAtEveryLengthAndOffset)
{
    // Lengths around the vector widths and offsets off their alignment: every lane and
    // tail of the block paths gives what the one-value function gives.
    std::vector<float> x (67), y (67), out (67);
    // x runs from -3.3 to about 4.2 and covers both signs. y stays above zero, as the pow base
    // needs. The 67 elements are just enough for offset 3 with length 64.
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = -3.3f + 0.1137f * (float) i;
        y[i] = 0.05f + 0.0411f * (float) i;
    }
    for (int offset : { 0, 1, 3 })
        for (int n : { 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 64 })
        {
            SCOPED_TRACE (testing::Message() << "offset " << offset << " n " << n);
            const float* in = x.data() + offset;
            const float* positive = y.data() + offset;
            float* o = out.data() + offset;
            // The output buffer is reused, so each function's results are compared before the next
            // one overwrites them.
            fast::tanhBlock (in, o, n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (o[i], fast::tanh (in[i])) << i;
            fast::expBlock (in, o, n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (o[i], fast::exp (in[i])) << i;
            fast::sinCyclesBlock (in, o, n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (o[i], fast::sinCycles (in[i])) << i;
            fast::tanBlock (positive, o, n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (o[i], fast::tan (positive[i])) << i;
            // The exponents come from x, so negative, near-zero and positive powers all occur at
            // the longer lengths.
            fast::powBlock (positive, in, o, n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (o[i], fast::pow (positive[i], in[i])) << i;
        }
}
