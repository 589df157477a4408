// The reverb module: which engine hears what, its mix laws, engine changes and tails.
// Impulse responses of the module sit in the renderer table of ReverbEnginesTest.

#include "dsp/RenderHarness.h"
#include "shared/fx/ReverbModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using vx::fx::ReverbModule;
using vx::test::Buffer;

namespace
{
// At this rate the 40 ms engine fade is 1920 samples, which ends inside the fourth block of 512.
// Fade ends and block ends therefore differ in the tests below.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr float kHalfPi = 1.5707963267948966f;

/** The module with its engine hooks in reach. */
struct OpenModule : ReverbModule
{
    using ReverbModule::renderEngine;
    using ReverbModule::resetEngine;
};

Buffer render (ReverbModule& m, const Buffer& input)
{
    return vx::test::renderInBlocks (input, kBlock, [&] (Buffer& b) { m.process (b, b.getNumChannels(), b.getNumSamples()); });
}

// Needs two channels. The sum is halved, so equal channels keep their level: 0.8 and 0.2 give 0.5,
// 0.6 and 0.6 give 0.6.
Buffer monoSum (const Buffer& in)
{
    Buffer out (1, in.getNumSamples());
    for (int i = 0; i < in.getNumSamples(); ++i)
        out.setSample (0, i, (in.getSample (0, i) + in.getSample (1, i)) * 0.5f);
    return out;
}

/** One engine on its own, with its default settings as in the module. */
struct Solo
{
    // Picks which of the three reverbs render uses; the others are prepared but stay idle. Studio
    // and simple both map to space here. State is kept between calls, so a test can feed the same
    // stretches as the module and compare the tails.
    int engine;
    vx::dsp::FdnReverb shimmer;
    vx::dsp::SpaceReverb space;
    vx::dsp::SpringReverb spring;

    explicit Solo (int e) : engine (e)
    {
        shimmer.prepare (kRate);
        space.prepare (kRate);
        spring.prepare (kRate);
    }

    /** Spring and shimmer take channel 0 of the feed; studio and simple take channels 0 and 1. */
    Buffer render (const Buffer& feed, int block = kBlock)
    {
        Buffer out (2, feed.getNumSamples());
        for (int start = 0; start < feed.getNumSamples(); start += block)
        {
            // The last block may be shorter than the rest. The block size can be given so that a
            // test can match the way the module was called.
            const int n = std::min (block, feed.getNumSamples() - start);
            const float* l = feed.getReadPointer (0, start);
            float* oL = out.getWritePointer (0, start);
            float* oR = out.getWritePointer (1, start);
            if (engine == ReverbModule::shimmer)
                shimmer.process (l, oL, oR, n);
            else if (engine == ReverbModule::spring)
                spring.process (l, oL, oR, n);
            else
                space.process (l, feed.getReadPointer (feed.getNumChannels() > 1 ? 1 : 0, start), oL, oR, n);
        }
        return out;
    }
};

// The length comes from a, so b must be at least as long, and both must have the channel.
float channelDifference (const Buffer& a, const Buffer& b, int channel)
{
    float d = 0.0f;
    for (int i = 0; i < a.getNumSamples(); ++i)
        d = std::max (d, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
    return d;
}
} // namespace

// The module's output is compared with a bare engine given the feed that the module should have
// built. Mono and stereo inputs run through all engines, since the feed is formed differently in
// each combination.
TEST (ReverbModule, SpringAndShimmerHearTheMonoSumStudioAndSimpleHearStereo)
{
    // Fully wet, so that the module's output is the engine's (the dry path leaks only at
    // cos(pi/2) ~ 4e-8).
    const int length = 24 * kBlock;
    for (int engine = 0; engine < ReverbModule::numEngines; ++engine)
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (engine);
            SCOPED_TRACE (channels);
            const auto input = vx::test::noise (channels, length);
            ReverbModule m;
            // Chosen before prepare, so the engine plays alone from the first sample and no fade
            // gets into the comparison.
            m.setEngine (engine);
            m.setMix (1.0f);
            m.prepare (kRate, kBlock);
            const auto out = render (m, input);

            // Engines of this kind get both channels, or a mono channel twice. For the others,
            // makeCopyOf shrinks the feed to one channel.
            const bool stereoEngine = engine == ReverbModule::studio || engine == ReverbModule::simple;
            Buffer feed (2, length);
            if (stereoEngine)
                for (int c = 0; c < 2; ++c)
                    feed.copyFrom (c, 0, input, std::min (c, channels - 1), 0, length);
            else if (channels == 2)
                feed.makeCopyOf (monoSum (input));
            else
                feed.makeCopyOf (input); // the channel itself, not halved
            const auto expected = Solo (engine).render (feed);

            // Two silent signals would match as well; this makes sure the engine has begun to
            // sound within the 12288 samples.
            ASSERT_GT (vx::test::rms (expected, 0), 1.0e-3f);
            for (int c = 0; c < channels; ++c)
                EXPECT_LT (channelDifference (out, expected, c), 1.0e-5f);

            if (stereoEngine && channels == 1)
            {
                // Left out depends on the right in, so the comparison above shows both sides fed.
                auto leftOnly = feed;
                leftOnly.clear (1, 0, length);
                EXPECT_GT (channelDifference (Solo (engine).render (leftOnly), expected, 0), 1.0e-3f);
            }
        }
}

// The gains are asked for directly, by engine and mix, on a module that is never prepared; the
// engine asked about need not be the current one.
TEST (ReverbModule, MixLaws)
{
    struct Case
    {
        int engine;
        bool amp;
        float decay, mix, dry, wet;
    };
    // Studio and simple keep dry at 1 up to half mix and then lower it in a line: 2 * (1 - 0.75) =
    // 0.5. Their wet gain rises as (2 * mix)^1.5, so 0.25 gives 0.3536, and stays at 1 from 0.5
    // on. Spring and shimmer use cos and sin of mix * pi/2. With amp on, the spring's wet gain is
    // dry * mix * mix, as in 0.8469 * 0.25 = 0.2117, and both gains fall as the decay grows.
    const Case cases[] = {
        { ReverbModule::studio, false, 1.8f, 0.0f, 1.0f, 0.0f },
        { ReverbModule::studio, false, 1.8f, 0.25f, 1.0f, 0.35355339f },
        { ReverbModule::studio, false, 1.8f, 0.5f, 1.0f, 1.0f },
        { ReverbModule::simple, false, 1.8f, 0.75f, 0.5f, 1.0f },
        { ReverbModule::simple, false, 1.8f, 1.0f, 0.0f, 1.0f },
        { ReverbModule::spring, true, 1.8f, 0.0f, 1.0f, 0.0f },
        { ReverbModule::spring, true, 1.8f, 0.5f, 0.84686534f, 0.21171633f },
        { ReverbModule::spring, true, 1.8f, 1.0f, 0.36987415f, 0.36987415f },
        { ReverbModule::spring, true, 5.0f, 0.5f, 0.74406589f, 0.18601647f },
        { ReverbModule::spring, true, 9.0f, 0.5f, 0.74406589f, 0.18601647f }, // the decay as stored: 5 s
        { ReverbModule::spring, true, 0.4f, 1.0f, 0.55887162f, 0.55887162f },
        { ReverbModule::spring, false, 1.8f, 0.25f, 0.92387953f, 0.38268343f },
        { ReverbModule::shimmer, true, 1.8f, 0.25f, 0.92387953f, 0.38268343f }, // the amp law is the spring's alone
        { ReverbModule::shimmer, false, 5.0f, 1.0f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "engine " << c.engine << " amp " << c.amp << " decay " << c.decay << " mix " << c.mix);
        ReverbModule m;
        ReverbModule::Settings s;
        s.spring.decaySeconds = c.decay;
        s.spring.amp = c.amp;
        m.setSettings (s);
        EXPECT_NEAR (m.dryGainFor (c.engine, c.mix), c.dry, 2.0e-6f);
        EXPECT_NEAR (m.wetGainFor (c.engine, c.mix), c.wet, 2.0e-6f);
        EXPECT_TRUE (m.engineUsesMix (c.engine));
        EXPECT_EQ (m.engineLatencySamples (c.engine), 0);
    }

    ReverbModule m;
    EXPECT_EQ (m.engineCount(), 4);
    // Cold engines are what the two switching tests below rest on: an engine that is left must be
    // reset, or its frozen tail would sound on its return.
    EXPECT_FALSE (m.enginesRunWarm());
    EXPECT_EQ (m.getCurrentEngine(), ReverbModule::spring);
    ReverbModule::Settings s;
    s.spring.amp = true;
    m.setSettings (s);
    s.spring.amp = false;
    m.setSettings (s); // the last request counts, also before the voicing fade ran
    // sin (0.25 * pi/2) = 0.3827 belongs to the law without amp. Under the amp law the wet gain
    // could not exceed 0.25 * 0.25 = 0.0625, so the two cannot be confused.
    EXPECT_NEAR (m.wetGainFor (ReverbModule::spring, 0.25f), 0.38268343f, 2.0e-6f);
}

// Two Solo engines follow the module through the same input, and the expected output is put
// together from them with the fade gains. This pins down the fade and also which state each engine
// is in when it begins.
TEST (ReverbModule, SwitchingEnginesCrossfadesThenTheEngineLeftStartsFromSilence)
{
    ReverbModule m;
    m.setMix (1.0f);
    m.prepare (kRate, kBlock);
    Solo spring (ReverbModule::spring), shimmer (ReverbModule::shimmer);

    const auto before = vx::test::noise (2, 24 * kBlock);
    render (m, before);
    // Only for its state: the lone spring must carry the same ringing into the fade as the
    // module's own.
    spring.render (monoSum (before));

    // Spring to shimmer with the input going on: 40 ms of both, the shimmer from cold.
    const int fade = (int) (kRate * 0.04);
    const auto during = vx::test::noise (2, 8 * kBlock, 0.5f, 777u);
    m.setEngine (ReverbModule::shimmer);
    const auto out = render (m, during);
    const auto springOut = spring.render (monoSum (during));
    const auto shimmerOut = shimmer.render (monoSum (during));
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // At sample 960 the position is 0.5 and both engines sound at about 0.7071. From 1920
            // on it is held at 1, where only the shimmer is left.
            const float p = (float) juce::jlimit (0.0, 1.0, (double) i / fade);
            const float expected = springOut.getSample (c, i) * std::cos (p * kHalfPi) + shimmerOut.getSample (c, i) * std::sin (p * kHalfPi);
            worst = std::max (worst, std::abs (out.getSample (c, i) - expected));
        }
    EXPECT_LT (worst, 1.0e-5f);
    // Looks at samples 960 to 1439, inside the fade, to show that the spring was loud enough there
    // for a wrong gain to be noticed.
    EXPECT_GT (vx::test::rms (springOut, 0, fade / 2, fade / 4), 1.0e-3f);
    EXPECT_EQ (m.getPreviousEngine(), -1);

    // Back to the spring in silence: only the shimmer's tail fades out; the spring was
    // reset at the end of the first fade, so its ringing does not come back.
    const auto silence = vx::test::silence (2, 8 * kBlock);
    // The lone shimmer goes on from the end of the last stretch, so its tail is the one the module
    // should fade out. The spring gets no term in the expected value, because it has to be silent.
    m.setEngine (ReverbModule::spring);
    const auto back = render (m, silence);
    const auto shimmerTail = shimmer.render (silence);
    worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < back.getNumSamples(); ++i)
        {
            const float p = (float) juce::jlimit (0.0, 1.0, (double) i / fade);
            worst = std::max (worst, std::abs (back.getSample (c, i) - shimmerTail.getSample (c, i) * std::cos (p * kHalfPi)));
        }
    EXPECT_LT (worst, 1.0e-5f);
    EXPECT_GT (vx::test::rms (shimmerTail, 0, 0, fade / 2), 1.0e-3f);
    // From the first block after the fade (within it cos(pi/2) leaves the shimmer at -4e-8).
    const int after = (fade / kBlock + 1) * kBlock;
    EXPECT_EQ (vx::test::peak (back, 0, after), 0.0f);
    EXPECT_EQ (vx::test::peak (back, 1, after), 0.0f);
}

// The second change comes after 512 of the 1920 fade samples, so the spring leaves without
// reaching the regular end of its fade. It must be reset on this way out too.
TEST (ReverbModule, AnEngineDroppedMidCrossfadeIsResetAndReturnsFromSilence)
{
    // Spring, shimmer and studio within 40 ms while the input plays; the spring stops being
    // heard before its fade ends.
    OpenModule m;
    m.setMix (1.0f);
    m.prepare (kRate, kBlock);
    render (m, vx::test::noise (2, 24 * kBlock));
    m.setEngine (ReverbModule::shimmer);
    render (m, vx::test::noise (2, kBlock, 0.5f, 99u));
    m.setEngine (ReverbModule::studio);
    render (m, vx::test::noise (2, kBlock, 0.5f, 98u));

    // Seconds later, with the studio's tail long gone, the spring again from silence.
    render (m, vx::test::silence (2, (int) (12.0 * kRate)));
    ASSERT_LT (vx::test::peak (render (m, vx::test::silence (2, kBlock)), 0), 1.0e-7f);
    m.setEngine (ReverbModule::spring);
    // 8192 samples cover the whole fade and a good stretch of the spring alone, so old ringing
    // would have time to show.
    const auto back = render (m, vx::test::silence (2, 16 * kBlock));
    EXPECT_LT (vx::test::peak (back, 0), 1.0e-7f);
    EXPECT_LT (vx::test::peak (back, 1), 1.0e-7f);
}

// All engines are filled with noise, one is reset, and then each is given silence: what still
// sounds was not cleared. Calling the hooks directly keeps fades and mix out of the result.
TEST (ReverbModule, ResetEngineClearsOnlyThatEngine)
{
    struct Case
    {
        int index, cleared;
    };
    // An index out of range, 7 or -1, falls to the studio and clears it.
    const Case cases[] = {
        { 0, ReverbModule::spring }, { 1, ReverbModule::shimmer }, { 2, ReverbModule::studio },
        { 3, ReverbModule::simple }, { 7, ReverbModule::studio },  { -1, ReverbModule::studio },
    };
    const auto noise = vx::test::noise (2, 8 * kBlock);
    const auto silence = vx::test::silence (2, 2 * kBlock);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        OpenModule m;
        // Prepared for the full 4096 samples, as renderEngine is called here without process to
        // cut the block.
        m.prepare (kRate, noise.getNumSamples());
        Buffer out (2, noise.getNumSamples());
        for (int e = 0; e < ReverbModule::numEngines; ++e)
            m.renderEngine (e, noise, out, 2, noise.getNumSamples());
        m.resetEngine (c.index);
        for (int e = 0; e < ReverbModule::numEngines; ++e)
        {
            SCOPED_TRACE (e);
            // The buffer still holds earlier output, so exact zero also requires the cleared
            // engine to overwrite it. The 1024 silent samples are enough to hear the others ring.
            m.renderEngine (e, silence, out, 2, silence.getNumSamples());
            if (e == c.cleared)
                EXPECT_EQ (out.getMagnitude (0, silence.getNumSamples()), 0.0f);
            else
                EXPECT_GT (out.getMagnitude (0, silence.getNumSamples()), 1.0e-4f);
        }
    }
}

// Spring is used because it needs the mono sum, which the module has to hold somewhere: 4096
// samples arrive where 64 were announced. The lone engine gets them as one block too, so the match
// can be exact.
TEST (ReverbModule, MonoFeedGrowsForABlockBeyondThePreparedMaximum)
{
    OpenModule m;
    m.prepare (kRate, 64);
    const auto input = vx::test::noise (2, 4096);
    Buffer out (2, input.getNumSamples());
    m.renderEngine (ReverbModule::spring, input, out, 2, input.getNumSamples());
    const auto expected = Solo (ReverbModule::spring).render (monoSum (input), input.getNumSamples());
    EXPECT_EQ (vx::test::maxDifference (out, expected), 0.0f);
}

// The settings choose the engine as well, and the tail can be read without prepare.
TEST (ReverbModule, TailFollowsTheCurrentEngineAndItsSettings)
{
    struct Case
    {
        const char* name;
        int engine;
        // Changes only the fields the case is about; everything else stays at its default.
        std::function<void (ReverbModule::Settings&)> configure;
        double seconds;
    };
    // The spring lasts 1.3 times its decay plus 0.15 s: 1.3 * 1.8 + 0.15 = 2.49. Tension 0
    // lengthens the decay by about 1.11, and amp by 2.6, so that 5 s become 13.
    const Case cases[] = {
        { "spring at tension 0.5", ReverbModule::spring, [] (ReverbModule::Settings& s) { s.spring.tension = 0.5f; }, 1.3 * 1.8 + 0.15 },
        { "spring at tension 0", ReverbModule::spring, [] (ReverbModule::Settings& s) { s.spring.tension = 0.0f; },
          1.3 * 1.8 * std::pow (std::sqrt (2.0), 0.3) + 0.15 },
        { "spring amp", ReverbModule::spring, [] (ReverbModule::Settings& s) { s.spring.amp = true; }, 1.3 * 1.8 * 2.6 + 0.15 },
        { "spring amp at 5 s", ReverbModule::spring,
          [] (ReverbModule::Settings& s)
          {
              s.spring.amp = true;
              s.spring.decaySeconds = 5.0f;
          },
          1.3 * 13.0 + 0.15 },
        { "shimmer", ReverbModule::shimmer,
          [] (ReverbModule::Settings& s)
          {
              s.shimmer.decaySeconds = 10.0f;
              s.shimmer.shimmerAmount = 1.0f;
          },
          24.4 },
        { "shimmer off", ReverbModule::shimmer, [] (ReverbModule::Settings& s) { s.shimmer.decaySeconds = 4.0f; }, 6.25 },
        { "studio", ReverbModule::studio,
          [] (ReverbModule::Settings& s)
          {
              // Studio and simple each get a long decay of 8 s in the other's settings, which must
              // not leak in. Both results fit 1.2 * decay + 0.1 plus the predelay: 2.4 + 0.1 +
              // 0.05 = 2.55 here, and 6 + 0.1 = 6.1 for simple.
              s.studio.decaySeconds = 2.0f;
              s.studio.predelayMs = 50.0f;
              s.simple.decaySeconds = 8.0f;
          },
          2.55 },
        { "simple", ReverbModule::simple,
          [] (ReverbModule::Settings& s)
          {
              s.simple.decaySeconds = 5.0f;
              s.studio.decaySeconds = 8.0f;
          },
          6.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReverbModule m;
        ReverbModule::Settings s;
        s.common.engine = c.engine;
        c.configure (s);
        m.setSettings (s);
        EXPECT_NEAR (m.getTailSeconds(), c.seconds, 1.0e-5);
    }
}

TEST (ReverbModule, SimpleAmountGivesDecayDampingAndLowCut)
{
    struct Case
    {
        float amount, decay, damping, lowCut;
    };
    // Decay and low cut rise by ratio, damping in a line. At 0.4 the decay is 0.8 * 6.25^0.4 =
    // 1.6651, the low cut 20 * 11^0.4 = 52.19 and the damping 0.15 + 0.3 * 0.4 = 0.27. The middle
    // case tells these curves apart from straight lines, which the two ends alone could not.
    for (const auto& c : { Case { 0.0f, 0.8f, 0.15f, 20.0f }, Case { 0.4f, 1.6651f, 0.27f, 52.19f }, Case { 1.0f, 5.0f, 0.45f, 220.0f } })
    {
        SCOPED_TRACE (c.amount);
        const auto s = ReverbModule::SimpleSettings::fromAmount (c.amount);
        EXPECT_NEAR (s.decaySeconds, c.decay, 1e-4f);
        EXPECT_NEAR (s.damping, c.damping, 1e-6f);
        EXPECT_NEAR (s.lowCutHz, c.lowCut, 0.01f);
    }
}
