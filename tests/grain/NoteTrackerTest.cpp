/*
 * Feeds sine tones sample by sample through the note tracker, alone or inside the grainer, and
 * checks the current note after each step. Notes are pitch classes counted from 0 for C, so 440 Hz
 * reads as 9, and -1 means no note. The tracker analyses decimated input at fixed hops, so
 * decimated counts have to be turned into full-rate positions. Two further tests pin the sizes
 * derived from the sample rate and call the pitch detector directly.
 */
#include "shared/grain/GrainPitchDetection.h"
#include "shared/grain/Grainer.h"
#include "shared/grain/NoteTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using vx::dsp::Grainer;
using vx::dsp::NoteTracker;

namespace
{
constexpr double kPi = 3.141592653589793;

/** Feeds a tone for the given samples and returns the decimated-sample indices (counted from
    the start of the feed) of every analysis with the note after it, in order. */
struct Tracked
{
    std::vector<int> notes; // note after every full-rate sample
};

// Starts at phase zero unless a phase is passed; that one is read first and written back, so the
// next tone can carry on without a jump in the waveform.
Tracked feed (NoteTracker& t, double hz, int samples, double sr, float amplitude = 0.3f, double* phase = nullptr)
{
    Tracked r;
    double p = phase != nullptr ? *phase : 0.0;
    for (int i = 0; i < samples; ++i)
    {
        r.notes.push_back (t.process (amplitude * (float) std::sin (p)));
        p += 2.0 * kPi * hz / sr;
    }
    if (phase != nullptr)
        *phase = p;
    return r;
}

// Gives -1 when the value never occurs. Notes use -1 too, so looking for -1 and getting 0 means
// there was no note from the first sample on.
int firstIndexOf (const std::vector<int>& v, int value, int from = 0)
{
    for (int i = from; i < (int) v.size(); ++i)
        if (v[(size_t) i] == value)
            return i;
    return -1;
}
} // namespace

TEST (NoteTracker, SteadyToneIsTakenAtTheFirstAnalysisOfAFullWindow)
{
    NoteTracker t;
    t.prepare (44100.0);
    const auto r = feed (t, 440.0, 44100, 44100.0);
    // Analyses fall every 220 decimated samples; the first with 554 in the history is the third.
    const int first = firstIndexOf (r.notes, 9);
    // 220 and 440 decimated samples are short of the 554-sample window, 660 is enough. With a
    // decimation of 4 that analysis completes on the 2640th full-rate sample, which has index
    // 2639.
    EXPECT_EQ (first, 660 * 4 - 1);
    for (int i = first; i < (int) r.notes.size(); ++i)
        ASSERT_EQ (r.notes[(size_t) i], 9) << i;
}

TEST (NoteTracker, ANewNoteNeedsTwoAgreeingAnalyses)
{
    NoteTracker t;
    t.prepare (44100.0);
    double phase = 0.0;
    feed (t, 440.0, 44100, 44100.0, 0.3f, &phase);
    ASSERT_EQ (t.currentNote, 9);
    // Watch the analyses after the switch: C becomes current only once a previous analysis
    // left it as the candidate.
    int previousCandidate = t.candidateNote;
    bool switched = false;
    // previousCandidate holds the value from before the current call, so at the switch it shows
    // what the earlier analyses left. The limit leaves room for about 25 analyses, one every 880
    // samples.
    for (int i = 0; i < 22050 && ! switched; ++i)
    {
        const int before = t.currentNote;
        t.process (0.3f * (float) std::sin (phase));
        phase += 2.0 * kPi * 523.25 / 44100.0;
        if (t.currentNote != before)
        {
            ASSERT_EQ (t.currentNote, 0);
            EXPECT_EQ (previousCandidate, 0);
            switched = true;
        }
        previousCandidate = t.candidateNote;
    }
    EXPECT_TRUE (switched);
}

TEST (NoteTracker, SilenceBeyondTheHoldClearsTheNoteAndLowTonesGiveNone)
{
    NoteTracker t;
    t.prepare (44100.0);
    feed (t, 440.0, 22050, 44100.0);
    ASSERT_EQ (t.currentNote, 9);
    // The hold runs from the last valid analysis, which still saw the tone's end.
    const auto quiet = feed (t, 440.0, 44100, 44100.0, 0.0f);
    // The hold is 5512 decimated samples, about 22048 at the full rate or half a second, so index
    // 17640 lies inside it and the end of this one-second feed outside.
    EXPECT_EQ (quiet.notes[17640], 9) << "held after 0.4 s";
    EXPECT_EQ (quiet.notes.back(), -1);

    NoteTracker low;
    low.prepare (44100.0);
    const auto r = feed (low, 30.0, 88200, 44100.0, 0.5f);
    EXPECT_EQ (firstIndexOf (r.notes, -1), 0);
    for (int n : r.notes)
        ASSERT_EQ (n, -1);
}

TEST (NoteTracker, AfterAnOnsetTheFirstDetectionIsTakenAndBackFilled)
{
    constexpr double sr = 44100.0;
    Grainer g;
    g.prepare (sr);
    g.density = 0.0f; // no grains needed
    const Grainer::Transport transport;
    std::vector<float> in (1, 0.0f), out (1), outR (1);
    double phase = 0.0;
    const auto run = [&] (double hz, float amplitude, int samples) {
        for (int i = 0; i < samples; ++i)
        {
            in[0] = amplitude * (float) std::sin (phase);
            phase += 2.0 * kPi * hz / sr;
            g.process (in.data(), nullptr, out.data(), outR.data(), 1, transport);
        }
    };
    run (440.0, 0.05f, (int) sr);
    ASSERT_EQ (g.noteTracker.currentNote, 9);
    // 8820 samples are 0.2 s, shorter than the 0.5 s hold, so the old note would still be current.
    // When it is gone 32 samples into the loud tone, the onset has cleared it, not the hold.
    run (0.0, 0.0f, 8820);
    const int quietEnd = g.writePos;
    run (523.25, 0.5f, 32);
    ASSERT_GE (g.onsetPos, quietEnd);
    ASSERT_LE (g.onsetPos, quietEnd + 32);
    const int onsetAt = g.onsetPos;
    EXPECT_EQ (g.noteTracker.currentNote, -1);
    // One full window of post-onset material (554 decimated samples), then the analysis.
    run (523.25, 0.5f, 554 * 4 + 40);
    EXPECT_EQ (g.noteTracker.currentNote, 0);
    // Moves on by one 64-sample block at a time, so blocks written before the detection must carry
    // the note too. Plain increasing positions work because the feeds total 55208 samples, well
    // short of the 463054-sample ring.
    for (int p = onsetAt; p < g.writePos; p += 64)
        ASSERT_EQ (g.noteBlocks[(size_t) (p / 64)], 0) << "block " << p / 64;
}

TEST (NoteTracker, PreparationTable)
{
    struct Case
    {
        double rate;
        int ringSize, blockCount, minGrain, maxGrain;
        int decimation, hop, hold, window;
    };
    // At 44100 Hz the ring is 10.5 s plus 4 samples; 463054 / 64 rounds up to 7236, and one more
    // block gives 7237. The grain limits are 30 ms and 1 s. A rate of 0 must give the same sizes
    // as 44100.
    const Case cases[] = {
        { 0.0, 463054, 7237, 1323, 44100, 4, 220, 5512, 554 },
        { 44100.0, 463054, 7237, 1323, 44100, 4, 220, 5512, 554 },
        { 48000.0, 504004, 7877, 1440, 48000, 4, 240, 6000, 602 },
        { 96000.0, 1008004, 15752, 2880, 96000, 9, 213, 5333, 536 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Grainer g;
        g.prepare (c.rate);
        EXPECT_EQ (g.ringSize, c.ringSize);
        EXPECT_EQ (g.blockCount, c.blockCount);
        EXPECT_EQ ((int) g.levelBlocks.size(), c.blockCount);
        EXPECT_EQ ((int) g.noteBlocks.size(), c.blockCount);
        EXPECT_EQ (g.minGrainSamples, c.minGrain);
        EXPECT_EQ (g.maxGrainSamples, c.maxGrain);
        EXPECT_EQ (g.noteTracker.decimation, c.decimation);
        EXPECT_EQ (g.noteTracker.hop, c.hop);
        EXPECT_EQ (g.noteTracker.hold, c.hold);
        EXPECT_EQ (g.noteTracker.window, c.window);
    }
}

TEST (GrainPitchDetection, RefinesAfterTheLatestOnset)
{
    // Decimated material: a quiet 200 Hz tone, then a loud 330 Hz one from sample 600.
    constexpr double sr = 11025.0;
    std::vector<float> x (1024, 0.0f);
    for (int i = 0; i < 1024; ++i)
        x[(size_t) i] = i < 600 ? 0.001f * (float) std::sin (2.0 * kPi * 200.0 * i / sr)
                                : 0.4f * (float) std::sin (2.0 * kPi * 330.0 * (i - 600) / sr);
    std::vector<float> w1, w2;
    const auto e = vx::dsp::detectGrainPitch (x.data(), 1024, sr, w1, w2, false, 40.0f, 1400.0f);
    EXPECT_TRUE (e.refined);
    EXPECT_NEAR (1200.0 * std::log2 (e.frequency / 330.0), 0.0, 2.0);
    // Samples 600 to 1023 are the 424 since the onset, which may be placed up to 40 samples off.
    EXPECT_NEAR (e.secondsSinceOnset, 424.0 / sr, 40.0 / sr);
    EXPECT_LT (e.aperiodicity, 0.35f);

    const std::vector<float> silent (1024, 0.0f);
    // The same two vectors are passed again, so silence must give 0 whatever the first call left
    // in them.
    const auto none = vx::dsp::detectGrainPitch (silent.data(), 1024, sr, w1, w2, false, 40.0f, 1400.0f);
    EXPECT_EQ (none.frequency, 0.0f);
    EXPECT_FALSE (none.refined);
}
