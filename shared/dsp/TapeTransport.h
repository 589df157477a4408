#pragma once

#include "Xorshift32.h"

#include <cstdint>
#include <vector>

namespace vx::dsp
{
/** Wow-and-flutter read head: a 2 Hz sine with a slowly wandering rate moves the read
    position of two short lines. Always delays by its base delay, which owners compensate. */
class TapeTransport
{
public:
    /** Both owners use the short head; switch it before the first prepare. */
    void setShortHead (bool shouldUseShortHead) noexcept { shortHead = shouldUseShortHead; }
    bool hasShortHead() const noexcept { return shortHead; }

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Amount 0..1, written by the owner before each block. */
    void setAmount (float amount) noexcept { amountTarget = amount; }
    /** The current amount takes the target at once (used by the owner's prepare). */
    void snapAmount() noexcept { amountCurrent = amountTarget; }

    /** In place; right may be null, then only the left line runs. */
    void process (float* left, float* right, int n) noexcept;

    int getBaseDelay() const noexcept { return baseDelay; }
    float getMaximumDeviation() const noexcept { return maximumDeviation; }

private:
    static constexpr std::uint32_t kSeed = 625341585u;

    double sampleRate = 44100.0;
    std::vector<float> lines[2];
    std::int32_t writePosition[2] {};
    std::int32_t length = 4;
    float amountTarget = 0.0f, amountCurrent = 0.0f;
    float amountCoefficient = 1.0f;
    int baseDelay = 0;
    float maximumDeviation = 0.0f;
    double phase = 0.0;
    double phaseStep = 0.0;
    float rateNoise = 0.0f;
    float rateNoiseCoefficient = 1.0f;
    float rateNoiseScale = 1.0f;
    float depth = 0.0f;
    bool shortHead = false;
    Xorshift32 generator { kSeed };
};
} // namespace vx::dsp
