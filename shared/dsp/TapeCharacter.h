#pragma once

#include "Xorshift32.h"

#include <cstdint>
#include <vector>

namespace vx::dsp
{
/** Tape character: a short noise-modulated delay, biased soft saturation, slight
    high-frequency loss, DC blocker and output low-pass, all scaled by one amount.
    Always delays by its base delay, which owners compensate. */
class TapeCharacter
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    /** Re-derives the saturation values only when the amount changes. */
    void setAmount (float amount) noexcept;

    /** In place, both channels required. */
    void process (float* left, float* right, int n) noexcept;

    int getBaseDelay() const noexcept { return baseDelay; }
    float getMakeup() const noexcept { return makeupP; }
    float getLossBlend() const noexcept { return lossBlend; }

private:
    struct Channel
    {
        std::vector<float> line;
        std::int32_t writePosition = 0;
        float lossState = 0.0f, dcState = 0.0f, lowPass1 = 0.0f, lowPass2 = 0.0f;
    };

    static constexpr std::uint32_t kSeed = 625341585u;

    void deriveFromAmount() noexcept;
    static void clearChannel (Channel& channel) noexcept;
    /** The block, built for AVX2 or the baseline (runForCpu). */
    void processBody (float* left, float* right, int n, bool avx2) noexcept;

    // Tuning, the same for every instance.
    const float wowDepth = 0.000195f;
    const float wowCorner = 2.0f, flutterCorner = 12.0f, scrapeCorner = 70.0f;
    const float maximumDeviation = 48.0f;
    const float drive = 5.53f;
    const float bias = 0.0126f;
    const float lossBlendAmount = 0.04f;
    const float makeup = 0.086f;
    const float lossCorner = 1600.0f;
    const float dcCorner = 18.0f;
    const float outputCorner = 6830.0f, outputQ = 0.53f;
    const float normalisationLevel = 0.1f;

    double sampleRate = 44100.0;
    float amount = 0.0f;
    int baseDelay = 0;
    std::int32_t length = 4;
    Channel channels[2];
    float wowNoise = 0.0f, flutterNoise = 0.0f, scrapeNoise = 0.0f;
    float wowCoefficient = 1.0f, flutterCoefficient = 1.0f, scrapeCoefficient = 1.0f;
    float wowScale = 1.0f, flutterScale = 1.0f, scrapeScale = 1.0f;
    float modulationDepth = 0.0f;
    Xorshift32 generator { kSeed };
    float amountSmoothed = 0.0f;
    float driveGain = 1.0f, biasOffset = 0.0f, tanhBias = 0.0f, normaliser = 1.0f, lossBlend = 1.0f;
    float makeupP = 1.0f;
    float lossCoefficient = 1.0f, dcCoefficient = 0.0f, amountCoefficient = 1.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};
} // namespace vx::dsp
