/*
 * Checks the equaliser's observable rules: clamping, silent bands, fades, type changes, channel
 * count and the measured response of its filters. The timing tests feed whole multiples of 16
 * samples and read a band's fade and design type between calls, which ties them to the chunk
 * length and the 15 ms fade. The response tests set a band before prepare, so it starts fully
 * faded in and with its final coefficients.
 */
#include "dsp/RenderHarness.h"

#include "shared/dsp/Equaliser.h"

#include <gtest/gtest.h>

#include <cmath>

using vx::dsp::Equaliser;

namespace
{
constexpr double kRate = 48000.0;

void run (Equaliser& eq, vx::test::Buffer& b, int numChannels = 2)
{
    eq.process (b.getArrayOfWritePointers(), numChannels, b.getNumSamples());
}

/** Steady-state gain in dB of one band for a sine. */
float bandGainDb (Equaliser::Type type, float hz, float q, double sineHz, float gainDb = 0.0f)
{
    Equaliser eq;
    auto& band = eq.bands[0];
    band.type = type;
    band.frequency = hz;
    band.q = q;
    band.gain = gainDb;
    band.enabled = true;
    eq.prepare (kRate);
    auto b = vx::test::sine (2, 24000, sineHz, kRate);
    const auto in = b;
    run (eq, b);
    // Dividing by the input's level over the same stretch cancels the sine's own amplitude.
    return juce::Decibels::gainToDecibels (vx::test::rms (b, 0, 12000) / vx::test::rms (in, 0, 12000));
}
} // namespace

TEST (Equaliser, SettingsAreClampedWhenSnapped)
{
    struct Case
    {
        float frequency, q;
        double logFrequency, logQ;
    };
    // The top limit is 0.45 of the rate, 21600 Hz at 48 kHz. The third case lies inside both
    // ranges and has to come through unchanged.
    const Case cases[] = {
        { 5.0f, 0.05f, std::log (10.0), std::log (0.1) },
        { 30000.0f, 40.0f, std::log (21600.0), std::log (18.0) },
        { 1000.0f, 0.71f, std::log (1000.0), std::log ((double) 0.71f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        Equaliser eq;
        eq.bands[0].frequency = c.frequency;
        eq.bands[0].q = c.q;
        eq.prepare (kRate);
        EXPECT_DOUBLE_EQ (eq.bands[0].logFrequency, c.logFrequency);
        EXPECT_DOUBLE_EQ (eq.bands[0].logQ, c.logQ);
    }

    // The cut types design with Q at most 6.
    auto sectionsFor = [] (float q) {
        Equaliser eq;
        eq.bands[0].type = Equaliser::highCut12;
        eq.bands[0].q = q;
        eq.prepare (kRate);
        return eq.bands[0].sections[0];
    };
    // 15 is within the general Q limit of 18, so equal coefficients here must come from the
    // tighter limit in the design.
    const auto limited = sectionsFor (15.0f), six = sectionsFor (6.0f);
    EXPECT_DOUBLE_EQ (limited.a1, six.a1);
    EXPECT_DOUBLE_EQ (limited.a2, six.a2);
    EXPECT_DOUBLE_EQ (limited.b0, six.b0);
}

TEST (Equaliser, InaudibleBandCostsNothingThenFadesInWhileTheGainGlides)
{
    Equaliser eq;
    auto& band = eq.bands[3];
    band.enabled = true; // a Bell at 0 dB
    eq.prepare (kRate);
    EXPECT_FALSE (eq.advance (band, 16));

    auto b = vx::test::noise (2, 512);
    const auto in = b;
    run (eq, b);
    EXPECT_EQ (vx::test::maxDifference (b, in), 0.0f);

    band.gain = 3.0f;
    b = vx::test::noise (2, 16);
    run (eq, b);
    EXPECT_NEAR (band.fade, 16.0f * eq.getFadeStep(), 1e-6f);
    // One chunk covers about 0.0165 of the way from 0 to 3 dB, so the gain should be near 0.05.
    EXPECT_GT (band.currentGain, 0.0);
    EXPECT_LT (band.currentGain, 0.1);

    // 15 ms at 48 kHz is 720 samples: 45 chunks.
    b = vx::test::noise (2, 16 * 43);
    // Together with the first chunk this makes 44, or 704 of the 720 samples, so the fade must
    // still be short of 1.
    run (eq, b);
    EXPECT_LT (band.fade, 1.0f);
    b = vx::test::noise (2, 16 * 2);
    run (eq, b);
    EXPECT_FLOAT_EQ (band.fade, 1.0f);

    // 9600 samples are 200 ms, ten time constants of the glide. The gain is then about 0.00014 dB
    // away, within the 0.001 tolerance, so it lands on 3.0 exactly.
    b = vx::test::noise (2, 9600);
    run (eq, b);
    EXPECT_DOUBLE_EQ (band.currentGain, 3.0);
}

TEST (Equaliser, TypeChangeFadesOutSnapsWhileSilentAndFadesIn)
{
    Equaliser eq;
    auto& band = eq.bands[0];
    band.enabled = true;
    band.gain = 6.0f;
    eq.prepare (kRate);
    ASSERT_FLOAT_EQ (band.fade, 1.0f);

    band.type = Equaliser::notch;
    // 44 chunks bring the fade down to about 16/720. The band is still just audible, so it must
    // keep its old type.
    auto b = vx::test::noise (2, 16 * 44);
    run (eq, b);
    EXPECT_EQ (band.designType, Equaliser::bell);
    EXPECT_GT (band.fade, 0.0f);

    // The fade-out ends within these three chunks, the notch is snapped in, and the rest raises
    // the fade by about 0.022 per chunk, well below 0.1.
    b = vx::test::noise (2, 16 * 3);
    run (eq, b);
    EXPECT_EQ (band.designType, Equaliser::notch);
    EXPECT_LT (band.fade, 0.1f);

    b = vx::test::noise (2, 16 * 45);
    run (eq, b);
    EXPECT_FLOAT_EQ (band.fade, 1.0f);
    // Measured on a fresh equaliser: a sine at the notch's centre should all but vanish.
    EXPECT_LT (bandGainDb (Equaliser::notch, 1000.0f, 2.0f, 1000.0), -30.0f);
}

TEST (Equaliser, OnlyTheFirstTwoChannelsAreProcessed)
{
    Equaliser eq;
    eq.bands[0].enabled = true;
    eq.bands[0].gain = 12.0f;
    eq.prepare (kRate);

    auto b = vx::test::noise (3, 256);
    const auto in = b;
    // The buffer has three channels but the call announces one, so the second must stay as it was.
    run (eq, b, 1);
    EXPECT_GT (std::abs (b.getSample (0, 100) - in.getSample (0, 100)), 0.0f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (b.getSample (1, i), in.getSample (1, i));

    b = in;
    run (eq, b, 3);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (b.getSample (2, i), in.getSample (2, i));
    EXPECT_GT (vx::test::maxDifference (b, in), 0.01f);
}

TEST (Equaliser, CutFiltersAreFlatInTheirPassBand)
{
    struct Case
    {
        Equaliser::Type type;
        float corner, q;
        double probe;
        float low, high;
    };
    // All cases run with a gain of 6 dB. The cuts are still expected at 0 dB in their pass band,
    // so gain must not affect them, while the bell and shelves should reach about 6. With Q at
    // 0.7071 the corner sits near -3 dB.
    const Case cases[] = {
        { Equaliser::lowCut48, 200.0f, 0.70710678f, 2000.0, -0.05f, 0.05f },
        { Equaliser::lowCut48, 200.0f, 0.70710678f, 100.0, -60.0f, -40.0f }, // 48 dB an octave
        { Equaliser::lowCut48, 200.0f, 0.70710678f, 200.0, -3.5f, -2.5f },
        { Equaliser::lowCut48, 200.0f, 3.0f, 200.0, 3.0f, 20.0f },           // resonant corner
        { Equaliser::highCut48, 2000.0f, 0.70710678f, 200.0, -0.05f, 0.05f },
        { Equaliser::lowCut12, 100.0f, 0.70710678f, 2000.0, -0.05f, 0.05f },
        { Equaliser::highCut12, 5000.0f, 0.70710678f, 300.0, -0.05f, 0.05f },
        { Equaliser::bell, 1000.0f, 1.0f, 1000.0, 5.9f, 6.1f },
        { Equaliser::lowShelf, 200.0f, 0.71f, 40.0, 5.7f, 6.1f },
        { Equaliser::highShelf, 2000.0f, 0.71f, 15000.0, 5.8f, 6.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (Equaliser::kTypeNames[c.type]) + " probe " + std::to_string (c.probe));
        const float db = bandGainDb (c.type, c.corner, c.q, c.probe, 6.0f);
        EXPECT_GE (db, c.low);
        EXPECT_LE (db, c.high);
    }
}
