/*
 * Checks two number rules of the JSON text: lane values appended directly must equal, character
 * for character, what the juce::var route writes, and the integer rule must hold for halves and
 * huge input.
 */
#include "shared/seq/JsonText.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace vx::seq
{
namespace
{
    TEST (JsonText, LaneValuesAreWrittenAsTheVarTreeWouldBe)
    {
        std::vector<float> values { -0.0001f, -0.0f, 0.0f, 0.0004f, 0.0005f, -0.0005f, 0.35f, 1.0f, 1.0004f, 1.0006f, -1.0f,
                                    -1.0006f, 1.5f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity() };
        // The fixed seed repeats the same values on each run.
        std::mt19937 g (11);
        std::uniform_real_distribution<float> anywhere (-1.2f, 1.2f);
        for (int i = 0; i < 20000; ++i)
            values.push_back (anywhere (g));
        for (const float v : values)
        {
            std::string direct;
            appendThreeDecimals (direct, v);
            EXPECT_EQ (direct, oneLineJson (juce::var (threeDecimals (v))).toStdString()) << v;
        }
    }

    TEST (JsonText, IntegerRuleClampsBeforeRounding)
    {
        // Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4. Converting 1e30 to int unclamped
        // would be undefined.
        const std::pair<double, int> cases[] { { 2.5, 2 }, { 3.5, 4 }, { -2.5, -2 }, { 1e30, 1000000000 }, { -1e300, -1000000000 }, { 0.49999997, 0 } };
        for (const auto& [in, out] : cases)
            EXPECT_EQ (integerRule (in), out) << in;
    }
} // namespace
} // namespace vx::seq
