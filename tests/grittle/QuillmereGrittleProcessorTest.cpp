/*
 * Drives the plug-in processor as a host would: set parameters, prepare, process blocks, then read
 * the state of the module inside. pushSettings carries the parameters to the module without any
 * audio, so settings can be checked on their own; processing a block does the same push first
 * unless the bypass is on. The engine parameter selects an engine by number, 0 being the Ring Mod,
 * and a change between pushes starts a crossfade. The meter tests compare differences of the
 * module's running point count.
 */
#include "plugins/grittle/QuillmereGrittleProcessor.h"
#include "shared/plugin/BandSplit.h"
#include "shared/plugin/PresetBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using vx::fx::ArtifactModule;
using vx::grittle::QuillmereGrittleProcessor;
using Buffer = juce::AudioBuffer<float>;

class GrittleTest : public ::testing::Test
{
protected:
    // Held by pointer so that a test can swap in a fresh instance, as the bypass test does for
    // each bus layout.
    std::unique_ptr<QuillmereGrittleProcessor> p = std::make_unique<QuillmereGrittleProcessor>();
    juce::MidiBuffer midi;

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* found = p->getParameterTree().getParameter (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    // The host call takes 0 to 1, so the plain value is converted first; JUCE snaps it to the
    // parameter's grid on the way.
    void setRaw (const char* id, float raw) { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (raw)); }

    // Asks for the text of a value without setting the parameter.
    juce::String text (const char* id, float raw) { return parameter (id).getText (parameter (id).convertTo0to1 (raw), 0); }

    void prepare (double rate = 48000.0, int block = 512)
    {
        // Calling prepareToPlay directly does not change what getSampleRate and getBlockSize
        // return, so these are set first.
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
    }

    void run (Buffer& buffer) { p->processBlock (buffer, midi); }
};

TEST_F (GrittleTest, SlotsAndLayoutOfAnInstanceMadeOutsideAPlugInClient)
{
    EXPECT_EQ (p->getName(), "Quillmere Grittle");
    EXPECT_EQ (p->getTailLengthSeconds(), 0.05);
    EXPECT_FALSE (p->acceptsMidi() || p->producesMidi() || p->isMidiEffect());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getProgramName (7), juce::String());
    p->setCurrentProgram (3);
    EXPECT_EQ (p->getCurrentProgram(), 0);

    const auto& all = p->getParameters();
    ASSERT_EQ (all.size(), 52);
    // Positions are pinned as well as ids, because the preset files are checked to list their
    // values in this same order.
    auto idAt = [&] (int i) { return dynamic_cast<juce::AudioProcessorParameterWithID*> (all[i])->paramID; };
    EXPECT_EQ (idAt (0), "on");
    EXPECT_EQ (idAt (19), "cmp.sensitivity");
    EXPECT_EQ (idAt (26), "level");
    EXPECT_EQ (idAt (27), "ring.band.lo");
    EXPECT_EQ (idAt (51), "cmp.split.hi");
    EXPECT_EQ (parameter ("cmp.automakeup").getName (64), "Comp Auto Makeup");
    EXPECT_EQ (parameter ("amp.split.lo").getName (64), "Drive Low/Mid Split");
    for (const char* id : { "engine", "ring.mode", "rust.mode" })
        EXPECT_EQ (parameter (id).getValue(), 0.0f) << id;
    EXPECT_EQ (parameter ("engine").getCurrentValueAsText(), "Ring Mod");

    // No wrapper: the defaults stay and nothing is selected.
    EXPECT_EQ (p->getPresetStore().selection().name, juce::String());
    EXPECT_EQ (p->getPresetStore().getFactoryNames().size(), 21);
}

TEST_F (GrittleTest, AnInstanceAWrapperMadeStartsOnInitAtTheDefaults)
{
    // The type applies to processors made from here on, so it is set back right after the
    // construction; otherwise later instances would count as wrapped too. The fixture's own
    // instance was made earlier and is not affected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    QuillmereGrittleProcessor wrapped;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (wrapped.getPresetStore().selection().name, "Init");
    EXPECT_EQ (wrapped.getPresetStore().modifiedParameter(), juce::String());
    for (auto* each : wrapped.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (each);
        EXPECT_NEAR (ranged->getValue(), ranged->getDefaultValue(), 1.0e-6f) << ranged->paramID;
    }
}

TEST_F (GrittleTest, ValueTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* expected;
    };
    // The texts of crush.rate and amp.bit are 48000 divided by a whole hold count: 9.6 kHz is 5,
    // 24.0 kHz is 2, 3.0 kHz is 16 and 1.5 kHz is 32. A count of 1 reads Off, which is why a
    // single 0.1 step leads from 24.0 kHz to Off.
    const Case cases[] = {
        // The defaults.
        { "crush.bits", 35.0f, "10 bit" }, { "crush.rate", 30.0f, "9.6 kHz" }, { "crush.lp", 45.0f, "6.9 kHz" },
        { "ring.freq", 40.0f, "136 Hz" }, { "ring.lp", 60.0f, "9.2 kHz" }, { "amp.bit", 50.0f, "9.6 kHz" },
        // The ends of travel.
        { "crush.bits", 0.0f, "16 bit" }, { "crush.bits", 100.0f, "4 bit" }, { "crush.rate", 100.0f, "3.0 kHz" },
        { "crush.lp", 0.0f, "400 Hz" }, { "ring.freq", 0.0f, "2 Hz" }, { "ring.freq", 100.0f, "3.0 kHz" },
        { "ring.lp", 0.0f, "300 Hz" }, { "amp.bit", 100.0f, "1.5 kHz" },
        // Where "Off" starts, on the 0.1 grid.
        { "crush.rate", 2.1f, "Off" }, { "crush.rate", 2.2f, "24.0 kHz" }, { "crush.lp", 96.7f, "19.0 kHz" },
        { "crush.lp", 96.8f, "Off" }, { "ring.lp", 96.9f, "19.0 kHz" }, { "ring.lp", 97.0f, "Off" },
        { "amp.bit", 14.2f, "Off" }, { "amp.bit", 14.3f, "24.0 kHz" },
        // The shared texts.
        { "ring.rect", -35.0f, "-35 %" }, { "amp.tone", 20.0f, "+20 %" }, { "mix", 50.0f, "50 %" },
        { "level", 0.04f, "0.0 dB" }, { "level", -3.0f, "-3.0 dB" }, { "cmp.ratio", 4.0f, "4 : 1" },
        { "crush.split.lo", 250.0f, "250 Hz" }, { "cmp.split.hi", 2500.0f, "2.5 kHz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        EXPECT_EQ (text (c.id, c.value), c.expected);
    }

    // The middle of the travel of the skewed ranges.
    struct Middle
    {
        const char* id;
        float value, tolerance;
    };
    for (const auto& m : { Middle { "cmp.attack", 6.0f, 0.01f }, Middle { "cmp.release", 20.0f, 0.01f }, Middle { "ring.split.lo", 693.0f, 1.0f },
                           Middle { "cmp.split.hi", 693.0f, 1.0f } })
        EXPECT_NEAR (parameter (m.id).convertFrom0to1 (0.5f), m.value, m.tolerance) << m.id;
}

TEST_F (GrittleTest, RateTextsNameWhatTheEngineDoesAt48k)
{
    // Every step of the grid: the texts and the engine read the same laws.
    prepare (48000.0);
    // Multiplying the step instead of adding 0.1 each time keeps rounding errors from building up
    // over the 1001 values.
    for (int step = 0; step <= 1000; ++step)
    {
        const float v = (float) step * 0.1f;
        SCOPED_TRACE (v);
        setRaw ("crush.rate", v);
        setRaw ("crush.bits", v);
        setRaw ("amp.bit", v);
        p->pushSettings (120.0);
        const int crusherHold = p->module.crasherBlock().holdFactor;
        const int driveHold = p->module.driveCrusherBlock().holdFactor;
        const auto rateText = [] (int hold) { return hold <= 1 ? juce::String ("Off") : vx::plugin::band_split::hertzToText (48000.0f / (float) hold); };
        ASSERT_EQ (text ("crush.rate", v), rateText (crusherHold));
        ASSERT_EQ (text ("amp.bit", v), rateText (driveHold));
        // The engine's value is rounded here, to nearest with ties to even in the default rounding
        // mode, and the text must agree.
        ASSERT_EQ (text ("crush.bits", v), juce::String ((int) std::nearbyint (p->module.crasherBlock().bits)) + " bit");
    }
}

TEST_F (GrittleTest, PushCarriesEachEnginesIds)
{
    // One row per engine: the ids reach the module; its own tests cover the conversions.
    setRaw ("engine", 4.0f);
    prepare (48000.0);
    setRaw ("engine", 0.0f);
    p->pushSettings (120.0);
    EXPECT_EQ (p->module.getCurrentEngine(), 0);
    EXPECT_EQ (p->module.getPreviousEngine(), 4);
    // 1920 samples are 40 ms at 48 kHz. No block runs between the two pushes, so the count must
    // still be whole after the second.
    EXPECT_EQ (p->module.getCrossfadeSamplesLeft(), 1920);
    p->pushSettings (120.0);
    EXPECT_EQ (p->module.getCrossfadeSamplesLeft(), 1920);

    setRaw ("crush.rate", 100.0f);
    setRaw ("ring.mode", 1.0f);
    setRaw ("rust.mode", 1.0f);
    setRaw ("cmp.attack", 2.0f);
    p->pushSettings (120.0);
    EXPECT_EQ (p->module.crasherBlock().holdFactor, 16);
    EXPECT_EQ (p->module.ringModeSetting(), 1);
    // On its own the Rust engine starts open.
    EXPECT_NEAR (p->module.rustLowPassTarget(), 10673.0f, 1.0f);
    // 2 ms at 48 kHz are 96 samples, and 1 - exp (-1 / 96) is 0.010363.
    EXPECT_NEAR (p->module.compAttackCoefficient(), 0.010363f, 1.0e-6f);
    setRaw ("rust.mode", 0.0f);
    p->pushSettings (120.0);
    EXPECT_NEAR (p->module.rustLowPassTarget(), 20000.0f, 0.01f);

    prepare (44100.0);
    setRaw ("amp.bit", 100.0f);
    p->pushSettings (120.0);
    // The end of this travel is 1.5 kHz, a hold of 32 at 48 kHz. At the 44.1 kHz prepared here
    // 44100 / 1500 is 29.4, which gives 29: the hold follows the prepared rate.
    EXPECT_EQ (p->module.driveCrusherBlock().holdFactor, 29);
}

TEST_F (GrittleTest, RandomiseKeepsEverySplit)
{
    // Repeated because the values are random, with no reset in between, so each later round starts
    // from the result of the one before.
    for (int i = 0; i < 3; ++i)
    {
        vx::plugin::presetbridge::randomize (p->getPresetStore());
        for (const auto& engine : vx::artifact::id::bandEngines())
        {
            const auto ids = vx::plugin::band_split::idsOf (engine);
            SCOPED_TRACE (engine.prefix);
            EXPECT_NEAR (p->getParameterTree().getRawParameterValue (ids.splitLo)->load(), 250.0f, 1.0e-3f);
            EXPECT_NEAR (p->getParameterTree().getRawParameterValue (ids.splitHi)->load(), 2500.0f, 1.0e-2f);
        }
    }
}

TEST_F (GrittleTest, NoLatencyAndTheMeterRunsWhicheverEngineIsHeard)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        prepare (rate);
        EXPECT_EQ (p->getLatencySamples(), 0) << rate;
    }

    // 200 points a second at 48 kHz, with the Ring Mod heard; a new prepare keeps the count.
    prepare (48000.0);
    const auto before = p->module.meterWriteCount();
    Buffer buffer (2, 480);
    // 100 blocks of 480 samples are one second, and at 240 samples a point that makes 200 points.
    // The buffer is cleared each time because processing writes its output into it.
    for (int b = 0; b < 100; ++b)
    {
        buffer.clear();
        run (buffer);
    }
    EXPECT_EQ (p->module.meterWriteCount() - before, 200u);
    prepare (48000.0);
    EXPECT_EQ (p->module.meterWriteCount() - before, 200u);
    EXPECT_FLOAT_EQ (p->module.meterPointSeconds(), 0.005f);
}

TEST_F (GrittleTest, MonoInputFeedsBothSides)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p->setBusesLayout (layout));
    setRaw ("engine", 1.0f); // the crasher treats both sides alike
    setRaw ("mix", 100.0f);
    prepare();
    Buffer buffer (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
        // A value that belongs to no input: if it reached the output, the two sides would differ.
        buffer.setSample (1, i, 0.9f);
    }
    run (buffer);
    float peak = 0.0f;
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << i;
        peak = std::max (peak, std::abs (buffer.getSample (0, i)));
    }
    // Two silent sides would be equal as well, so the output must also hold a signal.
    EXPECT_GT (peak, 0.01f);
}

TEST_F (GrittleTest, HostBypassPassesTheInputAndLeavesTheModuleAlone)
{
    struct Case
    {
        const char* what;
        juce::AudioChannelSet in;
        float right; // what the right output holds after the block
    };
    // A mono input stays on the left while bypassed: the framework clears the surplus output.
    for (const auto& c : { Case { "stereo", juce::AudioChannelSet::stereo(), 0.2f }, Case { "mono", juce::AudioChannelSet::mono(), 0.0f } })
    {
        SCOPED_TRACE (c.what);
        p = std::make_unique<QuillmereGrittleProcessor>();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (p->setBusesLayout (layout));
        prepare();
        Buffer buffer (2, 480);
        buffer.clear();
        run (buffer);
        const auto count = p->module.meterWriteCount();

        // The test goes on calling processBlock, so the processor itself has to act on this
        // parameter.
        p->getBypassParameter()->setValueNotifyingHost (1.0f);
        // Changed while bypassed, so that a push would show up as a new current engine; the module
        // has to stay on 0 until the bypass ends.
        setRaw ("engine", 3.0f);
        for (int i = 0; i < 480; ++i)
        {
            buffer.setSample (0, i, 0.7f);
            buffer.setSample (1, i, 0.2f);
        }
        run (buffer);
        for (int i = 0; i < 480; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), 0.7f) << i;
            ASSERT_EQ (buffer.getSample (1, i), c.right) << i;
        }
        // Neither the push nor the module ran.
        EXPECT_EQ (p->module.getCurrentEngine(), 0);
        EXPECT_EQ (p->module.meterWriteCount(), count);

        p->getBypassParameter()->setValueNotifyingHost (0.0f);
        run (buffer);
        EXPECT_EQ (p->module.getCurrentEngine(), 3);
        // One block of 480 samples at 240 samples a point adds two.
        EXPECT_EQ (p->module.meterWriteCount() - count, 2u);
    }
}
} // namespace
