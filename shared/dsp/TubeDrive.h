#pragma once

#include <cmath>

namespace vx::dsp
{
namespace tubedrive
{
/** Output trim in dB for drive 0, 0.1, ... 1.0, interpolated linearly between. */
constexpr float kLevelTrimDb[11] = { 0.0f, -1.63f, -2.14f, -2.18f, -1.82f, -1.12f, -0.18f, 0.95f, 2.19f, 3.52f, 4.89f };
} // namespace tubedrive

/** A drive stage: high boost, an asymmetric asinh shaper at twice the rate, high cut,
    DC block and a level trim, all from one smoothed and gated drive amount 0..1. */
class TubeDrive
{
public:
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        float tick (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }

        /** tick (0): the zero-stuffed half of the 2x up-sampling. */
        float tickZero() noexcept
        {
            const float y = s1;
            s1 = s2 - a1 * y;
            s2 = -a2 * y;
            return y;
        }
    };

    struct Channel
    {
        float preState = 0.0f, postState = 0.0f, dcState = 0.0f;
        Biquad up1, up2, down1, down2;

        void clearStates() noexcept;
    };

    /** What updateDrive derives from one drive amount (drive smoothed 2). */
    struct Derived
    {
        float amount = 0.0f;
        float preGain = 0.25f, bias = 0.0f, shapedBias = 0.0f, makeup = 4.0f;
        float preB0 = 1.0f, preB1 = 0.0f, preA1 = 0.0f;
        float postB0 = 1.0f, postB1 = 0.0f, postA1 = 0.0f;
    };

    /** The values a stage derived sample by sample in its last block. A second stage on the
        same drive takes them where its own amount is the same, instead of deriving them again
        (five pow calls a sample while the drive moves). */
    struct Trail
    {
        static constexpr int kLength = 64;
        double sampleRate = 0.0;
        int length = 0;
        Derived steps[kLength];
    };

    /** This stage writes what it derives to `trail` (or nothing when null). */
    void recordTrail (Trail* trail) noexcept { recording = trail; }
    /** This stage takes from `trail` what it would derive from the same amount. */
    void followTrail (const Trail* trail) noexcept { following = trail; }

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    /** In place; right may be null. Leaves the buffers alone while idle. */
    void process (float* left, float* right, int numSamples) noexcept;
    void updateDrive() noexcept;
    void processChannel (Channel& channel, float* buffer, int numSamples) noexcept;

    /** The owner's drive amount 0..1. */
    void setDriveTarget (float x) noexcept { driveTarget = std::isfinite (x) ? x : 0.0f; }

    double sampleRate = 44100.0;
    float driveTarget = 0.0f;
    float driveSmoothed1 = 0.0f, driveSmoothed2 = 0.0f;
    float gate = 0.0f;
    float smoothingCoefficient = 0.0f;
    float gateStep = 0.0f;
    bool idle = false;
    float preGain = 0.25f, bias = 0.0f, shapedBias = 0.0f, makeup = 4.0f;
    float preB0 = 1.0f, preB1 = 0.0f, preA1 = 0.0f;
    float postB0 = 1.0f, postB1 = 0.0f, postA1 = 0.0f;
    float dcB0 = 1.0f, dcB1 = 0.0f, dcA1 = 0.0f;
    Channel left, right;

private:
    Trail* recording = nullptr;
    const Trail* following = nullptr;

    void deriveStep (int index) noexcept;
    /** One sample's step of the gate and both smoothers; false once all have settled. */
    bool glideStep (int index) noexcept;
    void apply (const Derived& d) noexcept;
    float renderSample (Channel& channel, float input) noexcept;
    void processMovingStereo (float* left, float* right, int numSamples) noexcept;
    void guardStates (Channel& channel) noexcept;
    void processStereo (float* left, float* right, int numSamples) noexcept;
    void clearAllStates() noexcept;
    void settleFromTarget() noexcept;
};
} // namespace vx::dsp
