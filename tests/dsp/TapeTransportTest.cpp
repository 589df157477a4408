/*
 * Checks the TapeTransport delay line three ways: at rest it returns the input exactly one base
 * delay late, at full amount impulses stay inside the allowed deviation, and the block size does
 * not change a sample.
 */
#include "dsp/RenderHarness.h"

#include "shared/dsp/TapeTransport.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (TapeTransport, AtAmountZeroIsAPureBaseDelay)
{
    struct Case
    {
        bool shortHead;
        double rate;
        int baseDelay;
    };
    for (const auto& c : { Case { true, 44100.0, 82 }, Case { false, 44100.0, 198 }, Case { true, 48000.0, 89 } })
    {
        SCOPED_TRACE (c.baseDelay);
        vx::dsp::TapeTransport transport;
        transport.setShortHead (c.shortHead);
        transport.prepare (c.rate);
        ASSERT_EQ (transport.getBaseDelay(), c.baseDelay);
        EXPECT_FLOAT_EQ (transport.getMaximumDeviation(), 0.9f * (float) c.baseDelay);

        const auto in = vx::test::noise (2, 2000);
        auto out = in;
        transport.process (out.getWritePointer (0), out.getWritePointer (1), 2000);
        for (int i = c.baseDelay; i < 2000; i += 37)
        {
            ASSERT_EQ (out.getSample (0, i), in.getSample (0, i - c.baseDelay));
            ASSERT_EQ (out.getSample (1, i), in.getSample (1, i - c.baseDelay));
        }
    }
}

TEST (TapeTransport, ModulatedHeadStaysWithinItsDeviationAndDropsBrokenInput)
{
    vx::dsp::TapeTransport transport;
    transport.setShortHead (true);
    transport.setAmount (1.0f);
    transport.prepare (44100.0);

    // An impulse every 400 samples must come out within base +- 0.9 base of its entry.
    auto line = vx::test::silence (1, 44100);
    for (int i = 0; i < 44100; i += 400)
        line.setSample (0, i, 1.0f);
    // Falls between two impulses, so anything it left behind would surface inside the first window
    // checked for silence.
    line.setSample (0, 201, std::nanf (""));
    transport.process (line.getWritePointer (0), nullptr, 44100);

    EXPECT_TRUE (vx::test::allFinite (line));
    // 0.9 x 82 is 73.8, rounded up to 74, with two samples of slack at the late end. The peak
    // check covers the 250 samples from i + 158 up to the earliest landing of the next impulse, at
    // i + 408.
    const int lo = 82 - 74, hi = 82 + 74 + 2;
    for (int i = 0; i + 400 < 44100; i += 400)
    {
        EXPECT_LT (vx::test::peak (line, 0, i + hi, 400 - hi + lo), 1e-6f) << "block " << i;
    }
}

TEST (TapeTransport, SplitRendersMatchOneRenderAsTheAmountRisesAndFalls)
{
    // The head moves and comes to rest again; blocks of 37 cut the chunks into every mix
    // of four-sample, two-sample and single steps, and 8000 samples wrap the lines.
    auto render = [] (int blockSize)
    {
        vx::dsp::TapeTransport transport;
        transport.prepare (48000.0);
        auto buffer = vx::test::noise (2, 8000, 0.4f);
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            // 999 is 27 x 37 and 5994 is 162 x 37, so both renders change the amount at the same
            // sample; a switch inside a block would wait for the next block and make them differ.
            transport.setAmount (start < 999 ? 0.0f : (start < 5994 ? 1.0f : 0.0f)); // block starts of both sizes
            const int n = std::min (blockSize, buffer.getNumSamples() - start);
            transport.process (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), n);
        }
        return buffer;
    };
    const auto whole = render (999);
    EXPECT_EQ (vx::test::maxDifference (render (37), whole), 0.0f);
}
