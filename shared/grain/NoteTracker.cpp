/*
 * Follows the pitch class of a signal fed one sample at a time, giving 0 to 11, or -1 for no note.
 * process low-passes and thins the input into a 1024-sample ring; once a hop, detect measures the
 * newest stretch and accept decides whether the held note changes. prepare must come first: it
 * sets the filter and the lengths, which are counted in thinned samples.
 */
#include "NoteTracker.h"
#include "GrainPitchDetection.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
void NoteTracker::prepare (double sampleRate)
{
    if (! (sampleRate > 0.0))
        sampleRate = 44100.0;
    // 44100 gives 4 and a thinned rate of 11025 Hz; 48000 also gives 4, so 12000 Hz.
    decimation = std::max (1, (int) std::lround (sampleRate / 11025.0));
    decimatedRate = sampleRate / decimation;

    const double w = 2.0 * 3.14159265358979323846 * std::min (0.45 * decimatedRate, 1800.0) / sampleRate;
    const auto design = [w] (double q2, float& n0, float& n1, float& n2, float& m1, float& m2) {
        const double cw = std::cos (w), alpha = std::sin (w) / q2, a0 = 1.0 + alpha;
        n0 = (float) ((1.0 - cw) / 2.0 / a0);
        n1 = (float) ((1.0 - cw) / a0);
        n2 = n0;
        m1 = (float) (-2.0 * cw / a0);
        m2 = (float) ((1.0 - alpha) / a0);
    };
    design (1.0823922, b0, b1, b2, a1, a2);
    design (2.61312592, c0, c1, c2, d1, d2);

    hop = std::max (1, (int) (0.02 * decimatedRate));
    hold = (int) (0.5 * decimatedRate);
    // Two periods of 40 Hz, the lowest pitch detect asks for, or 50 ms if longer: at 11025 Hz, 554
    // against 551.
    window = std::min (1024, std::max ((int) (0.05 * decimatedRate), 2 * (int) std::ceil (decimatedRate / 40.0) + 2));
    threshold = 0.0017782794f;
    work1.reserve ((size_t) (2 * (int) std::ceil (decimatedRate / 40.0) + 8));
    work2.reserve (1024);
    reset();
}

void NoteTracker::reset() noexcept
{
    s1 = s2 = t1 = t2 = 0.0f;
    decimationCounter = 0;
    std::fill (std::begin (history), std::end (history), 0.0f);
    historyWrite = historyCount = 0;
    hopCounter = 0;
    currentNote = candidateNote = -1;
    silence = hold;
    onsetMode = false;
    sinceOnset = 0;
    pendingNote = -1;
}

int NoteTracker::process (float x) noexcept
{
    // A NaN let in would stay in the recursive filter's state.
    if (! std::isfinite (x))
        x = 0.0f;
    const float a = b0 * x + s1;
    s1 = b1 * x - a1 * a + s2;
    s2 = b2 * x - a2 * a;
    const float y = c0 * a + t1;
    t1 = c1 * a - d1 * y + t2;
    t2 = c2 * a - d2 * y;

    if (++decimationCounter < decimation)
        return currentNote;
    decimationCounter = 0;
    history[historyWrite] = y;
    historyWrite = (historyWrite + 1) & 1023;
    historyCount = std::min (historyCount + 1, 1024);
    silence = std::min (silence + 1, hold);

    int n = 0;
    if (onsetMode)
    {
        const int before = sinceOnset++;
        if (sinceOnset < window)
            return currentNote;
        if (sinceOnset == window)
            hopCounter = hop - 1; // the first analysis follows at once
        // For the first hold samples after an onset, the analysis takes in no sound from before
        // it; if no note is found by then, the normal path below takes over.
        if (before < hold)
        {
            if (++hopCounter < hop)
                return currentNote;
            hopCounter = 0;
            n = std::min (historyCount, sinceOnset);
            if (n < window)
                return currentNote;
            accept (detect (n));
            return currentNote;
        }
        onsetMode = false;
    }
    if (++hopCounter < hop)
        return currentNote;
    hopCounter = 0;
    n = historyCount;
    if (n < window)
        return currentNote;
    accept (detect (n));
    return currentNote;
}

void NoteTracker::accept (int h) noexcept
{
    // After an onset the first detection counts at once. Otherwise leaving a held note needs the
    // same new one twice: from 9, detections 4, 4 move to 4, while 4, 9, 4 stay at 9. A miss in
    // between leaves the candidate standing.
    if (h >= 0)
    {
        silence = 0;
        if (onsetMode)
        {
            onsetMode = false;
            currentNote = pendingNote = h;
        }
        else if (h == currentNote)
            candidateNote = -1;
        else if (currentNote < 0 || h == candidateNote)
        {
            currentNote = h;
            candidateNote = -1;
        }
        else
            candidateNote = h;
    }
    else if (silence >= hold)
        currentNote = candidateNote = -1;
}

int NoteTracker::detect (int count) noexcept
{
    count = std::clamp (count, 0, 1024);
    // Oldest sample first; the + 1024 keeps the index from going negative before the mask.
    for (int i = 0; i < count; ++i)
        scratch[i] = history[(historyWrite - count + i + 1024) & 1023];
    const auto e = detectGrainPitch (scratch, count, decimatedRate, work1, work2, false, 40.0f, 1400.0f);
    if (! (e.frequency > 0.0f) || ! std::isfinite (e.frequency) || e.aperiodicity > 0.35f || e.rms < threshold)
        return -1;
    // Octaves fold together: 440 Hz is 69 and 220 Hz is 57, and both give 9.
    const long note = std::lround (12.0 * std::log2 (e.frequency / 440.0) + 69.0) % 12;
    return (int) (note < 0 ? note + 12 : note);
}
} // namespace vx::dsp
