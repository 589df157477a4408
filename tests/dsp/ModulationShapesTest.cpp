/*
 * Tests three sources of modulation: a waveform that morphs with a shape control, the map from a
 * rate control to a period and its text, and an onset detector. The waveform and the detector each
 * have a block form, which is held against the sample-by-sample form. The detector tests use short
 * tone bursts with known start times, then noise with level steps and huge values.
 */
#include "shared/dsp/MorphWave.h"
#include "shared/dsp/OnsetDetector.h"
#include "shared/dsp/RateMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vx::dsp;

TEST (MorphWave, AnchorsAndBlends)
{
    struct Case
    {
        float shape, phase, expected;
    };
    // Each wave starts at 1 and falls to its low point, at 94 % of the cycle for shapes 0 and 0.25
    // and at 50 % from 0.5 up. Shape 0.25 falls in a straight line, so it crosses zero at 0.47.
    // Shapes outside 0..1 are held at the ends.
    const Case cases[] = {
        { 0.5f, 0.0f, 1.0f },          { 0.5f, 0.25f, 0.0f },       { 0.5f, 0.5f, -1.0f },
        { 0.5f, 0.75f, 0.0f },         { 0.5f, 0.1f, 0.6f },        { 0.5f, 0.9f, 0.6f },
        { 1.0f, 0.0f, 1.0f },          { 1.0f, 0.5f, -1.0f },       { 0.0f, 0.0f, 1.0f },
        { 0.0f, 0.9399f, -0.98652f },  { 0.0f, 0.97f, 0.00674f },   { 0.25f, 0.47f, 0.0f },
        { 0.25f, 0.97f, 0.0f },        { -3.0f, 0.0f, 1.0f },       { 2.0f, 0.5f, -1.0f },
        { 0.75f, 0.25f, 0.0f },
        // Halfway between saw and triangle the fall ends at 72 % of the cycle.
        { 0.375f, 0.36f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "shape " << c.shape << " phase " << c.phase);
        EXPECT_NEAR (morphWave (c.shape, c.phase), c.expected, 2.0e-4f);
    }
}

TEST (MorphWave, BlockFormFollowsTheScalarOne)
{
    std::vector<float> phases (1000), values (1000);
    for (int i = 0; i < 1000; ++i)
        phases[(size_t) i] = (float) i / 1000.0f;
    // The list takes in the anchors, points between them and values beyond both ends, so that the
    // block form has to hold the shape to its range as well.
    for (float shape : { -1.0f, 0.0f, 0.1f, 0.25f, 0.3f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f, 3.0f })
    {
        SCOPED_TRACE (shape);
        morphWaveBlock (shape, phases.data(), values.data(), 1000);
        float worst = 0.0f;
        for (int i = 0; i < 1000; ++i)
            worst = std::max (worst, std::abs (values[(size_t) i] - morphWave (shape, phases[(size_t) i])));
        EXPECT_LT (worst, 1e-5f);
    }
}

TEST (MorphWave, TriangleIsExactAndDecayFallsOver94Percent)
{
    for (int i = 0; i < 100; ++i)
    {
        const float x = (float) i / 100.0f;
        EXPECT_EQ (morphWave (0.5f, x), x < 0.5f ? 1.0f - 4.0f * x : 4.0f * x - 3.0f) << x;
    }
    // Shape 0 falls monotonically to its low point at 94 %, then rises back to 1.
    float previous = 2.0f;
    // The start value of 2 lies above the peak of 1, so the first comparison holds. The last point
    // is moved back by 0.0001 to stay on the fall, just before the turn.
    for (int i = 0; i <= 94; ++i)
    {
        const float v = morphWave (0.0f, (float) i / 100.0f - (i == 94 ? 1.0e-4f : 0.0f));
        EXPECT_LT (v, previous);
        previous = v;
    }
    // Just before the wrap the wave is back near 1, the value at phase 0, so the cycle closes
    // without a jump.
    EXPECT_NEAR (morphWave (0.0f, 0.99999f), 1.0f, 1.0e-4f);
}

TEST (RateMap, PeriodsAndTexts)
{
    const RateMap tremolo { 10.0f, 2000.0f, 300.0f };
    const RateMap wah { 30.0f, 3000.0f, 450.0f };
    // The skew puts the third number at the middle of the control: ln 0.5 / ln (290 / 1990) =
    // 0.3599 for 300 ms within 10..2000.
    EXPECT_NEAR (tremolo.skew(), 0.35988784, 1.0e-6);
    EXPECT_NEAR (wah.skew(), 0.3543584, 1.0e-6);

    struct Case
    {
        const RateMap* map;
        float v;
        bool synced;
        const char* text;
        double seconds; // at 120 bpm
    };
    // The control runs backwards: 1 is the shortest period, 0 the longest. Synced, the row is (1 -
    // v) x 14, so 0.5 gives row 7, 2/3 of a beat, 0.333 s at 120 bpm.
    const Case cases[] = {
        { &tremolo, 1.0f, false, "10.0 ms", 0.010 },
        { &tremolo, 0.0f, false, "2000 ms", 2.0 },
        { &tremolo, 0.5f, false, "300 ms", 0.3 },
        { &tremolo, -1.0f, false, "2000 ms", 2.0 },
        { &tremolo, 0.5f, true, "1/4T", 0.5 * 0.6666667 },
        { &tremolo, 1.0f, true, "1/32", 0.5 * 0.125 },
        { &tremolo, 0.0f, true, "1/1.", 0.5 * 6.0 },
        { &tremolo, -0.5f, true, "1/1.", 0.5 * 6.0 },
        // (1 - 0.75) x 14 = 3.5: the tie goes to the even index 4.
        { &tremolo, 0.75f, true, "1/8T", 0.5 * (double) 0.33333334f },
        { &wah, 0.5f, false, "450 ms", 0.45 },
        { &wah, 1.0f, false, "30.0 ms", 0.03 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "v " << c.v << (c.synced ? " synced" : " free"));
        EXPECT_EQ (c.map->rateToText (c.v, c.synced), juce::String (c.text));
        EXPECT_NEAR (c.map->periodSeconds (c.v, c.synced, 120.0), c.seconds, 1.0e-6);
    }

    // A free period below 100 ms keeps one decimal; a tempo below 1 counts as 1.
    const float v = 0.9f;
    const double ms = tremolo.periodSeconds (v, false, 120.0) * 1000.0;
    // Guards the choice of v: the text expected below has one decimal, which holds only under 100
    // ms.
    ASSERT_LT (ms, 100.0);
    EXPECT_EQ (tremolo.rateToText (v, false), juce::String (std::round (ms * 10.0) / 10.0, 1) + " ms");
    EXPECT_DOUBLE_EQ (tremolo.periodSeconds (0.5f, true, 0.0), 60.0 * (double) 0.6666667f);
}

namespace
{
/** Drives a detector with level steps and counts accepted onsets. */
struct OnsetFixture
{
    static constexpr double kRate = 48000.0;
    OnsetDetector detector;

    // A short release lets the envelope fall between close hits, so the hold-off decides.
    explicit OnsetFixture (double release = 0.01) { detector.prepare (kRate, 0.003, release); }

    /** Silence, then a 1 kHz burst at each start time (seconds); returns onset times. */
    std::vector<double> run (const std::vector<double>& hits, double burst = 0.005, double length = 0.5)
    {
        // Times count from the start of this call, while the detector keeps its state from one
        // call to the next.
        std::vector<double> onsets;
        const int n = (int) (length * kRate);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / kRate;
            float x = 0.0f;
            for (double h : hits)
                if (t >= h && t < h + burst)
                    x = 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 1000.0 * (t - h));
            if (detector.step (x))
                onsets.push_back (t);
        }
        return onsets;
    }
};
} // namespace

TEST (OnsetDetector, HoldOffRejectsASecondHitWithin90ms)
{
    struct Case
    {
        const char* name;
        std::vector<double> hits;
        size_t expected;
    };
    // The hold-off counts from the last accepted onset, and a rejected hit does not restart it:
    // with hits at 0.1, 0.16 and 0.22 the second is dropped, but the third comes 120 ms after the
    // first and counts.
    const Case cases[] = {
        { "single hit", { 0.1 }, 1 },
        { "second hit 50 ms later", { 0.1, 0.15 }, 1 },
        { "second hit 80 ms later", { 0.1, 0.18 }, 1 },
        { "second hit 100 ms later", { 0.1, 0.2 }, 2 },
        { "three hits 60 ms apart", { 0.1, 0.16, 0.22 }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OnsetFixture f;
        const auto onsets = f.run (c.hits);
        ASSERT_EQ (onsets.size(), c.expected);
        EXPECT_NEAR (onsets.front(), 0.1, 0.005); // found within a few ms of the attack
    }
}

TEST (OnsetDetector, ClearRestoresAFreshDetector)
{
    OnsetFixture a;
    const auto first = a.run ({ 0.1, 0.3 });
    // Without this the second run would begin with the envelopes and hold-off that the first one
    // left behind.
    a.detector.clear();
    const auto again = a.run ({ 0.1, 0.3 });
    EXPECT_EQ (first, again);
    EXPECT_TRUE (a.detector.hasFiniteState());
}

// decide() over runs must make detect()'s decisions sample by sample: the onsets, the arming
// and the hold-off, including a ring shorter than a run, runs of many lengths and inputs
// that overflow the detector.
TEST (OnsetDetector, RunDecisionsMatchSampleBySample)
{
    struct Case
    {
        const char* name;
        double rate, release;
    };
    const Case cases[] = {
        { "48 kHz", 48000.0, 0.01 },
        { "ring shorter than a run", 1500.0, 0.01 },
        { "8 kHz", 8000.0, 0.12 },
        { "long release", 44100.0, 3.0 },
    };
    // No run may exceed 64 samples: decide returns one bit per sample in a 64-bit word, and the
    // buffers below have that size.
    const int runs[] = { 1, 64, 7, 61, 33, 64, 2, 17, 64, 3 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OnsetDetector plain, batched;
        plain.prepare (c.rate, 0.003, c.release);
        batched.prepare (c.rate, 0.003, c.release);
        uint32_t seed = 99;
        // The product wraps at 32 bits by design. The upper 24 bits are scaled to -1..1, and the
        // fixed seed gives each case the same sequence.
        const auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return (float) (seed >> 8) / 16777216.0f * 2.0f - 1.0f;
        };
        const int segment = std::max (2, (int) (c.rate * 0.1));
        int onsets = 0, position = 0;
        for (int r = 0; position < 100000; ++r)
        {
            const int n = runs[r % 10];
            float input[64], peaks[64];
            bool expected[64];
            for (int j = 0; j < n; ++j)
            {
                // At 48 kHz a segment is 4800 samples: one silent, two at level 0.02, one silent,
                // two at 0.32, and so on up to 0.92 before the levels repeat.
                const int i = position + j;
                // Bursts of noise at several levels with silence between, a few huge values.
                const float level = (i / segment) % 3 == 0 ? 0.0f : 0.02f + 0.3f * (float) ((i / (3 * segment)) % 4);
                input[j] = i > 95000 && i % 97 < 2 ? 3.4028235e38f * (i % 2 == 0 ? 1.0f : -1.0f) : level * next();
                expected[j] = plain.step (input[j]);
            }
            // The run works on a copy of the state, so setState must store it afterwards or the
            // next run would start from old values.
            auto s = batched.getState();
            for (int j = 0; j < n; ++j)
                peaks[j] = batched.followPeak (s, batched.rectify (s, input[j]));
            // Peaks are followed for the whole run first, then decided in one call; bit j of the
            // result stands for sample j.
            const uint64_t accepted = batched.decide (s, peaks, n);
            batched.setState (s);
            for (int j = 0; j < n; ++j)
            {
                ASSERT_EQ ((accepted >> j & 1) != 0, expected[j]) << "sample " << position + j;
                onsets += expected[j] ? 1 : 0;
            }
            const auto p = plain.getState();
            ASSERT_EQ (s.armed, p.armed);
            ASSERT_EQ (s.holdOffCounter, p.holdOffCounter);
            ASSERT_EQ (s.ringIndex, p.ringIndex);
            // NaN never equals itself, so after the overflow two NaN peaks have to be accepted as
            // a match explicitly.
            ASSERT_TRUE (s.peak == p.peak || (std::isnan (s.peak) && std::isnan (p.peak)));
            position += n;
        }
        EXPECT_GT (onsets, 2) << "the case exercises the decisions";
        EXPECT_FALSE (plain.hasFiniteState()) << "the overflow reached the detector";
    }
}
