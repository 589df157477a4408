#pragma once

#include "TunerCapture.h"

#include <vector>

namespace vx::dsp
{
/** Two-head delay-line pitch shifter whose shift a pitch sequence moves between a low and a
    high value. The heads cross-fade with sin^2 weights and are re-placed, while silent, a
    whole number of tracked periods from each other; onsets during a downward shift make the
    cross-fade jump to a fresh head. */
class PitchShift
{
public:
    static constexpr int kControlInterval = 32;
    static constexpr int kAnalysisSize = 1024;
    static constexpr int kWorkSize = 8192;

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Control step, every 32 samples: the next value of the pitch sequence. */
    void updateControl() noexcept;

    /** A chunk of at most 32 samples; rightIn may be null (mono: the left input feeds both). */
    void process (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int numSamples) noexcept;

    void setLow (float semitones) noexcept { low = semitones; }
    void setHigh (float semitones) noexcept { high = semitones; }
    void setWave (int index) noexcept { wave = index; }
    /** Samples per sequence cycle (the owner keeps it at least 1). */
    void setSequencePeriod (double samples) noexcept { sequencePeriod = samples; }
    double getSequencePeriod() const noexcept { return sequencePeriod; }

    float getCurrentShift() const noexcept { return currentShift; }
    double getSequencePhase() const noexcept { return sequencePhase; }
    void setSequencePhase (double cycles) noexcept { sequencePhase = cycles; }
    bool isActive() const noexcept { return active; }

    /** Samples to the next control step; the owner runs updateControl when it is below 1. */
    int getControlCountdown() const noexcept { return controlCountdown; }
    void setControlCountdown (int samples) noexcept { controlCountdown = samples; }

    /** Splice points follow this period (samples); 0 leaves them free. */
    void setTrackedPeriod (double samples) noexcept { trackedPeriod = samples; }
    double getTrackedPeriod() const noexcept { return trackedPeriod; }

    TunerCapture& getCapture() noexcept { return capture; }
    float* getAnalysisBuffer() noexcept { return analysis.data(); }
    std::vector<float>& getWork() noexcept { return work; }
    std::vector<float>& getWork2() noexcept { return work2; }

    double getMinimumDelay() const noexcept { return minimumDelay; }
    double getWindow() const noexcept { return window; }

private:
    /** The block, built for AVX2 or the baseline (runForCpu). */
    void processBody (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, int numSamples, bool avx2) noexcept;

    double sampleRate = 44100.0;
    double window = 441.0;
    double minimumDelay = 2.205;
    double maximumDelay = 2.205 + 44100.0 / 40.0 + 441.0;
    // Both channels interleaved, sample by sample, with the first three samples repeated past
    // the end: a head's four neighbours on both channels are eight floats in a row.
    std::vector<float> ring;
    int mask = 0;
    int writeIndex = 0;
    double ratio = 1.0;
    double headRate = 0.0;
    double crossfadeStep = 0.0;
    double crossfadePhase = 0.0;
    double headA = 0.0, headB = 0.0;
    bool active = false;
    float wetGain = 0.0f;
    float wetStep = 1.0f;
    float low = -12.0f, high = -12.0f;
    float currentShift = 0.0f;
    int wave = 0;
    double sequencePeriod = 96000.0;
    double sequencePhase = 0.0;
    float fastEnvelope = 0.0f, fastAttack = 1.0f, fastRelease = 1.0f;
    float slowEnvelope = 0.0f, slowAttack = 1.0f;
    float onsetThreshold = 0.0031622776f; // -50 dB
    double fastestJumpStep = 1.0;
    double jumpRemaining = 0.0;
    bool retriggerPending = false;
    int holdOffCounter = 0, holdOffLength = 0;
    int controlCountdown = 0;
    TunerCapture capture;
    bool capturePrepared = false;
    std::vector<float> analysis, work, work2;
    double trackedPeriod = 0.0;
};
} // namespace vx::dsp
