/*
 * Checks the pitch waves, the snapping and text of the pitch range, and the PitchShift processor
 * built on such settings. ShifterFixture prepares a shifter and renders a buffer with one control
 * step ahead of each 32 samples, optionally recording the shift in force. The audio tests judge
 * the result by its rate of zero crossings or by exact comparison with another rendering. The last
 * two tests cut the same input into different chunk lengths while keeping the control steps on the
 * same samples, so that the output must not change.
 */
#include "shared/dsp/PitchRange.h"
#include "shared/dsp/PitchShift.h"
#include "shared/dsp/PitchWaves.h"

#include "dsp/RenderHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace vx::dsp;
namespace modulation = vx::fx::modulation;

TEST (PitchWaves, WorkedValues)
{
    struct Case
    {
        int wave;
        double phase, expected;
    };
    // Phases outside 0..1 wrap, as wave 0 at 1.25 and wave 3 at -0.25 show, and the out-of-range
    // indices 99 and -1 give 0.
    const Case cases[] = {
        { 12, 0.5, 5.0 / 12.0 },   { 21, 0.0625, 0.375 },     { 9, 0.1, 0.0 },          { 9, 0.95, 0.7407407 },
        { 99, 0.3, 0.0 },          { -1, 0.3, 0.0 },          { 0, 0.5, 1.0 },          { 0, 1.25, 0.5 },
        { 1, 0.75, 0.5 },          { 3, -0.25, 0.25 },        { 4, 0.49, 0.0 },         { 5, 0.2, 1.0 },
        { 6, 0.25, 0.5 },          { 7, 0.75, 0.0 },          { 8, 0.2, 1.0 },          { 10, 0.25, 1.0 },
        { 11, 0.5, 0.125 },        { 13, 1.0 / 16.0, 1.0 },   { 14, 0.99, 1.0 },        { 15, 0.5, 1.0 },
        { 16, 0.2, 0.25 },   { 17, 0.25, 0.0 },         { 18, 0.999, 1.0 },       { 19, 0.0, 1.0 },
        { 20, 0.1, 1.0 },          { 22, 0.5, 0.5 },          { 23, 0.375, 0.5 },       { 9, 0.3, 1.0 / 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "wave " << c.wave << " phase " << c.phase);
        EXPECT_NEAR (pitch::waveValue (c.wave, c.phase), c.expected, 1.0e-6);
    }
    EXPECT_STREQ (pitch::kWaveNames[15], "Arp Major");
    // Waves are grouped in sixes, so integer division finds the category: 15 / 6 is 2.
    EXPECT_STREQ (pitch::kWaveCategoryNames[15 / 6], "Random");
}

TEST (PitchRange, SnapMappingAndTexts)
{
    struct SnapCase
    {
        float in, out;
    };
    // Below 2 semitones the grid is hundredths, then whole semitones up to 12, and beyond that
    // only 12 and 24 remain, with 18 already going up. -7.5 rounds away from zero to -8, and -30
    // stops at -24.
    for (const auto& c : { SnapCase { 1.234f, 1.23f }, SnapCase { 2.4f, 2.0f }, SnapCase { 12.6f, 12.0f },
                           SnapCase { 17.9f, 12.0f }, SnapCase { 18.0f, 24.0f }, SnapCase { -30.0f, -24.0f },
                           SnapCase { -7.5f, -8.0f }, SnapCase { 0.0149f, 0.01f } })
    {
        SCOPED_TRACE (c.in);
        EXPECT_FLOAT_EQ (modulation::snapPitchShift (c.in), c.out);
    }

    const auto range = modulation::pitchRange();
    struct MapCase
    {
        float proportion, semitones;
    };
    // The scale mirrors around 0.5 and gives small shifts more travel: 0.5 to 0.75 covers 0 to 5
    // semitones, the last quarter 5 to 24. A proportion of -1 is held at the low end.
    for (const auto& c : { MapCase { 0.5f, 0.0f }, MapCase { 2.0f / 3.0f, 2.0f }, MapCase { 0.75f, 5.0f },
                           MapCase { 1.0f, 24.0f }, MapCase { 0.0f, -24.0f }, MapCase { 0.25f, -5.0f },
                           MapCase { -1.0f, -24.0f } })
    {
        SCOPED_TRACE (c.proportion);
        EXPECT_NEAR (range.convertFrom0to1 (c.proportion), c.semitones, 1.0e-5f);
    }
    // Every legal magnitude survives the round trip through 0..1.
    for (float s : { 0.0f, 0.37f, 1.99f, 2.0f, 3.0f, 7.0f, 12.0f, 24.0f, -0.5f, -11.0f, -24.0f })
        EXPECT_NEAR (range.convertFrom0to1 (range.convertTo0to1 (s)), s, 1.0e-4f) << s;
    EXPECT_FLOAT_EQ (range.snapToLegalValue (13.0f), 12.0f);

    struct TextCase
    {
        float semitones;
        const char* text;
    };
    // The text is that of the snapped value: 12.6 reads as +1 oct and 0.004 as 0 st. Fractions
    // show two decimals, and whole octaves change the unit.
    for (const auto& c : { TextCase { 0.004f, "0 st" }, TextCase { 0.5f, "+0.50 st" }, TextCase { -1.25f, "-1.25 st" },
                           TextCase { 7.0f, "+7 st" }, TextCase { -12.0f, "-1 oct" }, TextCase { 24.0f, "+2 oct" },
                           TextCase { 12.6f, "+1 oct" }, TextCase { -2.0f, "-2 st" } })
    {
        SCOPED_TRACE (c.semitones);
        EXPECT_EQ (modulation::pitchShiftToText (c.semitones), juce::String (c.text));
    }
}

namespace
{
// Owns one shifter whose settings are made before prepare. render does not reset it, so a test
// comparing two renderings needs two fixtures.
struct ShifterFixture
{
    static constexpr double kRate = 48000.0;
    PitchShift shift;

    ShifterFixture (float low, float high, int wave, double period = 96000.0)
    {
        shift.setLow (low);
        shift.setHigh (high);
        shift.setWave (wave);
        shift.setSequencePeriod (period);
        shift.prepare (kRate);
    }

    /** Renders as the module does: a control step every 32 samples. */
    vx::test::Buffer render (const vx::test::Buffer& in, std::vector<float>* shifts = nullptr)
    {
        vx::test::Buffer out (2, in.getNumSamples());
        for (int start = 0; start < in.getNumSamples(); start += PitchShift::kControlInterval)
        {
            shift.updateControl();
            // Read straight after the control step and appended, so a caller that reuses the
            // vector must clear it first.
            if (shifts != nullptr)
                shifts->push_back (shift.getCurrentShift());
            const int n = std::min (PitchShift::kControlInterval, in.getNumSamples() - start);
            shift.process (in.getReadPointer (0, start), in.getReadPointer (1, start), out.getWritePointer (0, start),
                           out.getWritePointer (1, start), n);
        }
        return out;
    }
};

/** Mean rate of upward zero crossings, Hz. */
double crossingRate (const vx::test::Buffer& b, int from, double sampleRate)
{
    // The first crossing only opens the first interval, so count is the number of periods between
    // first and last. Crossings at 5000, 5218 and 5436 give 2 * 48000 / 436, about 220.2 Hz. With
    // fewer than two crossings count stays 0, and the function returns 0 without dividing.
    int first = -1, last = -1, count = 0;
    for (int i = from + 1; i < b.getNumSamples(); ++i)
        if (b.getSample (0, i - 1) < 0.0f && b.getSample (0, i) >= 0.0f)
        {
            if (first < 0)
                first = i;
            else
                ++count;
            last = i;
        }
    return count > 0 ? count * sampleRate / (last - first) : 0.0;
}
} // namespace

TEST (PitchShift, SequenceFollowsTheWave)
{
    // "Square" between -12 and 0: only the two ends, both present.
    ShifterFixture square (-12.0f, 0.0f, 4, 3200.0);
    std::vector<float> shifts;
    // 6400 samples are 200 control steps, two turns of the 3200-sample sequence. Only the recorded
    // shifts are examined, so silence will do as input.
    square.render (vx::test::silence (2, 6400), &shifts);
    EXPECT_EQ (std::set<float> (shifts.begin(), shifts.end()), (std::set<float> { -12.0f, 0.0f }));

    // A stepped wave over a span below one semitone keeps fractional values.
    ShifterFixture narrow (0.0f, 0.5f, 12, 3200.0);
    shifts.clear();
    narrow.render (vx::test::silence (2, 3200), &shifts);
    const std::set<float> values (shifts.begin(), shifts.end());
    EXPECT_EQ (values.size(), 8u); // every entry of the table, none rounded to 0 or 1
    EXPECT_NEAR (*values.rbegin(), 0.5f, 1.0e-6f);
    // 5/12 of a span of 0.5 is about 0.208, which rounding to whole semitones would have turned
    // into 0.
    EXPECT_TRUE (std::any_of (values.begin(), values.end(), [] (float v) { return std::abs (v - 0.5f * 5.0f / 12.0f) < 1.0e-6f; }));
}

TEST (PitchShift, ShiftsBySemitonesAndPassesThroughWhenIdle)
{
    struct Case
    {
        float semitones;
        double expectedHz;
    };
    const auto in = vx::test::sine (2, 24000, 440.0, ShifterFixture::kRate, 0.5f);
    for (const auto& c : { Case { -12.0f, 220.0 }, Case { 7.0f, 440.0 * std::exp2 (7.0 / 12.0) }, Case { 12.0f, 880.0 } })
    {
        SCOPED_TRACE (c.semitones);
        // Equal ends hold the shift constant, so the whole render has one expected pitch, 440 *
        // 2^(semitones / 12).
        ShifterFixture f (c.semitones, c.semitones, 0);
        f.shift.setTrackedPeriod (ShifterFixture::kRate / 440.0); // splice a whole period apart, as the tracker would
        const auto out = f.render (in);
        EXPECT_TRUE (vx::test::allFinite (out));
        EXPECT_NEAR (crossingRate (out, 4800, ShifterFixture::kRate), c.expectedHz, c.expectedHz * 0.02);
    }

    ShifterFixture idle (0.0f, 0.0f, 0);
    // Idle must give back the input unchanged, hence a difference of exactly zero with no
    // tolerance.
    EXPECT_EQ (vx::test::maxDifference (idle.render (in), in), 0.0f);
}

TEST (PitchShift, NonFiniteInputDoesNotPoisonTheShifter)
{
    ShifterFixture f (-12.0f, -12.0f, 0);
    f.shift.setTrackedPeriod (ShifterFixture::kRate / 440.0);
    auto in = vx::test::sine (2, 9600, 440.0, ShifterFixture::kRate, 0.5f);
    // One bad sample per channel, one position apart, so the skip at 3000 + ch below matches
    // exactly one in each.
    in.setSample (0, 3000, std::nanf (""));
    in.setSample (1, 3001, INFINITY);
    const auto out = f.render (in);
    // Only the bad samples themselves (the dry share of the output) stay non-finite.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            if (i == 3000 + ch)
                continue;
            // A bad value kept in the ring would be heard again once a delayed head passed over
            // it, so the samples after it are checked too.
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << ch << " " << i;
        }
    EXPECT_GT (vx::test::rms (out, 0, 6000), 0.1f);
    // Counting from 6000 leaves 3600 samples, about 16 periods of 220 Hz, to show that the shift
    // still works.
    EXPECT_NEAR (crossingRate (out, 6000, ShifterFixture::kRate), 220.0, 4.4);
}

TEST (PitchShift, OutputDoesNotDependOnHowTheControlIntervalsAreCut)
{
    // Whole control intervals against the same intervals cut into pieces down to single
    // samples: the reads of a long chunk must see the ring as the per-sample order does, also
    // with a tracked period that places the heads beyond the ring.
    const auto in = vx::test::noiseBursts (2, 12000, 1500, 900, 0.5f);
    // In the plain form at 48000 Hz the heads reach 1682.4 and the ring holds 2048. An upward
    // placement lands up to 480 + 2.4 + period back: 700.6 for the first period, 2032.4 for 1550,
    // and far past the ring for 1.0e5.
    for (const double period : { ShifterFixture::kRate / 220.0, 1550.0, 1.0e5 })
    {
        SCOPED_TRACE (period);
        ShifterFixture whole (-12.0f, 7.0f, 12, 6000.0), cut (-12.0f, 7.0f, 12, 6000.0);
        whole.shift.setTrackedPeriod (period);
        cut.shift.setTrackedPeriod (period);
        const auto expected = whole.render (in);

        vx::test::Buffer out (2, in.getNumSamples());
        // The pieces add up to 32, so each full control interval is cut the same way and p is back
        // at 0 when the next one starts.
        const int pieces[] = { 1, 5, 26 };
        for (int start = 0, p = 0; start < in.getNumSamples(); start += PitchShift::kControlInterval)
        {
            cut.shift.updateControl();
            const int end = std::min (start + PitchShift::kControlInterval, in.getNumSamples());
            for (int i = start; i < end; p = (p + 1) % 3)
            {
                const int n = std::min (pieces[p], end - i);
                cut.shift.process (in.getReadPointer (0, i), in.getReadPointer (1, i), out.getWritePointer (0, i),
                                   out.getWritePointer (1, i), n);
                i += n;
            }
        }
        EXPECT_EQ (vx::test::maxDifference (out, expected), 0.0f);
        EXPECT_TRUE (vx::test::allFinite (out));
    }
}

TEST (PitchShift, RunAheadAndTheVectorReadsMatchSampleBySample)
{
    // Chunks of one to three samples read the heads one at a time; chunks of 32 run the
    // control ahead and read four at a time from the interleaved ring. Both must give the
    // same samples, over many turns of the ring, up and down, with splices on a period.
    struct Case
    {
        double rate;
        float low, high;
        int wave;
        double period;
    };
    const Case cases[] = {
        { 44100.0, -12.0f, 7.0f, 12, 0.0 },
        { 48000.0, -24.0f, 24.0f, 20, 48000.0 / 196.0 },
        { 96000.0, 12.0f, 12.0f, 0, 96000.0 / 110.0 },
        { 8000.0, -12.0f, -12.0f, 0, 8000.0 / 300.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const int length = (int) (2.5 * c.rate);
        auto input = vx::test::noiseBursts (2, length, (int) (0.05 * c.rate), (int) (0.2 * c.rate), 0.5f);
        const auto tone = vx::test::sine (2, length, 196.0, c.rate, 0.3f);
        for (int ch = 0; ch < 2; ++ch)
            input.addFrom (ch, 0, tone, ch, 0, length);
        // Builds a fresh shifter for each chunk size, so no state carries over between the renders
        // being compared.
        const auto renderWith = [&] (int chunk) {
            PitchShift shift;
            shift.setLow (c.low);
            shift.setHigh (c.high);
            shift.setWave (c.wave);
            shift.setSequencePeriod (0.5 * c.rate);
            shift.prepare (c.rate);
            shift.setTrackedPeriod (c.period);
            std::vector<float> out (2 * (size_t) length);
            for (int start = 0; start < length;)
            {
                if (shift.getControlCountdown() < 1)
                {
                    shift.updateControl();
                    shift.setControlCountdown (PitchShift::kControlInterval);
                }
                // No chunk may cross a control step. With chunk 7 an interval runs as 7, 7, 7, 7,
                // 4, and with chunk 3 as ten threes and a 2.
                const int n = std::min ({ shift.getControlCountdown(), chunk, length - start });
                shift.process (input.getReadPointer (0, start), input.getReadPointer (1, start), out.data() + start,
                               out.data() + length + start, n);
                shift.setControlCountdown (shift.getControlCountdown() - n);
                start += n;
            }
            return out;
        };
        const auto reference = renderWith (32);
        for (int chunk : { 1, 3, 7 })
        {
            SCOPED_TRACE (chunk);
            const auto out = renderWith (chunk);
            // Counting instead of asserting each sample reports how far the outputs part. A NaN
            // counts as well, since it never equals itself.
            int mismatches = 0;
            for (size_t i = 0; i < out.size(); ++i)
                mismatches += out[i] != reference[i];
            EXPECT_EQ (mismatches, 0);
        }
    }
}
