#pragma once

#include "Xorshift32.h"

#include <vector>

namespace vx::dsp
{
/** Wow and flutter read head: a 2 Hz sine with a slowly wandering rate moves the read
    position of two short lines around a fixed base delay. */
class TapeTransport
{
public:
    void setShortHead (bool on) noexcept { shortHead = on; }
    void prepare (double sampleRate);
    void reset() noexcept;

    /** In place; right may be null (only the left line runs). */
    void process (float* left, float* right, int numSamples) noexcept;

    void setAmount (float amount) noexcept { amountTarget = amount; }
    int getBaseDelaySamples() const noexcept { return baseDelay; }

private:
    float processLine (float* line, int& writePosition, float input, double delay) const noexcept;

    double sampleRate = 44100.0;
    // Rings are a power of two long so reads wrap with a mask; delays stay within lineLength.
    std::vector<float> leftLine, rightLine;
    int lineLength = 4;
    int mask = 3;
    int leftWrite = 0, rightWrite = 0;
    float amountTarget = 0.0f, amountCurrent = 0.0f;
    float amountCoefficient = 0.0f;
    int baseDelay = 0;
    double maximumDeviation = 0.0;
    double phase = 0.0;
    double phaseStep = 0.0;
    float rateNoise = 0.0f;
    float rateNoiseCoefficient = 0.0f;
    float rateNoiseScale = 1.0f;
    double depth = 0.0;
    bool shortHead = false;
    Xorshift32 generator { 625341585u };
};
} // namespace vx::dsp
