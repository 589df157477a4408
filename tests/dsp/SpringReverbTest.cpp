/*
 * Checks a spring reverb with a studio and an amp voicing by setting parameters, rendering
 * generated signals and comparing both the exposed state and the samples. Two helpers drive the
 * processing: one renders a mono buffer to stereo in blocks, the other steps one sample at a time
 * to log chain changes. Each reverb keeps its state between calls, so several tests render twice
 * on one object to observe a swap, glide or fade that starts in between. Where two renders must
 * match, the comparison demands a difference of exactly zero.
 */
#include "dsp/RenderHarness.h"
#include "shared/dsp/SpringReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace vx;
using vx::test::Buffer;

namespace
{
// Feeds channel 0 of the input and returns both outputs. The reverb is not reset here, so a second
// call continues from the tails and running swaps of the first. The last block may be short: 4800
// samples at 512 give nine full blocks and one of 192.
Buffer render (dsp::SpringReverb& r, const Buffer& in, int block = 512)
{
    Buffer out (2, in.getNumSamples());
    for (int start = 0; start < in.getNumSamples(); start += block)
    {
        const int n = std::min (block, in.getNumSamples() - start);
        r.process (in.getReadPointer (0, start), out.getWritePointer (0, start), out.getWritePointer (1, start), n);
    }
    return out;
}

/** Runs sample by sample and records every chain step the studio swap passes through. */
std::vector<int> stepsPassed (dsp::SpringReverb& r, int samples)
{
    // The list opens with the step held before the first sample, so a run without a swap returns
    // one entry.
    std::vector<int> steps { r.studioChainSwap().current };
    float in = 0.0f, l, rr;
    for (int i = 0; i < samples; ++i)
    {
        r.process (&in, &l, &rr, 1);
        // Only the latest entry is compared, so coming back to an earlier step is recorded again,
        // as in 0, 4, 0.
        if (r.studioChainSwap().current != steps.back())
            steps.push_back (r.studioChainSwap().current);
    }
    return steps;
}
} // namespace

TEST (SpringReverb, TensionLaw)
{
    struct Case
    {
        float tension;
        float lengthScale;
        int step;
        float coefficient;
    };
    // The rows fit a length scale of 2^(0.5 - tension), a step of 8 * (0.5 - tension) and a
    // coefficient of -0.62 + 0.04 * step. Tension 0.25 gives 2^0.25 = 1.189, step 2 and -0.54.
    // Tension -1 expects the same values as 0, which pins the lower clamp.
    const Case cases[] = {
        { 0.5f, 1.0f, 0, -0.62f },
        { 0.0f, 1.41421356f, 4, -0.46f },
        { 1.0f, 0.70710678f, -4, -0.78f },
        { -1.0f, 1.41421356f, 4, -0.46f },
        { 0.25f, 1.18920712f, 2, -0.54f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tension);
        dsp::SpringReverb r;
        r.prepare (44100.0);
        r.setDecayTime (2.0f);
        r.setTension01 (c.tension);
        EXPECT_NEAR (r.getLengthScale(), c.lengthScale, 1.0e-6f);
        EXPECT_EQ (r.getStep(), c.step);
        EXPECT_NEAR (r.getChirpCoefficient(), c.coefficient, 1.0e-6f);
        // The decay grows more slowly than the length: at tension 0 the scale 1.414 turns 2 s into
        // about 2.22 s.
        EXPECT_NEAR (r.springDecaySeconds(), 2.0f * std::pow (c.lengthScale, 0.3f), 1.0e-5f);
        EXPECT_NEAR (r.spring (0, 0).targetLength, 38.6 * 0.001 * 44100.0 * c.lengthScale, 1.0e-3);
        // This spring carries an extra length factor of 1.031 on top of the tension scale, unlike
        // spring (0, 0) above.
        EXPECT_NEAR (r.spring (1, 2).targetLength, 51.7 * 0.001 * 44100.0 * c.lengthScale * 1.031, 1.0e-3);
    }

    dsp::SpringReverb r;
    // The untouched defaults must give a length scale of 1, or the decay would differ from the
    // plain 1.8 s. The setter then clamps to 0.4 and 5 s.
    EXPECT_EQ (r.springDecaySeconds(), 1.8f);
    r.setDecayTime (0.1f);
    EXPECT_EQ (r.getDecayTime(), 0.4f);
    r.setDecayTime (9.0f);
    EXPECT_EQ (r.getDecayTime(), 5.0f);
}

TEST (SpringReverb, TensionChangesSwapChainsUntilTheTargetStep)
{
    const double sr = 48000.0;
    // The two phases are truncated to samples separately: 1200 + 1920 = 3120 at 48 kHz.
    const int swapLength = (int) (0.025 * sr) + (int) (0.04 * sr);

    // A jump of several steps is one swap straight to the target.
    {
        dsp::SpringReverb r;
        r.prepare (sr);
        r.setTension01 (0.0f);
        EXPECT_EQ (r.studioChainSwap().next, 4);
        EXPECT_EQ (r.studioChainSwap().remaining, swapLength);
        EXPECT_EQ (stepsPassed (r, 2 * swapLength), (std::vector<int> { 0, 4 }));
        EXPECT_EQ (r.studioChainSwap().remaining, 0);
        EXPECT_EQ (r.spring (0, 0).chain1.totalDelay, r.spring (1, 0).chain1.totalDelay);
    }

    // A target that moves on during a swap only moves the target; the swaps chain on,
    // 65 ms each, until it is reached.
    struct Case
    {
        float first, then;
        std::vector<int> steps;
    };
    // In the first case the swap to step 2 is still running when the target becomes 4, so it
    // finishes at 2 and a second swap follows. Returning to the starting tension does not cancel a
    // swap either: step 4 is reached before 0.
    for (const auto& c : { Case { 0.25f, 0.0f, { 0, 2, 4 } }, Case { 0.0f, 0.5f, { 0, 4, 0 } }, Case { 0.0f, 1.0f, { 0, 4, -4 } } })
    {
        SCOPED_TRACE (c.then);
        dsp::SpringReverb r;
        r.prepare (sr);
        r.setTension01 (c.first);
        // Called only to advance 100 samples into the swap; 3020 of the 3120 samples then remain.
        stepsPassed (r, 100);
        r.setTension01 (c.then);
        EXPECT_EQ (r.studioChainSwap().next, c.steps[1]);
        EXPECT_EQ (r.studioChainSwap().remaining, swapLength - 100);
        // The rest of the first swap and a full second one take 3020 + 3120 = 6140 samples, well
        // within the 9360 run here.
        EXPECT_EQ (stepsPassed (r, 3 * swapLength), c.steps);
        EXPECT_EQ (r.studioChainSwap().remaining, 0);
    }

    // Noise through a full tension sweep stays finite, and the lengths glide to their targets.
    {
        dsp::SpringReverb r;
        r.prepare (sr);
        render (r, test::noise (1, 4800));
        r.setTension01 (1.0f);
        const auto out = render (r, test::noise (1, (int) (1.2 * sr)));
        EXPECT_TRUE (test::allFinite (out));
        EXPECT_EQ (r.studioChainSwap().current, -4);
        // Exact equality requires the glide to land on its target within 1.2 s, not just approach
        // it.
        EXPECT_EQ (r.spring (0, 1).currentLength, r.spring (0, 1).targetLength);
    }

    // reset settles a running swap at once.
    {
        dsp::SpringReverb r;
        r.prepare (sr);
        r.setTension01 (0.0f);
        r.reset();
        EXPECT_EQ (r.studioChainSwap().current, 4);
        EXPECT_EQ (r.studioChainSwap().remaining, 0);
        EXPECT_EQ (r.spring (0, 0).currentLength, r.spring (0, 0).targetLength);
    }
}

TEST (SpringReverb, AmpVoicingDefaults)
{
    dsp::SpringReverb r;
    // Selected before prepare, the amp voicing is active at once, without the fade that a change
    // during playback goes through.
    r.setAmp (true);
    r.prepare (44100.0);
    EXPECT_TRUE (r.isAmpActive());
    EXPECT_EQ (r.ampStretchFor (1.0f), 4);
    EXPECT_EQ (r.ampChainSwap().current, 4);
    EXPECT_EQ (r.ampInputChain().count, 108);
    EXPECT_EQ (r.ampInputChain().stride, 4);
    EXPECT_EQ (r.spring (0, 0).ampChain1.count, 60);
    EXPECT_EQ (r.ampSpringCount(), 4);
    // With the default four springs this is 2.63 / sqrt(4).
    EXPECT_NEAR (r.ampOutputGain(), 1.315f, 1.0e-6f);
    EXPECT_NEAR (r.ampHfLoopSeconds(), 0.0386f, 1.0e-6f);
    EXPECT_NEAR (r.ampInputChain().coefficient, -0.3f, 1.0e-6f);
    EXPECT_NEAR (r.ampDecaySeconds(), 1.8f * 2.6f, 1.0e-5f);

    struct Case
    {
        float tension;
        int stretch;
    };
    for (const auto& c : { Case { 0.0f, 5 }, Case { 1.0f, 3 } })
    {
        SCOPED_TRACE (c.tension);
        dsp::SpringReverb t;
        t.setAmp (true);
        t.prepare (44100.0);
        t.setTension01 (c.tension);
        EXPECT_EQ (t.ampChainSwap().target, c.stretch);
        EXPECT_EQ (t.ampChainSwap().next, c.stretch);
        // Renders about 70 ms so that the swap has finished before the strides are read.
        render (t, test::noise (1, (int) (0.07 * 44100.0)));
        EXPECT_EQ (t.ampChainSwap().current, c.stretch);
        EXPECT_EQ (t.ampChainSwap().remaining, 0);
        EXPECT_EQ (t.ampInputChain().stride, c.stretch);
        EXPECT_EQ (t.spring (0, 2).ampChain1.stride, c.stretch);
    }
}

TEST (SpringReverb, AmpTuningLimits)
{
    struct Case
    {
        const char* name;
        // A member pointer lets one loop override a single tuning field per case while the others
        // keep their defaults.
        float dsp::SpringAmpTuning::*field;
        float value;
        int springs;
        float hfLoopSeconds;
    };
    // Spring counts 1 and 9 are limited to 2 and 6. Ratio 0.01 is raised to 0.05, giving 0.05 *
    // 0.0386 = 0.00193 s, and 3 is lowered to 1.
    const Case cases[] = { { "springCount", &dsp::SpringAmpTuning::springCount, 1.0f, 2, 0.0386f },
                           { "springCount", &dsp::SpringAmpTuning::springCount, 9.0f, 6, 0.0386f },
                           { "hfLoopLengthRatio", &dsp::SpringAmpTuning::hfLoopLengthRatio, 0.01f, 4, 0.00193f },
                           { "hfLoopLengthRatio", &dsp::SpringAmpTuning::hfLoopLengthRatio, 3.0f, 4, 0.0386f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SCOPED_TRACE (c.value);
        dsp::SpringAmpTuning t;
        t.*c.field = c.value;
        dsp::SpringReverb r;
        r.setAmpTuningForTesting (t);
        r.setAmp (true);
        r.prepare (44100.0);
        EXPECT_EQ (r.ampSpringCount(), c.springs);
        EXPECT_NEAR (r.ampOutputGain(), 2.63f / std::sqrt ((float) c.springs), 1.0e-6f);
        EXPECT_NEAR (r.ampHfLoopSeconds(), c.hfLoopSeconds, 1.0e-6f);
        const auto out = render (r, test::impulse (1, 22050));
        EXPECT_TRUE (test::allFinite (out));
        EXPECT_GT (test::peak (out, 0), 1.0e-4f);
    }
}

TEST (SpringReverb, AmpOutputsAreEqualAndDripFollowsTheSwitches)
{
    // With the drip cycle limit 0 and both drip rates 0 the random generator drives the
    // bands; every variant stays mono and finite.
    struct Case
    {
        float cycles, lowRate, highRate;
    };
    for (const auto& c : { Case { 32.0f, 2.4f, 4.8f }, Case { 0.0f, 2.4f, 4.8f }, Case { 0.0f, 0.0f, 0.0f } })
    {
        // The sums 34.4, 2.4 and 0 differ, so the trace identifies the case.
        SCOPED_TRACE (c.cycles + c.lowRate);
        dsp::SpringAmpTuning t;
        t.dripCycleLimit = c.cycles;
        t.dripRateLowHz = c.lowRate;
        t.dripRateHighHz = c.highRate;
        dsp::SpringReverb r;
        r.setAmpTuningForTesting (t);
        r.setAmp (true);
        r.prepare (48000.0);
        auto out = render (r, test::noiseBursts (1, 48000, 4800, 19200));
        EXPECT_TRUE (test::allFinite (out));
        // Each one-channel buffer is built from one of the output's channel pointers; the + 1
        // skips to the right channel.
        EXPECT_EQ (test::maxDifference (Buffer (out.getArrayOfWritePointers(), 1, out.getNumSamples()),
                                        Buffer (out.getArrayOfWritePointers() + 1, 1, out.getNumSamples())),
                   0.0f);
        EXPECT_GT (test::rms (out, 0), 1.0e-4f);
    }
}

TEST (SpringReverb, VoicingChangeFadesThenStartsFromEmptySprings)
{
    const double sr = 48000.0;
    const int fade = (int) (0.01 * sr);
    auto noise = test::noise (1, 9600);

    dsp::SpringReverb r;
    r.prepare (sr);
    // Fills the studio springs with signal, so that any tail surviving the voicing change would
    // show in the comparison below.
    render (r, noise);

    r.setAmp (false); // the active value: nothing happens
    EXPECT_FALSE (r.isAmpActive());
    r.setAmp (true);
    EXPECT_TRUE (r.isAmpRequested());
    EXPECT_FALSE (r.isAmpActive());

    // The fade runs for 10 ms with the old voicing, falling to 0.
    const auto faded = render (r, Buffer (noise.getArrayOfWritePointers(), 1, 0, fade), 64);
    EXPECT_TRUE (r.isAmpActive());
    EXPECT_EQ (faded.getSample (0, fade - 1), 0.0f);

    // From then on the amp voicing runs exactly as a fresh one would.
    dsp::SpringReverb fresh;
    fresh.setAmp (true);
    fresh.prepare (sr);
    // Starts where the faded part ended, so both reverbs receive identical input from the first
    // amp sample on.
    const Buffer rest (noise.getArrayOfWritePointers(), 1, fade, 4800);
    EXPECT_EQ (test::maxDifference (render (r, rest), render (fresh, rest)), 0.0f);
}

TEST (SpringReverb, StudioChunksAheadGiveTheSamplesOfTheSampleBySampleLoop)
{
    // Odd blocks leave scalar tails in the chunk stages; at 8 kHz the shortest chirp stages
    // fall below four samples and take the wrapping stage loop; the tension change glides.
    struct Case
    {
        double sr;
        float tension;
        int block;
    };
    const Case cases[] = { { 48000.0, 0.5f, 37 }, { 44100.0, 0.9f, 129 }, { 8000.0, 0.2f, 100 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sr);
        const int length = (int) c.sr;
        const auto in = test::noiseBursts (1, length, length / 20, length / 5);
        auto run = [&] (bool ahead)
        {
            dsp::SpringReverb r;
            r.setTension01 (c.tension);
            r.prepare (c.sr);
            r.allowStudioRunAheadForTesting (ahead);
            const Buffer first (const_cast<Buffer&> (in).getArrayOfWritePointers(), 1, 0, length / 2);
            const Buffer second (const_cast<Buffer&> (in).getArrayOfWritePointers(), 1, length / 2, length - length / 2);
            auto a = render (r, first, c.block);
            // Mirrors the tension halfway: 0.9 becomes 0.1 and 0.2 becomes 0.8, while 0.5 stays as
            // it is, so that case runs at constant tension.
            r.setTension01 (1.0f - c.tension);
            auto b = render (r, second, c.block);
            Buffer out (2, length);
            for (int ch = 0; ch < 2; ++ch)
            {
                out.copyFrom (ch, 0, a, ch, 0, a.getNumSamples());
                out.copyFrom (ch, length / 2, b, ch, 0, b.getNumSamples());
            }
            return out;
        };
        const auto ahead = run (true);
        // Two silent renders would also be equal, so an audible peak is required first.
        EXPECT_GT (test::peak (ahead, 0), 0.01f);
        EXPECT_EQ (test::maxDifference (ahead, run (false)), 0.0f);
    }
}
