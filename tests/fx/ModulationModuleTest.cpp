#include "dsp/RenderHarness.h"
#include "shared/dsp/GrainSyncMap.h"
#include "shared/fx/ModulationModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using vx::fx::ModulationModule;
using vx::test::Buffer;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kLatency48k = 161; // 89 + 72 samples of the tape stages

using Settings = ModulationModule::Settings;
using Configure = std::function<void (Settings&)>;

Buffer render (ModulationModule& m, const Buffer& input, int block = kBlock)
{
    return vx::test::renderInBlocks (input, block, [&] (Buffer& b) { m.process (b, b.getNumChannels(), b.getNumSamples()); });
}

/** A module with one engine heard at a mix, prepared at 48 kHz. */
void setUp (ModulationModule& m, int engine, float mix, const Configure& configure = {})
{
    // The defaults are a plain pass: every engine at rest.
    Settings s;
    if (configure)
        configure (s);
    s.common.engine = engine;
    s.common.mix = mix;
    m.setSettings (s);
    m.prepare (kRate, kBlock);
}

/** Makes the engines callable one by one. */
class EngineProbe : public ModulationModule
{
public:
    using ModulationModule::renderEngine;
};
} // namespace

TEST (ModulationModule, SixEnginesAndWhichOfThemUseTheMix)
{
    ModulationModule m;
    EXPECT_EQ (m.engineCount(), 6);
    EXPECT_TRUE (m.enginesRunWarm());
    const bool usesMix[6] = { false, true, true, true, true, true };
    for (int e = 0; e < 6; ++e)
    {
        SCOPED_TRACE (ModulationModule::kEngineNames[e]);
        EXPECT_EQ (m.engineUsesMix (e), usesMix[e]);
    }

    m.prepare (44100.0, kBlock);
    EXPECT_EQ (m.engineLatencySamples (ModulationModule::tapeEngine), 82 + 66);
    EXPECT_EQ (m.getLatencySamples(), 148);
    m.prepare (kRate, kBlock);
    EXPECT_EQ (m.getLatencySamples(), kLatency48k);
    for (int e = 1; e < 6; ++e)
        EXPECT_EQ (m.engineLatencySamples (e), 0) << e;
}

TEST (ModulationModule, EveryEngineIsDelayedByTheTapeLatencyOnDryAndWetAlike)
{
    const auto input = vx::test::noise (2, 12000, 0.4f);
    const auto aligned = vx::test::delayed (input, kLatency48k);

    // Mix 0 hears the dry path alone (the tape, which mixes itself, is a pure delay at rest).
    for (int e = 0; e < 6; ++e)
    {
        SCOPED_TRACE (ModulationModule::kEngineNames[e]);
        ModulationModule m;
        setUp (m, e, 0.0f);
        EXPECT_EQ (m.getLatencySamples(), kLatency48k);
        EXPECT_LT (vx::test::maxDifference (render (m, input), aligned), 1e-6f);
    }

    // A tremolo at amount 0 passes its input: at mix 0.5 the equal-power sum of dry and wet
    // is sqrt 2 times the aligned input only when both paths line up sample for sample.
    ModulationModule m;
    setUp (m, ModulationModule::tremoloEngine, 0.5f);
    auto expected = aligned;
    expected.applyGain (std::sqrt (2.0f));
    EXPECT_LT (vx::test::maxDifference (render (m, input), expected), 2e-6f);

    // The chorus at depth 0 is two fixed taps per side: 9 ms left, 12.5 ms right after the latency.
    ModulationModule chorus;
    setUp (chorus, ModulationModule::chorusEngine, 1.0f, [] (Settings& c) { c.chorus = { 0.6f, 0.0f, 110.0f }; });
    const auto response = render (chorus, vx::test::impulse (2, 2400));
    EXPECT_EQ (vx::test::firstAbove (response, 0, 1e-6f), kLatency48k + 432);
    EXPECT_EQ (vx::test::firstAbove (response, 1, 1e-6f), kLatency48k + 600);
}

TEST (ModulationModule, EnginesOfAMonoInputAndAnUnknownIndex)
{
    EngineProbe m;
    Settings s;
    s.tape.stereo = true;
    s.filter = { 50.0f, 60.0f, 80.0f, 0, true, 0.8f, false };
    m.setSettings (s);
    m.prepare (kRate, kBlock);

    const auto mono = vx::test::noise (1, kBlock, 0.4f);
    Buffer out (2, kBlock);
    m.renderEngine (6, mono, out, 1, kBlock);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ (out.getSample (c, i), mono.getSample (0, i));

    // The same signal feeds both sides; the stereo stages still split them.
    for (int e : { ModulationModule::tapeEngine, ModulationModule::chorusEngine, ModulationModule::filterEngine })
    {
        SCOPED_TRACE (ModulationModule::kEngineNames[e]);
        float difference = 0.0f;
        for (int k = 0; k < 8; ++k)
        {
            m.renderEngine (e, mono, out, 1, kBlock);
            for (int i = 0; i < kBlock; ++i)
                difference = std::max (difference, std::abs (out.getSample (0, i) - out.getSample (1, i)));
        }
        EXPECT_GT (difference, 0.01f);
    }
}

TEST (ModulationModule, TremoloExtremes)
{
    // Full depth on the near-square shape swings between silence and sqrt 3 of the input.
    {
        ModulationModule m;
        setUp (m, ModulationModule::tremoloEngine, 1.0f,
               [] (Settings& t) { t.tremolo = { 0.5f, false, 100.0f, 100.0f, 0.0f, 0.0f }; });
        const auto out = render (m, vx::test::constant (2, 36000, 0.5f));
        float lowest = 1.0f, highest = 0.0f;
        for (int i = 4800; i < out.getNumSamples(); ++i)
        {
            lowest = std::min (lowest, out.getSample (0, i));
            highest = std::max (highest, out.getSample (1, i));
        }
        EXPECT_LT (lowest, 0.002f);
        EXPECT_NEAR (highest, 0.5f * std::sqrt (3.0f), 0.002f);
    }

    // Amount 0 without tube is the input itself; with tube it blends towards tanh of the
    // input, high-passed at 20 Hz, by the tube amount.
    const auto input = vx::test::sine (2, 9600, 220.0, kRate, 0.8f);
    for (float tube : { 0.0f, 50.0f })
    {
        SCOPED_TRACE (tube);
        ModulationModule m;
        setUp (m, ModulationModule::tremoloEngine, 1.0f,
               [tube] (Settings& t) { t.tremolo = { 0.5f, false, 0.0f, 0.0f, tube, 0.0f }; });
        const auto out = render (m, input);

        const double u = tube / 100.0;
        const double c = 1.0 - std::exp (-2.0 * M_PI * 20.0 / kRate);
        double z = 0.0, worst = 0.0;
        for (int i = 0; i + kLatency48k < input.getNumSamples(); ++i)
        {
            const double x = input.getSample (0, i);
            const double y = std::tanh (x);
            z += (y - z) * c;
            const double expected = u > 0.0 ? x + (y - z - x) * u : x;
            worst = std::max (worst, std::abs (out.getSample (0, i + kLatency48k) - expected));
        }
        EXPECT_LT (worst, 1e-5);
    }
}

TEST (ModulationModule, TremoloAttackDucksTheDepthAfterAHit)
{
    // Silence, then noise from sample 4800 on: the hit is the noise's onset.
    auto input = vx::test::noise (2, 9600, 0.5f);
    for (int c = 0; c < 2; ++c)
        input.clear (c, 0, 4800);
    const auto aligned = vx::test::delayed (input, kLatency48k);

    const auto deviation = [&] (float attack) {
        ModulationModule m;
        setUp (m, ModulationModule::tremoloEngine, 1.0f,
               [attack] (Settings& t) { t.tremolo = { 0.8f, false, 100.0f, 50.0f, 0.0f, attack }; });
        const auto out = render (m, input);
        // 20 to 40 ms after the hit.
        float d = 0.0f;
        for (int i = 4800 + 960; i < 4800 + 1920; ++i)
            d = std::max (d, std::abs (out.getSample (0, i + kLatency48k) - aligned.getSample (0, i + kLatency48k)));
        return d;
    };
    EXPECT_GT (deviation (0.0f), 0.1f);  // no detector: the tremolo keeps working
    EXPECT_LT (deviation (4.0f), 0.01f); // ducked within 15 ms, returning over 4 s
}

namespace
{
/** A synced tremolo whose free-running rate equals the host's, so that between blocks the
    phase moves only by what the lock adds. */
struct LockRig
{
    static constexpr double kTempo = 120.0;
    static constexpr double kBeatsPerSample = kTempo / (60.0 * kRate);

    ModulationModule m;
    double cyclesPerBeat;
    double increment; // cycles per sample
    Buffer block = vx::test::silence (2, kBlock);

    explicit LockRig (int division)
    {
        const float beats = vx::dsp::kTempoDivisions[division].beats;
        cyclesPerBeat = 1.0 / beats;
        // The tremolo rate value that picks this division.
        setUp (m, ModulationModule::tremoloEngine, 1.0f, [division] (Settings& t) {
            t.tempo = kTempo;
            t.tremolo = { 1.0f - (float) division / 14.0f, true, 50.0f, 0.0f, 0.0f, 0.0f };
        });
        increment = 1.0 / ((double) (float) (60.0 / kTempo * beats) * kRate);
    }

    double run (double position, bool lock = true)
    {
        m.setTremoloSync (lock, true, position, cyclesPerBeat, kBeatsPerSample);
        m.process (block, 2, kBlock);
        return m.getTremoloPhase();
    }

    static double wrapped (double x) { return x - std::round (x); }
};
} // namespace

TEST (ModulationModule, TremoloHostLockSetsOnJumpsAndPullsSmallDriftsByACappedStep)
{
    struct Case
    {
        const char* name;
        int division;
        double offsetCycles; // added to the steady host position, in cycles of the division
        double expectedPull; // the phase change beyond the free run
        bool hardSet;
    };
    const Case cases[] = {
        { "a drift of 0.01 cycle", 8, 0.01, 0.0015, false },
        { "a drift of -0.01 cycle", 8, -0.01, -0.0015, false },
        { "a drift of 0.3 cycle, capped", 2, 0.3, 0.006, false },   // 1/16: 0.075 beat, not a jump
        { "a jump back by 4 beats", 9, -4.0 / 1.5, 0.0, true },     // 1/4 dotted: 1/3 cycle off
        { "a jump ahead by 0.3 beat", 8, 0.3, 0.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LockRig rig (c.division);
        double position = 10.3;
        // The transport starts: the phase is set hard to the host's.
        double phase = rig.run (position);
        EXPECT_NEAR (LockRig::wrapped (phase - (position * rig.cyclesPerBeat + kBlock * rig.increment)), 0.0, 1e-9);
        for (int k = 0; k < 3; ++k)
        {
            position += kBlock * LockRig::kBeatsPerSample;
            phase = rig.run (position);
        }

        position += kBlock * LockRig::kBeatsPerSample;
        const double moved = position + c.offsetCycles / rig.cyclesPerBeat;
        const double after = rig.run (moved);
        if (c.hardSet)
            EXPECT_NEAR (LockRig::wrapped (after - (moved * rig.cyclesPerBeat + kBlock * rig.increment)), 0.0, 1e-9);
        else
            EXPECT_NEAR (LockRig::wrapped (after - phase - kBlock * rig.increment), c.expectedPull, 1e-9);
    }

    // Without the lock the phase runs free, whatever the host says.
    LockRig rig (8);
    const double before = rig.run (3.7, false);
    EXPECT_NEAR (LockRig::wrapped (rig.run (50.2, false) - before - kBlock * rig.increment), 0.0, 1e-9);
}

TEST (ModulationModule, PitchWithoutShiftIsHeardWithoutTheMix)
{
    struct Case
    {
        float high, low, link;
        bool usesMix;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, false },
        { 0.0f, -12.0f, 1.0f, false }, // linked: low follows high
        { 0.005f, 0.0f, 0.0f, true },  // low differs from high: the mix applies
        { 0.005f, 0.005f, 0.0f, false },
    };
    const auto input = vx::test::noise (2, 4800, 0.4f);
    const auto aligned = vx::test::delayed (input, kLatency48k);
    constexpr float mix = 0.3f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.high << " / " << c.low << " link " << c.link);
        ModulationModule m;
        setUp (m, ModulationModule::pitchEngine, mix, [&c] (Settings& p) { p.pitch = { c.high, c.low, c.link > 0.5f, 4, 3 }; });
        EXPECT_EQ (m.engineUsesMix (ModulationModule::pitchEngine), c.usesMix);
        EXPECT_EQ (m.isPitchIdle(), ! c.usesMix);

        // Below 0.01 semitone the shifter passes its input, so the mix shows as plain gain.
        auto expected = aligned;
        if (c.usesMix)
            expected.applyGain (std::cos (mix * 1.5707964f) + std::sin (mix * 1.5707964f));
        EXPECT_LT (vx::test::maxDifference (render (m, input), expected), 2e-6f);
    }
}

TEST (ModulationModule, SettingsInParameterUnitsAreConverted)
{
    ModulationModule m;
    m.prepare (kRate, kBlock);

    Settings s;
    s.pitch = { 7.0f, -5.0f, false, 30, 3 };
    m.setSettings (s);
    EXPECT_DOUBLE_EQ (m.shifterBlock().getSequencePeriod(), 48000.0); // 2 beats at 120 bpm
    s.pitch = { 7.0f, -5.0f, false, 0, 99 };
    s.tempo = 0.0;
    m.setSettings (s); // 32 beats at the fallback 120 bpm
    EXPECT_DOUBLE_EQ (m.shifterBlock().getSequencePeriod(), 32.0 * 0.5 * kRate);

    struct Case
    {
        float frequencyPercent;
        float expectedBase;
    };
    for (const Case c : { Case { 100.0f, 1600.0f }, Case { 250.0f, 1600.0f }, Case { -20.0f, 200.0f }, Case { 0.0f, 200.0f } })
    {
        SCOPED_TRACE (c.frequencyPercent);
        s.filter = { c.frequencyPercent, 100.0f, 0.0f, 0, false, 0.5f, false };
        s.tempo = 120.0;
        m.setSettings (s);
        m.reset(); // the wah's cutoffs restart at the base frequency
        EXPECT_NEAR (m.wahBlock().getCutoffLeft(), c.expectedBase, 0.01f);
    }

    float noise[2][64] {};
    const float* channels[2] = { noise[0], noise[1] };
    EXPECT_FALSE (m.tapeBlock().playsNoiseSample());
    m.setNoiseSample (channels, 2, 64, 44100.0);
    EXPECT_TRUE (m.tapeBlock().playsNoiseSample());
}

TEST (ModulationModule, PitchTrackingRunsOnlyWhileThePitchEngineIsSelected)
{
    const auto tone = vx::test::sine (2, 12000, 220.0, kRate, 0.5f);
    for (int engine : { ModulationModule::pitchEngine, ModulationModule::chorusEngine })
    {
        SCOPED_TRACE (ModulationModule::kEngineNames[engine]);
        ModulationModule m;
        setUp (m, engine, 1.0f);
        render (m, tone);
        const double period = m.shifterBlock().getTrackedPeriod();
        if (engine == ModulationModule::pitchEngine)
            EXPECT_NEAR (period, kRate / 220.0, 0.5);
        else
            EXPECT_EQ (period, 0.0); // rendered warm, never analysed
    }
}

namespace
{
/** The tremolo engine alone over the input, in blocks of the given sizes taken in turn; the
    callback sets the settings from a sample on, and a block ends at each of the changes so
    that every split sets them at the same samples. */
Buffer renderTremoloEngine (const Buffer& input, std::initializer_list<int> sizes, std::initializer_list<int> changes,
                            const std::function<void (Settings&, int)>& settings)
{
    EngineProbe m;
    Settings s;
    settings (s, 0);
    m.setSettings (s);
    m.prepare (kRate, 2048);
    auto out = vx::test::silence (2, input.getNumSamples());
    const std::vector<int> blocks (sizes);
    for (int start = 0, j = 0; start < input.getNumSamples(); ++j)
    {
        int end = std::min (start + blocks[(size_t) j % blocks.size()], input.getNumSamples());
        for (const int change : changes)
            if (change > start && change < end)
                end = change;
        const int n = end - start;
        settings (s, start);
        m.setSettings (s);
        Buffer in (const_cast<float* const*> (input.getArrayOfReadPointers()), 2, start, n);
        Buffer view (out.getArrayOfWritePointers(), 2, start, n);
        m.renderEngine (ModulationModule::tremoloEngine, in, view, 2, n);
        start += n;
    }
    return out;
}

/** One engine rendered straight through renderEngine, in blocks of at most block samples. */
Buffer renderEngineInBlocks (int engine, const Configure& configure, const Buffer& input, int block)
{
    EngineProbe m;
    Settings s;
    configure (s);
    s.common.engine = engine;
    m.setSettings (s);
    m.prepare (kRate, 2048);
    m.setSettings (s); // the rates that follow the sample rate
    Buffer out (2, input.getNumSamples()), in (2, block), chunk (2, block);
    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        const int n = std::min (block, input.getNumSamples() - start);
        for (int c = 0; c < 2; ++c)
            in.copyFrom (c, 0, input, c, start, n);
        m.renderEngine (engine, in, chunk, 2, n);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, chunk, c, 0, n);
    }
    return out;
}
} // namespace

TEST (ModulationModule, TremoloTubeIsTheSameInAnyBlockSplit)
{
    // The tube's DC followers run four samples a step with a sample-by-sample tail, and a block
    // where the tube amount reaches 0 takes the sample-by-sample path: any split of the blocks
    // gives the same sound within float rounding, through tube ramps up and down and with the
    // attack's ducking.
    const auto input = vx::test::noiseBursts (2, 96000, 9000, 15000, 0.7f);
    const auto settings = [] (Settings& s, int at) {
        const float tube = at < 30000 ? 100.0f : (at < 60000 ? 0.0f : 60.0f);
        s.tremolo = { 0.7f, false, 90.0f, at < 45000 ? 20.0f : 85.0f, tube, 0.05f };
    };
    const auto whole = renderTremoloEngine (input, { 512 }, { 30000, 45000, 60000 }, settings);
    for (const auto& sizes : { std::initializer_list<int> { 1, 7, 61, 333 }, std::initializer_list<int> { 2048, 3, 500 } })
    {
        const auto split = renderTremoloEngine (input, sizes, { 30000, 45000, 60000 }, settings);
        EXPECT_TRUE (vx::test::allFinite (split));
        EXPECT_LT (vx::test::maxDifference (split, whole), 1e-6f * vx::test::peak (whole, 0));
    }
}

TEST (ModulationModule, ChorusAndPitchEnginesGiveTheSameSamplesInAnyBlockSize)
{
    // Blocks under eight samples take the chorus's reads one by one and the shifter's heads
    // sample by sample; long blocks take the vector reads, the chorus's plain loads where a
    // voice's eight reads are successive and its gathers where a fast, deep sweep moves them
    // across a sample. Three seconds wrap both lines many times.
    auto input = vx::test::noiseBursts (2, 3 * 48000, 4000, 5000, 0.4f);
    const auto tone = vx::test::sine (2, 3 * 48000, 196.0, kRate, 0.4f);
    for (int c = 0; c < 2; ++c)
        input.addFrom (c, 0, tone, c, 0, input.getNumSamples());

    struct Case
    {
        const char* name;
        int engine;
        Configure configure;
    };
    const Case cases[] = {
        { "chorus fast and deep", ModulationModule::chorusEngine, [] (Settings& s) { s.chorus = { 8.0f, 100.0f, 180.0f }; } },
        { "chorus slow", ModulationModule::chorusEngine, [] (Settings& s) { s.chorus = { 0.8f, 60.0f, 120.0f }; } },
        { "pitch steps", ModulationModule::pitchEngine, [] (Settings& s) { s.pitch = { 7.0f, -12.0f, false, 12, 0 }; } },
        { "pitch stutter wide", ModulationModule::pitchEngine, [] (Settings& s) { s.pitch = { 24.0f, -24.0f, false, 20, 0 }; } },
        { "pitch octave down", ModulationModule::pitchEngine, [] (Settings& s) { s.pitch = { -12.0f, -12.0f, true, 0, 3 }; } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto reference = renderEngineInBlocks (k.engine, k.configure, input, 512);
        for (int block : { 1, 7, 61, 333, 2048 })
        {
            SCOPED_TRACE (block);
            const auto out = renderEngineInBlocks (k.engine, k.configure, input, block);
            int mismatches = 0, first = -1;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    if (out.getSample (c, i) != reference.getSample (c, i) && mismatches++ == 0)
                        first = i;
            EXPECT_EQ (mismatches, 0) << "first at sample " << first;
        }
    }
}

TEST (ModulationModule, EveryEngineSoundsAgainAfterNonFiniteInput)
{
    // A NaN and an infinity from the host are guarded to silence where they land; each engine
    // then has to play on, whichever is heard, rather than hold the NaN in its state.
    auto input = vx::test::noiseBursts (2, 3 * 48000, 6000, 9000, 0.5f);
    input.setSample (0, 5000, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 7000, -std::numeric_limits<float>::infinity());
    for (int engine = 0; engine < 6; ++engine)
    {
        SCOPED_TRACE (ModulationModule::kEngineNames[engine]);
        ModulationModule m;
        setUp (m, engine, 1.0f, [] (Settings& s) {
            s.tape = { 40.0f, 50.0f, 40.0f, 30.0f, true };
            s.tremolo = { 0.6f, false, 70.0f, 60.0f, 30.0f, 0.5f };
            s.chorus = { 0.8f, 60.0f, 120.0f };
            s.filter = { 40.0f, 60.0f, 70.0f, 0, true, 0.6f, false };
            s.pitch = { 7.0f, -12.0f, false, 12, 3 };
        });
        const auto out = render (m, input);
        EXPECT_TRUE (vx::test::allFinite (out));
        for (int c = 0; c < 2; ++c)
            EXPECT_GT (vx::test::rms (out, c, 2 * 48000), 0.05f) << c;
    }
}

TEST (ModulationModule, ChorusFiltersLeaveNoPartStepAcrossAReset)
{
    // The chorus's filters step four samples at a time across blocks; blocks of three leave a
    // step part done at every block end. After a reset the engine must sound exactly as a
    // fresh one, whatever part of a step it stopped in.
    const auto input = vx::test::noiseBursts (2, 4801, 700, 1500, 0.5f);
    const auto configure = [] (Settings& s) { s.chorus = { 8.0f, 100.0f, 180.0f }; };
    const auto fresh = renderEngineInBlocks (ModulationModule::chorusEngine, configure, input, 3);
    for (int stop : { 4, 5, 6, 7, 1003 })
    {
        SCOPED_TRACE (stop);
        EngineProbe m;
        Settings s;
        configure (s);
        m.setSettings (s);
        m.prepare (kRate, 2048);
        m.setSettings (s);
        Buffer in (2, 3), out (2, 3);
        for (int start = 0; start < stop; start += 3)
        {
            const int n = std::min (3, stop - start);
            for (int c = 0; c < 2; ++c)
                in.copyFrom (c, 0, input, c, start, n);
            m.renderEngine (ModulationModule::chorusEngine, in, out, 2, n);
        }
        m.reset();
        Buffer again (2, input.getNumSamples());
        for (int start = 0; start < input.getNumSamples(); start += 3)
        {
            const int n = std::min (3, input.getNumSamples() - start);
            for (int c = 0; c < 2; ++c)
                in.copyFrom (c, 0, input, c, start, n);
            m.renderEngine (ModulationModule::chorusEngine, in, out, 2, n);
            for (int c = 0; c < 2; ++c)
                again.copyFrom (c, start, out, c, 0, n);
        }
        EXPECT_EQ (vx::test::maxDifference (again, fresh), 0.0f);
    }
}
