/*
 * Drives the processor as a host would, setting parameters, preparing and rendering blocks, then
 * checks the audio and the internal state reached through inside(). Most cases share a fixture
 * that starts with a fresh, unprepared processor, so whether a parameter is set before or after
 * prepare() is part of the scenario. Some call single stages such as pushSettings, runChain,
 * guardOutput or lockLfos directly, which separates their arithmetic from the rest of the audio
 * path. A replaced operator new counts allocations for one case, and the last test renders factory
 * presets to compare their real decay with the reported tail.
 */
#include "dsp/RenderHarness.h"
#include "halden/ProcessorAccess.h"
#include "plugins/halden/QuillmereHaldenProcessor.h"
#include "plugin/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>

// Allocations on a thread that asks for them to be counted, for the audio path's checks.
// Sanitizer runtimes own operator new, so counting stays off there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VX_TEST_COUNTS_ALLOCATIONS 0
#else
 #define VX_TEST_COUNTS_ALLOCATIONS 1
namespace
{
// Null means not counting. The replaced operator new serves the whole program, but the pointer is
// per thread, so allocations on other threads don't disturb a count.
thread_local int* allocationCounter = nullptr;
}

// Not inlined, so the compiler does not pair the malloc inside with the library's delete.
[[gnu::noinline]] void* operator new (std::size_t n)
{
    // Counted before the request is made, and the counting itself must not allocate or it would
    // call itself again.
    if (allocationCounter != nullptr)
        ++*allocationCounter;
    // malloc may return null for zero bytes, which would look like a failure here, so at least one
    // byte is requested.
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
// The library's operator delete frees what malloc gave.
void* operator new[] (std::size_t n) { return operator new (n); }
#endif

namespace
{
using vx::halden::QuillmereHaldenProcessor;
using vx::test::inside;
using Buffer = juce::AudioBuffer<float>;

// Takes a value in the parameter's own units, such as -6 for "ingain", and normalises it through
// the parameter's range. Listeners are notified, which the linked delay sides depend on. A failed
// assertion leaves this helper only, not the calling test.
void setRaw (QuillmereHaldenProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

// Reads back in the parameter's own units. The id must exist, since an unknown one gives a null
// pointer that is dereferenced here.
float raw (QuillmereHaldenProcessor& p, const char* id) { return p.getParameterTree().getRawParameterValue (id)->load(); }

class ProcessorTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuillmereHaldenProcessor> p = std::make_unique<QuillmereHaldenProcessor>();
    juce::MidiBuffer midi;

    // Stores rate and block size in the base class first, then passes the same pair to
    // prepareToPlay, so both sources agree.
    void prepare (double sr = 48000.0, int block = 512)
    {
        p->setRateAndBufferSizeDetails (sr, block);
        p->prepareToPlay (sr, block);
    }

    /** Runs input through the processor in blocks, returning the output. */
    Buffer run (const Buffer& input, int block = 512, bool bypassed = false)
    {
        // Processor state carries over from one run to the next, so a second call continues fades
        // and tails where the first stopped.
        return vx::test::renderInBlocks (input, block, [&] (Buffer& b) {
            if (bypassed)
                p->processBlockBypassed (b, midi);
            else
                p->processBlock (b, midi);
        });
    }
};
} // namespace

// Pins the values prepareToPlay derives from rate and block size, including that a block size of 0
// counts as 1.
TEST_F (ProcessorTest, PrepareDerivesFadeAndGuardLengths)
{
    struct Case
    {
        double sr;
        int block, maximumBlock, fadeLength, badBlockLimit;
    };
    // The fade lasts 8 ms, rounded to whole samples: 44100 * 0.008 = 352.8 gives 353. The
    // bad-block limit shrinks as blocks get longer, from 64 at 32 samples to 4 at 512.
    for (const auto& c : { Case { 48000.0, 0, 1, 384, 64 }, Case { 44100.0, 512, 512, 353, 4 },
                           Case { 192000.0, 32, 32, 1536, 64 }, Case { 48000.0, 256, 256, 384, 5 } })
    {
        SCOPED_TRACE (juce::String (c.sr) + " / " + juce::String (c.block));
        prepare (c.sr, c.block);
        EXPECT_EQ (inside (p).maximumBlock, c.maximumBlock);
        EXPECT_EQ (inside (p).chainFadeLength, c.fadeLength);
        EXPECT_EQ ((int) inside (p).chainRamp.size(), c.fadeLength);
        EXPECT_EQ (inside (p).badBlockLimit, c.badBlockLimit);
        // Preparing clears this flag and the first processed block sets it, as the order change
        // test below shows.
        EXPECT_FALSE (inside (p).chainPrimed);
        // Only the modulation and artifact modules contribute latency. The dry copy must be
        // delayed by the same sum, or it would not line up with the processed signal.
        EXPECT_EQ (p->getLatencySamples(), p->getModulationModule().getLatencySamples() + p->getArtifactModule().getLatencySamples());
        EXPECT_EQ (inside (p).alignDelay.getDelay(), p->getLatencySamples());
    }
}

TEST_F (ProcessorTest, ConstructedOutsideAWrapperKeepsTheDefaults)
{
    EXPECT_TRUE (p->getPresetStore().getFactoryNames().contains ("Init"));
    // The factory presets are listed, yet none counts as selected until one is loaded.
    EXPECT_TRUE (p->getPresetStore().selection().name.isEmpty());
    for (auto* parameter : p->getParameters())
    {
        // Both getValue and getDefaultValue are normalised to 0..1, so they can be compared
        // without knowing each parameter's range.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            EXPECT_FLOAT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->getParameterID();
        }
    }
    // Adding or removing a parameter means changing this count too.
    EXPECT_EQ (p->getParameters().size(), 222);
    EXPECT_EQ (p->getName(), "Quillmere Halden");
    EXPECT_EQ (p->getNumPrograms(), 1);
}

TEST_F (ProcessorTest, TempoComesFromTheHostClampedElseStaysAsItWas)
{
    // NaN is planted so that 120 can only come from prepare() writing it.
    inside (p).bpm = std::numeric_limits<double>::quiet_NaN();
    prepare();
    EXPECT_EQ (inside (p).bpm.load(), 120.0); // prepare never asks the play head

    TestPlayHead head;
    p->setPlayHead (&head);
    auto block = vx::test::silence (2, 512);
    struct Case
    {
        std::optional<double> hostTempo;
        double expected;
    };
    // The order matters: tempos are clamped to 20..300, and the last two cases expect the 133 left
    // by the third, because an infinite or missing tempo is ignored.
    for (const auto& c : { Case { 400.0, 300.0 }, Case { 5.0, 20.0 }, Case { 133.0, 133.0 },
                           Case { std::numeric_limits<double>::infinity(), 133.0 }, Case { std::nullopt, 133.0 } })
    {
        head.tempo = c.hostTempo;
        p->processBlock (block, midi);
        EXPECT_EQ (inside (p).bpm.load(), c.expected);
    }

    // An empty block touches nothing.
    head.tempo = 200.0;
    // With no samples the play head's 200 is not taken up, so the tempo stays at 133.
    Buffer empty (2, 0);
    p->processBlock (empty, midi);
    EXPECT_EQ (inside (p).bpm.load(), 133.0);
    // The play head lives on this test's stack while the fixture's processor outlives it, so the
    // pointer has to be removed.
    p->setPlayHead (nullptr);
}

TEST_F (ProcessorTest, EffectOffOrHostBypassGivesTheInputDelayedByTheLatency)
{
    for (const bool bypass : { false, true })
    {
        SCOPED_TRACE (bypass ? "host bypass" : "on switched off");
        // A fresh processor keeps the first pass's gains and delay contents out of the second.
        p = std::make_unique<QuillmereHaldenProcessor>();
        prepare();
        const int latency = p->getLatencySamples();
        // With no latency, the comparison with a delayed copy would not show that the delay works.
        ASSERT_GT (latency, 0);
        const auto input = vx::test::noise (2, 48000, 0.5f);

        // Switched after prepare(), so the output crossfades from the effect to the dry copy
        // during the run.
        if (! bypass)
            setRaw (*p, "on", 0.0f);
        const auto output = run (input, 512, bypass);
        const auto expected = vx::test::delayed (input, latency);
        // The 20 ms crossfade to the dry copy is over after 960 samples.
        float worst = 0.0f;
        // Starting at 1024, two whole blocks in, skips the 960 samples of the crossfade.
        for (int c = 0; c < 2; ++c)
            for (int i = 1024; i < input.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.getSample (c, i) - expected.getSample (c, i)));
        // Exact equality is intended: once the fade is over, the dry path must return the delayed
        // input bit for bit.
        EXPECT_EQ (worst, 0.0f);

        // Back on: the effect fades in again.
        setRaw (*p, "on", 1.0f);
        // In the bypass pass "on" was 1 all along. There it is the return to processBlock that
        // clears hostBypassed and brings the effect back.
        run (input, 512, false);
        EXPECT_EQ (inside (p).onGain.getCurrentValue(), 1.0f);
        EXPECT_FALSE (inside (p).hostBypassed);
    }
}

TEST_F (ProcessorTest, MonoInputFeedsBothSidesAndTheMeterOnce)
{
    QuillmereHaldenProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout has to be set before prepare(), so that the processor is prepared for one input
    // channel and two outputs.
    ASSERT_TRUE (p->setBusesLayout (layout));
    setRaw (*p, "on", 0.0f);
    prepare();

    auto input = vx::test::sine (2, 24000, 440.0, 48000.0, 0.5f);
    input.clear (1, 0, input.getNumSamples()); // what the host leaves in the spare channel
    const auto output = run (input);
    const int latency = p->getLatencySamples();
    // Starting at 2000 leaves the first samples and the latency behind. Both outputs are compared
    // with input channel 0, so reading the cleared spare channel would show as silence on the
    // right.
    for (int i = 2000; i < 24000; i += 97)
    {
        EXPECT_EQ (output.getSample (0, i), input.getSample (0, i - latency));
        EXPECT_EQ (output.getSample (1, i), input.getSample (0, i - latency));
    }
    EXPECT_EQ (inside (p).inputMeter.strikes.load(), 1); // a steady tone is one onset
    // The meter maps -40..0 dB to 0..1. An amplitude of 0.5 is -6.02 dB, giving about 0.85;
    // counting the mono input twice would read close to 1.
    EXPECT_NEAR (inside (p).inputMeter.level.load(), (20.0f * std::log10 (0.5f) + 40.0f) / 40.0f, 0.02f);
}

TEST_F (ProcessorTest, BusRule)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Accepted are mono or stereo inputs with an output at least as wide, up to stereo. Matching
    // 5.1 buses are still refused, as is a disabled bus on either side.
    for (const auto& c : { Case { Set::mono(), Set::mono(), true }, Case { Set::mono(), Set::stereo(), true },
                           Case { Set::stereo(), Set::stereo(), true }, Case { Set::stereo(), Set::mono(), false },
                           Case { Set::disabled(), Set::stereo(), false }, Case { Set::stereo(), Set::disabled(), false },
                           Case { Set::create5point1(), Set::create5point1(), false } })
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        QuillmereHaldenProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // This only asks about the layout and does not apply it, so one processor serves all the
        // cases.
        EXPECT_EQ (p->isBusesLayoutSupported (layout), c.accepted);
    }
}

// Follows a change through three blocks of 512 with a fade of 384 samples, so both fades and a
// second, waiting request are seen at known positions.
TEST_F (ProcessorTest, OrderChangeFadesOutSwitchesAndFadesIn)
{
    prepare();
    auto input = vx::test::noise (2, 512, 0.2f);
    Buffer block;
    block.makeCopyOf (input);
    // The first block primes the chain. Without it the new order would not be a change on a
    // running chain.
    p->processBlock (block, midi);
    ASSERT_TRUE (inside (p).chainPrimed);

    setRaw (*p, "chain.order", 23.0f);
    // processBlock overwrites its buffer, so the input is copied in again before each call.
    block.makeCopyOf (input);
    p->processBlock (block, midi);
    // 384 samples out, then the new order and 128 of its 384 samples in.
    EXPECT_EQ (inside (p).chainOrder, 23);
    EXPECT_TRUE (inside (p).chainFadingIn);
    // 384 of the block's 512 samples go to the fade-out, the other 128 start the fade-in, and 384
    // - 128 = 256 are left. The first ramp value is about 0.000017.
    EXPECT_EQ (inside (p).chainFadeRemaining, 256);
    // The fade-in's ramp of that sub-block rises from near 0.
    EXPECT_NEAR (inside (p).chainRamp[0], 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::pi / 384.0), 1e-6f);

    // A change during the fade-in waits for the block after it.
    setRaw (*p, "chain.order", 5.0f);
    block.makeCopyOf (input);
    p->processBlock (block, midi);
    // Order 5 was already requested when this block started, but 23 stays until its fade-in is
    // finished.
    EXPECT_EQ (inside (p).chainOrder, 23);
    // The remaining 256 samples of fade fit in the first half of the block, which is why the
    // ramp's last value is at index 255.
    EXPECT_EQ (inside (p).chainFadeRemaining, 0);
    EXPECT_FALSE (inside (p).chainFadingIn);
    EXPECT_FLOAT_EQ (inside (p).chainRamp[255], 1.0f); // the fade-in ends at exactly 1

    block.makeCopyOf (input);
    p->processBlock (block, midi);
    EXPECT_EQ (inside (p).chainOrder, 5); // the next change: 384 out, 128 in again
    EXPECT_TRUE (inside (p).chainFadingIn);
    EXPECT_EQ (inside (p).chainFadeRemaining, 256);
    EXPECT_TRUE (vx::test::allFinite (block));
}

// While the effect is off the chain isn't heard, so the order may switch without a fade.
TEST_F (ProcessorTest, OrderChangeWithTheEffectOffIsTakenAtOnce)
{
    setRaw (*p, "on", 0.0f);
    prepare();
    auto block = vx::test::noise (2, 512, 0.2f);
    // A block goes through before the change, so that 23 isn't simply the order the processor
    // starts with.
    p->processBlock (block, midi);
    setRaw (*p, "chain.order", 23.0f);
    p->processBlock (block, midi);
    EXPECT_EQ (inside (p).chainOrder, 23);
    EXPECT_EQ (inside (p).chainFadeRemaining, 0);
}

TEST_F (ProcessorTest, RunChainRampsBeforeAndAfterEveryModule)
{
    prepare();
    // Every module off and asleep: the chain leaves the signal alone apart from the ramp.
    for (auto* id : { "art.on", "mod.on", "dly.on", "rev.on" })
        setRaw (*p, id, 0.0f);
    // runChain is called directly here, so the switches set above must be pushed to the modules by
    // hand.
    p->pushSettings (120.0);
    auto warm = vx::test::silence (2, 512);
    // 400 blocks of 512 samples are about 4.3 seconds of silence, time for the modules to fade out
    // and go to sleep. A null ramp means no gain is applied.
    for (int i = 0; i < 400; ++i)
        p->runChain (warm, 2, 512, nullptr);

    auto block = vx::test::constant (2, 8, 1.0f);
    // A constant ramp makes the multiplications countable, since each one halves the signal.
    const float ramp[8] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    // The ramp is applied once before the first of the four modules and once after each: 0.5 to
    // the fifth is 0.03125. A missed one would allow 0.0625.
    p->runChain (block, 2, 8, ramp);
    // Five multiplications by 0.5, less what the sleeping modules' alignment holds back.
    EXPECT_LE (vx::test::peak (block, 0), std::pow (0.5f, 5.0f) + 1e-6f);
}

// Covers the guard's two responses: an immediate reset for a runaway level, and a count of
// consecutive blocks for values that aren't finite.
TEST_F (ProcessorTest, OutputGuardLimitsAndResets)
{
    prepare (48000.0, 4096); // badBlockLimit 4 is not reached by 2 bad blocks
    ASSERT_EQ (inside (p).badBlockLimit, 4);

    // Runaway: one sample of 2000 resets at once and silences the block.
    auto block = vx::test::constant (2, 64, 0.1f);
    block.setSample (0, 10, 2000.0f);
    // The spike is on the left only, yet both channels must come out silent.
    p->guardOutput (block, 2, 64);
    EXPECT_EQ (vx::test::peak (block, 0), 0.0f);
    EXPECT_EQ (vx::test::peak (block, 1), 0.0f);
    EXPECT_EQ (inside (p).badBlocks, 0);

    // NaN: zeroed, and only the fourth affected block in a row resets.
    for (int k = 1; k <= 4; ++k)
    {
        SCOPED_TRACE (k);
        block = vx::test::constant (2, 64, 0.1f);
        block.setSample (1, 3, std::numeric_limits<float>::quiet_NaN());
        p->guardOutput (block, 2, 64);
        EXPECT_EQ (block.getSample (1, 3), 0.0f);
        // For the first three blocks only the NaN sample is replaced and the other channel keeps
        // 0.1. The fourth reaches the limit, so the whole block is silenced.
        EXPECT_EQ (block.getSample (0, 3), k < 4 ? 0.1f : 0.0f);
        // The count runs 1, 2, 3 and returns to 0 with the reset.
        EXPECT_EQ (inside (p).badBlocks, k < 4 ? k : 0);
    }

    // A clean block clears the count.
    block = vx::test::constant (2, 64, 0.1f);
    block.setSample (0, 0, std::numeric_limits<float>::infinity());
    p->guardOutput (block, 2, 64);
    // Infinity is counted like NaN. If it were handled as a runaway level, the count would be 0
    // here.
    EXPECT_EQ (inside (p).badBlocks, 1);
    block = vx::test::constant (2, 64, 0.1f);
    p->guardOutput (block, 2, 64);
    EXPECT_EQ (inside (p).badBlocks, 0);
}

TEST_F (ProcessorTest, RunawayThroughTheDryPathIsCaught)
{
    setRaw (*p, "on", 0.0f);
    prepare();
    const int latency = p->getLatencySamples();
    // The spike enters at sample 0 and leaves the dry delay at the latency, so it must be short
    // enough for the spike to come out within this one block of 512.
    ASSERT_LT (latency, 500);
    auto block = vx::test::constant (2, 512, 0.1f);
    block.setSample (0, 0, 5000.0f);
    p->processBlock (block, midi);
    // Both channels are silenced although only the left one carried the spike.
    EXPECT_EQ (vx::test::peak (block, 0), 0.0f);
    EXPECT_EQ (vx::test::peak (block, 1), 0.0f);
}

// Calls pushSettings directly after each change and reads the modules back, so no audio is
// rendered and every conversion is checked at the module that receives it.
TEST_F (ProcessorTest, SettingsPush)
{
    prepare();

    // The effect switch and the host bypass override every module's own switch.
    for (const bool bypass : { false, true })
    {
        // Only one override acts in each pass: first "on" is off without bypass, then bypass is
        // set with "on" at 1.
        setRaw (*p, "on", bypass ? 1.0f : 0.0f);
        inside (p).hostBypassed = bypass;
        p->pushSettings (120.0);
        EXPECT_FALSE (p->getArtifactModule().isOn());
        EXPECT_FALSE (p->getModulationModule().isOn());
        EXPECT_FALSE (p->getDelayModule().getSettings().isOn);
        EXPECT_FALSE (p->getReverbModule().isOn());
    }
    // No processBlock runs here to clear the bypass flag, so it is reset by hand.
    inside (p).hostBypassed = false;
    setRaw (*p, "on", 1.0f);
    p->pushSettings (120.0);
    EXPECT_TRUE (p->getArtifactModule().isOn());
    EXPECT_TRUE (p->getDelayModule().getSettings().isOn);

    // An engine index outside the module's engines leaves the engine as it is.
    setRaw (*p, "art.engine", 2.0f);
    p->pushSettings (120.0);
    EXPECT_EQ (p->getArtifactModule().getCurrentEngine(), 2);
    // Stored straight into the raw value, because setRaw would go through the parameter's range
    // and not deliver 7.
    p->getParameterTree().getRawParameterValue ("art.engine")->store (7.0f);
    p->pushSettings (120.0);
    EXPECT_EQ (p->getArtifactModule().getCurrentEngine(), 2);

    // Artifact settings reach the right arguments.
    struct Crush
    {
        float bits, rate, ampBit;
        float expectedBits, expectedStep;
        int expectedHold, expectedDriveHold;
    };
    // Each row is one end of the bit controls. The step is 2 to the power of 1 - bits: 16 bits
    // give 1/32768 and 4 bits give 1/8. The rate setting raises the hold from 4 samples at 25 to
    // 16 at 100.
    for (const auto& c : { Crush { 0.0f, 25.0f, 0.0f, 16.0f, 1.0f / 32768.0f, 4, 1 },
                           Crush { 100.0f, 100.0f, 100.0f, 4.0f, 0.125f, 16, 32 } })
    {
        SCOPED_TRACE (c.bits);
        setRaw (*p, "art.crush.bits", c.bits);
        setRaw (*p, "art.crush.rate", c.rate);
        setRaw (*p, "art.amp.bit", c.ampBit);
        p->pushSettings (120.0);
        EXPECT_FLOAT_EQ (p->getArtifactModule().crasherBlock().bits, c.expectedBits);
        EXPECT_FLOAT_EQ (p->getArtifactModule().crasherBlock().step, c.expectedStep);
        EXPECT_EQ (p->getArtifactModule().crasherBlock().holdFactor, c.expectedHold);
        EXPECT_EQ (p->getArtifactModule().driveCrusherBlock().holdFactor, c.expectedDriveHold);
    }

    // Linked delay times follow the side moved last.
    setRaw (*p, "dly.timeunit", 1.0f); // free time
    // In free time the range 0..1 covers 0.0625 to 3 seconds, so the two sides are set to opposite
    // ends and can't be confused.
    setRaw (*p, "dly.ltime", 0.0f);
    setRaw (*p, "dly.rtime", 1.0f);
    struct Case
    {
        float sync;
        int side;
        float left, right;
    };
    // With sync on, both sides take the master side's time: side 1 gives 3 s and side 0 gives
    // 0.0625 s. With sync off each side keeps its own, whatever the master is.
    for (const auto& c : { Case { 1.0f, 1, 3.0f, 3.0f }, Case { 1.0f, 0, 0.0625f, 0.0625f }, Case { 0.0f, 1, 0.0625f, 3.0f } })
    {
        SCOPED_TRACE (juce::String (c.sync) + " side " + juce::String (c.side));
        // Writing the raw value notifies no listener, so the master side set on the next line is
        // the one that pushSettings sees.
        p->getParameterTree().getRawParameterValue ("dly.sync")->store (c.sync);
        inside (p).delayMasterSide = c.side;
        p->pushSettings (120.0);
        EXPECT_NEAR (p->getDelayModule().getSettings().leftSeconds, c.left, 1e-4f);
        EXPECT_NEAR (p->getDelayModule().getSettings().rightSeconds, c.right, 1e-4f);
    }

    // Converted reverb settings.
    setRaw (*p, "rev.simple.amount", 100.0f);
    setRaw (*p, "rev.space.decay", 2.0f);
    p->pushSettings (120.0);
    // An amount of 100 gives the top of three ranges at once: decay 0.8 to 5 s, damping 0.15 to
    // 0.45 and low cut 20 to 220 Hz. The zero amount further down gives the bottom.
    EXPECT_FLOAT_EQ (p->getReverbModule().simpleEngine().getDecayTime(), 5.0f);
    EXPECT_NEAR (p->getReverbModule().simpleEngine().getDamping(), 0.45f, 1e-6f);
    EXPECT_NEAR (p->getReverbModule().simpleEngine().getLowCut(), 220.0f, 1e-3f);
    // The shimmer engine has its own conversion: a decay setting of 2 arrives as 4.
    EXPECT_FLOAT_EQ (p->getReverbModule().shimmerEngine().getDecayTime(), 4.0f);
    EXPECT_FLOAT_EQ (p->getReverbModule().shimmerEngine().getShimmer(), 1.0f);
    setRaw (*p, "rev.simple.amount", 0.0f);
    p->pushSettings (120.0);
    EXPECT_NEAR (p->getReverbModule().simpleEngine().getDecayTime(), 0.8f, 1e-6f);
    EXPECT_NEAR (p->getReverbModule().simpleEngine().getDamping(), 0.15f, 1e-6f);
    EXPECT_NEAR (p->getReverbModule().simpleEngine().getLowCut(), 20.0f, 1e-4f);

    // The header equaliser runs at the chosen position only.
    setRaw (*p, "eq.on", 1.0f);
    for (const float pos : { 0.0f, 1.0f })
    {
        setRaw (*p, "eq.pos", pos);
        p->pushSettings (120.0);
        // Exactly one of the two equalisers may be enabled, or the same curve would be applied
        // twice.
        EXPECT_EQ (inside (p).eqPre.bands[0].enabled, pos == 0.0f);
        EXPECT_EQ (inside (p).eqPost.bands[0].enabled, pos == 1.0f);
    }
}

// Moving a time makes that side the master. Switching sync off keeps the choice, and switching it
// on returns to the left side, 0.
TEST_F (ProcessorTest, DelaySideFollowsTheUserButNotAStateReplacement)
{
    setRaw (*p, "dly.rtime", 0.7f);
    EXPECT_EQ (inside (p).delayMasterSide.load(), 1);
    setRaw (*p, "dly.sync", 0.0f);
    EXPECT_EQ (inside (p).delayMasterSide.load(), 1);
    setRaw (*p, "dly.sync", 1.0f);
    EXPECT_EQ (inside (p).delayMasterSide.load(), 0);
    setRaw (*p, "dly.rtime", 0.2f);
    // Side 1 is set up before saving, so that the side found after the restore can be told apart
    // from the one saved.
    ASSERT_EQ (inside (p).delayMasterSide.load(), 1);

    // Save, change, restore: values come back, and the replacement leaves side 0.
    setRaw (*p, "ingain", -6.0f);
    setRaw (*p, "chain.order", 9.0f);
    p->getFaceState().faceTheme = "dark";
    juce::MemoryBlock state;
    p->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto fresh = std::make_unique<QuillmereHaldenProcessor>();
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    for (auto* id : { "ingain", "chain.order", "dly.rtime", "dly.sync" })
        EXPECT_FLOAT_EQ (raw (*fresh, id), raw (*p, id)) << id;
    // The restored state also changes "dly.rtime". Were that taken for a user's move, the side
    // would be 1.
    EXPECT_EQ (fresh->getDelayMasterSide(), 0);
    EXPECT_EQ (fresh->getFaceState().faceTheme, "dark");
    // The flag must be down again once the load has returned.
    EXPECT_FALSE (inside (fresh).applyingState.load());

    // Garbage is ignored.
    const char junk[] = "VC2!\x10\x00\x00\x00<PARAMETERS>";
    fresh->setStateInformation (junk, (int) sizeof (junk));
    // The rejected data leaves the previously restored value in place instead of falling back to
    // the default.
    EXPECT_FLOAT_EQ (raw (*fresh, "ingain"), -6.0f);
}

TEST_F (ProcessorTest, TailIsTheTimeToFallNinetyDecibels)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        double seconds;
    };
    // 90 dB in repeats of gain f: 90 / (-20 log10 f) of them after the first.
    auto repeats = [] (double fb) { return 1.0 + 90.0 * std::log (10.0) / 20.0 / -std::log (0.86 * fb); };
    // The delay lines run short by the tape section's delay: 89 + 72 samples at 48 kHz.
    auto line = [] (double seconds) { return seconds - 161.0 / 48000.0; };
    // The expected tail adds the reverb's part and the delay's. For the long echo, feedback 0.8 *
    // 0.86 loses 3.25 dB a repeat, so 28.7 repeats of about 3 s plus 1.3 s of reverb come to 87.3
    // s. Full feedback would need about 209 s and is held at 120.
    const Case cases[] = {
        { "shimmer at 10 s, no feedback", { { "rev.engine", 1.0f }, { "rev.space.decay", 10.0f }, { "dly.fb", 0.0f }, { "dly.timeunit", 1.0f }, { "dly.ltime", 1.0f } },
          24.4 + 1.5 * line (3.0) },
        { "studio room at 1.5 decay times", { { "rev.engine", 2.0f }, { "rev.studio.decay", 8.0f }, { "rev.studio.predelay", 40.0f }, { "dly.fb", 0.0f },
          { "dly.timeunit", 1.0f }, { "dly.ltime", 0.0f } }, 1.5 * 8.0 + 0.1 + 0.04 + 1.5 * line (0.0625) },
        { "long echo past the old 30 s cap", { { "rev.engine", 3.0f }, { "rev.simple.amount", 0.0f }, { "dly.fb", 80.0f }, { "dly.timeunit", 0.0f },
          { "dly.ltime", 1.0f } }, 1.5 * 0.8 + 0.1 + line (3.0) * repeats (0.8) },
        { "full feedback on the longest time stops at the limit", { { "dly.fb", 100.0f }, { "dly.timeunit", 1.0f }, { "dly.sync", 0.0f },
          { "dly.ltime", 1.0f }, { "dly.rtime", 1.0f } }, 120.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case starts from the defaults, so settings left by the previous one can't lengthen
        // the tail.
        p = std::make_unique<QuillmereHaldenProcessor>();
        for (const auto& [id, value] : c.settings)
            setRaw (*p, id, value);
        prepare();
        // The tolerance of 2 ms is smaller than the tape section's 161 samples, about 3.4 ms, so
        // leaving that delay out of the sum would fail.
        EXPECT_NEAR (p->getTailLengthSeconds(), c.seconds, 2e-3);
    }
}

TEST_F (ProcessorTest, Readouts)
{
    setRaw (*p, "dly.sync", 1.0f);
    // Positions count in fourteenths, and 5/14 selects "1/8". Half a beat at 120 bpm is 250 ms.
    setRaw (*p, "dly.ltime", 5.0f / 14.0f);
    setRaw (*p, "dly.rtime", 1.0f);
    setRaw (*p, "dly.sync", 1.0f);
    // Moving "dly.rtime" made the right side master, so the left is chosen by hand. That is why
    // the right readout follows the left time.
    inside (p).delayMasterSide = 0;
    inside (p).bpm = 120.0;
    EXPECT_NEAR (p->timeMs ("dly.ltime"), 250.0f, 1e-3f); // "1/8" at 120 bpm
    EXPECT_NEAR (p->timeMs ("dly.rtime"), 250.0f, 1e-3f);
    inside (p).bpm = std::numeric_limits<double>::quiet_NaN();
    // A tempo that isn't finite is read as 120, giving 250 ms again.
    EXPECT_NEAR (p->timeMs ("dly.ltime"), 250.0f, 1e-3f);
    inside (p).bpm = 400.0;
    // 400 bpm is limited to 300, where a beat lasts 200 ms and half of one 100 ms.
    EXPECT_NEAR (p->timeMs ("dly.ltime"), 100.0f, 1e-3f);
    // The readout says what plays: the division's time at the tempo, on both linked sides.
    inside (p).bpm = 100.0;
    EXPECT_EQ (p->timeMsReadout ("dly.ltime"), "300 ms");
    EXPECT_EQ (p->timeMsReadout ("dly.rtime"), "300 ms");

    setRaw (*p, "dly.sync", 0.0f);
    setRaw (*p, "dly.timeunit", 1.0f);
    setRaw (*p, "dly.ltime", 0.0f);
    EXPECT_NEAR (p->timeMs ("dly.ltime"), 62.5f, 1e-3f);
    // Unlinked, the right side shows its own setting of 1.0, the 3 second end of the free range.
    EXPECT_NEAR (p->timeMs ("dly.rtime"), 3000.0f, 1e-2f);
    EXPECT_EQ (p->timeMsReadout ("dly.rtime"), "3.00 s");

    setRaw (*p, "mod.trem.sync", 1.0f);
    setRaw (*p, "mod.trem.rate", 1.0f);
    // The top of the rate range is the fastest setting in both modes: a 1/32 division when synced
    // and 10 ms when free.
    EXPECT_EQ (p->tremoloRateReadout(), "1/32");
    setRaw (*p, "mod.trem.sync", 0.0f);
    EXPECT_EQ (p->tremoloRateReadout(), "10.0 ms");
}

// Calls lockLfos without rendering, so the phase moves only when the lock or the test itself sets
// it.
TEST_F (ProcessorTest, FilterLfoLocksHardOnStartOrJumpAndIsPulledSoftlyOtherwise)
{
    setRaw (*p, "mod.filter.sync", 1.0f);
    setRaw (*p, "mod.filter.time", 8.0f / 14.0f); // "1/4": one cycle per beat
    prepare();
    TestPlayHead head;
    head.playing = true;
    // At one cycle per beat the phase is the fractional part of the position, so 2.3 beats means
    // 0.3.
    head.ppq = 2.3;
    p->setPlayHead (&head);

    p->lockLfos (512);
    EXPECT_NEAR (p->getModulationModule().getFilterLfoPhase(), 0.3, 1e-9); // start: hard
    EXPECT_TRUE (inside (p).filterLfoLocked);

    // The beats that pass in one block: 512 * 120 / 2880000 is about 0.0213. The lock adds this to
    // predict where the next block should start.
    const double step = 512 * 120.0 / (48000.0 * 60.0);
    EXPECT_NEAR (inside (p).expectedPpq, 2.3 + step, 1e-9);
    inside (p).modulation.setFilterLfoPhase (0.2);
    // The head stands exactly where predicted, so this is no jump. The target phase is about
    // 0.321, but from 0.2 the lock moves only 0.006 towards it.
    head.ppq = inside (p).expectedPpq;
    p->lockLfos (512);
    EXPECT_NEAR (p->getModulationModule().getFilterLfoPhase(), 0.206, 1e-9); // drift: at most 0.006

    head.ppq = inside (p).expectedPpq + 0.3; // a jump of more than a quarter beat
    // The position is now about 2.643 beats, so a hard lock must land on 0.643 at once.
    const double expected = *head.ppq - std::floor (*head.ppq);
    p->lockLfos (512);
    EXPECT_NEAR (p->getModulationModule().getFilterLfoPhase(), expected, 1e-9);

    head.playing = false;
    p->lockLfos (512);
    // Stopping clears both flags, so that the next start counts as a start and locks hard again.
    EXPECT_FALSE (inside (p).filterLfoLocked);
    EXPECT_FALSE (inside (p).wasPlaying);
    p->setPlayHead (nullptr);
}

TEST_F (ProcessorTest, SpectrumIsCapturedAtTheEqualiserPosition)
{
    prepare();
    p->getSpectrumCapture().enabled = 1;
    auto block = vx::test::sine (2, 512, 1000.0, 48000.0, 0.5f);
    p->processBlock (block, midi);
    // The write position counts samples written in total and runs on from block to block.
    EXPECT_EQ (p->getSpectrumCapture().writePosition.load(), 512u);
    // Before the chain the ring holds the input itself (the pre equaliser is flat).
    EXPECT_NEAR (p->getSpectrumCapture().ring[100].load(), vx::test::sine (1, 512, 1000.0, 48000.0, 0.5f).getSample (0, 100), 1e-6f);

    setRaw (*p, "eq.pos", 1.0f);
    block = vx::test::sine (2, 512, 1000.0, 48000.0, 0.5f);
    p->processBlock (block, midi);
    // One more block of 512 was added. Capturing at both positions would have advanced it by 1024.
    EXPECT_EQ (p->getSpectrumCapture().writePosition.load(), 1024u);

    p->getSpectrumCapture().enabled = 0;
    p->processBlock (block, midi);
    // With capture disabled the block is still processed, but the position stands still.
    EXPECT_EQ (p->getSpectrumCapture().writePosition.load(), 1024u);
}

// Muting takes two flags, the mute itself and an open tuner. The three runs share one processor,
// so each starts from the gain the previous one left.
TEST_F (ProcessorTest, TunerMuteActsOnlyWhileTheTunerIsOpen)
{
    prepare();
    const auto input = vx::test::noise (2, 4800, 0.3f);
    p->getTunerMute() = true;
    auto out = run (input);
    EXPECT_GT (vx::test::rms (out, 0, 2400), 0.01f); // tuner closed: no mute

    p->getTunerCapture().enabled = true;
    out = run (input);
    // Measured from sample 1024, because the fade to silence takes up to 960 samples.
    EXPECT_EQ (vx::test::peak (out, 0, 1024), 0.0f); // faded out within 20 ms
    EXPECT_EQ (vx::test::peak (out, 1, 1024), 0.0f);

    p->getTunerCapture().enabled = false;
    // The mute flag is still set here, so closing the tuner alone must bring the sound back.
    out = run (input);
    EXPECT_TRUE (inside (p).tunerGain.getCurrentValue() == 1.0f);
    EXPECT_GT (vx::test::rms (out, 0, 2400), 0.01f);
}

// The bad values go in as normalised values, where -1 and 2 are finite but outside 0..1. The same
// processor is kept throughout, so damage left in a filter or delay line by one value would show
// up in the next pass.
TEST_F (ProcessorTest, NonFiniteParameterValuesFromAHostAreReadAsDefaults)
{
    prepare();
    // Hosts can write anything into a parameter; every engine must survive it.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0f, 2.0f })
    {
        SCOPED_TRACE (bad);
        for (auto* parameter : p->getParameters())
            parameter->setValueNotifyingHost (bad);

        const auto out = run (vx::test::constant (2, 4096, 0.25f));
        // Samples are asserted, not just expected, so the first bad one ends the test instead of
        // reporting thousands.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
    }
}

TEST_F (ProcessorTest, HostChangesOfTheDelaySidesAllocateNothing)
{
#if VX_TEST_COUNTS_ALLOCATIONS
    prepare();
    // As a wrapper hands a host's change over on the audio thread.
    const auto hostSets = [this] (const char* id, float v) {
        // This runs while allocations are being counted, so the helper itself must not allocate
        // either.
        auto* parameter = p->getParameterTree().getParameter (id);
        parameter->setValue (v);
        parameter->sendValueChangedMessageToListeners (v);
        return inside (p).delayMasterSide.load();
    };
    int allocations = 0;
    // Counting starts here and covers only the five changes below. Results are kept in plain ints,
    // because test assertions may allocate.
    allocationCounter = &allocations;
    const int afterRight = hostSets ("dly.rtime", 0.8f);
    const int afterLeft = hostSets ("dly.ltime", 0.2f);
    // Makes the right side master again, so that keeping it on unsync and returning to 0 on sync
    // can be told apart.
    hostSets ("dly.rtime", 0.6f);
    const int afterUnsync = hostSets ("dly.sync", 0.0f);
    const int afterSync = hostSets ("dly.sync", 1.0f);
    // Has to be cleared before the expectations run, and before the local count it points to goes
    // out of scope.
    allocationCounter = nullptr;

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (afterRight, 1);
    EXPECT_EQ (afterLeft, 0);
    EXPECT_EQ (afterUnsync, 1);
    EXPECT_EQ (afterSync, 0);
#else
    GTEST_SKIP() << "allocations are not counted under a sanitizer";
#endif
}


// Picks up to three presets by their settings, feeds each a second of noise, then renders silence
// past the reported tail and measures what is left.
TEST (FactoryPresetTails, TheLongestRingingPresetsAreBelowMinusNinetyDecibelsAtTheReportedTail)
{
    // The presets with the most delay feedback and the longest reverb decay, whatever their
    // names; a tape engine's hiss plays on for ever and is no tail.
    struct Pick
    {
        juce::String name;
        // A negative score means nothing was found, so such a pick is left out of the list below.
        float score = -1.0f;
    };
    // The first entry holds the highest feedback score and the second the runner-up.
    Pick feedback[2], decay;
    {
        QuillmereHaldenProcessor scan;
        for (const auto& name : scan.getPresetStore().getFactoryNames())
        {
            ASSERT_TRUE (scan.getPresetStore().load (vx::plugin::PresetStore::Kind::factory, name));
            // Skips presets whose modulation uses engine 0 with noise turned up, since their
            // output would not fall silent.
            if (raw (scan, "mod.on") > 0.5f && raw (scan, "mod.engine") < 0.5f && raw (scan, "mod.tape.noise") > 0.0f)
                continue;
            if (raw (scan, "dly.on") > 0.5f)
            {
                // Feedback dominates and the longer delay time breaks ties: 3000 ms adds 300, less
                // than the 1000 of a single point of feedback.
                const float score = raw (scan, "dly.fb") * 1000.0f + std::max (scan.timeMs ("dly.ltime"), scan.timeMs ("dly.rtime")) / 10.0f;
                // A better score replaces the runner-up and is then swapped up if it beats the
                // leader. Scores of 10, 30 and 20 end as 30 and 20.
                if (score > feedback[1].score)
                    feedback[1] = { name, score };
                if (feedback[1].score > feedback[0].score)
                    std::swap (feedback[0], feedback[1]);
            }
            if (raw (scan, "rev.on") > 0.5f)
            {
                const int engine = (int) raw (scan, "rev.engine");
                // Uses the decay of the engine in use. Engine 3 has no setting in seconds, so its
                // amount is converted: 0 gives 0.8 s, 50 gives 2 s and 100 gives 5 s.
                const float seconds = engine == 1   ? raw (scan, "rev.space.decay")
                                      : engine == 2 ? raw (scan, "rev.studio.decay")
                                      : engine == 3 ? 0.8f * std::pow (6.25f, raw (scan, "rev.simple.amount") / 100.0f)
                                                    : raw (scan, "rev.spring.decay");
                if (seconds > decay.score)
                    decay = { name, seconds };
            }
        }
    }

    juce::StringArray names;
    // One preset can win both for feedback and for decay, and is then rendered once.
    for (const auto& pick : { feedback[0], feedback[1], decay })
        if (pick.score >= 0.0f)
            names.addIfNotAlreadyThere (pick.name);
    // With an empty list the loop below would pass without having tested anything.
    ASSERT_FALSE (names.isEmpty());

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // About 0.0000316 of full scale.
    const float minus90 = std::pow (10.0f, -90.0f / 20.0f);
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        QuillmereHaldenProcessor p;
        // The preset is loaded before preparing, so the processor starts with its settings in
        // place.
        ASSERT_TRUE (p.getPresetStore().load (vx::plugin::PresetStore::Kind::factory, name));
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
        juce::MidiBuffer midi;
        auto input = vx::test::noise (2, (int) rate, 0.7f);
        // The output is discarded; what counts is the energy left in the delays and reverb.
        vx::test::renderInBlocks (input, block, [&] (Buffer& b) { p.processBlock (b, midi); });

        const double tail = p.getTailLengthSeconds();
        Buffer silence (2, block);
        float loudest = 0.0f, atTail = 0.0f;
        // Goes a quarter of a second past the reported tail, so there are blocks to measure after
        // it.
        for (int done = 0; done < (int) ((tail + 0.25) * rate); done += block)
        {
            // processBlock writes its output into the same buffer, so without clearing, the tail
            // would be fed back in as input.
            silence.clear();
            p.processBlock (silence, midi);
            const float peak = std::max (silence.getMagnitude (0, 0, block), silence.getMagnitude (1, 0, block));
            loudest = std::max (loudest, peak);
            // The block containing the tail's end is included: for 2 s, or 96000 samples, the
            // first one measured starts at 95744 and ends at 96256.
            if (done + block > (int) (tail * rate))
                atTail = std::max (atTail, peak);
        }
        // Shows that the preset really rang on above -60 dB. Otherwise silence at the tail would
        // prove nothing.
        EXPECT_GT (loudest, 1.0e-3f) << "rings on after the input";
        EXPECT_LT (atTail, minus90) << "at " << tail << " s: " << 20.0f * std::log10 (atTail) << " dB";
    }
}
