#pragma once

#include "Xorshift32.h"

#include <vector>

namespace vx::dsp
{
/** Tape quality stage: a short delay whose read position follows band-limited noise, then a
    biased soft saturation, slight high-frequency loss, a DC blocker and an output low-pass,
    all scaled by one amount. At amount 0 it is a pure delay of its base delay. */
class TapeCharacter
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    /** In place, both channels required. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Re-derives the shaper only when the amount changes. */
    void setAmount (float amount) noexcept;

    int getBaseDelaySamples() const noexcept { return baseDelay; }

private:
    struct Channel
    {
        std::vector<float> line;
        int writePosition = 0;
        float loss = 0.0f, dc = 0.0f, s1 = 0.0f, s2 = 0.0f;
    };

    void derive() noexcept;
    static void clearChannel (Channel& c) noexcept;
    float readLine (Channel& c, float input, double delay) const noexcept;
    float shapeChannel (Channel& c, float y) noexcept;

    // Tuning.
    static constexpr double kWowDepth = 0.000195;
    static constexpr double kWowCorner = 2.0, kFlutterCorner = 12.0, kScrapeCorner = 70.0;
    static constexpr double kMaximumDeviation = 48.0;
    static constexpr float kDrive = 5.53f, kBias = 0.0126f, kLossBlend = 0.04f, kMakeup = 0.086f;
    static constexpr double kLossCorner = 1600.0, kDcCorner = 18.0, kOutputCorner = 6830.0, kOutputQ = 0.53;
    static constexpr double kTestLevel = 0.1;

    double sampleRate = 44100.0;
    float amount = 0.0f;
    int baseDelay = 66;
    int lineLength = 4; // delays stay within this; the rings are a power of two at least as long
    int mask = 3;
    Channel leftChannel, rightChannel;
    float wowNoise = 0.0f, flutterNoise = 0.0f, scrapeNoise = 0.0f;
    float wowCoefficient = 0.0f, flutterCoefficient = 0.0f, scrapeCoefficient = 0.0f;
    float wowScale = 1.0f, flutterScale = 1.0f, scrapeScale = 1.0f;
    double modulationDepth = 0.0;
    Xorshift32 generator { 625341585u };
    float amountSmoothed = 0.0f;
    float amountCoefficient = 0.0f;
    float driveGain = 1.0f, biasOffset = 0.0f, tanhBias = 0.0f, normaliser = 1.0f, lossWeight = 1.0f;
    float lossCoefficient = 0.0f, dcCoefficient = 0.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};
} // namespace vx::dsp
