#pragma once

namespace vx::dsp
{
/** Stereo six-stage allpass phaser: sine LFO sweeping 250..1800 Hz at full depth, the
    right channel a quarter cycle ahead, with a high-passed feedback path. */
class Phaser
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    void setRate (float hz) noexcept { rate = hz; }
    void setDepth (float amount) noexcept { depth = amount; }

    /** inRight may be null: the left input then feeds both channels. */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept;

private:
    /** The block, built for AVX2 or the baseline (runForCpu). */
    void processBody (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept;
    static constexpr int kStages = 6;

    double sampleRate = 44100.0;
    double phase = 0.0;
    float rate = 0.35f;
    float depth = 0.75f;
    float centre = 6.5085015f;
    float halfRange = 0.98704052f;
    float feedbackCoefficient = 0.0f;
    float feedbackLowPass[2] {};
    float feedbackValue[2] {};
    float allpassOut[2][kStages] {};
    float allpassIn[2][kStages] {};
};
} // namespace vx::dsp
