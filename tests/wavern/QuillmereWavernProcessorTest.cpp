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
    TestPlayHead head;
    juce::MidiBuffer midi;

    void setRaw (const char* id, float raw)
    {
        auto* parameter = p->getParameterTree().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
    }

    juce::String text (const char* id, float raw)
    {
        auto* parameter = p->getParameterTree().getParameter (id);
        return parameter->getText (parameter->convertTo0to1 (raw), 0);
    }

    void prepare (double rate = 48000.0, int block = 512)
    {
        p->setPlayHead (&head);
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
    }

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
    EXPECT_EQ (p->getParameterTree().getParameter ("tape.band.lo")->getValueForText ("abc"), 0.0f);
    EXPECT_EQ (p->getParameterTree().getParameter ("engine")->getCurrentValueAsText(), "Tremolo");
}

TEST_F (WavernTest, RandomiseKeepsEverySplit)
{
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
    head.tempo = 90.0;
    run();
    head.tempo.reset();
    run();
    EXPECT_EQ (p->getBpm(), 90.0);
    head.tempo = 500.0;
    run();
    EXPECT_EQ (p->getBpm(), 300.0);
    head.tempo = std::numeric_limits<double>::quiet_NaN();
    run();
    EXPECT_EQ (p->getBpm(), 300.0);
}

TEST_F (WavernTest, HostLockSetsTheFilterOnTheGridAndGlidesAfterSmallJumps)
{
    setRaw ("filter.sync", 1.0f);
    setRaw ("filter.time", 0.0f); // 1/32: an eighth of a beat per cycle
    prepare();
    head.tempo = 120.0;
    head.playing = true;
    const auto lock = [this] (double ppq)
    {
        head.ppq = ppq;
        p->binding.lockToHost (p->module, &head, 120.0, 48000.0, 512, { p->expectedPpq, p->filterLfoLocked, p->wasPlaying });
        return p->module.getFilterLfoPhase();
    };
    // The transport starts at 8.0 beats: the phase is set outright.
    EXPECT_EQ (lock (8.0), 0.0);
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
        p->module.setFilterLfoPhase (0.0);
        const double ppq = p->expectedPpq + c.jump;
        const double target = ppq / 0.125 - std::floor (ppq / 0.125);
        const double phase = lock (ppq);
        if (c.setsOutright)
            EXPECT_NEAR (phase, target, 1.0e-9);
        else
            EXPECT_LE (std::abs (phase), 0.006 + 1.0e-12);
    }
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
    EXPECT_EQ (wide.getSample (2, 3), 5000.0f);
    EXPECT_TRUE (std::isnan (wide.getSample (3, 0)));

    // A block full of NaN leaves finite.
    Buffer bad (2, 512);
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
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p->setBusesLayout (layout));
    setRaw ("on", 0.0f);
    prepare();
    const int latency = p->getLatencySamples();
    Buffer buffer (2, 2048);
    for (int i = 0; i < 2048; ++i)
    {
        buffer.setSample (0, i, 0.25f * std::sin (0.01f * (float) i));
        buffer.setSample (1, i, 0.9f); // left over from the host: must not be heard
    }
    Buffer input;
    input.makeCopyOf (buffer);
    for (int start = 0; start < 2048; start += 512)
    {
        Buffer block (buffer.getArrayOfWritePointers(), 2, start, 512);
        p->processBlock (block, midi);
    }
    // Switched off, each side is the mono input delayed by the latency.
    for (int i = latency + 1024; i < 2048; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (buffer.getSample (c, i), input.getSample (0, i - latency), 1.0e-6f) << c << " " << i;
}
} // namespace
