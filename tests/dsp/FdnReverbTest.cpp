/*
 * Checks the shimmer reverb from its parts upwards: the phase ramp, the pitch shifter with its two
 * moving windows, then the whole engine. The first two engine tests set a control, call
 * updateDerived where delay or damper targets are read, and compare the getters with numbers
 * worked out by hand. Only the last test sends audio through the engine, running two instances on
 * the same input.
 */
#include "dsp/RenderHarness.h"
#include "shared/dsp/FdnReverb.h"
#include "shared/dsp/Phasor.h"
#include "shared/dsp/ShimmerPitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vx;

TEST (Phasor, StartsAtItsPhaseAndWrapsBelowOne)
{
    dsp::Phasor p;
    // The start phase goes in as radians and comes out in cycles, so pi reads 0.5. The first call
    // returns the start phase itself, the next one 1000 / 48000 = 1/48 more.
    p.init (48000.0f, 1000.0f, 3.14159265f);
    EXPECT_FLOAT_EQ (p.process(), 0.5f);
    EXPECT_NEAR (p.process(), 0.5f + 1.0f / 48.0f, 1.0e-5f);

    p.init (48000.0f, 1000.0f, 0.0f);
    float last = -1.0f;
    int wraps = 0;
    for (int i = 0; i < 480; ++i)
    {
        const float v = p.process();
        ASSERT_GE (v, 0.0f);
        ASSERT_LT (v, 1.0f);
        wraps += v < last ? 1 : 0;
        last = v;
    }
    EXPECT_NEAR (wraps, 9, 1); // ten cycles in 480 samples, the first starts at 0

    p.setFrequency (0.0f);
    const float held = p.process();
    EXPECT_EQ (p.process(), held);
}

TEST (ShimmerPitchShifter, AfterInitItIsAFixedDelay)
{
    // Ramps at phase 0 and pi, stopped: windows at offsets 0 and 8191.5 with gains 0 and 1.
    dsp::ShimmerPitchShifter s (1u);
    s.Init (48000.0f);
    EXPECT_EQ (s.getWindowRate(), 0.0f);

    std::vector<float> out (9000);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float x = i == 0 ? 1.0f : 0.0f;
        out[i] = s.Process (x);
    }
    // The offset of 8191.5 lies halfway between two samples, so the impulse comes out as two
    // halves that add up to the open window's gain of 1.
    for (size_t i = 0; i < out.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (out[i], i == 8190 || i == 8191 ? 0.5f : 0.0f, 1.0e-6f);
    }
}

TEST (ShimmerPitchShifter, OctaveUpDoublesThePitch)
{
    dsp::ShimmerPitchShifter s (1u);
    s.Init (48000.0f);
    s.setTransposition (12.0f);
    EXPECT_NEAR (s.getWindowRate(), 48000.0f / 16384.0f, 1.0e-4f);

    const auto in = test::sine (1, 48000, 300.0, 48000.0);
    int crossings = 0;
    float last = 0.0f;
    for (int i = 0; i < in.getNumSamples(); ++i)
    {
        const float y = s.Process (in.getReadPointer (0)[i]);
        // The first half second is left out while the delay line fills, but last is kept up to
        // date so the first counted sample has a true predecessor.
        if (i >= 24000)
            crossings += (last <= 0.0f && y > 0.0f) ? 1 : 0;
        last = y;
    }
    EXPECT_NEAR (crossings, 300, 15); // 600 Hz over half a second
}

TEST (FdnReverb, OctaveClampsAndShimmerGain)
{
    struct Case
    {
        int octave;
        float interval;
        float gainAtFullShimmer;
    };
    // Octaves are held to -1..1 at twelve semitones each. Full shimmer cubes to 1, so the target
    // shows the bare scale, which is lower without an interval.
    const Case cases[] = { { 5, 12.0f, 0.555f }, { 1, 12.0f, 0.555f }, { -3, -12.0f, 0.555f }, { 0, 0.0f, 0.3f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.octave);
        dsp::FdnReverb r;
        r.prepare (48000.0);
        r.setShimmer (1.0f);
        r.setOctave (c.octave);
        EXPECT_EQ (r.getInterval(), c.interval);
        EXPECT_FLOAT_EQ (r.shimmerGainTarget(), c.gainAtFullShimmer);
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ (r.shifter (k)->getTransposition(), c.interval);
        // The rate is |ratio - 1| x 48000 / 16384: ratio 2 gives 2.93 Hz, ratio 0.5 half of that,
        // and no interval stops the windows.
        const float rate = c.interval > 0.0f ? 48000.0f / 16384.0f : (c.interval < 0.0f ? 0.5f * 48000.0f / 16384.0f : 0.0f);
        EXPECT_NEAR (r.shifter (0)->getWindowRate(), rate, 1.0e-4f);
    }

    // The amount is cubed before its scale.
    dsp::FdnReverb r;
    r.setShimmer (0.5f);
    EXPECT_FLOAT_EQ (r.shimmerGainTarget(), 0.125f * 0.555f);
    r.setShimmer (3.0f);
    EXPECT_EQ (r.getShimmer(), 1.0f);
}

TEST (FdnReverb, LoopGainBoundAndDecayAboveEightSeconds)
{
    dsp::FdnReverb at8, at10;
    at8.prepare (48000.0);
    at10.prepare (48000.0);
    at8.setDecayTime (8.0f);
    at10.setDecayTime (12.0f); // held at 10
    EXPECT_EQ (at10.getDecayTime(), 10.0f);

    for (const float decay : { 0.1f, 0.5f, 2.0f, 8.0f, 10.0f })
    {
        SCOPED_TRACE (decay);
        dsp::FdnReverb r;
        r.prepare (48000.0);
        r.setDecayTime (decay);
        r.updateDerived();
        // A feedback gain of 1 would keep a line ringing for ever, so even the longest decay has
        // to stay below it.
        for (int i = 0; i < dsp::FdnReverb::kLines; ++i)
        {
            EXPECT_LE (r.damperGain (i), 0.9995f);
            EXPECT_GT (r.damperGain (i), 0.0f);
        }
    }

    at8.updateDerived();
    at10.updateDerived();
    EXPECT_NEAR (at8.predelayTarget(), 0.028f * 48000.0f, 0.01f);
    EXPECT_EQ (at8.predelayTarget(), at10.predelayTarget());
    EXPECT_NEAR (at8.shimmerDelayTarget(), 0.1471f * 48000.0f, 0.01f);
    EXPECT_EQ (at8.shimmerDelayTarget(), at10.shimmerDelayTarget());
    // Between 8 and 10 s the lengths stand still and only the gains rise, which is what makes the
    // tail longer.
    for (int i = 0; i < dsp::FdnReverb::kLines; ++i)
    {
        EXPECT_EQ (at8.lineLengthTarget (i), at10.lineLengthTarget (i));
        EXPECT_GT (at10.damperGain (i), at8.damperGain (i));
    }

    // Shortest decay: automatic predelay of 6 ms.
    dsp::FdnReverb shortest;
    shortest.prepare (48000.0);
    shortest.setDecayTime (0.5f);
    shortest.updateDerived();
    EXPECT_NEAR (shortest.predelayTarget(), 0.006f * 48000.0f, 0.01f);
}

TEST (FdnReverb, SettersClampAndCutsSwitchOff)
{
    dsp::FdnReverb r;
    r.setLowCut (5.0f);
    EXPECT_EQ (r.getLowCut(), 20.0f);
    r.setLowCut (5000.0f);
    EXPECT_EQ (r.getLowCut(), 800.0f);
    r.setHighCut (100.0f);
    EXPECT_EQ (r.getHighCut(), 1000.0f);
    r.setDamping (-1.0f);
    EXPECT_FLOAT_EQ (r.getHighBandRatio(), 0.75f);
    r.setDamping (2.0f);
    EXPECT_FLOAT_EQ (r.getHighBandRatio(), 0.15f);

    // With the cuts at their ends the output equals that of an engine that never had them.
    dsp::FdnReverb plain, cut;
    plain.prepare (48000.0);
    cut.prepare (48000.0);
    cut.setLowCut (300.0f);
    cut.setHighCut (3000.0f);
    const auto in = test::noise (1, 4800);
    // The engine is taken by reference, so its state carries over from one render to the next.
    auto render = [] (dsp::FdnReverb& e, const test::Buffer& b)
    {
        test::Buffer out (2, b.getNumSamples());
        e.process (b.getReadPointer (0), out.getWritePointer (0), out.getWritePointer (1), b.getNumSamples());
        return out;
    };
    // The cuts must be heard first, or the equality at the end would prove nothing.
    EXPECT_GT (test::maxDifference (render (plain, in), render (cut, in)), 1.0e-4f);
    cut.setLowCut (20.0f);
    cut.setHighCut (20000.0f);
    render (plain, test::silence (1, 4800)); // 100 ms: both coefficient ramps reach 0
    render (cut, test::silence (1, 4800));
    // Reset comes after the silence: the ramps need running samples to reach 0, and the tails left
    // by the two different renders must be gone before the comparison.
    plain.reset();
    cut.reset();
    EXPECT_EQ (test::maxDifference (render (plain, in), render (cut, in)), 0.0f);
}
