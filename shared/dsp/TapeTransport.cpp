#include "TapeTransport.h"

#include "CubicInterpolation.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
void TapeTransport::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const auto length = std::max (4, (int) (0.0135f * sampleRate) + 4);
    leftLine.assign ((size_t) length, 0.0f);
    rightLine.assign ((size_t) length, 0.0f);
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

float TapeTransport::processLine (std::vector<float>& line, int& writePosition, float input, double delay) noexcept
{
    const int length = (int) line.size();
    line[(size_t) writePosition] = std::isfinite (input) ? input : 0.0f;
    delay = std::isfinite (delay) ? std::clamp (delay, 2.0, (double) length - 3.0) : 2.0;
    const float y = cubicInterpolate (line.data(), length, wrapReadPosition ((double) writePosition - delay, length));
    if (++writePosition >= length)
        writePosition = 0;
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

        const double offset = std::clamp ((double) (std::sin (6.2831853f * (float) phase) * amountCurrent) * depth,
                                          -maximumDeviation, maximumDeviation);
        const double delay = baseDelay + offset;
        left[i] = processLine (leftLine, leftWrite, left[i], delay);
        if (right != nullptr)
            right[i] = processLine (rightLine, rightWrite, right[i], delay);
    }
}
} // namespace vx::dsp
