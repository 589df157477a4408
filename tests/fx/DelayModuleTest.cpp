#include "dsp/RenderHarness.h"

#include "shared/fx/DelayModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vx::fx::DelayModule;

namespace
{
struct Rig
{
    DelayModule module;
    DelayModule::Settings settings; // handed to the module before every block, as an owner does
    double rate;
    int channelsOut;

    explicit Rig (double sampleRate = 48000.0, int outputs = 2) : rate (sampleRate), channelsOut (outputs)
    {
        settings.mixAmount = 1.0f; // wet only
    }

    void prepare()
    {
        module.setSettings (settings);
        module.prepare (rate, 256);
    }

    vx::test::Buffer render (const vx::test::Buffer& input, int inputs = 2, int blockSize = 512)
    {
        return vx::test::renderInBlocks (input, blockSize, [&] (vx::test::Buffer& b) {
            module.setSettings (settings);
            module.process (b, inputs, channelsOut, b.getNumSamples());
        });
    }
};

int peakIndex (const vx::test::Buffer& b, int channel)
{
    int best = 0;
    for (int i = 1; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
            best = i;
    return best;
}
} // namespace

TEST (DelayModule, EchoReturnsAtTheSetTimeIncludingTheTapeSection)
{
    struct Case
    {
        const char* name;
        double rate;
        float seconds;
        int routing, outputs;
        int expectedAt;
        float height;
    };
    const Case cases[] = {
        { "normal 48k", 48000.0, 0.1f, 0, 2, 4800, 1.0f },
        { "normal 44.1k", 44100.0, 0.25f, 0, 2, 11025, 1.0f },
        // Shorter than the tape section's latency plus 1 ms: the line delays 1 ms.
        { "shortest", 48000.0, 0.002f, 0, 2, 48 + 89 + 72, 1.0f },
        // One output channel averages the sides: a ping-pong echo at half level.
        { "ping pong mono", 48000.0, 0.1f, 2, 1, 4800, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.rate, c.outputs);
        rig.settings.leftSeconds = rig.settings.rightSeconds = c.seconds;
        rig.settings.routingMode = c.routing;
        rig.prepare();
        // The tape section's delay comes off the delay times; the dry path is not delayed.
        EXPECT_EQ (rig.module.getLatencySamples(), 0);
        EXPECT_EQ (rig.module.getTapeSectionDelaySamples(), c.rate == 48000.0 ? 89 + 72 : 82 + 66);
        const auto out = rig.render (vx::test::impulse (2, 12000, 0, 1.0f));
        EXPECT_EQ (peakIndex (out, 0), c.expectedAt);
        EXPECT_NEAR (out.getSample (0, c.expectedAt), c.height, 0.01f);
        EXPECT_TRUE (vx::test::allFinite (out));
    }
}

TEST (DelayModule, SwitchedOffItRingsOutPassesDryAndSleepsAfterTheEchoesDie)
{
    // 8 kHz keeps the 6.25 s of silence short to render.
    Rig rig (8000.0);
    auto& s = rig.settings;
    s.leftSeconds = s.rightSeconds = 0.1f; // 800 samples
    s.mixAmount = 0.5f;
    s.outputLevel = 0.5f;
    rig.prepare();

    auto first = vx::test::impulse (2, 400);
    rig.render (first); // the impulse enters the lines while on
    s.isOn = false;

    // Sample 1000 of the run: a new impulse passes dry at unity and never echoes.
    auto rest = vx::test::impulse (2, 2000, 600);
    const auto out = rig.render (rest);
    EXPECT_NEAR (out.getSample (0, 400), std::sin (0.25f * 3.14159265f), 1e-3f); // wet gain, no level
    EXPECT_NEAR (out.getSample (0, 600), 1.0f, 1e-6f);
    EXPECT_LT (vx::test::peak (out, 0, 1300, 700), 1e-6f);
    EXPECT_FALSE (rig.module.isAsleep());

    // About 6.25 s after the echo the module falls asleep.
    rig.render (vx::test::silence (2, 8000 * 6));
    EXPECT_FALSE (rig.module.isAsleep());
    rig.render (vx::test::silence (2, 4000));
    EXPECT_TRUE (rig.module.isAsleep());

    // Asleep: input passes through the guard.
    auto sleeping = vx::test::sine (2, 512, 100.0, 8000.0);
    sleeping.setSample (0, 10, std::nanf (""));
    sleeping.setSample (1, 11, 1000.0f);
    const auto passed = rig.render (sleeping);
    EXPECT_EQ (passed.getSample (0, 10), 0.0f);
    EXPECT_EQ (passed.getSample (1, 11), 0.0f);
    EXPECT_EQ (passed.getSample (0, 100), sleeping.getSample (0, 100));

    // Switched on again it wakes and echoes.
    s.isOn = true;
    s.outputLevel = 1.0f;
    const auto woken = rig.render (vx::test::impulse (2, 1400, 300)); // after the 20 ms switch ramp
    EXPECT_FALSE (rig.module.isAsleep());
    EXPECT_NEAR (woken.getSample (0, 1100), std::sin (0.25f * 3.14159265f), 1e-3f);
}

TEST (DelayModule, CutsSwitchAtTheirLimitsAndAreFlatInThePassBand)
{
    struct Limit
    {
        float lowHz, highHz;
        bool lowActive, highActive;
    };
    for (const auto& c : { Limit { 20.4f, 19999.6f, false, false }, Limit { 20.6f, 19999.4f, true, true } })
    {
        SCOPED_TRACE (c.lowHz);
        Rig rig;
        rig.settings.lowCutHz = c.lowHz;
        rig.settings.highCutHz = c.highHz;
        rig.prepare();
        EXPECT_EQ (rig.module.isLowCutActive(), c.lowActive);
        EXPECT_EQ (rig.module.isHighCutActive(), c.highActive);
    }

    auto wetGain = [] (float lowHz, float highHz, double hz) {
        Rig rig;
        rig.settings.leftSeconds = rig.settings.rightSeconds = 0.01f;
        rig.settings.lowCutHz = lowHz;
        rig.settings.highCutHz = highHz;
        rig.prepare();
        const auto in = vx::test::sine (2, 24000, hz, 48000.0);
        const auto out = rig.render (in);
        return vx::test::rms (out, 1, 12000, 9600) / vx::test::rms (in, 1, 12000, 9600);
    };
    const float open = wetGain (20.0f, 20000.0f, 1000.0);
    EXPECT_NEAR (open, 1.0f, 1e-3f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (wetGain (200.0f, 5000.0f, 1000.0) / open), 0.0f, 0.05f);
    EXPECT_LT (wetGain (200.0f, 5000.0f, 50.0) / open, 0.07f);
    EXPECT_LT (wetGain (200.0f, 5000.0f, 20000.0) / open, 0.07f);
}

TEST (DelayModule, BrokenInputAndARunawayNeverLeaveTheModule)
{
    Rig rig;
    auto& s = rig.settings;
    s.leftSeconds = s.rightSeconds = 0.005f;
    s.feedbackAmount = 1.0f;
    s.tapeAmount = 1.0f;
    s.flutterAmount = 1.0f;
    s.driftAmount = 1.0f;
    s.phaserAmount = 1.0f;
    s.mixAmount = 0.5f;
    rig.prepare();

    auto in = vx::test::noise (2, 9600, 0.9f);
    in.setSample (0, 1000, std::nanf (""));
    in.setSample (1, 2000, std::numeric_limits<float>::infinity());
    in.setSample (0, 3000, 1e6f);
    const auto out = rig.render (in, 2, 300);
    EXPECT_TRUE (vx::test::allFinite (out));
    for (int c = 0; c < 2; ++c)
        EXPECT_LE (vx::test::peak (out, c), 64.0f);
    EXPECT_GT (vx::test::rms (out, 0, 8000), 0.01f);
}

TEST (DelayModule, OutputDoesNotDependOnTheHostBlockSize)
{
    // The stages work in chunks inside a block; one-sample blocks run them strictly
    // sample by sample, so both must agree, through time changes, routing changes and
    // every tape stage.
    struct Case
    {
        int routing;
        bool tape, phaser;
    };
    for (const auto& c : { Case { 0, false, false }, Case { 0, true, false }, Case { 1, true, true }, Case { 2, true, true } })
    {
        SCOPED_TRACE (c.routing * 10 + (c.tape ? 1 : 0) + (c.phaser ? 2 : 0));
        auto render = [&] (int blockSize) {
            DelayModule module;
            DelayModule::Settings s;
            s.leftSeconds = 0.01f;
            s.rightSeconds = 0.013f;
            s.feedbackAmount = 0.7f;
            s.mixAmount = 0.5f;
            s.routingMode = c.routing;
            s.driftAmount = c.tape ? 0.6f : 0.0f;
            s.tapeAmount = c.tape ? 0.8f : 0.0f;
            s.flutterAmount = c.tape ? 0.5f : 0.0f;
            s.phaserAmount = c.phaser ? 0.7f : 0.0f;
            s.lowCutHz = c.phaser ? 150.0f : 20.0f;
            module.setSettings (s);
            module.prepare (48000.0, 512);
            auto in = vx::test::noise (2, 9600, 0.5f);
            vx::test::Buffer out (2, 9600);
            for (int startAt = 0; startAt < 9600; startAt += blockSize)
            {
                if (startAt == 2880)
                {
                    s.leftSeconds = 0.002f; // the shortest line delay: one-sample chunks
                    s.routingMode = (c.routing + 1) % 3;
                }
                if (startAt == 5760)
                    s.leftSeconds = s.rightSeconds = 0.03f;
                const int count = std::min (blockSize, 9600 - startAt);
                vx::test::Buffer view (in.getArrayOfWritePointers(), 2, startAt, count);
                module.setSettings (s);
                module.process (view, 2, 2, count);
            }
            return in;
        };
        const auto whole = render (480);
        const auto single = render (1);
        // The cut filters snap tiny states after each run, so runs of other lengths may
        // differ far below hearing; a chunking fault shows as a difference of whole echoes.
        EXPECT_LT (vx::test::maxDifference (whole, single), 1e-4f);
        EXPECT_GT (vx::test::rms (whole, 0, 6000), 0.05f);
    }
}
