#include "dsp/RenderHarness.h"
#include "shared/dsp/BitCrusher.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using vx::dsp::BitCrusher;

namespace
{
/** A crusher with only the hold and quantiser in play. */
BitCrusher bare (int hold, float bits = 16.0f, float jitter = 0.0f)
{
    BitCrusher c;
    c.prepare (44100.0);
    c.preFilterOn = false;
    c.holdFactor = hold;
    c.bits = bits;
    c.step = 2.0f / std::pow (2.0f, bits);
    c.jitter = jitter;
    return c;
}

std::vector<int> runLengths (const std::vector<float>& x)
{
    std::vector<int> runs;
    int run = 1;
    for (size_t i = 1; i < x.size(); ++i)
    {
        if (x[i] == x[i - 1])
            ++run;
        else
        {
            runs.push_back (run);
            run = 1;
        }
    }
    return runs;
}
} // namespace

TEST (BitCrusher, PassesUnchangedAtSixteenBitsHoldOneAndFullBandwidth)
{
    auto c = bare (1);
    auto input = vx::test::noise (2, 1000);
    auto out = input;
    c.process (out.getWritePointer (0), out.getWritePointer (1), 1000);
    EXPECT_EQ (vx::test::maxDifference (out, input), 0.0f);
}

TEST (BitCrusher, HoldRepeatsEachValueAndJitterVariesTheLengthByOneEitherWay)
{
    std::vector<float> ramp (4000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.0001f * (float) (i + 1);

    auto steady = bare (4);
    auto held = ramp, right = ramp;
    steady.process (held.data(), right.data(), (int) held.size());
    for (size_t i = 0; i < held.size(); ++i)
        ASSERT_EQ (held[i], ramp[i - i % 4]) << i;

    auto jittered = bare (4, 16.0f, 1.0f);
    auto a = ramp, b = ramp;
    jittered.process (a.data(), b.data(), (int) a.size());
    auto runs = runLengths (a);
    runs.pop_back(); // the last run may be cut off
    const std::set<int> lengths (runs.begin(), runs.end());
    EXPECT_EQ (lengths, (std::set<int> { 3, 4, 5 }));

    // A reset starts the same random hold lengths again.
    jittered.reset();
    auto again = ramp, againRight = ramp;
    jittered.process (again.data(), againRight.data(), (int) again.size());
    EXPECT_EQ (again, a);
    EXPECT_NE (b, a); // the channels have their own seeds
}

TEST (BitCrusher, QuantisesToTheNearestStepHalvesUp)
{
    struct Case
    {
        float in, out;
    };
    const Case cases[] = { { 0.3f, 0.25f }, { -0.3f, -0.25f }, { 0.0625f, 0.125f }, { -0.0625f, 0.0f }, { 0.9f, 0.875f } };
    auto c = bare (1, 4.0f);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.in);
        float l = k.in, r = k.in;
        c.process (&l, &r, 1);
        EXPECT_FLOAT_EQ (l, k.out);
        EXPECT_FLOAT_EQ (r, k.out);
    }
}
