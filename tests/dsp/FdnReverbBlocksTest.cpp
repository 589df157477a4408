// The shimmer reverb works through its blocks in batches, eight or four samples a vector
// with scalar tails; how a host cuts the signal into blocks must not change a sample.

#include "dsp/RenderHarness.h"
#include "shared/dsp/FdnReverb.h"

#include <gtest/gtest.h>

using namespace vx;

namespace
{
struct Case
{
    const char* name;
    float decay, shimmer, lowCut, highCut;
    int octave;
};

test::Buffer render (const Case& c, const test::Buffer& in, int blockSize)
{
    dsp::FdnReverb r;
    r.setDecayTime (c.decay);
    r.setShimmer (c.shimmer);
    r.setOctave (c.octave);
    r.setLowCut (c.lowCut);
    r.setHighCut (c.highCut);
    r.prepare (48000.0);
    test::Buffer out (2, in.getNumSamples());
    for (int start = 0; start < in.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, in.getNumSamples() - start);
        r.process (in.getReadPointer (0, start), out.getWritePointer (0, start), out.getWritePointer (1, start), n);
    }
    return out;
}
} // namespace

TEST (FdnReverbBlocks, BlockSizesGiveTheSameSamples)
{
    const Case cases[] = {
        { "as the product drives it", 4.0f, 1.0f, 20.0f, 20000.0f, 1 },
        { "shortest lines, no interval, cuts on", 0.5f, 0.5f, 150.0f, 6000.0f, 0 },
    };
    const auto in = test::noiseBursts (1, 48000, 2400, 9600, 0.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto whole = render (c, in, in.getNumSamples());
        ASSERT_TRUE (test::allFinite (whole));
        ASSERT_GT (test::peak (whole, 0), 1.0e-3f);
        for (const int blockSize : { 1, 7, 61, 333 })
        {
            SCOPED_TRACE (blockSize);
            EXPECT_EQ (test::maxDifference (whole, render (c, in, blockSize)), 0.0f);
        }
    }
}
