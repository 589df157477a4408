#include "ShimmerPitchShifter.h"

#include "CycleSine.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
constexpr int kMask = ShimmerPitchShifter::kWindowLength - 1;
constexpr float kPi = 3.14159265f;
}

void ShimmerPitchShifter::Init (float newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    for (int k = 0; k < 12; ++k)
        semitoneRatio[(size_t) k] = std::pow (2.0f, (float) k / 12.0f);

    for (auto& line : lines)
    {
        line.samples.fill (0.0f);
        line.writeIndex = 0;
        line.readOffset = 0;
        line.fraction = 0.0f;
    }
    windowGain = {};
    windowOffset = {};
    lastRamp = {};
    jitterTarget = {};
    jitteredOffset = {};
    jitterRate = {};
    transposition = 0.0f;
    randomState = randomSeed;
    shiftingUp = false;
    windowRate = std::fmax (0.0f, (1.0f - 1.0f / semitoneRatio[0]) * sampleRate / (float) kWindowLength);
    ramps[0].init (sampleRate, windowRate, 0.0f);
    ramps[1].init (sampleRate, windowRate, kPi);
    jitterAmount = 0.0f;
}

void ShimmerPitchShifter::setTransposition (float semitones) noexcept
{
    if (semitones == transposition)
        return;

    transposition = semitones;
    const float a = std::abs (semitones);
    const auto semis = (std::uint8_t) (int) a;
    const auto octaves = (std::uint8_t) (int) (a / 12.0f);
    const float ratio = semitoneRatio[(size_t) (semis % 12)] * (float) (octaves + 1);
    shiftingUp = semitones > 0.0f;
    windowRate = shiftingUp ? std::fmax (0.0f, (ratio - 1.0f) * sampleRate / (float) kWindowLength)
                            : std::fmax (0.0f, (1.0f - 1.0f / ratio) * sampleRate / (float) kWindowLength);
    for (auto& ramp : ramps)
        ramp.setFrequency (windowRate);
}

float ShimmerPitchShifter::Process (const float& in) noexcept
{
    const float f[2] = { ramps[0].process(), ramps[1].process() };

    for (size_t k = 0; k < 2; ++k)
    {
        if (f[k] < lastRamp[k])
        {
            const auto r = nextRandom() % 255u;
            jitterTarget[k] = (float) kWindowLength * 0.5f * ((float) r / 255.0f) * jitterAmount;
            const auto r2 = nextRandom() % 255u;
            jitterRate[k] = ((float) r2 / 255.0f) * 0.001f + 0.0002f;
        }
    }

    float out = 0.0f;
    for (size_t k = 0; k < 2; ++k)
    {
        jitteredOffset[k] += jitterRate[k] * (jitterTarget[k] - jitteredOffset[k]);
        lastRamp[k] = f[k];

        const float phase = shiftingUp ? 1.0f - f[k] : f[k];
        windowOffset[k] = phase * (float) (kWindowLength - 1);
        windowGain[k] = sineOfCycles (0.5f * phase);

        auto& line = lines[k];
        line.samples[(size_t) line.writeIndex] = in;
        line.writeIndex = (line.writeIndex - 1) & kMask;

        const float position = windowOffset[k] + jitteredOffset[k];
        const int whole = (int) position;
        line.readOffset = std::min (whole, kMask);
        line.fraction = position - (float) whole;
        const float a = line.samples[(size_t) ((line.writeIndex + line.readOffset) & kMask)];
        const float b = line.samples[(size_t) ((line.writeIndex + line.readOffset + 1) & kMask)];
        out += (a + (b - a) * line.fraction) * windowGain[k];
    }
    return out;
}
} // namespace vx::dsp
