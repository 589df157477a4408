#include "TapeTransport.h"

#include "CubicLine.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
void TapeTransport::prepare (double newRate)
{
    sampleRate = newRate > 0.0 ? newRate : 44100.0;
    length = std::max (4, (int) (0.0135f * (float) sampleRate) + 4);
    for (auto& line : lines)
        line.assign ((size_t) length, 0.0f);
    amountCoefficient = (float) std::clamp (1.0 - std::exp (-75.398224 / sampleRate), 0.0, 1.0);
    phaseStep = 2.0 / sampleRate;
    const double c = std::clamp (1.0 - std::exp (-0.9424779 / sampleRate), 0.0, 1.0);
    rateNoiseCoefficient = (float) c;
    rateNoiseScale = c > 0.0 ? (float) std::sqrt ((2.0 - c) / c) : 0.0f;
    depth = (float) (0.001 * sampleRate * 1.62);
    baseDelay = (int) std::round (sampleRate * (shortHead ? 0.00185 : 0.0045));
    maximumDeviation = 0.9f * (float) baseDelay;
    amountCurrent = amountTarget;
    reset();
}

void TapeTransport::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (lines[c].begin(), lines[c].end(), 0.0f);
        writePosition[c] = 0;
    }
    generator = Xorshift32 (kSeed);
    phase = 0.0;
    rateNoise = 0.0f;
}

void TapeTransport::process (float* left, float* right, int n) noexcept
{
    if (lines[0].empty())
        return;

    float* channels[2] = { left, right };
    const int channelCount = right != nullptr ? 2 : 1;
    const float base = (float) baseDelay;

    for (int i = 0; i < n; ++i)
    {
        if (amountCurrent != amountTarget)
        {
            amountCurrent += (amountTarget - amountCurrent) * amountCoefficient;
            if (std::abs (amountTarget - amountCurrent) < 0.00001f)
                amountCurrent = amountTarget;
        }

        rateNoise += (generator.nextBipolar() - rateNoise) * rateNoiseCoefficient;
        phase += ((double) (rateNoise * 0.02f * rateNoiseScale) + 1.0) * phaseStep;
        phase -= std::floor (phase);

        const float offset = std::clamp (std::sin ((float) (2.0 * 3.141592653589793 * phase)) * amountCurrent * depth,
                                         -maximumDeviation, maximumDeviation);

        for (int c = 0; c < channelCount; ++c)
        {
            float* line = lines[c].data();
            const float x = channels[c][i];
            line[writePosition[c]] = std::isfinite (x) ? x : 0.0f;
            channels[c][i] = readDelayed (line, length, writePosition[c], base + offset);
            if (++writePosition[c] >= length)
                writePosition[c] = 0;
        }
    }
}
} // namespace vx::dsp
