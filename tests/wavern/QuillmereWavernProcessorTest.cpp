/*
 * Drives the modulation processor with a test play head in place of a host. Parameters go in
 * through the tree and reach the module when prepare, pushSettings or a processed block runs;
 * tempo and position come from the play head. Some tests run whole blocks, others call
 * pushSettings or the binding's lockToHost directly to look at one step of a block alone. The
 * state that lockToHost carries from block to block lives in the processor, so the order of those
 * calls matters.
 */
#include "plugin/TestPlayHead.h"
#include "plugins/wavern/QuillmereWavernProcessor.h"
#include "shared/plugin/BandSplit.h"
#include "shared/plugin/PresetBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using vx::wavern::QuillmereWavernProcessor;
using Buffer = juce::AudioBuffer<float>;

class WavernTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuillmereWavernProcessor> p = std::make_unique<QuillmereWavernProcessor>();
    // The processor is given only a pointer to this, so a test can change tempo, position or
    // playing between blocks and the next block sees it.
    TestPlayHead head;
    juce::MidiBuffer midi;

    // Sends a plain value in normalised form, as a host would. A failed assert returns from this
    // helper only.
    void setRaw (const char* id, float raw)
    {
        auto* parameter = p->getParameterTree().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
    }

    // Gives the text for a plain value and leaves the parameter as it is.
    juce::String text (const char* id, float raw)
    {
        auto* parameter = p->getParameterTree().getParameter (id);
        return parameter->getText (parameter->convertTo0to1 (raw), 0);
    }

    // The play head is attached before preparing, so it is already there for the first block. The
    // rate and block size stored in the processor match those passed to prepareToPlay.
    void prepare (double rate = 48000.0, int block = 512)
    {
        p->setPlayHead (&head);
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
    }

    // Processes one silent block, for tests that care about the state after a block and not about
    // its sound.
    void run (int samples = 512)
    {
        Buffer buffer (2, samples);
        buffer.clear();
        p->processBlock (buffer, midi);
    }
};

TEST_F (WavernTest, SlotsOfAnInstanceMadeOutsideAPlugInClient)
{
    EXPECT_EQ (p->getName(), "Quillmere Wavern");
    EXPECT_EQ (p->getTailLengthSeconds(), 0.05);
    EXPECT_FALSE (p->acceptsMidi() || p->producesMidi() || p->isMidiEffect());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getProgramName (0), juce::String());
    EXPECT_EQ (p->getParameters().size(), 63);
    // No wrapper: the defaults stay and nothing is selected.
    EXPECT_EQ (p->getPresetStore().selection().name, juce::String());
    EXPECT_EQ (p->getPresetStore().getFactoryNames().size(), 25);

    prepare();
    EXPECT_EQ (p->getLatencySamples(), 161);

    // The one shared recording, at its own length: 2 channels at 44.1 kHz.
    EXPECT_EQ (p->tapeNoise.buffer.getNumChannels(), 2);
    // At 44.1 kHz this is a little over 17 seconds. The length stays the same although the
    // processor was prepared at 48 kHz, so the recording is not resampled in place.
    EXPECT_EQ (p->tapeNoise.buffer.getNumSamples(), 750535);
    EXPECT_EQ (p->tapeNoise.sampleRate, 44100.0);
}

TEST_F (WavernTest, ValueTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* expected;
    };
    // Plain values of the note settings fall on fourteenths: 0.5 is 7/14, 0.428571 is 6/14 and
    // 0.3571 is 5/14. The two run in opposite directions: a higher trem.rate is faster, a higher
    // filter.time longer. A level of 0.04 rounds to 0.0 and then shows no plus sign.
    const Case cases[] = {
        { "trem.rate", 0.5f, "1/4T" },   { "trem.rate", 1.0f, "1/32" },   { "trem.rate", 0.428571f, "1/4" },
        { "filter.time", 0.3571f, "1/8" }, { "filter.freq", 48.7f, "644 Hz" }, { "level", 0.04f, "0.0 dB" },
        { "level", 3.5f, "+3.5 dB" },    { "pitch.wave", 9.0f, "Glide - Glide Steps" },
        { "phase.split.lo", 250.0f, "250 Hz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        EXPECT_EQ (text (c.id, c.value), c.expected);
    }
    // Text that is no number falls back to a normalised 0.
    EXPECT_EQ (p->getParameterTree().getParameter ("tape.band.lo")->getValueForText ("abc"), 0.0f);
    EXPECT_EQ (p->getParameterTree().getParameter ("engine")->getCurrentValueAsText(), "Tremolo");
}

TEST_F (WavernTest, RandomiseKeepsEverySplit)
{
    // Repeated because a single random draw could land on the defaults by chance. The splits of
    // all band engines must stay at 250 and 2500 Hz.
    for (int i = 0; i < 3; ++i)
    {
        vx::plugin::presetbridge::randomize (p->getPresetStore());
        for (const auto& engine : vx::modulation::id::bandEngines())
        {
            const auto ids = vx::plugin::band_split::idsOf (engine);
            SCOPED_TRACE (engine.prefix);
            EXPECT_NEAR (p->getParameterTree().getRawParameterValue (ids.splitLo)->load(), 250.0f, 1.0e-3f);
            EXPECT_NEAR (p->getParameterTree().getRawParameterValue (ids.splitHi)->load(), 2500.0f, 1.0e-2f);
        }
    }
}

TEST_F (WavernTest, TempoKeepsTheLastReportAndStaysWithinItsRange)
{
    prepare();
    run();
    EXPECT_EQ (p->getBpm(), 120.0);
    // A report replaces the tempo. When the host then gives none, 90 stays in use and does not
    // fall back to 120.
    head.tempo = 90.0;
    run();
    head.tempo.reset();
    run();
    EXPECT_EQ (p->getBpm(), 90.0);
    // A tempo above the range is cut to 300, whereas NaN counts as no report and leaves the last
    // value standing.
    head.tempo = 500.0;
    run();
    EXPECT_EQ (p->getBpm(), 300.0);
    head.tempo = std::numeric_limits<double>::quiet_NaN();
    run();
    EXPECT_EQ (p->getBpm(), 300.0);
}

TEST_F (WavernTest, HostLockSetsTheFilterOnTheGridAndGlidesAfterSmallJumps)
{
    // Both settings come before prepare, which hands them to the module; the calls to lockToHost
    // below do not push parameters.
    setRaw ("filter.sync", 1.0f);
    setRaw ("filter.time", 0.0f); // 1/32: an eighth of a beat per cycle
    prepare();
    head.tempo = 120.0;
    head.playing = true;
    // Locks one block starting at the given beat. The three values in braces are the memory
    // between blocks: the call updates the expected position, and the next one measures its jump
    // against it.
    const auto lock = [this] (double ppq)
    {
        head.ppq = ppq;
        p->binding.lockToHost (p->module, &head, 120.0, 48000.0, 512, { p->expectedPpq, p->filterLfoLocked, p->wasPlaying });
        return p->module.getFilterLfoPhase();
    };
    // The transport starts at 8.0 beats: the phase is set outright.
    EXPECT_EQ (lock (8.0), 0.0);
    // The beats one block lasts: 512 samples at 120 bpm and 48 kHz are about 0.0213, so the next
    // block is expected at about 8.0213.
    const double step = 512.0 * 120.0 / (60.0 * 48000.0);
    EXPECT_NEAR (p->expectedPpq, 8.0 + step, 1.0e-12);

    struct Case
    {
        double jump;     // beats against where the block was expected
        bool setsOutright;
    };
    for (const auto c : { Case { 0.2, false }, Case { 0.3, true } })
    {
        SCOPED_TRACE (c.jump);
        // Starts each case from phase 0, so the phase returned is also the distance moved.
        p->module.setFilterLfoPhase (0.0);
        const double ppq = p->expectedPpq + c.jump;
        // The fraction of a cycle at this beat. For the first case, 8.2213 / 0.125 = 65.77 gives
        // 0.77, far enough from 0 to tell a glide from a hard set.
        const double target = ppq / 0.125 - std::floor (ppq / 0.125);
        const double phase = lock (ppq);
        if (c.setsOutright)
            EXPECT_NEAR (phase, target, 1.0e-9);
        else
            EXPECT_LE (std::abs (phase), 0.006 + 1.0e-12);
    }
}

TEST_F (WavernTest, PushTurnsRatesIntoPeriodsAtTheBlockTempo)
{
    prepare (48000.0);
    struct Case
    {
        double bpm;
        bool synced;
        float value;         // trem.rate and filter.time alike
        double tremSeconds;  // the tremolo period
        double filterSeconds; // one filter LFO cycle
    };
    // Synced periods are note lengths in beats times 60 / bpm: two thirds of a beat at 300 bpm is
    // 0.2 * 2/3 = 2/15 s. Unsynced, the same knob value gives a time of its own that ignores the
    // tempo; raising it shortens the tremolo and lengthens the filter cycle.
    const Case cases[] = {
        { 120.0, true, 0.5f, 1.0 / 3.0, 1.0 / 3.0 }, // "1/4T", two thirds of a beat
        { 300.0, true, 0.5f, 2.0 / 15.0, 2.0 / 15.0 },
        { 120.0, true, 0.3571f, 0.75, 0.25 }, // "1/4." for the rate, "1/8" for the time
        { 120.0, false, 0.5f, 0.3, 0.45 },
        { 120.0, false, 1.0f, 0.01, 3.0 },
        { 120.0, false, 0.0f, 2.0, 0.03 },
    };
    setRaw ("pitch.rate", 4.0f); // a bar of four beats
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " bpm, synced " << c.synced << ", " << c.value);
        setRaw ("trem.sync", c.synced ? 1.0f : 0.0f);
        setRaw ("filter.sync", c.synced ? 1.0f : 0.0f);
        setRaw ("trem.rate", c.value);
        setRaw ("filter.time", c.value);
        p->pushSettings (c.bpm);
        EXPECT_NEAR (p->module.getTremoloPeriod(), c.tremSeconds, 1.0e-5 * c.tremSeconds);
        // The LFO keeps a step per sample, not a time. A cycle of 1/3 s at 48 kHz is 16000
        // samples, so the step is 1/16000; the tolerance is scaled along with it.
        EXPECT_NEAR (p->module.wahBlock().getLfoIncrement(), 1.0 / (c.filterSeconds * 48000.0), 1.0e-5 / (c.filterSeconds * 48000.0));
        // The pitch sequence follows the tempo in the unsynced cases too, since neither sync
        // switch belongs to it.
        EXPECT_DOUBLE_EQ (p->module.getPitchSequencePeriod(), 4.0 * 60.0 / c.bpm * 48000.0); // 96000 at 120, 38400 at 300
    }
}

TEST_F (WavernTest, PushOfResonanceLinkEngineAndBypass)
{
    prepare (48000.0);
    // The two ends of the knob, 0 and 100, give 1.8 and 10.
    for (const auto& [q, expected] : { std::pair { 0.0f, 1.8f }, std::pair { 100.0f, 10.0f } })
    {
        setRaw ("filter.q", q);
        p->pushSettings (120.0);
        EXPECT_NEAR (p->module.wahBlock().getResonanceTarget(), expected, 1.0e-5f) << q;
    }

    struct Pitch
    {
        float high, low;
        bool linked, neutral;
    };
    // When linked, only the high value counts: 0 with a low of 5 is neutral. Unlinked, the same
    // pair is not, and both must be 0. A neutral pitch is idle, and its engine then makes no use
    // of the mix.
    for (const auto& c : { Pitch { -12.0f, 5.0f, true, false }, Pitch { 0.0f, 5.0f, true, true }, Pitch { 0.0f, 5.0f, false, false }, Pitch { 0.0f, 0.0f, false, true } })
    {
        SCOPED_TRACE (testing::Message() << c.high << " / " << c.low << " linked " << c.linked);
        setRaw ("pitch.high", c.high);
        setRaw ("pitch.low", c.low);
        setRaw ("pitch.link", c.linked ? 1.0f : 0.0f);
        p->pushSettings (120.0);
        EXPECT_EQ (p->module.isPitchIdle(), c.neutral);
        EXPECT_EQ (p->module.engineUsesMix (vx::fx::ModulationModule::pitchEngine), ! c.neutral);
    }

    // 1 -> 3 fades over 40 ms; the same engine again leaves the fade as it is.
    setRaw ("engine", 1.0f);
    prepare (48000.0);
    setRaw ("engine", 3.0f);
    p->pushSettings (120.0);
    EXPECT_EQ (p->module.getPreviousEngine(), 1);
    EXPECT_EQ (p->module.getCurrentEngine(), 3);
    EXPECT_EQ (p->module.getCrossfadeSamplesLeft(), 1920);
    // No audio ran in between, so a restarted fade would show the same count. It is the previous
    // engine, still 1 and not 3, that shows the second push started nothing.
    p->pushSettings (120.0);
    EXPECT_EQ (p->module.getPreviousEngine(), 1);
    EXPECT_EQ (p->module.getCrossfadeSamplesLeft(), 1920);

    // The host bypass switches the module off for its blocks only; "on" stays as it is.
    Buffer buffer (2, 512);
    buffer.clear();
    p->processBlockBypassed (buffer, midi);
    EXPECT_FALSE (p->module.isOn());
    EXPECT_EQ (p->getParameterTree().getRawParameterValue ("on")->load(), 1.0f);
    run();
    EXPECT_TRUE (p->module.isOn());
}

TEST_F (WavernTest, HostLockNamesThePitchStepAhead)
{
    setRaw ("pitch.rate", 2.0f); // one beat per sequence
    // The sequence setting must be in place before prepare, because the test calls process and
    // lockToHost without a push.
    prepare (44100.0, 16);
    // Sixteen samples into a control step of 32.
    Buffer buffer (2, 16);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            buffer.setSample (c, i, 0.1f * std::sin (0.3f * (float) i));
    // The module is run directly, without the processor's own host lock, so that only the
    // countdown moves: 16 of 32 samples are used up and 16 remain.
    p->module.process (buffer, 2, 16);
    ASSERT_EQ (p->module.getPitchControlCountdown(), 16);
    // One beat at 120 bpm is half a second, which is 22050 samples at 44.1 kHz.
    ASSERT_DOUBLE_EQ (p->module.getPitchSequencePeriod(), 22050.0);

    head.tempo = 120.0;
    head.playing = true;
    head.ppq = 10.25;
    p->binding.lockToHost (p->module, &head, 120.0, 44100.0, 16, { p->expectedPpq, p->filterLfoLocked, p->wasPlaying });
    // Beat 10.25 is a quarter into a one-beat sequence. The next control step comes 16 samples
    // later, so the phase is set ahead by 16 / 22050 to be right when that step reads it.
    EXPECT_NEAR (p->module.shifterBlock().getSequencePhase(), 0.25 + 16.0 / 22050.0, 1.0e-12);
}

TEST_F (WavernTest, HousekeepingAndTheOutputGuard)
{
    prepare();
    // An empty block changes nothing, not even the stored tempo.
    head.tempo = 90.0;
    Buffer empty (2, 0);
    p->processBlock (empty, midi);
    EXPECT_EQ (p->getBpm(), 120.0);

    // Four channels: the guard holds the first two and leaves the others alone.
    Buffer wide (4, 4);
    // NaN and both infinities become 0, while a finite value that is too large is cut to 1000. An
    // infinity is therefore silenced and not limited.
    const float inf = std::numeric_limits<float>::infinity();
    const float in[4] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 5000.0f };
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i)
            wide.setSample (c, i, in[i]);
    QuillmereWavernProcessor::guardFirstTwo (wide, 2, 4);
    const float out[4] = { 0.0f, 0.0f, 0.0f, 1000.0f };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (wide.getSample (c, i), out[i]) << c << " " << i;
    // These keep even their NaN and 5000, since the call covers two channels however many the
    // buffer has.
    EXPECT_EQ (wide.getSample (2, 3), 5000.0f);
    EXPECT_TRUE (std::isnan (wide.getSample (3, 0)));

    // A block full of NaN leaves finite.
    Buffer bad (2, 512);
    // Every third sample is NaN. Nothing may leave the block that is not finite, so the NaN must
    // not survive in feedback or delay memory either, as far as this block's output shows.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            bad.setSample (c, i, (i % 3) == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.1f);
    p->processBlock (bad, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (bad.getSample (c, i))) << c << " " << i;
}

TEST_F (WavernTest, MonoInputFeedsBothSides)
{
    juce::AudioProcessor::BusesLayout layout;
    // The buses are set before prepare, because the processor is prepared for the layout it has
    // then.
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p->setBusesLayout (layout));
    setRaw ("on", 0.0f);
    prepare();
    // Read after prepare, when the value for this rate is known.
    const int latency = p->getLatencySamples();
    Buffer buffer (2, 2048);
    for (int i = 0; i < 2048; ++i)
    {
        buffer.setSample (0, i, 0.25f * std::sin (0.01f * (float) i));
        buffer.setSample (1, i, 0.9f); // left over from the host: must not be heard
    }
    Buffer input;
    // Copied before processing, which overwrites the buffer in place.
    input.makeCopyOf (buffer);
    for (int start = 0; start < 2048; start += 512)
    {
        // A view on 512 samples of the same memory, not a copy, so the output collects in buffer
        // across the four calls.
        Buffer block (buffer.getArrayOfWritePointers(), 2, start, 512);
        p->processBlock (block, midi);
    }
    // Switched off, each side is the mono input delayed by the latency.
    for (int i = latency + 1024; i < 2048; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (buffer.getSample (c, i), input.getSample (0, i - latency), 1.0e-6f) << c << " " << i;
}
} // namespace
