#pragma once

#include <vector>

namespace vx::dsp
{
/** Follows the pitch class (0..11, C = 0) of a mono signal: low-passed and decimated to about
    11 kHz, analysed every 20 ms, a new class taken after two agreeing analyses or, after an
    onset, at the first valid one. */
class NoteTracker
{
public:
    void prepare (double sampleRate);
    /** Clears the filters, the history and the counters: the state after prepare. */
    void reset() noexcept;

    /** One full-rate input sample; returns the current note. */
    int process (float x) noexcept;
    /** Analyses the newest count decimated samples: a pitch class or -1. */
    int detect (int count) noexcept;
    /** An onset: the next valid analysis of material after it is taken at once. */
    void notifyOnset() noexcept
    {
        onsetMode = true;
        sinceOnset = 0;
        currentNote = candidateNote = -1;
    }

    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
    float c0 = 0, c1 = 0, c2 = 0, d1 = 0, d2 = 0, t1 = 0, t2 = 0;
    int decimation = 1;
    double decimatedRate = 44100.0;
    int decimationCounter = 0;
    float history[1024] {};
    float scratch[1024] {};
    int historyWrite = 0, historyCount = 0;
    int hop = 1, hopCounter = 0;
    int hold = 0;
    int window = 0;
    float threshold = 0.0017782794f;
    int currentNote = -1, candidateNote = -1;
    int silence = 0;
    bool onsetMode = false;
    int sinceOnset = 0;
    int pendingNote = -1;
    std::vector<float> work1, work2;

private:
    void accept (int note) noexcept;
};
} // namespace vx::dsp
