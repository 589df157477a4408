/*
 * Checks TapeDelay by its echoes and by the state its getters report: echo times and heights in
 * each routing, clamped delay targets, the loop tap's crossfade, feedback and tail length, the
 * runaway guard, routing weights, wear, and renders that do not depend on the block size. Most
 * tests use a Rig, a delay that is already settled at 48 kHz, so that times in seconds become
 * whole sample positions and echoes can be read at exact indices. State carries over from one
 * render of a Rig to the next, and several tests build on that.
 */
#include "dsp/RenderHarness.h"

#include "shared/dsp/TapeDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vx::dsp::TapeDelay;
using Routing = TapeDelay::Routing;

namespace
{
constexpr double kRate = 48000.0;

// A delay at rest on its settings, ready to render.
struct Rig
{
    TapeDelay delay;

    // The delay time comes after prepare, so it is converted at kRate. The snap comes last:
    // without it the output tap would glide to the new delay and the first echoes would miss their
    // positions.
    Rig (Routing routing, float seconds, float feedback)
    {
        delay.setRouting (routing);
        delay.prepare (kRate);
        delay.setDelaySeconds (seconds, seconds);
        delay.setFeedback (feedback);
        delay.snapDelays();
    }

    vx::test::Buffer render (const vx::test::Buffer& input, int blockSize = 256)
    {
        // Renders in place, with the same buffer as input and output, so the delay has to take
        // each input sample before it overwrites it.
        return vx::test::renderInBlocks (input, blockSize, [this] (vx::test::Buffer& b) {
            delay.process (b.getReadPointer (0), b.getReadPointer (1), b.getWritePointer (0), b.getWritePointer (1),
                           b.getNumSamples());
        });
    }
};
} // namespace

TEST (TapeDelay, ImpulseReturnsAtTheSetDelayInEachRouting)
{
    // 10 ms = 480 samples, feedback 0.5 stored as 0.43; "Wide" taps the right side 18 ms later.
    struct Case
    {
        const char* name;
        Routing routing;
        float inLeft, inRight;
        struct Echo
        {
            int channel, at;
            float height;
        } echoes[4];
    };
    // The stored feedback for a setting of 0.5: 0.5 * 0.86.
    const float f = 0.43f;
    // Each echo gives channel, sample and height. In wide, the left impulse of 1 enters both lines
    // as mono 0.5; the right is heard at 480 + 864 = 1344, and the left's second echo is 0.5 *
    // 0.43 = 0.215.
    const Case cases[] = {
        { "normal", Routing::normal, 1.0f, 0.0f, { { 0, 480, 1.0f }, { 0, 960, f }, { 1, 480, 0.0f }, { 1, 960, 0.0f } } },
        { "wide", Routing::wide, 1.0f, 0.0f, { { 0, 480, 0.5f }, { 1, 480, 0.0f }, { 1, 1344, 0.5f }, { 0, 960, 0.5f * f } } },
        // Input on the right only: half of it enters the left line, the right line only
        // gets the left line's repeats.
        { "ping pong", Routing::pingPong, 0.0f, 1.0f,
          { { 0, 480, 0.5f }, { 1, 480, 0.0f }, { 1, 960, 0.5f * f }, { 0, 960, 0.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.routing, 0.01f, 0.5f);
        auto in = vx::test::silence (2, 2048);
        in.setSample (0, 0, c.inLeft);
        in.setSample (1, 0, c.inRight);
        const auto out = rig.render (in);
        for (const auto& e : c.echoes)
        {
            EXPECT_NEAR (out.getSample (e.channel, e.at), e.height, 1e-3f) << "channel " << e.channel << " at " << e.at;
            // Two samples earlier there must be nothing, which pins the echo to its position and
            // not just its height.
            EXPECT_LT (std::abs (out.getSample (e.channel, e.at - 2)), 1e-3f);
        }
        EXPECT_LT (vx::test::peak (out, 0, 0, 470), 1e-6f);
    }
}

TEST (TapeDelay, DelayTargetsAreClamped)
{
    struct Case
    {
        float seconds, expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The limits are 2 samples and 6 s, 288000 samples at 48 kHz. Infinity ends at the minimum,
    // not the maximum, because non-finite times count as 0; 1e-5 s would be 0.48 samples and is
    // raised to 2.
    const Case cases[] = { { 0.0f, 2.0f },  { -1.0f, 2.0f },         { std::nanf (""), 2.0f }, { inf, 2.0f },
                           { 1e-5f, 2.0f }, { 0.5f, 24000.0f },      { 7.0f, 288000.0f },      { 6.0f, 288000.0f } };
    TapeDelay delay;
    delay.prepare (kRate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        delay.setDelaySeconds (c.seconds, c.seconds);
        EXPECT_FLOAT_EQ (delay.getTargetDelay (0), c.expected);
        EXPECT_FLOAT_EQ (delay.getTargetDelay (1), c.expected);
    }

    // The longest delay still reads inside the line.
    Rig rig (Routing::normal, 6.0f, 0.0f);
    auto in = vx::test::impulse (2, 4096);
    EXPECT_TRUE (vx::test::allFinite (rig.render (in)));
}

TEST (TapeDelay, LoopTapJumpsWithACrossfadeOnlyForChangesAboveOneSample)
{
    Rig rig (Routing::normal, 0.01f, 0.5f);
    float l[1] = { 0.0f }, r[1] = { 0.0f };

    // Half a sample from the 480 the Rig stands at, so below the jump threshold: the loop tap
    // stays while the output tap starts to move.
    rig.delay.setDelaySeconds (480.5f / (float) kRate, 480.5f / (float) kRate);
    rig.delay.process (l, r, l, r, 1);
    EXPECT_FALSE (rig.delay.isLoopCrossfading (0));
    EXPECT_NEAR (rig.delay.getLoopDelay (0), 480.0f, 1e-3f);
    EXPECT_GT (rig.delay.getGlidedDelay (0), 480.0f); // the output tap still glides

    // 960 is 480 samples away, so the loop tap takes the new delay within one sample. The output
    // tap covers only a small part of the way, to about 480.16.
    rig.delay.setDelaySeconds (0.02f, 0.02f);
    rig.delay.process (l, r, l, r, 1);
    EXPECT_TRUE (rig.delay.isLoopCrossfading (0));
    EXPECT_FLOAT_EQ (rig.delay.getLoopDelay (0), 960.0f);
    EXPECT_LT (rig.delay.getGlidedDelay (0), 490.0f);

    auto silent = vx::test::silence (2, 1000); // 20 ms crossfade is 960 samples
    rig.render (silent);
    EXPECT_FALSE (rig.delay.isLoopCrossfading (0));
}

TEST (TapeDelay, FullFeedbackDecaysAndTheTailFollowsIt)
{
    Rig rig (Routing::normal, 0.01f, 1.0f);
    EXPECT_FLOAT_EQ (rig.delay.getFeedback(), 0.86f);
    // Long enough for the sixth echo at sample 2880. Echo k has been through the loop k - 1 times,
    // so the last one expected is 0.86 to the power 5, about 0.47.
    const auto out = rig.render (vx::test::impulse (2, 480 * 6 + 10));
    for (int k = 2; k <= 6; ++k)
        EXPECT_NEAR (out.getSample (0, 480 * k), std::pow (0.86f, (float) (k - 1)), 1e-3f);

    TapeDelay delay;
    delay.prepare (44100.0);
    delay.setDelaySeconds (0.5f, 1.0f);
    delay.setFeedback (0.5f);
    // The longer side counts, here 1 s. 6.9077554 is ln 1000, so the quotient is the number of
    // repeats until the echo has fallen to a thousandth: about 8.18 at 0.43, plus the first echo.
    // No sample runs in between, so the tail has to follow the targets and not the gliding taps.
    EXPECT_NEAR (delay.getTailSeconds(), 1.0f * (1.0f + 6.9077554f / -std::log (0.43f)), 1e-4f);
    EXPECT_NEAR (delay.getTailSeconds(), 9.18f, 0.01f);
    delay.setFeedback (0.0f);
    EXPECT_FLOAT_EQ (delay.getTailSeconds(), 1.5f);
    delay.setDelaySeconds (6.0f, 6.0f);
    delay.setFeedback (1.0f);
    // The same formula would give about 281 s here, so this is the upper limit.
    EXPECT_FLOAT_EQ (delay.getTailSeconds(), 30.0f);
}

TEST (TapeDelay, RunawayGuardSilencesTheBlockAndClearsTheLines)
{
    Rig rig (Routing::normal, 0.001f, 0.5f);
    auto in = vx::test::noise (2, 512, 0.5f);
    // Far above the guard's limit, while the noise before it stays below 1 even with feedback.
    // Only this sample can trip the guard.
    in.setSample (0, 300, 1e6f);
    in.setSample (1, 100, std::nanf (""));   // non-finite input counts as silence
    const auto out = rig.render (in, 512);

    EXPECT_TRUE (vx::test::allFinite (out));
    EXPECT_GT (vx::test::peak (out, 0, 100, 200), 0.01f);
    // Only the left input ran wild, yet both channels are silent from that sample to the end of
    // the block.
    EXPECT_EQ (vx::test::peak (out, 0, 300), 0.0f);
    EXPECT_EQ (vx::test::peak (out, 1, 300), 0.0f);
    // Nothing is written after the guard trips, so even the newest samples in both lines are zero.
    for (int side = 0; side < 2; ++side)
        for (int age = 1; age < 200; ++age)
            ASSERT_EQ (rig.delay.lineSample (side, age), 0.0f);

    // The settings survive: a new impulse returns at the same delay.
    const auto next = rig.render (vx::test::impulse (2, 100));
    EXPECT_NEAR (next.getSample (0, 48), 1.0f, 1e-3f);
}

TEST (TapeDelay, RoutingChangeCrossfadesTheWeightsOver30ms)
{
    Rig rig (Routing::normal, 0.01f, 0.0f);
    rig.delay.setRouting (Routing::pingPong);
    // No sample has run since the change, so the old routing still has all the weight.
    auto w = rig.delay.routingWeights();
    EXPECT_FLOAT_EQ (w.normal, 1.0f);
    EXPECT_FLOAT_EQ (w.pingPong, 0.0f);

    // 30 ms are 1440 samples at 48 kHz, so 720 is the midpoint, where the smooth curve passes 0.5.
    // The 800 that follow make 1520 and take the crossfade past its end.
    rig.render (vx::test::silence (2, 720));
    w = rig.delay.routingWeights();
    EXPECT_NEAR (w.normal + w.wide + w.pingPong, 1.0f, 1e-5f);
    EXPECT_NEAR (w.pingPong, 0.5f, 1e-2f);

    rig.render (vx::test::silence (2, 800));
    w = rig.delay.routingWeights();
    EXPECT_FLOAT_EQ (w.pingPong, 1.0f);
    EXPECT_FLOAT_EQ (w.normal, 0.0f);
}

TEST (TapeDelay, WearOpensAtZeroAndClosesTo6kHzAtFullAmount)
{
    TapeDelay delay;
    delay.prepare (44100.0);
    delay.setModulation (0.0f);
    EXPECT_FLOAT_EQ (delay.getWearCoefficient(), 1.0f);
    delay.setModulation (1.0f);
    // The one-pole coefficient for a 6 kHz corner at 44.1 kHz, about 0.575.
    EXPECT_NEAR (delay.getWearCoefficient(), 1.0f - std::exp (-2.0f * 3.14159265f * 6000.0f / 44100.0f), 1e-5f);
}

TEST (TapeDelay, SplitRendersWithDriftAndAJumpAcrossTheLineEndMatchOneRender)
{
    // A low rate keeps the line short, so the render wraps it; drift makes every read
    // fractional, and a jump of the delay halfway crossfades the loop tap. Blocks of 37
    // cut the chunks into every mix of wide, four-wide and single reads.
    auto render = [] (int blockSize)
    {
        TapeDelay delay;
        delay.prepare (8000.0);
        delay.setDelaySeconds (0.0113f, 0.0171f);
        delay.setFeedback (0.6f);
        delay.setModulation (0.8f);
        delay.setLoopDrive (1.5f);
        delay.snapDelays();
        const auto input = vx::test::noise (2, 60000, 0.3f);
        vx::test::Buffer out (input);
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            // 29970 is 30 * 999 and 810 * 37, so both renders change the delay at the same sample.
            // Any other block size must divide it too, or the jump never happens in that render.
            if (start == 29970) // a block start of both block sizes
                delay.setDelaySeconds (0.0417f, 0.0093f);
            const int n = std::min (blockSize, input.getNumSamples() - start);
            delay.process (input.getReadPointer (0, start), input.getReadPointer (1, start), out.getWritePointer (0, start),
                           out.getWritePointer (1, start), n);
        }
        return out;
    };
    const auto whole = render (999);
    // Keeps the comparison from passing on two silent renders, such as after a runaway at the
    // start.
    EXPECT_GT (vx::test::peak (whole, 0), 0.01f);
    EXPECT_EQ (vx::test::maxDifference (render (37), whole), 0.0f);
}
