/*
 * Drives the reverb processor without a host and reads the results from the processor and from its
 * module. Values enter through the parameter tree and reach the module when prepare, pushSettings
 * or an active processBlock runs, so a test sets a value, pushes it and then reads. A value set
 * before prepare is already in place when the module starts; one set afterwards needs a push or a
 * block first. The engine index runs Spring 0, Shimmer 1, Studio 2, Simple 3 in all these tests.
 */
#include "plugins/vaulta/QuillmereVaultaProcessor.h"
#include "shared/plugin/BandSplit.h"
#include "shared/plugin/PresetBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using vx::vaulta::QuillmereVaultaProcessor;
using Buffer = juce::AudioBuffer<float>;

// GoogleTest builds a new fixture for each test, so settings made on p never carry over from one
// test to the next. Inside a test they do, unless p is replaced.
class VaultaTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuillmereVaultaProcessor> p = std::make_unique<QuillmereVaultaProcessor>();
    juce::MidiBuffer midi;

    // The id must exist in the tree, because the result is a reference.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* found = p->getParameterTree().getParameter (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    // Takes the plain value, such as 8 for eight seconds, and sends it as the normalised 0 to 1 a
    // host would use. A failed assert ends only this helper, not the test that called it.
    void setRaw (const char* id, float raw)
    {
        auto* found = p->getParameterTree().getParameter (id);
        ASSERT_NE (found, nullptr) << id;
        found->setValueNotifyingHost (found->convertTo0to1 (raw));
    }

    /** Past the parameter's own range and step: what a host could leave in the raw value. */
    void writeRawCell (const char* id, float raw) { p->getParameterTree().getRawParameterValue (id)->store (raw); }

    // Gives the text for a value without setting the parameter; the 0 stands for no length limit.
    juce::String text (const char* id, float raw)
    {
        auto& found = parameter (id);
        return found.getText (found.convertTo0to1 (raw), 0);
    }

    // Rate and block size are stored first, so what the processor reports about itself during
    // prepareToPlay agrees with the arguments it is given.
    void prepare (double rate = 48000.0, int block = 512)
    {
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
    }
};

TEST_F (VaultaTest, SlotsAndTheFortyTwoParametersInHostOrder)
{
    EXPECT_EQ (p->getName(), "Quillmere Vaulta");
    EXPECT_FALSE (p->acceptsMidi() || p->producesMidi() || p->isMidiEffect());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getPresetStore().getFactoryNames().size(), 21);
    // No wrapper: the defaults stay and nothing is selected.
    EXPECT_EQ (p->getPresetStore().selection().name, juce::String());

    // The position in this table is the parameter's index in the host. An id inserted in the
    // middle would shift the ones behind it for a host that addresses parameters by index.
    const char* const ids[] = {
        "on", "engine", "mix",
        "space.decay", "space.octave", "space.locut", "space.hicut", "space.damping",
        "spring.decay", "spring.tension", "spring.locut", "spring.hicut",
        "studio.decay", "studio.size", "studio.predelay", "studio.damping", "studio.locut", "studio.hicut",
        "tone", "simple.amount", "level",
        "spring.band.lo", "spring.band.mid", "spring.band.hi", "spring.split.lo", "spring.split.hi",
        "space.band.lo", "space.band.mid", "space.band.hi", "space.split.lo", "space.split.hi",
        "studio.band.lo", "studio.band.mid", "studio.band.hi", "studio.split.lo", "studio.split.hi",
        "simple.band.lo", "simple.band.mid", "simple.band.hi", "simple.split.lo", "simple.split.hi",
        "spring.amp",
    };
    const auto& params = p->getParameters();
    // Has to stop the test on a mismatch, since the loop uses the same fixed count for both lists.
    ASSERT_EQ (params.size(), 42);
    for (int i = 0; i < 42; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), ids[i]) << i;
        EXPECT_EQ (withId->getVersionHint(), 1) << ids[i];
    }
    EXPECT_EQ (parameter ("space.decay").getName (64), "Shimmer Decay");
    EXPECT_EQ (parameter ("space.split.hi").getName (64), "Shimmer Mid/High Split");
    EXPECT_EQ (parameter ("simple.amount").getName (64), "Simple Amount");
    EXPECT_EQ (parameter ("spring.amp").getName (64), "Spring Amp");
    EXPECT_EQ (parameter ("engine").getCurrentValueAsText(), "Studio");
    EXPECT_EQ (parameter ("space.octave").getCurrentValueAsText(), "+1 Oct");
}

TEST_F (VaultaTest, DefaultsAndTheirTexts)
{
    // The settled default reads back unchanged through the host's normalised value.
    auto& decay = parameter ("spring.decay");
    // Going through 0 to 1 and back in float may move the default by a last digit. So 1.8 is
    // compared with a tolerance, while the value after that first trip must come back bit for bit
    // and be the one in the raw cell.
    const float settled = decay.convertFrom0to1 (decay.getDefaultValue());
    EXPECT_NEAR (settled, 1.8f, 1.0e-5f);
    EXPECT_EQ (decay.convertFrom0to1 (decay.convertTo0to1 (settled)), settled);
    EXPECT_EQ (p->getParameterTree().getRawParameterValue ("spring.decay")->load(), settled);

    struct Case
    {
        const char* id;
        float value;
        const char* expected;
    };
    // The unit changes with the size of the value: 0.4 s reads as 400 ms but 3 s as 3.00 s, and 60
    // Hz stays in hertz while 2500 reads as 2.5 kHz.
    const Case cases[] = {
        { "studio.decay", 3.0f, "3.00 s" },  { "studio.size", 1.0f, "100 %" },  { "studio.predelay", 0.0f, "0 ms" },
        { "space.hicut", 20000.0f, "20.0 kHz" }, { "spring.locut", 60.0f, "60 Hz" }, { "tone", 0.0f, "0 %" },
        { "mix", 30.0f, "30 %" },            { "spring.decay", 0.4f, "400 ms" }, { "level", 0.0f, "0.0 dB" },
        { "simple.split.hi", 2500.0f, "2.5 kHz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        EXPECT_EQ (text (c.id, c.value), c.expected);
    }
}

TEST_F (VaultaTest, AWrappedInstanceStartsOnInitWithTheSplitsAtTheirDefaults)
{
    // The constructor reads the wrapper type from this static setting, so it must be set before
    // the instance is made. It is put back right after, or later instances on this thread would
    // count as VST3 too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    p = std::make_unique<QuillmereVaultaProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (p->getPresetStore().selection().name, "Init");
    EXPECT_EQ (p->getParameterTree().getRawParameterValue ("engine")->load(), 2.0f);

    // Choices are kept as their index.
    juce::MemoryBlock state;
    p->getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // The saved number must be the index and not the normalised value: engine 2 of 0 to 3 would
    // otherwise be stored as about 0.667, and octave 2 of 0 to 2 as 1.0.
    for (const auto& [id, index] : { std::pair { "engine", 2.0 }, std::pair { "space.octave", 2.0 } })
    {
        auto* param = xml->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        EXPECT_EQ (param->getDoubleAttribute ("value"), index) << id;
    }

    // One random draw could land near the defaults by chance, so the check is repeated. In each
    // round the splits of all band engines must still stand at 250 and 2500 Hz.
    for (int round = 0; round < 3; ++round)
    {
        vx::plugin::presetbridge::randomize (p->getPresetStore());
        for (const auto& engine : vx::reverb::id::bandEngines())
        {
            SCOPED_TRACE (engine.prefix);
            const auto ids = vx::plugin::band_split::idsOf (engine);
            EXPECT_NEAR (p->getParameterTree().getRawParameterValue (ids.splitLo)->load(), 250.0f, 1.0e-3f);
            EXPECT_NEAR (p->getParameterTree().getRawParameterValue (ids.splitHi)->load(), 2500.0f, 1.0e-2f);
        }
    }
}

TEST_F (VaultaTest, TailFollowsTheEngineAndItsSettings)
{
    // Before the first prepare the module still holds the Spring it was built with.
    EXPECT_NEAR (p->getTailLengthSeconds(), 2.49, 1.0e-5);

    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        double seconds;
    };
    // The Studio figures fit 1.2 times the decay plus 0.1 s plus the predelay: 8 s and 60 ms give
    // 9.6 + 0.1 + 0.06 = 9.76. Spring fits 1.3 times the decay plus 0.15 s, and the amp multiplies
    // the decay part by 2.6: 1.8 s gives 2.34 + 0.15 = 2.49, or 6.084 + 0.15 = 6.234. Shimmer fits
    // 2.4 times the decay plus 0.4 s, so 4 s gives 10.0.
    const Case cases[] = {
        { "Studio at the defaults", {}, 3.7 },
        { "Studio at 8 s and 60 ms", { { "studio.decay", 8.0f }, { "studio.predelay", 60.0f } }, 9.76 },
        { "Spring", { { "engine", 0.0f } }, 2.49 },
        { "Spring with the amp", { { "engine", 0.0f }, { "spring.amp", 1.0f } }, 6.234 },
        { "Spring with the amp at 5 s", { { "engine", 0.0f }, { "spring.amp", 1.0f }, { "spring.decay", 5.0f } }, 17.05 },
        { "Shimmer", { { "engine", 1.0f } }, 19.6 },
        { "Shimmer at 4 s", { { "engine", 1.0f }, { "space.decay", 4.0f } }, 10.0 },
        { "Shimmer at 10 s", { { "engine", 1.0f }, { "space.decay", 10.0f } }, 24.4 },
        { "Simple", { { "engine", 3.0f } }, 2.0981 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from a new instance; otherwise the amp or a decay set by an earlier
        // case would still count in the next.
        p = std::make_unique<QuillmereVaultaProcessor>();
        for (const auto& [id, value] : c.settings)
            setRaw (id, value);
        prepare();
        EXPECT_NEAR (p->getTailLengthSeconds(), c.seconds, 1.0e-4);
    }

    // A change reaches the tail with the next block's push.
    setRaw ("engine", 2.0f);
    Buffer buffer (2, 512);
    buffer.clear();
    p->processBlock (buffer, midi);
    EXPECT_NEAR (p->getTailLengthSeconds(), 3.7, 1.0e-5);
}

TEST_F (VaultaTest, PushOfTheSimpleAmount)
{
    prepare();
    struct Case
    {
        float percent, decay, damping, lowCut;
    };
    // Decay and low cut rise by ratio, damping in a straight line. At 20 % the decay is 0.8 * (5 /
    // 0.8)^0.2 = 1.1542, the low cut 20 * 11^0.2 = 32.31 and the damping 0.15 + 0.2 * 0.3 = 0.21.
    const Case cases[] = {
        { 0.0f, 0.8f, 0.15f, 20.0f },      { 20.0f, 1.1542f, 0.21f, 32.31f }, { 40.0f, 1.6651f, 0.27f, 52.19f },
        { 85.0f, 3.7983f, 0.405f, 153.54f }, { 100.0f, 5.0f, 0.45f, 220.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.percent);
        setRaw ("simple.amount", c.percent);
        p->pushSettings (120.0);
        const auto& simple = p->module.simpleEngine();
        EXPECT_NEAR (simple.getDecayTime(), c.decay, 1.0e-4f);
        EXPECT_NEAR (simple.getDamping(), c.damping, 1.0e-6f);
        EXPECT_NEAR (simple.getLowCut(), c.lowCut, 0.01f);
        // What the amount never sets keeps the construction values.
        EXPECT_EQ (simple.getPredelay(), 0.0f);
        EXPECT_EQ (simple.getHighCut(), 20000.0f);
        EXPECT_EQ (simple.getSize(), 1.0f);
    }
}

TEST_F (VaultaTest, PushOfShimmerSpringAndLevel)
{
    prepare();
    // The choice index maps to semitones as (index - 1) * 12. The shimmer amount is expected at
    // full for each of them.
    for (const auto& [index, semitones] : { std::pair { 0.0f, -12.0f }, std::pair { 1.0f, 0.0f }, std::pair { 2.0f, 12.0f } })
    {
        SCOPED_TRACE (index);
        setRaw ("space.octave", index);
        p->pushSettings (120.0);
        EXPECT_EQ (p->module.shimmerEngine().getInterval(), semitones);
        EXPECT_EQ (p->module.shimmerEngine().getShimmer(), 1.0f);
    }

    // The switch is on only above 0.5, and 0.5 itself is still off. The cell is written directly
    // so that these in-between values arrive unrounded.
    for (const auto& [raw, on] : { std::pair { 0.5f, false }, std::pair { 0.51f, true } })
    {
        writeRawCell ("spring.amp", raw);
        p->pushSettings (120.0);
        EXPECT_EQ (p->module.springEngine().isAmpRequested(), on) << raw;
    }

    // Within 0.001 dB of 0 the gain is exactly 1.
    writeRawCell ("level", -0.0005f);
    p->pushSettings (120.0);
    EXPECT_EQ (p->module.getLevel(), 1.0f);
    // Decibels become a linear gain: 10^(-12 / 20) = 0.2512.
    writeRawCell ("level", -12.0f);
    p->pushSettings (120.0);
    EXPECT_NEAR (p->module.getLevel(), 0.2512f, 1.0e-4f);
}

TEST_F (VaultaTest, EngineChangesCrossfadeFromTheEngineHeard)
{
    setRaw ("engine", 2.0f);
    prepare (48000.0);
    // The first prepare selects without a fade from the Spring the module was built with.
    EXPECT_EQ (p->module.getCurrentEngine(), 2);
    EXPECT_EQ (p->module.getCrossfadeSamplesLeft(), 0);

    // A change after prepare does fade: 1920 samples are 40 ms at 48 kHz. No audio is processed
    // between the pushes, so the count is still whole.
    setRaw ("engine", 0.0f);
    p->pushSettings (120.0);
    EXPECT_EQ (p->module.getPreviousEngine(), 2);
    EXPECT_EQ (p->module.getCurrentEngine(), 0);
    EXPECT_EQ (p->module.getCrossfadeSamplesLeft(), 1920);
    // Turning back in the middle of a fade makes engine 0 the one faded from, although it has not
    // yet been heard in full.
    setRaw ("engine", 2.0f);
    p->pushSettings (120.0);
    EXPECT_EQ (p->module.getPreviousEngine(), 0);
    EXPECT_EQ (p->module.getCurrentEngine(), 2);

    // An index a host left outside the engines changes nothing.
    writeRawCell ("engine", 7.0f);
    p->pushSettings (120.0);
    EXPECT_EQ (p->module.getCurrentEngine(), 2);
}

TEST_F (VaultaTest, NoLatencyAtAnyRate)
{
    // Block size 0 goes in with each rate, and rate 0 is tried as well. The module has to replace
    // them with a block of 1 and 44100 Hz instead of keeping zeros.
    for (const double rate : { 0.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        prepare (rate, 0);
        EXPECT_EQ (p->getLatencySamples(), 0);
        EXPECT_EQ (p->module.getSampleRate(), rate > 0.0 ? rate : 44100.0);
        EXPECT_EQ (p->module.getMaximumBlock(), 1);
    }
}

TEST_F (VaultaTest, HostBypassLeavesTheInputAndTheModuleAlone)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout is chosen before prepare, because a processor is prepared for the buses it has at
    // that moment.
    ASSERT_TRUE (p->setBusesLayout (layout));
    prepare();
    const float mixBefore = p->module.getMix();
    // Set after prepare, so the module still holds the old mix. If the bypassed block pushed
    // settings, the comparison with mixBefore would fail.
    setRaw ("mix", 100.0f);

    p->getBypassParameter()->setValueNotifyingHost (1.0f);
    Buffer buffer (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        buffer.setSample (0, i, 0.25f * std::sin (0.01f * (float) i));
        buffer.setSample (1, i, 0.9f); // left over from the host
    }
    Buffer input;
    input.makeCopyOf (buffer);
    p->processBlock (buffer, midi);
    // The left side must pass through bit for bit. The right side has no input of its own, so its
    // stale 0.9 has to be cleared; the mono input is not copied over to it here.
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << i;
        ASSERT_EQ (buffer.getSample (1, i), 0.0f) << i;
    }
    EXPECT_EQ (p->module.getMix(), mixBefore);

    // With bypass released, the next block picks up the waiting mix: 100 % arrives as 1.0.
    p->getBypassParameter()->setValueNotifyingHost (0.0f);
    p->processBlock (buffer, midi);
    EXPECT_EQ (p->module.getMix(), 1.0f);
}
} // namespace
