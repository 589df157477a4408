#pragma once

namespace vx::pollex
{
/** The fixed compressor on the grain path: -26.7 dB threshold, 4:1 with a 12 dB soft knee,
    0.01 ms attack, 30 ms release, an 80 Hz high-passed mean-square detector and 6.19 dB
    makeup. No parameter reaches it; it evens out grain clouds of any density. */
class GrainCompressor
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    /** In place; send (the engine's auxiliary send) takes the same gain and may be null. */
    void process (float* left, float* right, float* send, int n) noexcept;

    float getGainReductionDb() const noexcept { return gainReductionDb; }

    static constexpr float kThresholdDb = -26.7f;
    static constexpr float kSlope = 1.0f / 4.0f - 1.0f;
    static constexpr float kMakeupDb = 6.19f;
    static constexpr float kLevelOffsetDb = -0.96f;

private:
    struct State
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    double sampleRate = 44100.0;
    float threshold = kThresholdDb, thresholdTarget = kThresholdDb;
    float slope = kSlope, slopeTarget = kSlope;
    float makeup = kMakeupDb, makeupTarget = kMakeupDb;
    float attack = 1.0f, release = 1.0f, levelSmoothing = 1.0f, parameterSmoothing = 1.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    State left, right;
    float power = 0.0f;
    float gainReductionDb = 0.0f;
};
} // namespace vx::pollex
