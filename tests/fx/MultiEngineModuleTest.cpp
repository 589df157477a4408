// The module contract, shown on a toy module whose engines do trivial, known things.

#include "dsp/RenderHarness.h"
#include "shared/fx/BandRouter.h"
#include "shared/fx/MultiEngineModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using vx::test::Buffer;

// A MultiEngineModule whose engines are so simple that every output sample can be predicted, so
// that what a test measures is the base class: fades, routing, latency, waking. The tests work
// through process and the setters; the overrides below are called back from there and leave counts
// and recorded input behind for the tests to read.
class ToyModule : public vx::fx::MultiEngineModule
{
public:
    enum Kind
    {
        identity, // copies its input
        constant, // writes value[0], value[1]
        mute,     // writes silence
        delayLine // its input delayed by latency samples
    };

    struct Engine
    {
        Kind kind = identity;
        // One value per output channel, used by the constant kind alone. Giving the two channels
        // different values lets a test tell two engines apart in one render.
        float value[2] {};
        int latency = 0;
    };

    // The counters take their size from the engine list here and are indexed by engine without a
    // check, so the list must keep its length afterwards. prepareEngines leaves the counts alone:
    // they run over the whole life of the module, which is why some tests compare before and
    // after.
    explicit ToyModule (std::vector<Engine> e, bool runWarm = true) : engines (std::move (e)), warm (runWarm)
    {
        renders.assign (engines.size(), 0);
        resets.assign (engines.size(), 0);
    }

    int engineCount() const override { return (int) engines.size(); }
    // Decides what happens to engines nobody hears: warm ones are rendered on every block, cold
    // ones rest and are reset after their fade. The crossfade test runs both ways.
    bool enginesRunWarm() const override { return warm; }
    int engineLatencySamples (int e) const override { return engines[(size_t) e].latency; }

    std::vector<Engine> engines;
    bool warm;
    std::vector<int> renders, resets;
    // Grows with every render of engine 0 and is never emptied here; a test that wants only a
    // later stretch clears it first.
    std::vector<float> heard; // channel 0 of what engine 0 was given, block after block

protected:
    void prepareEngines (double, int) override
    {
        rings.assign (engines.size(), {});
        // Both channels share one vector: with latency L, channel 0 owns cells 0 to L-1 and
        // channel 1 cells L to 2L-1. The floor of 1 keeps the vector non-empty for engines without
        // latency.
        for (size_t e = 0; e < engines.size(); ++e)
            rings[e].assign (2 * (size_t) std::max (1, engines[e].latency), 0.0f);
        positions.assign (engines.size(), 0);
    }

    // The write position stays where it is. With every cell at zero it makes no difference where
    // the ring continues, the next L outputs are silent either way.
    void resetEngine (int e) override
    {
        ++resets[(size_t) e];
        std::fill (rings[(size_t) e].begin(), rings[(size_t) e].end(), 0.0f);
    }

    void renderEngine (int e, const Buffer& input, Buffer& output, int numChannels, int n) override
    {
        ++renders[(size_t) e];
        const auto& engine = engines[(size_t) e];
        // Recorded before anything is rendered, so it is what the module handed over after any
        // band routing, not what the engine made of it.
        if (e == 0)
            heard.insert (heard.end(), input.getReadPointer (0), input.getReadPointer (0) + n);
        // Two channels are written whatever the input has. A mono input feeds both: with
        // numChannels 1, std::min (1, 0) picks channel 0 again. numChannels must be at least 1.
        for (int c = 0; c < 2; ++c)
        {
            const auto* x = input.getReadPointer (std::min (c, numChannels - 1));
            auto* y = output.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                switch (engine.kind)
                {
                    case identity: y[i] = x[i]; break;
                    case constant: y[i] = engine.value[c]; break;
                    case mute: y[i] = 0.0f; break;
                    case delayLine:
                    {
                        // Zero latency has to leave before the ring is used, since the index below
                        // is taken modulo L.
                        const auto L = (size_t) engine.latency;
                        if (L == 0)
                        {
                            y[i] = x[i];
                            break;
                        }
                        // The old cell is read before the new sample replaces it, which gives a
                        // delay of exactly L. With L = 3 and position 2, channel 0 visits cells 2,
                        // 0, 1 and channel 1 cells 5, 3, 4.
                        auto& cell = rings[(size_t) e][(size_t) c * L + (positions[(size_t) e] + (size_t) i) % L];
                        y[i] = cell;
                        cell = x[i];
                        break;
                    }
                }
            }
        }
        // Moved on only once both channels are done, because both start the block from the same
        // position. Advancing inside the channel loop would shift the right channel against the
        // left.
        if (engine.kind == delayLine && engine.latency > 0)
            positions[(size_t) e] = (positions[(size_t) e] + (size_t) n) % (size_t) engine.latency;
    }

private:
    std::vector<std::vector<float>> rings;
    std::vector<size_t> positions;
};

// Module state carries on from one call to the next, so successive calls act as one continuous
// stream. A block longer than the prepared maximum is allowed, as the sub-block test shows.
Buffer render (vx::fx::MultiEngineModule& m, const Buffer& input, int block = 512)
{
    return vx::test::renderInBlocks (input, block, [&] (Buffer& b) { m.process (b, b.getNumChannels(), b.getNumSamples()); });
}

constexpr double kRate = 44100.0;
constexpr float kHalfPi = 1.5707963267948966f;
} // namespace

// A call with zero channels or zero samples must return without writing. With three channels, the
// third has to come back bit for bit, hence ASSERT_EQ there and a tolerance on the two processed
// ones.
TEST (MultiEngineModule, ProcessTouchesOnlyTheFirstTwoChannelsAndNothingWhenEmpty)
{
    ToyModule m ({ { ToyModule::constant, { 0.25f, 0.5f } } });
    m.setMix (1.0f);
    m.prepare (kRate, 512);

    auto input = vx::test::noise (3, 256);
    auto untouched = input;
    m.process (untouched, 0, 256);
    m.process (untouched, 2, 0);
    EXPECT_EQ (vx::test::maxDifference (untouched, input), 0.0f);

    auto out = input;
    m.process (out, 3, 256);
    EXPECT_NEAR (out.getSample (0, 100), 0.25f, 1e-6f);
    EXPECT_NEAR (out.getSample (1, 100), 0.5f, 1e-6f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (out.getSample (2, i), input.getSample (2, i));
}

TEST (MultiEngineModule, EngineChangeIsAnEqualPowerCrossfadeOfExactlyFortyMilliseconds)
{
    for (const bool warm : { true, false })
    {
        SCOPED_TRACE (warm ? "warm engines" : "cold engines");
        // Engine 0 sounds on the left only, engine 1 on the right only: each channel shows one gain law.
        ToyModule m ({ { ToyModule::constant, { 1.0f, 0.0f } }, { ToyModule::constant, { 0.0f, 1.0f } }, { ToyModule::mute } }, warm);
        m.setMix (1.0f);
        m.prepare (kRate, 512);
        // Engine 0 is already playing when the change comes, so the fade starts from a sounding
        // engine.
        render (m, vx::test::silence (2, 512));

        m.setEngine (1);
        // 40 ms at 44100 Hz is 0.04 * 44100 = 1764 samples. Nothing has been processed since the
        // change, so the full length is still left.
        EXPECT_EQ (m.getCrossfadeSamplesLeft(), 1764);
        m.setEngine (1); // the same engine again: no restart
        m.setEngine (7); // out of range: ignored
        m.setEngine (-1);
        EXPECT_EQ (m.getCurrentEngine(), 1);
        EXPECT_EQ (m.getCrossfadeSamplesLeft(), 1764);

        // Engine 2 is neither the one left nor the one entered. It shows whether idle engines are
        // rendered: 2560 samples in blocks of 512 give 5 renders when warm and none when cold.
        const int renders2 = m.renders[2];
        const auto out = render (m, vx::test::silence (2, 2560));
        for (int i = 0; i < 2560; ++i)
        {
            // The fade position counts from 0 at the first sample after the change. At i = 882 it
            // is 0.5 and both channels read about 0.7071, whose squares add up to 1; from i = 1764
            // on it stays at 1.
            const float p = std::min (1.0f, (float) i / 1764.0f);
            ASSERT_NEAR (out.getSample (0, i), std::cos (p * kHalfPi), 2e-6f) << i;
            ASSERT_NEAR (out.getSample (1, i), std::sin (p * kHalfPi), 2e-6f) << i;
        }
        EXPECT_EQ (m.getPreviousEngine(), -1);
        EXPECT_EQ (m.renders[2] - renders2, warm ? 5 : 0);
        // A cold module resets the engine it left once the fade is over; a warm one keeps it running.
        EXPECT_EQ (m.resets[0], warm ? 0 : 1);
    }
}

// The two modules get the same values in every block, one through seven setters and the other
// through the record. A field that setCommonSettings dropped would show in the getters or as a
// difference in the audio.
TEST (MultiEngineModule, CommonSettingsInOneCallAreTheSettersOneByOne)
{
    // Every field reaches its setter: a module set field by field and one handed the record
    // sound the same, through an engine change, band routing, tone and level.
    const std::vector<ToyModule::Engine> engines = { { ToyModule::identity }, { ToyModule::delayLine, {}, 3 } };
    ToyModule bySetters (engines), byRecord (engines);
    vx::fx::MultiEngineModule::CommonSettings s;
    s.engine = 1;
    s.mix = 0.6f;
    s.levelGain = 0.7f;
    s.tone = -0.3f;
    s.lowBandGain = 0.00005f; // taken as 0
    s.midBandGain = 0.5f;
    s.highBandGain = 1.0f;
    s.lowSplitHz = 300.0f;
    s.highSplitHz = 3000.0f;
    for (auto* m : { &bySetters, &byRecord })
        m->prepare (kRate, 256);

    // Eight calls of 1024 samples into modules prepared for 256, so every call also runs through
    // several sub-blocks.
    const auto input = vx::test::noise (2, 8192);
    Buffer out[2] = { input, input };
    for (int block = 0; block < 8192 / 1024; ++block)
    {
        s.engine = block < 4 ? 1 : 7; // out of range: the engine stays
        bySetters.setEngine (s.engine);
        bySetters.setOn (s.isOn);
        bySetters.setLevel (s.levelGain);
        bySetters.setMix (s.mix);
        bySetters.setTone (s.tone);
        bySetters.setBandGains (s.lowBandGain, s.midBandGain, s.highBandGain);
        bySetters.setSplits (s.lowSplitHz, s.highSplitHz);
        byRecord.setCommonSettings (s);
        for (int k = 0; k < 2; ++k)
        {
            auto& m = k == 0 ? bySetters : byRecord;
            // The view refers to the memory of out[k] and copies nothing; process therefore works
            // in place on this stretch of the result.
            Buffer view (out[k].getArrayOfWritePointers(), 2, block * 1024, 1024);
            m.process (view, 2, 1024);
        }
    }
    EXPECT_EQ (byRecord.getCurrentEngine(), 1);
    EXPECT_FLOAT_EQ (byRecord.getMix(), 0.6f);
    EXPECT_FLOAT_EQ (byRecord.getLevel(), 0.7f);
    EXPECT_FLOAT_EQ (byRecord.getTone(), -0.3f);
    // Exact equality is fair here, since both modules should do the same arithmetic in the same
    // order. The next check makes sure they did something: two modules that merely passed the
    // input on would agree as well.
    EXPECT_EQ (vx::test::maxDifference (out[0], out[1]), 0.0f);
    EXPECT_GT (vx::test::maxDifference (out[1], input), 0.01f);
}

// Each case is rendered twice, with a module latency of 37 and of 0, and the first must be the
// second shifted by 37 samples without any rounding difference. A path that missed its delay, or
// got it twice, would break this.
TEST (MultiEngineModule, EveryPathIsDelayedByExactlyTheLatencyAlsoAsleep)
{
    constexpr int kLatency = 37;
    struct Case
    {
        const char* name;
        float mix;
        bool on;
        float bands[3];
    };
    const Case cases[] = {
        { "dry only", 0.0f, true, { 1, 1, 1 } },
        { "wet only", 1.0f, true, { 1, 1, 1 } },
        { "half mix", 0.5f, true, { 1, 1, 1 } },
        { "band routed", 0.7f, true, { 0.3f, 1.0f, 0.6f } },
        { "asleep", 0.5f, false, { 1, 1, 1 } },
    };
    const auto input = vx::test::noise (2, 4000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto run = [&] (int latency)
        {
            // Engine 1 (identity, latency 0) is heard; engine 0 only sets the module's latency.
            ToyModule m ({ { ToyModule::delayLine, {}, latency }, { ToyModule::identity } });
            // Everything is set before prepare and has to hold from the first sample. A ramp would
            // start at sample 0 in both runs, and the late run would no longer be a plain shift of
            // the other.
            m.setEngine (1);
            m.setMix (c.mix);
            m.setOn (c.on);
            m.setBandGains (c.bands[0], c.bands[1], c.bands[2]);
            m.prepare (kRate, 512);
            EXPECT_EQ (m.getLatencySamples(), latency);
            // 300 does not divide 4000, so the run ends on a short block of 100 samples, and
            // blocks are never a multiple of the latency.
            return render (m, input, 300);
        };
        const auto aligned = run (kLatency);
        const auto reference = run (0);
        EXPECT_EQ (vx::test::maxDifference (aligned, vx::test::delayed (reference, kLatency)), 0.0f);
        if (! c.on)
        {
            EXPECT_EQ (vx::test::maxDifference (reference, input), 0.0f);
        }
    }

    // The engine that causes the latency lines up with the dry path too: wet and dry cancel.
    ToyModule m ({ { ToyModule::delayLine, {}, kLatency }, { ToyModule::identity } });
    // Here engine 0 itself is heard, and it already delays by 37. The module must add nothing on
    // top: a second alignment would bring the input out 74 samples late.
    m.setMix (1.0f);
    m.prepare (kRate, 512);
    const auto out = render (m, input, 300);
    EXPECT_LT (vx::test::maxDifference (out, vx::test::delayed (input, kLatency)), 1e-6f);
}

// Crossover filters turn the phase even when their bands sum flat, so bit-equal samples at the
// engine prove that no filter was in the way. The gain of 2 shows the upper limit, 0.99995 the
// snap to 1 from just below.
TEST (MultiEngineModule, AllBandGainsAtOneNeverRouteTheEngineHearsTheInputItself)
{
    ToyModule m (std::vector<ToyModule::Engine> (1, ToyModule::Engine { ToyModule::identity }));
    m.setBandGains (0.99995f, 1.0f, 2.0f); // conditioned to 1
    m.prepare (kRate, 512);
    const auto input = vx::test::noise (2, 3000);
    render (m, input);
    ASSERT_EQ (m.heard.size(), 3000u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (m.heard[(size_t) i], input.getSample (0, i));
}

// A band gain is the share of that band sent into the engine; the rest goes around it and is added
// to the output. At 0.5 through an identity engine the halves add up to 1, while with a muted
// engine only the share that went around is left.
TEST (MultiEngineModule, BandsSumFlatAndEachBandGoesWhereItsGainSends)
{
    struct Case
    {
        const char* name;
        ToyModule::Kind engine;
        float bands[3];
        double frequency;
        float expectedGain; // output over input, after the 20 ms engage ramp
        float tolerance;
    };
    // Mid and low probes lie well inside their bands, since the slopes of the neighbouring bands
    // leak. 790 Hz is close to sqrt (250 * 2500), the geometric centre between those two splits,
    // and still needs the widest tolerance.
    const Case cases[] = {
        // Half of every band through an identity engine plus the other half around it: the allpass sum.
        { "half through, 60 Hz", ToyModule::identity, { 0.5f, 0.5f, 0.5f }, 60.0, 1.0f, 0.01f },
        { "half through, 1 kHz", ToyModule::identity, { 0.5f, 0.5f, 0.5f }, 1000.0, 1.0f, 0.01f },
        { "half through, 9 kHz", ToyModule::identity, { 0.5f, 0.5f, 0.5f }, 9000.0, 1.0f, 0.01f },
        { "all around, 700 Hz", ToyModule::mute, { 0.0f, 0.0f, 0.0f }, 700.0, 1.0f, 0.01f },
        { "all around, 5 kHz", ToyModule::mute, { 0.0f, 0.0f, 0.0f }, 5000.0, 1.0f, 0.01f },
        // Only the low band goes into a silent engine: lows vanish, highs pass around.
        { "low muted, 40 Hz", ToyModule::mute, { 1.0f, 0.0f, 0.0f }, 40.0, 0.0f, 0.05f },
        { "low muted, 8 kHz", ToyModule::mute, { 1.0f, 0.0f, 0.0f }, 8000.0, 1.0f, 0.02f },
        { "mid muted, 1 kHz", ToyModule::mute, { 0.0f, 1.0f, 0.0f }, 790.0, 0.0f, 0.08f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ToyModule m (std::vector<ToyModule::Engine> (1, ToyModule::Engine { c.engine }));
        m.setMix (1.0f);
        m.setBandGains (c.bands[0], c.bands[1], c.bands[2]);
        m.prepare (kRate, 512);
        const auto input = vx::test::sine (2, 44100, c.frequency, kRate);
        const auto out = render (m, input);
        // Measured from sample 22050, half a second in, when ramps and filter transients are over
        // and only the steady level counts.
        EXPECT_NEAR (vx::test::rms (out, 0, 22050) / vx::test::rms (input, 0, 22050), c.expectedGain, c.tolerance);
    }
}

// Routing starts in the middle of a running sine. The recorded engine input shows the glide and
// the output shows whether the crossover had settled before it was heard.
TEST (MultiEngineModule, EngagingRoutingStartsFromAWarmedCrossoverAndGlides)
{
    ToyModule m (std::vector<ToyModule::Engine> (1, ToyModule::Engine { ToyModule::identity }));
    m.setMix (1.0f);
    m.prepare (kRate, 512);
    const auto input = vx::test::sine (2, 8192, 440.0, kRate);
    // Two halves of one sine, rendered one after the other, so the phase runs on and a jump in the
    // output can only come from the module.
    Buffer first (2, 4096), second (2, 4096);
    for (int c = 0; c < 2; ++c)
    {
        first.copyFrom (c, 0, input, c, 0, 4096);
        second.copyFrom (c, 0, input, c, 4096, 4096);
    }
    render (m, first);
    m.setBandGains (0.0f, 0.0f, 0.0f);
    // Drops the unrouted half; index 0 is now the first sample after the gains changed.
    m.heard.clear();
    const auto out = render (m, second);

    // The engine's input glides from the plain input to silence over 881 samples ...
    ASSERT_EQ (m.heard.size(), 4096u);
    for (int i = 0; i < 881; ++i)
    {
        // The bound shrinks with the ramp: at i = 440 it is about 0.27, at the last sample the
        // bare allowance of 0.02 for what the filters do to the sine.
        const float e = (float) (i + 1) / 881.0f;
        ASSERT_LT (std::abs (m.heard[(size_t) i]), (1.0f - e) * 0.5f + 0.02f) << i;
    }
    // Just past the end of the ramp all three shares are 0, so the engine hears practically
    // nothing. The largest step of a 440 Hz sine with peak 0.5 is about 0.031, which leaves the
    // limit of 0.05 below little room for a click.
    EXPECT_LT (std::abs (m.heard[900]), 1e-6f);
    // ... and the output, input around the engine, never jumps: a cold crossover would click.
    for (int i = 1; i < 4096; ++i)
        ASSERT_LT (std::abs (out.getSample (0, i) - out.getSample (0, i - 1)), 0.05f) << i;
}

TEST (MultiEngineModule, BandRouterLimitsTheSplits)
{
    struct Case
    {
        double rate;
        float low, high, expectedLow, expectedHigh;
    };
    // The expected values fit a low split of at least 40 Hz, a high split of at least 1.5 times
    // the low (40 * 1.5 = 60) and at most 12 kHz or 0.45 of the rate (16000 * 0.45 = 7200). A low
    // split of 9000 then comes down to 7200 / 1.5 = 4800. Non-finite requests give 250 and 2500.
    const Case cases[] = {
        { 44100.0, 10.0f, 30.0f, 40.0f, 60.0f },
        { 44100.0, 300.0f, 20000.0f, 300.0f, 12000.0f },
        { 16000.0, 1000.0f, 9000.0f, 1000.0f, 7200.0f },
        { 16000.0, 9000.0f, 9000.0f, 4800.0f, 7200.0f },
        { 44100.0, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 250.0f, 2500.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.low);
        vx::fx::BandRouter router;
        router.prepare (c.rate, 256);
        // One gain has to differ from 1, otherwise there is nothing to route. The limits are read
        // after one processed block, when the targets are in use.
        router.setBandGainTargets (0.5f, 1.0f, 1.0f);
        router.setSplitTargets (c.low, c.high);
        const auto input = vx::test::noise (2, 256);
        EXPECT_TRUE (router.process (input, 2, 256, true));
        EXPECT_FLOAT_EQ (router.lowSplitInUse(), c.expectedLow);
        EXPECT_FLOAT_EQ (router.highSplitInUse(), c.expectedHigh);
    }
}

// A muted engine at full mix makes the wake-up visible: whatever is heard is input that the module
// let through, and it must fade to nothing.
TEST (MultiEngineModule, WakingPassesTheInputWhileSettlingThenFadesIn)
{
    ToyModule m (std::vector<ToyModule::Engine> (1, ToyModule::Engine { ToyModule::mute }));
    m.setMix (1.0f);
    m.prepare (kRate, 512);
    m.setOn (false);
    render (m, vx::test::noise (2, 2048)); // fades out, then sleeps
    EXPECT_TRUE (m.isAsleep());
    const int resetsBefore = m.resets[0];

    m.setOn (true);
    // A different seed from the noise before the sleep, so left-over old signal could not pass for
    // the new input.
    const auto input = vx::test::noise (2, 4096, 0.5f, 777u);
    const auto out = render (m, input);
    EXPECT_EQ (m.resets[0], resetsBefore + 1);
    EXPECT_FALSE (m.isAsleep());
    // 1323 settle samples, rounded up to whole 512-sample blocks, are the dry input ...
    for (int i = 0; i < 1536; ++i)
        ASSERT_EQ (out.getSample (0, i), input.getSample (0, i)) << i;
    // ... then the muted engine fades in over 881 samples.
    for (int k = 0; k < 881; ++k)
    {
        // The ramp is already at 1/881 on its first sample and reaches 1 on its last. At k = 440
        // it is about 0.5, so half of the input is left.
        const float o = (float) (k + 1) / 881.0f;
        ASSERT_NEAR (out.getSample (0, 1536 + k), input.getSample (0, 1536 + k) * (1.0f - o), 1e-5f) << k;
    }
    EXPECT_LT (vx::test::peak (out, 0, 1536 + 881), 1e-6f);
}

TEST (MultiEngineModule, OutputGuardZeroesNonFiniteAndExcessiveSamples)
{
    struct Case
    {
        float value, expected;
    };
    // The limit of 64 itself still passes. Anything beyond it becomes 0 and is not clamped: 65
    // gives 0, not 64.
    const Case cases[] = {
        { 65.0f, 0.0f },
        { 64.0f, 64.0f },
        { -64.0f, -64.0f },
        { -1000.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { std::numeric_limits<float>::infinity(), 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ToyModule active ({ { ToyModule::constant, { c.value, c.value } } });
        active.setMix (1.0f);
        active.prepare (kRate, 512);
        // The input is silent so that the dry path adds nothing and the engine's value alone
        // reaches the guard.
        const auto a = render (active, vx::test::silence (2, 600));
        EXPECT_EQ (a.getSample (0, 599), c.expected);

        // Asleep the input itself passes the guard.
        ToyModule asleep (std::vector<ToyModule::Engine> (1, ToyModule::Engine { ToyModule::identity }));
        asleep.setOn (false);
        asleep.prepare (kRate, 512);
        const auto s = render (asleep, vx::test::constant (2, 600, c.value));
        EXPECT_EQ (s.getSample (1, 599), c.expected);
    }
}

TEST (MultiEngineModule, LongHostBlocksAreCutIntoPreparedSubBlocks)
{
    ToyModule m (std::vector<ToyModule::Engine> (1, ToyModule::Engine { ToyModule::identity }));
    m.setMix (0.5f);
    m.prepare (kRate, 128);
    const auto input = vx::test::noise (2, 2000);
    const auto whole = render (m, input, 2000);
    // 2000 samples in pieces of at most 128 are 15 full ones and one of 80, so one process call
    // renders the engine 16 times. Blocks of 100 below must give the same bits.
    EXPECT_EQ (m.renders[0], 16);

    ToyModule n (std::vector<ToyModule::Engine> (1, ToyModule::Engine { ToyModule::identity }));
    n.setMix (0.5f);
    n.prepare (kRate, 128);
    EXPECT_EQ (vx::test::maxDifference (whole, render (n, input, 100)), 0.0f);
}

TEST (MultiEngineModule, ToneStateCarriedWhileOffMatchesInEveryBlockSize)
{
    // While the tone is off its filter's state is carried over each block as one sum; the
    // tone turned on afterwards must sound the same whatever the blocks were.
    const auto input = vx::test::noise (2, 20000, 0.5f);
    // No tested block size above 1 divides 12345, so the last block before the switch is cut
    // short: with 512 it runs from 12288 to 12345.
    const int on = 12345;
    const auto renderWith = [&] (int block) {
        ToyModule m (std::vector<ToyModule::Engine> (1, ToyModule::Engine { ToyModule::identity }));
        m.setMix (1.0f);
        m.prepare (kRate, 512);
        Buffer out (input);
        for (int start = 0; start < out.getNumSamples();)
        {
            if (start == on)
                m.setTone (0.7f);
            // Ending exactly at the switch puts setTone on the same sample in every run; without
            // the cut, block sizes would differ by when the tone came on.
            const int end = start < on ? std::min (start + block, on) : std::min (start + block, out.getNumSamples());
            Buffer view (out.getArrayOfWritePointers(), 2, start, end - start);
            m.process (view, 2, end - start);
            start = end;
        }
        return out;
    };
    const auto reference = renderWith (512);
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        peak = std::max (peak, reference.getMagnitude (c, 0, reference.getNumSamples()));
    for (int block : { 1, 7, 61, 333 })
    {
        SCOPED_TRACE (block);
        const auto out = renderWith (block);
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (out.getSample (c, i) - reference.getSample (c, i)));
        // A sum formed over blocks of another length rounds differently, so the match is held to
        // 1e-5 of the peak, not to equality.
        EXPECT_LE (worst, 1.0e-5f * peak);
    }
}

TEST (MultiEngineModule, RoutingAfterALongUnroutedStretchStartsFromTheDelayedInput)
{
    // Unrouted, the aligned engine input goes unheard and its line rests; when routing starts
    // the first latency samples of the routed paths are the input of just before, delayed, and
    // the bypass is silent: at mix 0 the output is exactly the input delayed by the latency.
    constexpr int latency = 100;
    ToyModule m ({ ToyModule::Engine { ToyModule::identity }, ToyModule::Engine { ToyModule::delayLine, {}, latency } });
    m.setMix (0.0f);
    m.prepare (kRate, 512);
    const auto input = vx::test::noise (2, 8 * 512, 0.5f);
    const auto expected = vx::test::delayed (input, latency);
    Buffer out (input);
    for (int b = 0; b < 8; ++b)
    {
        if (b == 5)
            m.setBandGains (1.0f, 0.5f, 0.0f);
        Buffer view (out.getArrayOfWritePointers(), 2, b * 512, 512);
        m.process (view, 2, 512);
    }
    // The check stops 100 samples after routing starts at 2560. Output 2560 to 2659 is input 2460
    // to 2559, so all of it entered before the gains changed.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5 * 512 + latency; ++i)
            ASSERT_EQ (out.getSample (c, i), expected.getSample (c, i)) << "channel " << c << " sample " << i;
}
