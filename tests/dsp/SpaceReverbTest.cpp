#include "dsp/RenderHarness.h"
#include "shared/dsp/CpuFeatures.h"
#include "shared/dsp/SpaceReverb.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vx;
using vx::test::Buffer;

namespace
{
constexpr double kRate = 48000.0;

Buffer render (dsp::SpaceReverb& r, const Buffer& in, int block = 512)
{
    Buffer out (2, in.getNumSamples());
    for (int start = 0; start < in.getNumSamples(); start += block)
    {
        const int n = std::min (block, in.getNumSamples() - start);
        r.process (in.getReadPointer (0, start), in.getReadPointer (1, start), out.getWritePointer (0, start), out.getWritePointer (1, start), n);
    }
    return out;
}
} // namespace

TEST (SpaceReverb, SizeClampsAndGlidesTapsDiffusersAndLines)
{
    dsp::SpaceReverb r;
    r.setSize (0.2f);
    EXPECT_EQ (r.getSize(), 0.5f);
    r.setSize (3.0f);
    EXPECT_EQ (r.getSize(), 1.5f);
    r.setSize (1.0f);
    r.prepare (kRate);

    const float tapAt1 = std::round (17.7f * 0.001f * 48000.0f);
    const float tapAt15 = std::round (17.7f * 0.001f * 48000.0f * 1.5f);
    EXPECT_EQ (r.tapDelay (0), tapAt1);

    r.setSize (1.5f);
    const int glide = (int) std::floor (0.3 * kRate);
    render (r, test::noise (2, glide / 2));
    EXPECT_TRUE (r.sizeGliding());
    EXPECT_GT (r.tapDelay (0), tapAt1);
    EXPECT_LT (r.tapDelay (0), tapAt15);
    EXPECT_GT (r.diffuserDelay (7), std::round (7.41f * 0.001f * 48000.0f));
    const float midSize = r.sizeInUse();
    EXPECT_GT (midSize, 1.0f);
    EXPECT_LT (midSize, 1.5f);

    // The block after the glide ends recomputes once more at the final size.
    render (r, test::noise (2, glide));
    EXPECT_FALSE (r.sizeGliding());
    EXPECT_EQ (r.sizeInUse(), 1.5f);
    EXPECT_EQ (r.tapDelay (0), tapAt15);
    EXPECT_EQ (r.diffuserDelay (7), std::round (7.41f * 0.001f * 48000.0f * 1.5f));
    EXPECT_NEAR (r.lineLength (15), 121.65f * 0.001f * 1.5f * 48000.0f, 0.01f);
    EXPECT_LT (r.lineGain (15), 1.0f);
    EXPECT_TRUE (test::allFinite (render (r, test::noise (2, 4800))));
}

TEST (SpaceReverb, InputFadesInAfterReset)
{
    // The early taps (17.7 and 20.1 ms) arrive before any line (21.73 ms and up) and are
    // linear and unmodulated: an impulse on the fade's first sample comes out at
    // 1/fadeLength of one that arrives after the fade.
    const int fade = (int) (0.01 * kRate);
    const int window = (int) (0.021 * kRate);
    const int late = fade + 100;

    dsp::SpaceReverb a, b;
    a.prepare (kRate);
    b.prepare (kRate);
    const auto atOnce = render (a, test::impulse (2, late + window, 0));
    const auto afterFade = render (b, test::impulse (2, late + window, late));

    for (int ch = 0; ch < 2; ++ch)
    {
        const float faded = test::peak (atOnce, ch, 0, window);
        const float full = test::peak (afterFade, ch, late, window);
        ASSERT_GT (full, 1.0e-3f);
        EXPECT_NEAR (faded * (float) fade, full, 1.0e-3f * full);
    }

    // reset arms the fade again.
    render (b, test::noise (2, 4800));
    b.reset();
    const auto again = render (b, test::impulse (2, late + window, 0));
    EXPECT_NEAR (test::peak (again, 0, 0, window), test::peak (atOnce, 0, 0, window), 1.0e-6f);
}

TEST (SpaceReverb, CutFiltersBypassedAtTheirEnds)
{
    dsp::SpaceReverb r;
    r.prepare (kRate);
    render (r, test::noise (2, 9600));
    for (int side = 0; side < 2; ++side)
    {
        EXPECT_EQ (r.lowCutFilter (side).ic1, 0.0f);
        EXPECT_EQ (r.lowCutFilter (side).ic2, 0.0f);
        EXPECT_EQ (r.highCutFilter (side).ic1, 0.0f);
        EXPECT_EQ (r.highCutFilter (side).ic2, 0.0f);
    }

    r.setLowCut (200.0f);
    r.setHighCut (5000.0f);
    render (r, test::noise (2, 9600));
    EXPECT_NE (r.lowCutFilter (0).ic2, 0.0f);
    EXPECT_NE (r.highCutFilter (0).ic2, 0.0f);
    EXPECT_NEAR (r.highCutFilter (0).g, std::tan (5000.0 * 3.141592653589793 / kRate), 1.0e-5);
}

TEST (SpaceReverb, SettersClamp)
{
    dsp::SpaceReverb r;
    r.setDecayTime (0.1f);
    EXPECT_EQ (r.getDecayTime(), 0.5f);
    r.setDecayTime (20.0f);
    EXPECT_EQ (r.getDecayTime(), 8.0f);
    r.setDamping (2.0f);
    EXPECT_EQ (r.getDamping(), 1.0f);
    r.setPredelay (100.0f);
    EXPECT_EQ (r.getPredelay(), 60.0f);
    r.setLowCut (1.0f);
    EXPECT_EQ (r.getLowCut(), 20.0f);
    r.setHighCut (50000.0f);
    EXPECT_EQ (r.getHighCut(), 20000.0f);
}

TEST (SpaceReverb, DampingShelvesFollowTheTables)
{
    // A line filter attenuates by the table's dB per second times the line time at the top
    // edge, within the shelf design's fit, as far as two first-order shelves reach (one
    // octave and a half holds about 12 dB each); more damping cuts the top harder.
    dsp::SpaceReverb r;
    r.prepare (kRate);
    struct Case
    {
        float damping;
        float highLossPerSecond; // table C at 2 s
        bool reachable;
    };
    float lastHighLoss = 0.0f;
    for (const auto& c : { Case { 0.0f, 15.2f, true }, Case { 0.5f, 41.7f, true }, Case { 1.0f, 324.6f, false } })
    {
        SCOPED_TRACE (c.damping);
        r.setDamping (c.damping);
        r.updateDerived();
        const auto& f = r.lineFilter (15);
        const float s = 0.12165f;
        const float loss = f.s1.lossDb (16000.0f, kRate) + f.s2.lossDb (16000.0f, kRate);
        if (c.reachable)
            EXPECT_NEAR (loss, c.highLossPerSecond * s, 0.35f * c.highLossPerSecond * s + 0.5f);
        else
            EXPECT_LT (loss, c.highLossPerSecond * s);
        EXPECT_GT (loss, lastHighLoss);
        lastHighLoss = loss;
        EXPECT_NEAR (f.s1.lossDb (1.0f, kRate) + f.s2.lossDb (1.0f, kRate), 0.0f, 0.01f);
    }
}

TEST (SpaceReverb, BlockSizeDoesNotChangeTheOutput)
{
    // Without a glide the input side runs over the block a stage at a time, in runs bounded
    // by the longest predelay read (shorter than a block at low rates): any split gives
    // the same samples.
    struct Case
    {
        double rate;
        float predelayMs;
    };
    for (const Case c : { Case { 48000.0, 0.0f }, Case { 48000.0, 60.0f }, Case { 8000.0, 60.0f } })
    {
        SCOPED_TRACE (c.rate);
        SCOPED_TRACE (c.predelayMs);
        const auto in = test::noiseBursts (2, (int) (0.6 * c.rate), 700, 900, 0.5f);
        dsp::SpaceReverb whole, split;
        for (auto* r : { &whole, &split })
        {
            r->setPredelay (c.predelayMs);
            r->setLowCut (120.0f);
            r->setHighCut (6000.0f);
            r->prepare (c.rate);
        }
        const auto a = render (whole, in, 1024);
        const auto b = render (split, in, 37);
        EXPECT_EQ (test::maxDifference (a, b), 0.0f);
        EXPECT_GT (test::peak (a, 0), 1.0e-3f);
    }
}

TEST (SpaceReverb, Avx2AndSse2LoopsGiveTheSameSamples)
{
    // Where the processor has AVX2 the lines step eight at a time; both loops do the same
    // operations lane by lane. Size and cut glides take the fractional reads.
    const auto in = test::noiseBursts (2, 36000, 900, 1500, 0.5f);
    dsp::SpaceReverb wide, narrow;
    for (auto* r : { &wide, &narrow })
    {
        r->setDecayTime (3.0f);
        r->setPredelay (12.0f);
        r->setHighCut (7000.0f);
        r->prepare (kRate);
    }
    Buffer a (2, in.getNumSamples()), b (2, in.getNumSamples());
    for (int start = 0; start < in.getNumSamples(); start += 301)
    {
        const int n = std::min (301, in.getNumSamples() - start);
        if (start == 9030)
            for (auto* r : { &wide, &narrow })
            {
                r->setSize (1.4f);
                r->setLowCut (300.0f);
                r->setPredelay (40.0f);
            }
        wide.process (in.getReadPointer (0, start), in.getReadPointer (1, start), a.getWritePointer (0, start), a.getWritePointer (1, start), n);
        const dsp::ScopedBaselineInstructionSet baseline;
        narrow.process (in.getReadPointer (0, start), in.getReadPointer (1, start), b.getWritePointer (0, start), b.getWritePointer (1, start), n);
    }
    EXPECT_EQ (test::maxDifference (a, b), 0.0f);
    EXPECT_GT (test::peak (a, 0), 1.0e-3f);
}
