/*
 * Plays test signals through the artifact module and checks its engines against values worked out
 * by hand or by a small reference loop beside the test. Many tests go through heard, which
 * configures a fresh module, prepares it and renders one engine fully wet. The others keep the
 * module itself, to read its converted settings, its mix gains or its meter, or to render again
 * after a reset. Where sound is rendered, the settings go in before prepare.
 */
#include "dsp/RenderHarness.h"
#include "shared/dsp/ThreeBandCrossover.h"
#include "shared/fx/ArtifactModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using vx::fx::ArtifactModule;
using vx::test::Buffer;

namespace
{
constexpr double kRate = 48000.0;

using Settings = ArtifactModule::Settings;

Buffer render (ArtifactModule& m, const Buffer& input, int block = 512)
{
    return vx::test::renderInBlocks (input, block, [&] (Buffer& b) { m.process (b, b.getNumChannels(), b.getNumSamples()); });
}

/** What one engine alone makes of the input: fully wet, heard from the first sample. */
Buffer heard (int engine, const std::function<void (Settings&)>& configure, const Buffer& input)
{
    ArtifactModule m;
    Settings s; // the defaults are neutral for every engine
    configure (s);
    // Engine and mix are written after configure, so they win over whatever it put there.
    s.common.engine = engine;
    s.common.mix = 1.0f;
    m.setSettings (s);
    m.prepare (kRate, 512);
    return render (m, input);
}
} // namespace

TEST (ArtifactModule, FiveEnginesCompMixesLinearlyTheOthersWithEqualPower)
{
    ArtifactModule m;
    EXPECT_EQ (m.engineCount(), 5);
    for (int e = 0; e < 5; ++e)
    {
        SCOPED_TRACE (e);
        EXPECT_TRUE (m.engineUsesMix (e));
        EXPECT_EQ (m.engineLatencySamples (e), 0);
        EXPECT_TRUE (m.enginesRunWarm());
        // Halfway, equal power needs two gains whose squares add up to 1, so 0.7071 each. The
        // compressor's output is its input times a gain, in step with the dry signal, so
        // amplitudes add and 0.5 each is right.
        const float expected = e == ArtifactModule::comp ? 0.5f : 0.70710677f;
        EXPECT_NEAR (m.dryGainFor (e, 0.5f), expected, 1e-6f);
        EXPECT_NEAR (m.wetGainFor (e, 0.5f), expected, 1e-6f);
    }
}

TEST (ArtifactModule, SettersConvertRawParameterValues)
{
    struct Case
    {
        float bits, rate, lowPass, jitter;
        float expectedBits;
        int expectedHold;
        float expectedPost, expectedJitter, expectedPre;
    };
    // The third row shows negative values treated as zero, the last a jitter of 250 held at 1. The
    // last row's bits come to 16 - 12 * 0.6156, about 8.61, and its hold of 7 puts the pre-filter
    // at 2835 Hz. The module isn't prepared here, so the rate is its default of 44100.
    const Case cases[] = {
        { 0, 0, 100, 0, 16.0f, 1, 20000.0f, 0.0f, 19845.0f },
        { 100, 100, 0, 100, 4.0f, 16, 400.0f, 1.0f, 1240.3125f },
        { -5, -5, -5, -5, 16.0f, 1, 400.0f, 0.0f, 19845.0f },
        { 50, 50, 50, 250, 16.0f - 12.0f * std::pow (0.5f, 0.7f), 7, 400.0f * std::pow (50.0f, std::pow (0.5f, 0.4f)), 1.0f,
          0.45f * 44100.0f / 7.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        ArtifactModule m;
        Settings s;
        s.crasher = { c.bits, c.rate, c.lowPass, c.jitter };
        m.setSettings (s);
        const auto& k = m.crasherBlock();
        EXPECT_FLOAT_EQ (k.bits, c.expectedBits);
        // The range from -1 to 1 is split into 2^bits steps, so 4 bits give 2 / 16 = 0.125.
        EXPECT_FLOAT_EQ (k.step, 2.0f / std::pow (2.0f, c.expectedBits));
        EXPECT_EQ (k.holdFactor, c.expectedHold);
        EXPECT_NEAR (k.postCutoffTarget, c.expectedPost, 0.01f);
        EXPECT_FLOAT_EQ (k.jitter, c.expectedJitter);
        EXPECT_NEAR (k.preCutoffTarget, c.expectedPre, 0.01f);
    }

    ArtifactModule m;
    Settings s;
    s.drive = { 50.0f, 0.0f, 100.0f, 0.0f };
    m.setSettings (s);
    EXPECT_FLOAT_EQ (m.driveBlock().driveTarget, 0.5f);
    EXPECT_EQ (m.driveCrusherBlock().holdFactor, 29); // 44100 / 1500 Hz
    EXPECT_FALSE (m.driveCrusherBlock().preFilterOn);
    EXPECT_FLOAT_EQ (m.driveCrusherBlock().postCutoffTarget, 14000.0f);
    s.drive = { 50.0f, 0.0f, 0.0f, 0.0f };
    m.setSettings (s);
    EXPECT_EQ (m.driveCrusherBlock().holdFactor, 1);
    EXPECT_FLOAT_EQ (m.driveCrusherBlock().postCutoffTarget, 20000.0f);

    s.comp = { 75.0f, 12.0f, 0.0f, 5000.0f, 40.0f, true, false };
    m.setSettings (s);
    EXPECT_FLOAT_EQ (m.compThresholdTarget(), -60.0f);
}

TEST (ArtifactModule, RingModulatorWorkedExamples)
{
    // 3000 Hz at 48 kHz is an exact phase step of 1/16 cycle.
    const auto dc = vx::test::constant (2, 4800, 0.5f);
    // A constant input turns the output into the carrier itself, scaled by 0.5. A frequency
    // setting of 100 is 3000 Hz, and the low-pass at 100 is out of the way.
    const auto top = heard (ArtifactModule::ringMod, [] (Settings& s) { s.ringMod = { 100.0f, 0.0f, 100.0f, 0.0f, 0 }; }, dc);
    for (int i = 0; i < 4800; ++i)
        ASSERT_NEAR (top.getSample (0, i), 0.5f * (float) std::sin (2.0 * M_PI * 3000.0 * i / kRate), 2e-5f) << i;

    // A setting of 0 still gives a 2 Hz carrier; 4800 samples cover a fifth of its cycle. The
    // second channel is read here, as it must carry the same sine.
    const auto slow = heard (ArtifactModule::ringMod, [] (Settings& s) { s.ringMod = { 0.0f, 0.0f, 100.0f, 0.0f, 0 }; }, dc);
    for (int i = 0; i < 4800; i += 7)
        ASSERT_NEAR (slow.getSample (1, i), 0.5f * (float) std::sin (2.0 * M_PI * 2.0 * i / kRate), 1e-4f) << i;

    const auto rectified = heard (ArtifactModule::ringMod, [] (Settings& s) { s.ringMod = { 100.0f, 0.0f, 100.0f, 100.0f, 0 }; }, dc);
    for (int i = 0; i < 4800; ++i)
        ASSERT_NEAR (rectified.getSample (0, i), 0.5f * (float) std::abs (std::sin (2.0 * M_PI * 3000.0 * i / kRate)), 2e-5f) << i;

    // "Octave" at full tweak: 1.4 x the DC-blocked rectified input, whatever the carrier.
    const auto tone = vx::test::sine (2, 4800, 110.0, kRate);
    std::vector<float> expected (4800);
    double q = 0.0, memory = 0.0;
    for (int i = 0; i < 4800; ++i)
    {
        const double a = std::abs ((double) tone.getSample (0, i));
        // A leaky sum of differences: a held level dies away by 0.1% a sample while changes pass,
        // which removes the rectified signal's DC.
        q = q * 0.999 + (a - memory);
        memory = a;
        expected[(size_t) i] = (float) (1.4 * q);
    }
    // Two carriers far apart, 2 Hz and 3000 Hz, must give the same result, since a full tweak
    // leaves nothing of the carrier product.
    for (const float frequency : { 0.0f, 100.0f })
    {
        SCOPED_TRACE (frequency);
        const auto octave = heard (ArtifactModule::ringMod,
                                   [=] (Settings& s) { s.ringMod = { frequency, 100.0f, 100.0f, 0.0f, 1 }; }, tone);
        for (int i = 0; i < 4800; ++i)
            ASSERT_NEAR (octave.getSample (0, i), expected[(size_t) i], 1e-4f) << i;
    }
}

TEST (ArtifactModule, NeutralCrasherAndDriveWorkedExamples)
{
    const auto input = vx::test::noise (2, 4800, 0.4f);
    // Even 16 bits have a step of 2 / 65536, about 3e-5, so a limit of 1e-6 means that the neutral
    // setting must not round at all.
    const auto crushed = heard (ArtifactModule::crasher, [] (Settings&) {}, input);
    EXPECT_LT (vx::test::maxDifference (crushed, input), 1e-6f);

    // Drive 0 and bit 0: the tube idles and only the fixed blend of the two paths is left.
    auto scaled = input;
    scaled.applyGain (0.5015f + 0.5343f);
    const auto driven = heard (ArtifactModule::drive, [] (Settings&) {}, input);
    EXPECT_LT (vx::test::maxDifference (driven, scaled), 1e-5f);

    // Driven hard the stage stays finite and bounded.
    const auto hot = heard (ArtifactModule::drive, [] (Settings& s) { s.drive = { 100.0f, 100.0f, 100.0f, 100.0f }; },
                            vx::test::noise (2, 9600, 1.0f));
    EXPECT_TRUE (vx::test::allFinite (hot));
    EXPECT_LT (vx::test::peak (hot, 0), 64.0f);
    EXPECT_GT (vx::test::rms (hot, 0), 0.01f);
}

TEST (ArtifactModule, RustOnQuietInputIsOnlyItsLowPass)
{
    struct Case
    {
        float mode, cutoff;
    };
    const Case cases[] = { { 0.0f, 10288.0f }, { 1.0f, 6064.0f } };
    const auto quiet = vx::test::noise (2, 9600, 0.002f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        const auto out = heard (ArtifactModule::rust, [&] (Settings& s) { s.rust = { 100.0f, (int) c.mode }; }, quiet);
        // Mode 1 scales the low-pass setting by 0.667 before the curve: 0.65 becomes 0.4336, and
        // the cutoff falls from about 10288 Hz to 6064 Hz.
        const float base = c.mode == 1.0f ? 0.65f * 0.667f : 0.65f;
        const float cutoff = 300.0f * std::pow (66.666664f, std::pow (base, 0.4f));
        EXPECT_NEAR (cutoff, c.cutoff, 1.0f);
        const auto k = vx::dsp::SvfCoefficients::lowPass (cutoff, kRate);
        float s1 = 0.0f, s2 = 0.0f;
        for (int i = 0; i < 9600; ++i)
            ASSERT_NEAR (out.getSample (0, i), vx::dsp::svfLowPass (k, s1, s2, quiet.getSample (0, i)), 1e-6f) << i;
    }

    // Played loud, the dirt (hold, quantisation, wow, grind) takes over.
    const auto loud = vx::test::noise (2, 48000, 0.5f);
    const auto dirty = heard (ArtifactModule::rust, [] (Settings& s) { s.rust = { 100.0f, 0 }; }, loud);
    const auto k = vx::dsp::SvfCoefficients::lowPass (10288.0, kRate);
    float s1 = 0.0f, s2 = 0.0f, difference = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        const float plain = vx::dsp::svfLowPass (k, s1, s2, loud.getSample (0, i));
        // The first half second is left out, so a brief difference at the start can't satisfy the
        // test.
        if (i > 24000)
            difference = std::max (difference, std::abs (dirty.getSample (0, i) - plain));
    }
    EXPECT_GT (difference, 0.1f);
}

TEST (ArtifactModule, CompressorWorkedExamples)
{
    struct Case
    {
        const char* name;
        float sensitivity, ratio, makeup, autoMakeup;
        float amplitude; // DC input on both channels
        float expectedGainDb;
    };
    // The detector reads a constant input of amplitude A as 20 * log10 (A) - 0.96 dB. At 1.0 with
    // the threshold at -20 that is 19.04 dB over, so 4:1 removes 0.75 * 19.04 = 14.28 dB and the
    // limiter all 19.04. The automatic case plays at about -67 dB, far below the loudness gate at
    // -50, so the makeup stays at its starting value.
    const Case cases[] = {
        { "below the knee", 0.0f, 4.0f, 6.0f, 0.0f, 0.0316f, 6.0f },
        { "1:1 passes", 20.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f },
        { "4:1 above the knee", 20.0f, 4.0f, 0.0f, 0.0f, 1.0f, -0.75f * 19.04f },
        { "limit", 20.0f, 9.0f, 0.0f, 0.0f, 1.0f, -19.04f },
        // Automatic makeup starts at -knee(-0.96) = 0.794 dB before any loudness is measured.
        { "auto makeup", 20.0f, 4.0f, 0.0f, 1.0f, 0.0005f, 0.75f * 5.04f * 5.04f / 24.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = vx::test::constant (2, 48000, c.amplitude);
        // The side-chain filter stays off, because a high-pass would remove the constant input
        // from the detector.
        const auto out = heard (ArtifactModule::comp,
                                [&] (Settings& s) { s.comp = { c.sensitivity, c.ratio, 2.0f, 50.0f, c.makeup, false, c.autoMakeup > 0.5f }; },
                                input);
        // The last sample, a second in, comes long after the 2 ms attack and the glides have
        // settled, so output over input shows the static curve.
        EXPECT_NEAR (20.0f * std::log10 (out.getSample (1, 47999) / c.amplitude), c.expectedGainDb, 0.02f);
    }
}

TEST (ArtifactModule, MeterRingFillsWhicheverEngineIsHeard)
{
    ArtifactModule m;
    Settings s;
    s.common.engine = ArtifactModule::ringMod;
    m.setSettings (s);
    m.prepare (kRate, 512);
    EXPECT_FLOAT_EQ (m.meterPointSeconds(), 0.005f);
    // One point covers 0.005 s, or 240 samples, which doesn't divide the 512-sample blocks, so
    // points straddle block borders.
    const auto out = render (m, vx::test::constant (2, 2000 * 240, 0.25f));
    ASSERT_EQ (m.meterWriteCount(), 2000u);
    // The write count keeps running and is wrapped only to find the slot: 1999 - 1024 = 975, which
    // pins the ring at 1024 points.
    EXPECT_EQ ((m.meterWriteCount() - 1) % ArtifactModule::kMeterRingSize, 975u);
    const auto newest = m.meterPoint (m.meterWriteCount() - 1);
    EXPECT_FLOAT_EQ (newest.inputPeak, 0.25f);
    EXPECT_LE (newest.gainDb, 0.0f);
    // The output peak has to follow from the compressor's gain, not from the ring modulator that
    // is selected.
    EXPECT_NEAR (newest.outputPeak, 0.25f * std::pow (10.0f, newest.gainDb / 20.0f), 1e-4f);
}

TEST (ArtifactModule, ResetRepeatsTheSameNoiseAndOutputStaysGuarded)
{
    for (int engine = 0; engine < 5; ++engine)
    {
        SCOPED_TRACE (engine);
        ArtifactModule m;
        Settings s;
        s.crasher = { 60.0f, 70.0f, 40.0f, 100.0f };
        s.ringMod = { 30.0f, 50.0f, 60.0f, -30.0f, 0 };
        s.rust = { 80.0f, 1 };
        s.drive = { 80.0f, 50.0f, 60.0f, -40.0f };
        s.comp = { 30.0f, 6.0f, 5.0f, 80.0f, 6.0f, true, true };
        s.common.engine = engine;
        s.common.mix = 0.8f;
        s.common.tone = 0.4f;
        s.common.midBandGain = 0.5f;
        m.setSettings (s);
        m.prepare (kRate, 256);
        const auto input = vx::test::noiseBursts (2, 24000, 3000, 1000, 0.9f);
        const auto first = render (m, input);
        m.reset();
        const auto second = render (m, input);
        // Exact equality, since reset has to rewind the random sequence along with phases, filters
        // and gliding values; a tolerance would hide a small leftover.
        EXPECT_EQ (vx::test::maxDifference (first, second), 0.0f);
        EXPECT_TRUE (vx::test::allFinite (first));
        EXPECT_LE (vx::test::peak (first, 0), 64.0f);
    }
}

TEST (ArtifactModule, EveryEngineSoundsAgainAfterNonFiniteInput)
{
    // A NaN and an infinity from the host are guarded to silence where they land; each engine
    // then has to play on rather than hold the NaN in its state.
    auto input = vx::test::noiseBursts (2, 4 * 48000, 6000, 9000, 0.5f);
    input.setSample (0, 5000, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 7000, -std::numeric_limits<float>::infinity());
    for (int engine = 0; engine < ArtifactModule::numEngines; ++engine)
    {
        SCOPED_TRACE (engine);
        for (const int mode : { 0, 1 })
        {
            const auto out = heard (engine, [mode] (Settings& s) { s.rust = { 60.0f, mode }; }, input);
            EXPECT_TRUE (vx::test::allFinite (out));
            // Finite output isn't enough, as a guard could turn a stuck NaN into endless silence;
            // the level check catches that on either channel.
            for (int c = 0; c < 2; ++c)
                EXPECT_GT (vx::test::rms (out, c, 3 * 48000), 0.02f) << c;
        }
    }
}
