/*
 * Drives a complete QuillmerePollexProcessor with made-up audio and checks what its audio path and
 * its state handling do. A test sets parameters, routes or play head values first and then
 * processes a block, because the audio path takes them up while a block runs. Results are read
 * from the output buffer, from public getters, or from inner ramps and filters reached through
 * TestAccess. Other tests hand saved or older state trees to the processor and compare the
 * parameter values that follow. Ramps of 20 ms need two blocks of 512 at 48 kHz.
 */
#include "plugin/TestPlayHead.h"
#include "pollex/ProcessorAccess.h"
#include "plugins/pollex/QuillmerePollexProcessor.h"
#include "shared/plugin/PluginState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using vx::pollex::QuillmerePollexProcessor;
using Access = QuillmerePollexProcessor::TestAccess;
using Buffer = juce::AudioBuffer<float>;

/** A processor as a plug-in client makes it: it starts on "Init". */
std::unique_ptr<QuillmerePollexProcessor> underWrapper()
{
    // The AudioProcessor constructor picks this type up, so it is set before make_unique and put
    // back afterwards. Left at VST3, a processor that a later test builds directly would count as
    // hosted too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<QuillmerePollexProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// Takes the value in the parameter's own units and goes through the host-facing setter, so
// listeners run as for a real change. On an unknown id ASSERT_NE leaves this helper, while the
// calling test carries on.
void setRaw (QuillmerePollexProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

float raw (QuillmerePollexProcessor& p, const char* id) { return p.getParameterTree().getRawParameterValue (id)->load(); }

void setRoutes (QuillmerePollexProcessor& p, const juce::String& json)
{
    // The property is written before the refresh, so that the refresh finds the new text. The
    // audio path takes the routes when a block starts, so a test runs a block or calls takeRoutes
    // before it looks.
    p.getParameterTree().state.setProperty ("lfoRouting", json, nullptr);
    p.refreshLfoStateFromApvts();
}

// start is the position of the buffer's first sample in the whole signal. Passing a running count
// joins blocks without a phase jump: with start 512, sample 0 is the sine at 512 / 48000 s.
void fillSine (Buffer& b, int start, float amplitude = 0.25f, double hz = 440.0, double sr = 48000.0)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (start + i) / sr));
}

// Holds a prepared processor together with the play head it asks. The processor keeps the address
// of head, so a Rig has to stay where it was built; code that passes one around holds it by
// pointer.
struct Rig
{
    std::unique_ptr<QuillmerePollexProcessor> p;
    TestPlayHead head;
    juce::MidiBuffer midi;
    int rendered = 0;

    explicit Rig (std::unique_ptr<QuillmerePollexProcessor> processor, double sr = 48000.0, int block = 512) : p (std::move (processor))
    {
        p->setPlayHead (&head);
        p->setRateAndBufferSizeDetails (sr, block);
        p->prepareToPlay (sr, block);
    }

    // Returns the last block, so blocks has to be at least 1 for the content to mean anything.
    // rendered goes on across calls, which keeps the sine continuous. The sine is computed for 48
    // kHz whatever rate the Rig was prepared with.
    Buffer run (int blocks, int n = 512, float amplitude = 0.25f)
    {
        Buffer b (2, n);
        for (int i = 0; i < blocks; ++i)
        {
            fillSine (b, rendered, amplitude);
            p->processBlock (b, midi);
            rendered += n;
        }
        return b;
    }
};
} // namespace

TEST (PollexProcessor, StartsOnInitOnlyUnderAWrapper)
{
    auto hosted = underWrapper();
    EXPECT_EQ (hosted->getPresetStore().selection().name, "Init");
    // Made outside a wrapper, a processor has no selected preset and stands on the parameter
    // layout's defaults. Tests that build one directly start from the layout column below, not
    // from Init.
    QuillmerePollexProcessor bare;
    EXPECT_TRUE (bare.getPresetStore().selection().name.isEmpty());
    struct Case
    {
        const char* id;
        float init, layout;
    };
    // Rows with two equal columns, such as loopsync, check that Init keeps the default. Density
    // tells the two starts apart: 2/3 under Init, 7/18 from the layout.
    const Case cases[] = { { "density", 2.0f / 3.0f, 7.0f / 18.0f }, { "stereo", 50.0f, 85.0f }, { "scale", 1.0f, 0.0f },
                           { "root", 4.0f, 0.0f },  { "delon", 0.0f, 1.0f }, { "revon", 0.0f, 1.0f },
                           { "shapefamily", 1.0f, 0.0f }, { "offset", 0.0f, 12.0f / 19.0f }, { "loopsync", 1.0f, 1.0f },
                           { "mlink", 0.0f, 0.0f }, { "dlink", 1.0f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_NEAR (raw (*hosted, c.id), c.init, 1e-6f);
        EXPECT_NEAR (raw (bare, c.id), c.layout, 1e-6f);
    }
    EXPECT_TRUE (bare.hasEditor());
    EXPECT_EQ (bare.getName(), "Quillmere Pollex");
}

TEST (PollexProcessor, LatencyIsTheLimiterLookAhead)
{
    // The three figures are 1.5 ms in whole samples: 0.0015 * 44100 is 66.15, which gives 66, and
    // 0.0015 * 96000 gives 144.
    for (const auto& [sr, latency] : { std::pair { 44100.0, 66 }, std::pair { 48000.0, 72 }, std::pair { 96000.0, 144 } })
    {
        Rig rig (std::make_unique<QuillmerePollexProcessor>(), sr);
        EXPECT_EQ (rig.p->getLatencySamples(), latency) << sr;
    }
}

TEST (PollexProcessor, SubBlocksOnlyWhileARouteIsInstalled)
{
    // subBlockLength is set while a block runs, so a route change is followed by a run before the
    // check. With a route, a block of 512 is cut into 8 pieces of 64.
    Rig rig (underWrapper(), 48000.0, 512);
    Access access (*rig.p);
    rig.run (1);
    EXPECT_EQ (access.subBlockLength, 512);
    setRoutes (*rig.p, R"([{"paramId":"size","amount":0.5}])");
    rig.run (1);
    EXPECT_EQ (access.subBlockLength, 64);
    // A route on a parameter nothing modulates still asks for sub-blocks: it is a route.
    setRoutes (*rig.p, R"([{"paramId":"eq.low","amount":0.5}])");
    rig.run (1);
    EXPECT_EQ (access.subBlockLength, 64);
    setRoutes (*rig.p, "[]");
    rig.run (1);
    EXPECT_EQ (access.subBlockLength, 512);

    // A block longer than the prepared size goes in pieces of that size.
    Rig small (underWrapper(), 48000.0, 128);
    Access smallAccess (*small.p);
    const auto out = small.run (2, 512);
    EXPECT_EQ (smallAccess.subBlockLength, 128);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
}

TEST (PollexProcessor, TempoIsClampedAndANonNumberIsNone)
{
    Rig rig (underWrapper());
    struct Case
    {
        std::optional<double> tempo;
        double expected;
    };
    // The order of the rows matters: the missing tempo comes after a clamped 300 and the NaN after
    // a clamped 20, so the expected 120 proves the fallback and not an earlier tempo that was
    // kept.
    const Case cases[] = { { 500.0, 300.0 }, { std::nullopt, 120.0 }, { 90.0, 90.0 }, { 5.0, 20.0 },
                           { std::numeric_limits<double>::quiet_NaN(), 120.0 }, { std::numeric_limits<double>::infinity(), 120.0 } };
    for (const auto& c : cases)
    {
        rig.head.tempo = c.tempo;
        rig.run (1);
        EXPECT_EQ (rig.p->getBpm(), c.expected) << (c.tempo ? *c.tempo : -1.0);
    }
    // prepareToPlay does not ask the play head: the last tempo stands.
    rig.head.tempo = 140.0;
    rig.run (1);
    rig.head.tempo = 60.0;
    rig.p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (rig.p->getBpm(), 140.0);
}

TEST (PollexProcessor, LfoPeriodsFreeAndSynced)
{
    QuillmerePollexProcessor p;
    Access access (p);
    struct Case
    {
        bool synced;
        float rate;
        double bpm;
        float seconds;
    };
    // Synced periods follow the beat: rate 1 at 120 bpm gives half a beat of 0.5 s, 0.25 s, and at
    // 300 bpm half of 0.2 s, 0.1 s. Rate 0 at 120 bpm gives 16 beats, 8 s. Free periods ignore the
    // tempo.
    const Case cases[] = { { false, 1.0f, 120.0, 0.03f }, { false, 0.0f, 120.0, 8.0f }, { true, 1.0f, 120.0, 0.25f },
                           { true, 0.0f, 120.0, 8.0f },   { true, 0.3f, 60.0, 8.0f },  { true, 1.0f, 300.0, 0.1f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + (c.synced ? " synced" : " free"));
        setRaw (p, "lfosync", c.synced ? 1.0f : 0.0f);
        setRaw (p, "lforate", c.rate);
        EXPECT_NEAR (access.lfoPeriod (c.bpm), c.seconds, c.seconds * 1e-5f);
    }
}

TEST (PollexProcessor, ModulatedValueSwingsAroundACentreThatFits)
{
    QuillmerePollexProcessor p;
    Access access (p);
    setRoutes (p, R"([{"paramId":"size","amount":1},{"paramId":"stereo","amount":0.2},{"paramId":"chance","amount":-0.2}])");
    // No block is processed here, so the pending routes are copied to the block's routes by hand;
    // without this step modulatedValue would not see them.
    access.takeRoutes();
    struct Case
    {
        int cell;
        float rawValue, lfoValue, expected;
    };
    // The swing is amount / 2 to each side of a centre that is moved inward until the swing fits.
    // For stereo at 100 with amount 0.2 the swing is 10 and the centre 90, so LFO 1 gives 100 and
    // -1 gives 80. At 50 nothing moves: 50 + 0.5 * 10 = 55. Amount 1 on size needs the whole
    // range, so its centre is 0.5. The negative amount on chance turns the direction: 90 - 10 =
    // 80.
    const Case cases[] = {
        { vx::pollex::size, 0.1f, 1.0f, 1.0f },     { vx::pollex::size, 0.9f, -1.0f, 0.0f },  { vx::pollex::size, 0.9f, 0.0f, 0.5f },
        { vx::pollex::stereo, 100.0f, 1.0f, 100.0f }, { vx::pollex::stereo, 100.0f, -1.0f, 80.0f },
        { vx::pollex::stereo, 50.0f, 0.5f, 55.0f }, { vx::pollex::chance, 100.0f, 1.0f, 80.0f },
        { vx::pollex::shape, 40.0f, 1.0f, 40.0f }, // no route
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.cell) + " " + juce::String (c.lfoValue));
        access.lfo.value = c.lfoValue;
        EXPECT_NEAR (access.modulatedValue (c.cell, c.rawValue), c.expected, 0.051f);
    }
    setRaw (p, "lfoon", 0.0f);
    access.lfo.value = 1.0f;
    EXPECT_EQ (access.modulatedValue (vx::pollex::size, 0.1f), 0.1f);
}

TEST (PollexProcessor, MixerAndDelayLinks)
{
    QuillmerePollexProcessor p;
    Access access (p);
    auto& tree = p.getParameterTree();
    setRaw (p, "grains", 40.0f);
    // A linked level is mirrored by a pending update that the message loop would deliver. No loop
    // runs in this test, so the call delivers it at once; it does nothing when none waits.
    access.runPendingMirror();
    EXPECT_EQ (raw (p, "dry"), 75.0f); // not linked yet
    setRaw (p, "mlink", 1.0f);
    access.runPendingMirror();
    EXPECT_FLOAT_EQ (tree.getParameter ("grains")->getValue(), tree.getParameter ("dry")->getValue());
    setRaw (p, "dry", 90.0f);
    access.runPendingMirror();
    EXPECT_FLOAT_EQ (raw (p, "grains"), 90.0f);
    setRaw (p, "grains", 20.0f);
    access.runPendingMirror();
    EXPECT_FLOAT_EQ (raw (p, "dry"), 20.0f);
    // The mirror's own change (dry) came back and set nothing pending.
    setRaw (p, "dry", 20.0f);
    access.runPendingMirror();
    EXPECT_FLOAT_EQ (raw (p, "grains"), 20.0f);

    // Installing a state mirrors nothing, not even a change waiting from before.
    setRaw (p, "grains", 30.0f);
    auto state = vx::plugin::copyVersionedState (tree);
    state.getChildWithProperty ("id", "dry").setProperty ("value", 10.0, nullptr);
    state.getChildWithProperty ("id", "grains").setProperty ("value", 60.0, nullptr);
    p.installState (state);
    // The installed tree keeps mlink on, so a mirror that still ran would make the two levels
    // equal. 10 and 60 staying apart show that the update left waiting by grains at 30 was
    // dropped.
    access.runPendingMirror();
    EXPECT_FLOAT_EQ (raw (p, "dry"), 10.0f);
    EXPECT_FLOAT_EQ (raw (p, "grains"), 60.0f);

    // dlink is on by default. Moving rtime stores 1 as the link's source, and switching the link
    // off and on stores 0. The later rtime change sets 1 again, so the last 0 comes from
    // installState.
    setRaw (p, "rtime", 0.8f);
    EXPECT_EQ (access.delayLinkSource.load(), 1);
    setRaw (p, "dlink", 0.0f);
    setRaw (p, "dlink", 1.0f);
    EXPECT_EQ (access.delayLinkSource.load(), 0);
    setRaw (p, "rtime", 0.2f);
    p.installState (vx::plugin::copyVersionedState (tree));
    EXPECT_EQ (access.delayLinkSource.load(), 0);
}

TEST (PollexProcessor, SwitchingOffRampsTheEffectOutWhileTailsRing)
{
    Rig rig (underWrapper());
    Access access (*rig.p);
    setRaw (*rig.p, "delon", 1.0f);
    rig.run (20);
    // The wet target is noted before switching off. The delay's output has to keep it so that
    // echoes already in the delay go on, while effectOn goes to 0 and both dry gains go to 1.
    const float wet = access.delayWet.getTargetValue();
    EXPECT_GT (wet, 0.0f);
    setRaw (*rig.p, "on", 0.0f);
    rig.run (1);
    EXPECT_EQ (access.effectOn.getTargetValue(), 0.0f);
    EXPECT_EQ (access.dryLevel.getTargetValue(), 1.0f);
    EXPECT_EQ (access.delayDry.getTargetValue(), 1.0f);
    EXPECT_EQ (access.delayWet.getTargetValue(), wet);
    rig.run (1); // 1024 samples > 20 ms at 48 kHz
    EXPECT_EQ (access.effectOn.getCurrentValue(), 0.0f);
    EXPECT_FALSE (access.outputLimiter.isEnabled());
}

TEST (PollexProcessor, SendRoutesSetWhatTheDelayHears)
{
    Rig rig (underWrapper());
    Access access (*rig.p);
    setRaw (*rig.p, "delon", 1.0f);
    struct Case
    {
        const char* route;
        float drySend, grainSend;
    };
    const Case cases[] = { { "Dry/Wet", 1.0f, 1.0f }, { "Wet Only", 0.0f, 1.0f }, { "Dry Only", 1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.route);
        auto* route = rig.p->getParameterTree().getParameter ("droute");
        route->setValueNotifyingHost (route->getValueForText (c.route));
        rig.run (4); // past the 20 ms glide
        EXPECT_EQ (access.delaySendDry.getCurrentValue(), c.drySend);
        EXPECT_EQ (access.delaySendGrain.getCurrentValue(), c.grainSend);
    }
    // Delay off: its wet gain rests at 0 and the dry path at unity from the delay stage.
    setRaw (*rig.p, "delon", 0.0f);
    rig.run (4);
    EXPECT_EQ (access.delayWet.getCurrentValue(), 0.0f);
    EXPECT_EQ (access.delayDry.getCurrentValue(), 1.0f);
}

TEST (PollexProcessor, CompressorTakesThreeQuartersOfTheOvershootAndAddsMakeup)
{
    vx::pollex::GrainCompressor compressor;
    compressor.prepare (48000.0);
    // Detector level = 10 log10 (A^2 / 2) - 0.96 dB, 10 dB above the threshold.
    const float levelDb = vx::pollex::GrainCompressor::kThresholdDb + 10.0f;
    // This inverts the detector formula: the level minus the offset is 10 log10 (A^2 / 2), so A is
    // the root of twice that power.
    const float amplitude = std::sqrt (2.0f * std::pow (10.0f, (levelDb - vx::pollex::GrainCompressor::kLevelOffsetDb) / 10.0f));
    const int n = 48000;
    std::vector<float> l ((size_t) n), r ((size_t) n);
    for (int i = 0; i < n; ++i)
        l[(size_t) i] = r[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0);
    auto in = l;
    compressor.process (l.data(), r.data(), nullptr, n);
    // Of the 10 dB over the threshold 2.5 dB remain, so 7.5 dB are taken off. With 6.19 dB of
    // makeup the net gain is -1.31 dB, a factor of about 0.86.
    EXPECT_NEAR (compressor.getGainReductionDb(), -7.5f, 0.1f);
    const float expectedGain = std::pow (10.0f, (-7.5f + 6.19f) / 20.0f);
    for (int i = n - 100; i < n; ++i)
    {
        if (std::abs (in[(size_t) i]) > 0.01f)
        {
            EXPECT_NEAR (l[(size_t) i] / in[(size_t) i], expectedGain, 0.02f) << i;
        }
    }
}

TEST (PollexProcessor, PostEqualiserRunsUntilIdleAfterMovingBeforeTheEffect)
{
    Rig rig (underWrapper());
    Access access (*rig.p);
    // At eq.pos 1 the post equaliser works and the pre one is idle. After the move to 0 the post
    // one has to keep running until it has faded out: one block later it is still busy, and 20
    // more blocks, about 213 ms, find it at rest.
    setRaw (*rig.p, "eq.high", 6.0f);
    setRaw (*rig.p, "eq.pos", 1.0f);
    rig.run (10);
    EXPECT_FALSE (access.eqPost.isIdle());
    EXPECT_TRUE (access.eqPre.isIdle());
    setRaw (*rig.p, "eq.pos", 0.0f);
    rig.run (1);
    EXPECT_FALSE (access.eqPost.isIdle()); // still fading out
    rig.run (20);
    EXPECT_TRUE (access.eqPost.isIdle());
    EXPECT_FALSE (access.eqPre.isIdle());
}

TEST (PollexProcessor, MonoOutputCarriesTheAverage)
{
    auto makeRig = [] (bool mono)
    {
        auto p = underWrapper();
        if (mono)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (p->setBusesLayout (layout));
        }
        return std::make_unique<Rig> (std::move (p));
    };
    auto stereo = makeRig (false);
    auto mono = makeRig (true);
    Buffer s (2, 512), m (1, 512);
    for (int b = 0; b < 30; ++b)
    {
        fillSine (s, b * 512);
        fillSine (m, b * 512);
        stereo->p->processBlock (s, stereo->midi);
        mono->p->processBlock (m, mono->midi);
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (m.getSample (0, i), 0.5f * (s.getSample (0, i) + s.getSample (1, i)), 1e-5f) << b << " " << i;
    }
}

TEST (PollexProcessor, NonFiniteInputNeverReachesTheOutput)
{
    Rig rig (underWrapper());
    setRaw (*rig.p, "delon", 1.0f);
    setRaw (*rig.p, "revon", 1.0f);
    setRaw (*rig.p, "drive", 50.0f);
    rig.run (4);
    Buffer b (2, 512);
    for (int round = 0; round < 20; ++round)
    {
        fillSine (b, round * 512);
        // Bad samples alternate between the channels: i = 0 puts NaN in channel 0, i = 7 infinity
        // in channel 1, i = 14 infinity in channel 0, i = 21 NaN in channel 1. The 17 rounds after
        // the first three have good input and test recovery.
        if (round < 3)
            for (int i = 0; i < 512; i += 7)
                b.setSample (i % 2, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
        rig.p->processBlock (b, rig.midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << round << " " << c << " " << i;
    }
}

TEST (PollexProcessor, HostBypassIsTheDelayedInput)
{
    Rig rig (underWrapper());
    setRaw (*rig.p, "level", -6.0f);
    rig.run (10);
    Buffer b (2, 512);
    const int d = rig.p->getLatencySamples();
    // Grains already spawned ring out (up to a second) before the output is the input alone.
    for (int round = 0; round < 200; ++round)
    {
        // 200 blocks are 102400 samples, about 2.1 s, longer than a grain rings. rendered is
        // advanced by hand because run would call processBlock instead of the bypass path.
        fillSine (b, rig.rendered);
        rig.p->processBlockBypassed (b, rig.midi);
        rig.rendered += 512;
    }
    for (int round = 0; round < 4; ++round)
    {
        fillSine (b, rig.rendered);
        Buffer in (b);
        rig.p->processBlockBypassed (b, rig.midi);
        // With a latency of 72 samples, output sample 72 is input sample 0 of the same block. The
        // first 72 outputs belong to the previous block's input, so they are left out.
        for (int i = d; i < 512; ++i)
            ASSERT_NEAR (b.getSample (0, i), in.getSample (0, i - d), 1e-4f) << i;
        rig.rendered += 512;
    }
}

TEST (PollexProcessor, TunerMuteSilencesWhileTheTunerIsOpenAndMetersFollow)
{
    Rig rig (underWrapper());
    rig.run (10);
    EXPECT_GT (rig.p->getGrainLevelMeter(), 0.0f);
    EXPECT_GT (rig.p->getDryLevelMeter(), 0.1f);

    rig.p->getTunerMute() = true; // muted, but the tuner is closed: nothing changes
    auto out = rig.run (1);
    EXPECT_GT (out.getMagnitude (0, 512), 0.05f);
    rig.p->getTunerCapture().enabled = true;
    rig.run (2); // 20 ms ramp
    out = rig.run (1);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_GT (rig.p->getTunerCapture().writePosition.load(), 0u);
    // Closing the tuner brings the sound back although the mute flag is still set: it takes both
    // to silence the output.
    rig.p->getTunerCapture().enabled = false;
    rig.run (2);
    out = rig.run (1);
    EXPECT_GT (out.getMagnitude (0, 512), 0.05f);
}

TEST (PollexProcessor, LoudOutputStaysUnderTheCeiling)
{
    Rig rig (underWrapper());
    setRaw (*rig.p, "level", 12.0f);
    setRaw (*rig.p, "grains", 100.0f);
    setRaw (*rig.p, "dry", 100.0f);
    float peak = 0.0f;
    for (int round = 0; round < 40; ++round)
    {
        const auto out = rig.run (1, 512, 1.0f);
        if (round > 0)
            peak = std::max (peak, out.getMagnitude (0, 512));
    }
    EXPECT_LE (peak, vx::dsp::QuillmereLimiter::kDefaultCeiling);
    // The lower bound shows that the limiter held a loud signal, and that the test did not pass on
    // a quiet one.
    EXPECT_GT (peak, 0.9f);
}

TEST (PollexProcessor, HeldLoopWaitsForTheHostAndRealignsWhenItPlays)
{
    Rig rig (underWrapper());
    Access access (*rig.p);
    rig.head.tempo = 120.0;
    rig.head.playing = true;
    rig.head.ppq = 0.0;
    setRaw (*rig.p, "freeze", 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        // This is the position of the block's first sample, so it is set before the run. A block
        // moves it by 512 * 120 / (60 * 48000), about 0.021 beats.
        rig.head.ppq = rig.rendered * 120.0 / (60.0 * 48000.0);
        rig.run (1);
    }
    ASSERT_NE (access.engine.loopState, 0);
    rig.head.playing = false;
    rig.run (1);
    EXPECT_TRUE (rig.p->isLoopWaiting());
    EXPECT_TRUE (access.engine.loopHold);
    rig.head.playing = true;
    rig.run (1);
    EXPECT_FALSE (rig.p->isLoopWaiting());
    EXPECT_FALSE (access.engine.loopHold);
}

TEST (PollexProcessor, InstallStateMigratesEarlierTrees)
{
    struct Case
    {
        const char* name;
        std::optional<double> density;
        bool hasOffset;
        double expectedOffset;
        double plow, expectedPlow;
    };
    // A missing offset marks an earlier tree: offset is then derived from density, 1 giving 1/19
    // and 0 giving 1, and plow and phigh are halved, 80 to 40. Without density the offset is the
    // default 12/19. With offset present, the values stay as they are.
    const Case cases[] = {
        { "density 1", 1.0, false, 1.0 / 19.0, 80.0, 40.0 },
        { "density 0", 0.0, false, 1.0, 30.0, 15.0 },
        { "no density", std::nullopt, false, 12.0 / 19.0, 0.0, 0.0 },
        { "offset kept", 1.0, true, 0.5, 80.0, 80.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuillmerePollexProcessor p;
        auto tree = vx::plugin::copyVersionedState (p.getParameterTree());
        for (auto* id : { "density", "offset" })
            tree.removeChild (tree.getChildWithProperty ("id", id), nullptr);
        auto param = [&] (const char* id, double v)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            child.setProperty ("value", v, nullptr);
            tree.appendChild (child, nullptr);
        };
        if (c.density)
            param ("density", *c.density);
        if (c.hasOffset)
            param ("offset", 0.5);
        tree.getChildWithProperty ("id", "plow").setProperty ("value", c.plow, nullptr);
        tree.getChildWithProperty ("id", "phigh").setProperty ("value", c.plow, nullptr);
        // A ValueTree is a shared handle, so installState could change the caller's tree through
        // it. The comparison needs a deep copy, which createCopy makes.
        const auto before = tree.createCopy();
        p.installState (tree);
        EXPECT_TRUE (tree.isEquivalentTo (before)); // the caller's tree is left alone
        EXPECT_NEAR (raw (p, "offset"), c.expectedOffset, 1e-6);
        EXPECT_NEAR (raw (p, "plow"), c.expectedPlow, 1e-4);
        EXPECT_NEAR (raw (p, "phigh"), c.expectedPlow, 1e-4);
    }

    struct Width
    {
        double width, stereo, expected;
    };
    // An older width fills in for stereo when stereo is 0, capped at 100: 120 gives 100 and 60
    // gives 60. A stereo of 20 wins over a width of 50.
    for (const auto& w : { Width { 120.0, 0.0, 100.0 }, Width { 50.0, 20.0, 20.0 }, Width { 60.0, 0.0, 60.0 }, Width { 0.0, 0.0, 0.0 } })
    {
        SCOPED_TRACE (w.width);
        QuillmerePollexProcessor p;
        auto tree = vx::plugin::copyVersionedState (p.getParameterTree());
        tree.getChildWithProperty ("id", "stereo").setProperty ("value", w.stereo, nullptr);
        // With time in the tree twice, removing just the first match would leave the second for
        // the check below to find.
        for (auto* id : { "width", "grainon", "time", "time" })
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            child.setProperty ("value", w.width, nullptr);
            tree.appendChild (child, nullptr);
        }
        tree.setProperty ("sizeFree01", 0.3, nullptr);
        p.installState (tree);
        EXPECT_NEAR (raw (p, "stereo"), w.expected, 1e-4);
        const auto& state = p.getParameterTree().state;
        for (auto* id : { "width", "grainon", "time" })
            EXPECT_FALSE (state.getChildWithProperty ("id", id).isValid()) << id;
        EXPECT_FALSE (state.hasProperty ("sizeFree01"));
    }
}

TEST (PollexProcessor, MigrationHoldsThroughTheStoresApplyStep)
{
    // A host restore and a preset load go through the store, which then brings every
    // parameter to the applied values: the migrated ones, not those of the old tree.
    QuillmerePollexProcessor p;
    auto tree = vx::plugin::copyVersionedState (p.getParameterTree());
    tree.removeChild (tree.getChildWithProperty ("id", "offset"), nullptr);
    tree.getChildWithProperty ("id", "density").setProperty ("value", 1.0, nullptr);
    tree.getChildWithProperty ("id", "plow").setProperty ("value", 80.0, nullptr);
    // Density 1 without an offset leads to 1/19, and plow 80 to 40, as through installState. If
    // the store wrote the old tree's values back, plow would read 80.
    p.getPresetStore().applyTree (tree);
    EXPECT_NEAR (raw (p, "offset"), 1.0f / 19.0f, 1e-6f);
    EXPECT_NEAR (raw (p, "plow"), 40.0f, 1e-4f);
    EXPECT_NEAR (p.getParameterTree().getParameter ("offset")->getValue(), 1.0f / 19.0f, 1e-6f);
}

TEST (PollexProcessor, HostStateRestoresInAFreshInstance)
{
    auto a = underWrapper();
    setRaw (*a, "size", 0.8f);
    setRaw (*a, "scale", 3.0f);
    setRoutes (*a, R"([{"paramId":"filter","amount":0.5}])");
    juce::MemoryBlock state;
    a->getStateInformation (state);

    QuillmerePollexProcessor b;
    b.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (raw (b, "size"), 0.8f, 1e-6f);
    EXPECT_EQ (raw (b, "scale"), 3.0f);
    EXPECT_EQ (b.getPresetStore().selection().name, "Init");
    ASSERT_EQ (b.getRouter().assignments.size(), 1u);
    EXPECT_EQ (b.getRouter().assignments[0].paramId, "filter");

    // A fresh instance's state (on "Init") into another fresh instance: every value comes back.
    auto first = underWrapper();
    juce::MemoryBlock fresh;
    first->getStateInformation (fresh);
    auto second = underWrapper();
    // second is moved off Init first; otherwise the comparison would pass even if the restore did
    // nothing.
    setRaw (*second, "delon", 1.0f);
    setRaw (*second, "scatter", 40.0f);
    second->setStateInformation (fresh.getData(), (int) fresh.getSize());
    for (auto* parameter : first->getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        EXPECT_EQ (second->getParameterTree().getParameter (id)->getValue(), parameter->getValue()) << id;
    }
}
