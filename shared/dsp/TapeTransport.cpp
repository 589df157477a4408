#include "TapeTransport.h"

#include "CubicInterpolation.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
void TapeTransport::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    lineLength = std::max (4, (int) (0.0135f * sampleRate) + 4);
    int ring = 4;
    while (ring < lineLength)
        ring <<= 1;
    mask = ring - 1;
    leftLine.assign ((size_t) ring, 0.0f);
    rightLine.assign ((size_t) ring, 0.0f);
    amountCoefficient = std::clamp ((float) (1.0 - std::exp (-75.398224 / sampleRate)), 0.0f, 1.0f);
    phaseStep = 2.0 / sampleRate;
    rateNoiseCoefficient = std::clamp ((float) (1.0 - std::exp (-0.9424779 / sampleRate)), 0.0f, 1.0f);
    rateNoiseScale = std::sqrt ((2.0f - rateNoiseCoefficient) / rateNoiseCoefficient);
    depth = 0.001 * sampleRate * 1.62;
    baseDelay = (int) std::round (sampleRate * (shortHead ? 0.00185 : 0.0045));
    maximumDeviation = 0.9 * baseDelay;
    amountCurrent = amountTarget;
    reset();
}

void TapeTransport::reset() noexcept
{
    std::fill (leftLine.begin(), leftLine.end(), 0.0f);
    std::fill (rightLine.begin(), rightLine.end(), 0.0f);
    leftWrite = rightWrite = 0;
    generator.state = 625341585u;
    phase = 0.0;
    rateNoise = 0.0f;
}

float TapeTransport::processLine (float* line, int& writePosition, float input, double delay) const noexcept
{
    line[writePosition] = std::isfinite (input) ? input : 0.0f;
    delay = std::isfinite (delay) ? std::clamp (delay, 2.0, (double) lineLength - 3.0) : 2.0;
    const float y = cubicInterpolateMasked (line, mask, wrapReadPosition ((double) writePosition - delay, mask + 1));
    writePosition = (writePosition + 1) & mask;
    return y;
}

void TapeTransport::process (float* left, float* right, int numSamples) noexcept
{
    if (leftLine.empty())
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        amountCurrent += (amountTarget - amountCurrent) * amountCoefficient;
        if (std::abs (amountTarget - amountCurrent) < 0.00001f)
            amountCurrent = amountTarget;

        rateNoise += (generator.nextBipolar() - rateNoise) * rateNoiseCoefficient;
        phase += ((double) rateNoise * 0.02 * rateNoiseScale + 1.0) * phaseStep;
        if (phase >= 1.0 || phase < 0.0) // the step is far below one cycle
            phase -= std::floor (phase);

        // At amount 0 the offset is exactly 0: skip the sine.
        const double offset = amountCurrent == 0.0f
                                  ? 0.0
                                  : std::clamp ((double) (std::sin (6.2831853f * (float) phase) * amountCurrent) * depth,
                                                -maximumDeviation, maximumDeviation);
        const double delay = baseDelay + offset;
        left[i] = processLine (leftLine.data(), leftWrite, left[i], delay);
        if (right != nullptr)
            right[i] = processLine (rightLine.data(), rightWrite, right[i], delay);
    }
}
} // namespace vx::dsp
