/*
 * Pins down the bit crusher's audible behaviour with small inputs whose results can be worked out
 * by hand: transparency, hold lengths, jitter, rounding and independence from block size. Most
 * cases start from a helper that prepares the crusher first and then sets the fields directly.
 * Random parts are checked by the set of lengths they produce and by repeatability after a reset,
 * not by particular values.
 */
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

// A run is stored when a different value follows it, so 1, 1, 2 gives a single entry of 2. Empty
// input gives an empty list.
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
    // The ramp rises at each sample, so equal neighbours in the output can come only from the
    // hold.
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
    // Comparing whole sets asks for two things: no length outside 3 to 5, and each of the three
    // turning up. Hold 4 at full jitter shifts by at most 0.3 * 4 = 1.2, which rounds to one
    // sample.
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
    // At 4 bits the step is 0.125. The value 0.3 is 2.4 steps and goes to 2, while -0.0625 is
    // minus half a step and goes up to zero.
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

TEST (BitCrusher, QuantiserRunsMatchTheFormulaAndSplitRendersMatchOneRender)
{
    // Long enough for the four-wide quantiser with a tail; values around half steps, both
    // signs, and magnitudes far beyond the steps.
    const float q = 2.0f / 16.0f;
    std::vector<float> input;
    // These 41 values and the six below make 47, which is eleven groups of four and a tail of
    // three.
    for (int i = -20; i <= 20; ++i)
        input.push_back ((float) i * q * 0.5f + (i % 3 == 0 ? 1.0e-7f : 0.0f));
    // 5.0e9 is 4e10 steps, more than a 32-bit integer holds. For 0.49999997 steps, adding 0.5
    // rounds to 1 in float, so the formula goes up a step.
    for (float big : { 3.0e6f, -3.0e6f, 5.0e9f, -5.0e9f, 0.49999997f * q, -0.5f * q })
        input.push_back (big);
    auto c = bare (1, 4.0f);
    auto left = input, right = input;
    c.process (left.data(), right.data(), (int) left.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        SCOPED_TRACE (input[i]);
        const float expected = std::floor (input[i] / q + 0.5f) * q;
        EXPECT_EQ (left[i], expected);
        EXPECT_EQ (right[i], expected);
    }

    // Every stage on, the post filter gliding: odd block sizes give the one-block render.
    auto setUp = []
    {
        BitCrusher b;
        b.prepare (44100.0);
        b.holdFactor = 3;
        b.bits = 6.0f;
        b.step = 2.0f / 64.0f;
        b.jitter = 0.7f;
        b.preCutoffTarget = 6000.0f;
        b.postCutoffTarget = 3000.0f;
        return b;
    };
    const auto noise = vx::test::noise (2, 3000);
    auto whole = setUp();
    auto one = noise;
    whole.process (one.getWritePointer (0), one.getWritePointer (1), one.getNumSamples());
    auto split = setUp();
    // 37 is no multiple of 3, 4 or 16, so block borders wander through the holds, the quantiser
    // groups and the control ticks.
    const auto pieces = vx::test::renderInBlocks (noise, 37, [&] (auto& b)
                                                  { split.process (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples()); });
    EXPECT_EQ (vx::test::maxDifference (pieces, one), 0.0f);
}
