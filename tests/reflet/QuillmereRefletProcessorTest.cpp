/*
 * Exercises the delay plug-in as a host would: parameters are set, a play head supplies the tempo,
 * blocks are processed, and the values that reach the delay module are read back. Each test gets a
 * fresh fixture holding one processor, one play head and an empty MIDI buffer, so nothing carries
 * over between tests. Parameter changes and tempo reach the module when the processor is prepared,
 * when a non-empty block runs or when settings are pushed directly, which is why most checks
 * follow one of those calls. The remaining checks cover the selected preset, the choice of leading
 * side for linked times, the displayed texts, metering and the output guard.
 */
#include "plugin/TestPlayHead.h"
#include "plugins/reflet/QuillmereRefletProcessor.h"
#include "shared/dsp/DelayTimeMap.h"
#include "shared/plugin/EffectBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace
{
using vx::reflet::QuillmereRefletProcessor;
using Buffer = juce::AudioBuffer<float>;

class RefletTest : public ::testing::Test
{
protected:
    // Held by pointer so a test can replace the instance, as the wrapper test does to have the
    // constructor run under another wrapper type.
    std::unique_ptr<QuillmereRefletProcessor> p = std::make_unique<QuillmereRefletProcessor>();
    TestPlayHead head;
    juce::MidiBuffer midi;

    // Takes the value in the parameter's own units, such as dB, Hz or percent, and normalises it
    // because the host-facing setter expects 0 to 1. Listeners are told as well, which lets the
    // link logic notice which side moved. An unknown id records a fatal failure but returns from
    // this helper only; the calling test goes on. It is static so the mono test can drive a second
    // processor.
    static void setRaw (QuillmereRefletProcessor& processor, const char* id, float raw)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
    }
    void setRaw (const char* id, float raw) { setRaw (*p, id, raw); }
    // Reads the stored value in the parameter's own units. The id must exist, since the returned
    // pointer is dereferenced at once.
    float raw (const char* id) const { return p->getParameterTree().getRawParameterValue (id)->load(); }
    // Passes the value through the normalised range and back, so the text shows what the parameter
    // makes of a value, including any rounding on that trip.
    juce::String text (const char* id, float value) const
    {
        auto* parameter = p->getParameterTree().getParameter (id);
        return parameter->getText (parameter->convertTo0to1 (value), 0);
    }
    // A reference to the module's current settings, so a later call shows whatever was pushed
    // last, not what the parameters hold now.
    const vx::fx::DelayModule::Settings& settings() const { return p->module.getSettings(); }

    // The rate and block size are recorded first because prepareToPlay alone does not update what
    // the base class reports for them. Preparing also pushes the settings, so tests may read them
    // without running a block.
    void prepare (double rate = 48000.0, int block = 512)
    {
        p->setPlayHead (&head);
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
    }

    // The default silent block is enough to make the processor read the play head and push its
    // parameters. A non-zero level gives the input meter something to measure.
    void run (int samples = 512, float level = 0.0f)
    {
        Buffer buffer (2, samples);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, samples);
        p->processBlock (buffer, midi);
    }
};

TEST_F (RefletTest, SlotsOfAnInstanceMadeOutsideAPlugInClient)
{
    EXPECT_EQ (p->getName(), "Quillmere Reflet");
    EXPECT_FALSE (p->acceptsMidi() || p->producesMidi() || p->isMidiEffect());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), juce::String());
    EXPECT_EQ (p->getParameters().size(), 16);
    EXPECT_EQ (p->getPresetStore().getFactoryNames().size(), 22);
    // No wrapper: the layout's defaults and no selection.
    EXPECT_EQ (p->getPresetStore().selection().name, juce::String());
    // These are the parameter defaults. Position 5/14 is the sixth of fifteen evenly spaced
    // divisions, "1/8".
    EXPECT_EQ (raw ("dtype"), 0.0f);
    EXPECT_EQ (raw ("hicut"), 20000.0f);
    EXPECT_FLOAT_EQ (raw ("ltime"), 5.0f / 14.0f);

    // There is one nameless program, and renaming it must leave it nameless.
    p->setCurrentProgram (0);
    p->changeProgramName (0, "x");
    EXPECT_EQ (p->getProgramName (0), juce::String());

    // Set before preparing, because the tail is read from the delay and must already reflect this
    // feedback. With "1/8" at 120 bpm a single echo takes 0.25 s, so a tail with repeats has to be
    // longer.
    setRaw ("fb", 50.0f);
    prepare();
    EXPECT_EQ (p->getLatencySamples(), 0);
    // The tape delay's own tail: "1/8" at 120 bpm and half feedback.
    EXPECT_GT (p->getTailLengthSeconds(), 0.25);
    EXPECT_EQ (p->getTailLengthSeconds(), (double) p->module.getDelay().getTailSeconds());

    juce::AudioProcessor::BusesLayout stereoToMono;
    stereoToMono.inputBuses.add (juce::AudioChannelSet::stereo());
    stereoToMono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_FALSE (p->checkBusesLayoutSupported (stereoToMono));
}

TEST_F (RefletTest, AnInstanceAWrapperMadeStartsOnInit)
{
    // JUCE hands this type to the processors constructed next, so it must be set before the
    // constructor runs and put back afterwards. Otherwise later instances would also count as made
    // by a wrapper.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    p = std::make_unique<QuillmereRefletProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    EXPECT_EQ (p->getPresetStore().selection().name, "Init");
    EXPECT_EQ (raw ("sync"), 1.0f);
    EXPECT_EQ (p->getParameterTree().getParameter ("dtype")->getCurrentValueAsText(), "Wide");
    EXPECT_EQ (p->getParameterTree().getParameter ("ltime")->getCurrentValueAsText(), "1/4");
    EXPECT_FLOAT_EQ (raw ("mix"), 29.4f);
    EXPECT_NEAR (raw ("hicut"), 8744.18f, 0.01f);
    EXPECT_EQ (p->linkedDelay.masterSide.load(), 0);

    // The LV2 client listens from after the constructor: the first preparation tells it
    // what "Init" changed, once, and the left side keeps the lead.
    struct Heard : juce::AudioProcessorListener
    {
        juce::StringArray ids;
        void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float) override
        {
            ids.add (dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[index])->getParameterID());
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } heard;
    p->addListener (&heard);
    prepare();
    // The second preparation must add nothing to the list: the changes are announced once, not at
    // every preparation.
    prepare();
    // The listener is a local object and the processor outlives it, so it has to be removed before
    // the test ends.
    p->removeListener (&heard);
    // "sync" is absent because it is already on by default. "rtime" is announced after "ltime",
    // yet that must not count as the right side being moved, so the lead stays at 0.
    EXPECT_EQ (heard.ids.joinIntoString (" "), "ltime rtime dtype mix hicut");
    EXPECT_EQ (p->linkedDelay.masterSide.load(), 0);
}

TEST_F (RefletTest, BothLinkedSidesFollowTheSideMovedLastAndALoadOrRestoreHandsThemToTheLeft)
{
    prepare();
    setRaw ("timeunit", 1.0f); // free times: each position its own delay
    setRaw ("ltime", 0.0f);    // 62.5 ms

    // Filled by one step and restored by the next, so those two must keep their order.
    juce::MemoryBlock savedApart;
    struct Step
    {
        const char* what;
        std::function<void()> act;
        int side;
    };
    // The steps form one sequence, each starting from the state the one before left behind. The
    // last number is the side expected to lead afterwards: 0 for left, 1 for right.
    const Step steps[] = {
        { "linked, the right time moves", [&] { setRaw ("rtime", 1.0f); }, 1 },
        { "the link off keeps the side", [&] { setRaw ("sync", 0.0f); }, 1 },
        { "the link on again hands it to the left", [&] { setRaw ("sync", 1.0f); }, 0 },
        { "the right time moves again", [&] { setRaw ("rtime", 0.9f); }, 1 },
        { "a preset load", [&] { p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, "Cross Rhythm"); }, 0 },
        { "the right time once more", [&] {
              setRaw ("timeunit", 1.0f);
              setRaw ("sync", 1.0f);
              setRaw ("ltime", 0.0f);
              setRaw ("rtime", 1.0f);
              p->getStateInformation (savedApart);
          }, 1 },
        { "a state restore, the right time last in the record", [&] { p->setStateInformation (savedApart.getData(), (int) savedApart.getSize()); }, 0 },
        { "times delivered during an apply", [&] {
              // Moving the left time gives it the lead. The right time then changes while the
              // applying flag is up, so it must not take over, and both sides keep following 0.2.
              setRaw ("ltime", 0.2f);
              p->linkedDelay.applying = true;
              setRaw ("rtime", 0.5f);
              p->linkedDelay.applying = false;
          }, 0 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        EXPECT_EQ (p->linkedDelay.masterSide.load(), step.side);

        // The audio and the readouts follow the master side while linked.
        run();
        // The expected delays are derived from the parameters as they stand after the step,
        // because a preset load may change the link, the unit and both times at once.
        const bool linked = raw ("sync") > 0.5f;
        const float leading = raw (step.side == 1 ? "rtime" : "ltime");
        const float left = linked ? leading : raw ("ltime");
        const float right = linked ? leading : raw ("rtime");
        const bool synced = raw ("timeunit") < 0.5f;
        EXPECT_FLOAT_EQ (settings().leftSeconds, vx::quillmerereflet::timeSeconds (left, synced, 120.0));
        EXPECT_FLOAT_EQ (settings().rightSeconds, vx::quillmerereflet::timeSeconds (right, synced, 120.0));
        // Pointers are compared here, so this checks which parameter each side reads. Equal values
        // in the two parameters could not hide a wrong choice.
        EXPECT_EQ (p->effectiveTime (0), p->linkedDelay.time (linked ? step.side : 0));
        EXPECT_EQ (p->effectiveTime (1), p->linkedDelay.time (linked ? step.side : 1));
    }
    // Neither the preset load nor the state restore may leave the flag up, or later moves of the
    // right time would no longer take the lead.
    EXPECT_FALSE (p->linkedDelay.applying.load());
}

TEST_F (RefletTest, Readouts)
{
    // Converted back from milliseconds so that the free time lands just below the switch to
    // seconds.
    const float nearThousand = vx::quillmerereflet::timeMap().range.convertTo0to1 (999.7f);
    struct Case
    {
        const char* what;
        bool free;
        double bpm;
        float position;
        float ms;
        const char* msText;
        const char* readout;
    };
    // Synced times count in beats: "1/1." is six quarter notes, which at 20 bpm is 6 x 3 s = 18 s,
    // and the readout shows it uncapped. Free times run geometrically from 62.5 to 3000 ms, so
    // half travel is the square root of 62.5 x 3000, about 433 ms. The unit follows the unrounded
    // value: 999.7 reads "1000 ms", not "1.00 s".
    const Case cases[] = {
        { "1/8 at 120 bpm", false, 120.0, 5.0f / 14.0f, 250.0f, "250 ms", "1/8" },
        { "1/8 at 60 bpm", false, 60.0, 5.0f / 14.0f, 500.0f, "500 ms", "1/8" },
        { "1/1. at 20 bpm, past the 6 s lines", false, 20.0, 1.0f, 18000.0f, "18000 ms", "1/1." },
        { "1/32 at 300 bpm", false, 300.0, 0.0f, 25.0f, "25 ms", "1/32" },
        { "free at 0", true, 120.0, 0.0f, 62.5f, "62 ms", "62 ms" },
        { "free at 1", true, 120.0, 1.0f, 3000.0f, "3000 ms", "3.00 s" },
        { "free just under a second", true, 120.0, nearThousand, 999.7f, "1000 ms", "1000 ms" },
        { "free at half travel", true, 120.0, 0.5f, 433.0f, "433 ms", "433 ms" },
    };
    prepare();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setRaw ("timeunit", c.free ? 1.0f : 0.0f);
        head.tempo = c.bpm;
        // The readouts use the tempo stored by the last block, so a block has to run after the
        // play head changes.
        run();
        // A free-standing value, so the readouts are tested for any time handed in, without moving
        // either time parameter.
        std::atomic<float> time { c.position };
        EXPECT_NEAR (p->timeMs (&time), c.ms, 0.05f);
        EXPECT_EQ (p->timeMsReadout (&time), c.msText);
        EXPECT_EQ (p->timeReadout (&time), c.readout);
    }

    // A missing or non-finite time reads as the default, "1/8".
    setRaw ("timeunit", 0.0f);
    head.tempo = 120.0;
    run();
    std::atomic<float> broken { std::numeric_limits<float>::quiet_NaN() };
    for (const auto* time : { static_cast<const std::atomic<float>*> (nullptr), static_cast<const std::atomic<float>*> (&broken) })
    {
        EXPECT_EQ (p->timeReadout (time), "1/8");
        EXPECT_FLOAT_EQ (p->timeMs (time), 250.0f);
    }

    // Linked with the right side as master: the left readout shows the right time.
    setRaw ("timeunit", 1.0f);
    setRaw ("ltime", 0.0f);
    setRaw ("rtime", 1.0f);
    // The right time moved last while linked, so it leads. The left readout therefore shows 3 s
    // although the left parameter is at 0, and falls back to its own 62.5 ms once the link goes
    // off.
    ASSERT_EQ (p->linkedDelay.masterSide.load(), 1);
    EXPECT_EQ (p->timeReadout (p->effectiveTime (0)), "3.00 s");
    EXPECT_EQ (p->timeMsReadout (p->effectiveTime (0)), "3000 ms");
    setRaw ("sync", 0.0f);
    EXPECT_EQ (p->timeReadout (p->effectiveTime (0)), "62 ms");
}

TEST_F (RefletTest, TempoHasNoMemoryAndPrepareUsesTheLastBlocksTempo)
{
    prepare();
    EXPECT_EQ (p->getBpm(), 120.0);
    EXPECT_FLOAT_EQ (settings().leftSeconds, 0.25f); // "1/8" at 120 bpm
    head.tempo = 90.0;
    run();
    EXPECT_EQ (p->getBpm(), 90.0);
    // A re-preparation takes the tempo the last block stored, not the play head's.
    head.tempo = 60.0;
    p->prepareToPlay (48000.0, 512);
    // At 90 bpm a quarter note is 0.667 s and "1/8" half of that, 0.333 s. Had the play head's 60
    // bpm been used, it would be 0.5 s.
    EXPECT_FLOAT_EQ (settings().leftSeconds, 60.0f / 90.0f * 0.5f);

    // With no tempo reported the processor goes to 120 bpm instead of keeping the earlier 90. The
    // second block shows that the fallback holds.
    head.tempo.reset();
    for (int block = 0; block < 2; ++block)
    {
        run();
        EXPECT_EQ (p->getBpm(), 120.0);
        EXPECT_FLOAT_EQ (settings().leftSeconds, 0.25f);
    }
    // Reported tempos are held within 20 to 300 bpm, and one that is not a number counts as
    // missing and gives 120.
    for (const auto& [reported, kept] : { std::pair { 500.0, 300.0 }, std::pair { 5.0, 20.0 },
                                          std::pair { std::numeric_limits<double>::quiet_NaN(), 120.0 } })
    {
        head.tempo = reported;
        run();
        EXPECT_EQ (p->getBpm(), kept) << reported;
    }
}

TEST_F (RefletTest, PushConvertsEveryValue)
{
    struct Case
    {
        const char* id;
        float raw;
        std::function<float (const vx::fx::DelayModule::Settings&)> read;
        float expected;
    };
    using S = vx::fx::DelayModule::Settings;
    // Gains become linear factors, 10^(dB/20): -6 dB gives 0.501 and +12 dB gives 3.98.
    // Percentages are divided by 100, while frequencies and the routing index pass through
    // unchanged.
    const Case cases[] = {
        { "ingain", -6.0f, [] (const S& s) { return s.inputGain; }, 0.50118723f },
        { "ingain", -24.0f, [] (const S& s) { return s.inputGain; }, 0.063095734f },
        { "outgain", 12.0f, [] (const S& s) { return s.outputLevel; }, 3.9810717f },
        { "outgain", 0.0f, [] (const S& s) { return s.outputLevel; }, 1.0f },
        { "fb", 35.0f, [] (const S& s) { return s.feedbackAmount; }, 0.35f },
        { "mix", 29.4f, [] (const S& s) { return s.mixAmount; }, 0.294f },
        { "tape", 60.0f, [] (const S& s) { return s.tapeAmount; }, 0.6f },
        { "flutter", 100.0f, [] (const S& s) { return s.flutterAmount; }, 1.0f },
        { "mod", 88.0f, [] (const S& s) { return s.driftAmount; }, 0.88f },
        { "phaser", 78.0f, [] (const S& s) { return s.phaserAmount; }, 0.78f },
        { "locut", 220.0f, [] (const S& s) { return s.lowCutHz; }, 220.0f },
        { "hicut", 2200.0f, [] (const S& s) { return s.highCutHz; }, 2200.0f },
        { "dtype", 0.0f, [] (const S& s) { return (float) s.routingMode; }, 0.0f },
        { "dtype", 1.0f, [] (const S& s) { return (float) s.routingMode; }, 1.0f },
        { "dtype", 2.0f, [] (const S& s) { return (float) s.routingMode; }, 2.0f },
        { "on", 0.0f, [] (const S& s) { return s.isOn ? 1.0f : 0.0f; }, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.raw));
        setRaw (c.id, c.raw);
        p->pushSettings (120.0, true);
        // The tolerance is absolute up to 1 and relative above it, so 2200 Hz may be off by 0.0022
        // where a factor of 0.5 may be off by only 0.000001.
        EXPECT_NEAR (c.read (settings()), c.expected, 1.0e-6f * std::max (1.0f, c.expected));
    }

    // Synced and free, at the tempo handed over.
    setRaw ("sync", 0.0f);
    // The link was switched off first, or both sides would take the time moved last. At 60 bpm the
    // left "1/8" is 0.5 s and the right "1/1." six beats, 6 s. With the flag false the same right
    // position means the longest free time, 3 s, so the argument decides, not the unit parameter.
    setRaw ("ltime", 5.0f / 14.0f);
    setRaw ("rtime", 1.0f);
    p->pushSettings (60.0, true);
    EXPECT_FLOAT_EQ (settings().leftSeconds, 0.5f);
    EXPECT_FLOAT_EQ (settings().rightSeconds, 6.0f);
    p->pushSettings (60.0, false);
    EXPECT_FLOAT_EQ (settings().rightSeconds, 3.0f);
}

TEST_F (RefletTest, HostBypassSwitchesTheModuleOffForItsBlocksOnly)
{
    prepare();
    Buffer buffer (2, 512);
    buffer.clear();
    // The bypassed call turns the module off without touching the "on" parameter, so the next
    // ordinary block can turn it on again from that parameter.
    p->processBlockBypassed (buffer, midi);
    EXPECT_FALSE (settings().isOn);
    EXPECT_EQ (raw ("on"), 1.0f);
    run();
    EXPECT_TRUE (settings().isOn);

    // The host's own switch routes its blocks the same way.
    p->getBypassParameter()->setValueNotifyingHost (1.0f);
    run();
    EXPECT_FALSE (settings().isOn);
    p->getBypassParameter()->setValueNotifyingHost (0.0f);
    run();
    EXPECT_TRUE (settings().isOn);
}

TEST_F (RefletTest, AnEmptyBlockChangesNothing)
{
    prepare();
    run (512, 0.5f);
    const float level = p->inputMeter.level.load();
    const int strikes = p->inputMeter.strikes.load();
    ASSERT_GT (level, 0.0f);
    // Tempo and feedback are both changed before the empty block, so an update that slipped
    // through would show. The checks expect the earlier 120 bpm, the default feedback of 35 % and
    // an untouched meter.
    head.tempo = 90.0;
    setRaw ("fb", 80.0f);
    Buffer empty (2, 0);
    p->processBlock (empty, midi);
    EXPECT_EQ (p->getBpm(), 120.0);
    EXPECT_EQ (p->inputMeter.level.load(), level);
    EXPECT_EQ (p->inputMeter.strikes.load(), strikes);
    EXPECT_FLOAT_EQ (settings().feedbackAmount, 0.35f);
}

TEST_F (RefletTest, AMonoInputIsMeteredForBothSidesAndFeedsBothLines)
{
    // The same sound, once as a mono input with junk in the second channel and once on
    // both channels of a stereo input: the meter and both output sides must agree.
    auto stereo = std::make_unique<QuillmereRefletProcessor>();
    juce::AudioProcessor::BusesLayout monoIn;
    monoIn.inputBuses.add (juce::AudioChannelSet::mono());
    monoIn.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout is changed before preparation, so the processor is prepared for the mono input it
    // will receive.
    ASSERT_TRUE (p->setBusesLayout (monoIn));
    for (auto* processor : { p.get(), stereo.get() })
    {
        setRaw (*processor, "dtype", 1.0f); // Wide: the sides differ when a line goes without input
        setRaw (*processor, "sync", 0.0f);
        // Position 0 is 1/32, or 62.5 ms at 120 bpm, which is 3000 samples at 48 kHz. The first
        // echo thus falls inside the 16 blocks of 512 samples, 8192 in all.
        setRaw (*processor, "ltime", 0.0f);
        setRaw (*processor, "rtime", 0.2f);
        setRaw (*processor, "mix", 100.0f);
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
    }

    // Tracks the loudest output sample, since two silent processors would also agree.
    float louder = 0.0f;
    for (int block = 0; block < 16; ++block)
    {
        // The mono case still needs two channels because the buffer is shared with the stereo
        // output. The second one carries no input on entry.
        Buffer mono (2, 512), both (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            const float x = block == 0 && i < 64 ? 0.5f : 0.0f;
            mono.setSample (0, i, x);
            mono.setSample (1, i, 0.9f); // left over from the host: must not be heard
            both.setSample (0, i, x);
            both.setSample (1, i, x);
        }
        p->processBlock (mono, midi);
        stereo->processBlock (both, midi);
        if (block == 0)
        {
            // Had the 0.9 in the second channel been metered, this level would differ from that of
            // the stereo instance, which only saw 0.5.
            EXPECT_EQ (p->inputMeter.level.load(), stereo->inputMeter.level.load());
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                // Exact equality is intended: both instances have the same settings and should
                // process the same samples.
                ASSERT_EQ (mono.getSample (c, i), both.getSample (c, i)) << block << " " << c << " " << i;
                louder = std::max (louder, std::abs (mono.getSample (c, i)));
            }
    }
    EXPECT_GT (louder, 0.1f);
}

TEST_F (RefletTest, TheGuardHoldsEveryOutputChannel)
{
    // Four channels, as a host with a wider layout than ours hands over.
    Buffer wide (4, 3);
    const float in[3] = { 1.0e6f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() };
    const float out[3] = { 1000.0f, 0.0f, 0.0f };
    // Odd channels get the negated input, so both signs are covered: 1e6 is limited to 1000 and
    // -1e6 to -1000, while NaN and either infinity become 0. Comparing with -0 is fine, as it
    // equals 0.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 3; ++i)
            wide.setSample (c, i, c % 2 == 0 ? in[i] : -in[i]);
    vx::plugin::effect_block::guardOutput (wide, 4, 3);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (wide.getSample (c, i), c % 2 == 0 ? out[i] : -out[i]) << c << " " << i;

    // A block full of NaN leaves finite.
    prepare();
    Buffer bad (2, 512);
    // Every third sample is NaN, so bad values keep arriving among ordinary ones for the whole
    // block.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            bad.setSample (c, i, (i % 3) == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.1f);
    p->processBlock (bad, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (bad.getSample (c, i))) << c << " " << i;
}

TEST_F (RefletTest, ValueTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* expected;
    };
    // The values sit on either side of each change of wording. The low cut reads "0 Hz" up to 20.5
    // and shows its frequency from 20.6. The unit depends on the unrounded value, so 999.6 stays
    // "1000 Hz". The plus sign depends on the rounded one, so 0.04 dB reads "0.0 dB" and 0.1 dB
    // reads "+0.1 dB".
    const Case cases[] = {
        { "locut", 20.0f, "0 Hz" },        { "locut", 20.5f, "0 Hz" },         { "locut", 20.6f, "21 Hz" },
        { "locut", 999.6f, "1000 Hz" },    { "locut", 1000.0f, "1.0 kHz" },    { "hicut", 19999.5f, "\xe2\x88\x9e" },
        { "hicut", 19999.0f, "20.0 kHz" }, { "hicut", 8744.18f, "8.7 kHz" },   { "outgain", 0.0f, "0.0 dB" },
        { "outgain", 0.1f, "+0.1 dB" },    { "outgain", 0.04f, "0.0 dB" },     { "outgain", -1.5f, "-1.5 dB" },
        { "outgain", 12.0f, "+12.0 dB" },  { "ingain", -24.0f, "-24.0 dB" },   { "ltime", 5.0f / 14.0f, "1/8" },
        { "ltime", 1.0f, "1/1." },         { "rtime", 0.0f, "1/32" },          { "fb", 35.0f, "35 %" },
        { "dtype", 2.0f, "Ping Pong" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        // The expected texts are decoded as UTF-8 because one of them holds bytes outside ASCII.
        EXPECT_EQ (text (c.id, c.value), juce::String (juce::CharPointer_UTF8 (c.expected)));
    }
    // A division name even while the times are free.
    setRaw ("timeunit", 1.0f);
    // Half travel is step 7 of 14. The parameter's own text does not depend on the unit, unlike
    // the time readouts, which would show milliseconds here.
    EXPECT_EQ (text ("ltime", 0.5f), "1/4T");
}
} // namespace
