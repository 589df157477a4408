#include "TapeCharacter.h"

#include "CubicInterpolation.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

float cornerCoefficient (double hz, double sampleRate)
{
    return std::clamp ((float) (1.0 - std::exp (-kTwoPi * hz / sampleRate)), 0.0f, 1.0f);
}

/** Scale that gives low-passed unit-variance noise a unit variance again. */
float noiseScale (float k) { return k > 0.0f ? std::sqrt ((2.0f - k) / k) : 1.0f; }
} // namespace

void TapeCharacter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    baseDelay = (int) std::round (0.0015 * sampleRate);
    lineLength = (int) (0.0045f * sampleRate) + 4;
    int ring = 4;
    while (ring < lineLength)
        ring <<= 1;
    mask = ring - 1;
    leftChannel.line.assign ((size_t) ring, 0.0f);
    rightChannel.line.assign ((size_t) ring, 0.0f);

    lossCoefficient = cornerCoefficient (kLossCorner, sampleRate);
    dcCoefficient = cornerCoefficient (kDcCorner, sampleRate);
    amountCoefficient = std::clamp ((float) (1.0 - std::exp (-75.398224 / sampleRate)), 0.0f, 1.0f);
    wowCoefficient = cornerCoefficient (std::max (kWowCorner, 0.05), sampleRate);
    flutterCoefficient = cornerCoefficient (std::max (kFlutterCorner, 0.05), sampleRate);
    scrapeCoefficient = cornerCoefficient (std::max (kScrapeCorner, 0.05), sampleRate);
    wowScale = noiseScale (wowCoefficient);
    flutterScale = noiseScale (flutterCoefficient);
    scrapeScale = noiseScale (scrapeCoefficient);
    modulationDepth = kWowDepth * sampleRate;

    const double f = kOutputCorner < 200.0 ? 200.0 : std::min (0.45 * sampleRate, kOutputCorner);
    const double w = kTwoPi * f / sampleRate;
    const double alpha = std::sin (w) / (2.0 * std::max (kOutputQ, 0.1));
    const double cw = std::cos (w);
    b0 = (float) ((1.0 - cw) / 2.0 / (1.0 + alpha));
    b1 = (float) ((1.0 - cw) / (1.0 + alpha));
    b2 = b0;
    a1 = (float) (-2.0 * cw / (1.0 + alpha));
    a2 = (float) ((1.0 - alpha) / (1.0 + alpha));

    derive();
    reset();
}

void TapeCharacter::reset() noexcept
{
    generator.state = 625341585u;
    wowNoise = flutterNoise = scrapeNoise = 0.0f;
    amountSmoothed = 0.0f;
    clearChannel (leftChannel);
    clearChannel (rightChannel);
}

void TapeCharacter::clearChannel (Channel& c) noexcept
{
    std::fill (c.line.begin(), c.line.end(), 0.0f);
    c.writePosition = 0;
    c.loss = c.dc = c.s1 = c.s2 = 0.0f;
}

void TapeCharacter::setAmount (float newAmount) noexcept
{
    if (newAmount == amount)
        return;
    amount = newAmount;
    derive();
}

void TapeCharacter::derive() noexcept
{
    const float a = amount;
    driveGain = kDrive * a + 1.0f;
    biasOffset = kBias * a;
    tanhBias = std::tanh (biasOffset);
    const float makeup = kMakeup * a + 1.0f;
    normaliser = makeup / ((1.0f - tanhBias * tanhBias) * driveGain);

    // Keep the RMS of a small Gaussian signal, times the makeup.
    if (kTestLevel > 0.0)
    {
        double s0 = 0.0, s1 = 0.0;
        for (int k = 0; k < 64; ++k)
        {
            const double x = (k + 0.5) * 0.125 - 4.0;
            const double weight = std::exp (-x * x / 2.0);
            const double v = kTestLevel * x;
            const double t = std::tanh ((double) driveGain * v + (double) biasOffset) - (double) tanhBias;
            s0 += weight * v * v;
            s1 += weight * t * t;
        }
        if (s0 > 0.0 && s1 > 0.0)
            normaliser = (float) (makeup * std::sqrt (s0 / s1));
    }
    lossWeight = 1.0f - kLossBlend * a;
}

float TapeCharacter::readLine (Channel& c, float input, double delay) const noexcept
{
    float* const line = c.line.data();
    line[c.writePosition] = input;
    const float y = cubicInterpolateMasked (line, mask, wrapReadPosition ((double) c.writePosition - delay, mask + 1));
    c.writePosition = (c.writePosition + 1) & mask;
    return y;
}

float TapeCharacter::shapeChannel (Channel& c, float y) noexcept
{
    float s = (tanhFast (y * driveGain + biasOffset) - tanhBias) * normaliser;
    c.loss += (s - c.loss) * lossCoefficient;
    s = s * lossWeight + (1.0f - lossWeight) * c.loss;
    c.dc += (s - c.dc) * dcCoefficient;
    const float v = s - c.dc;
    const float z = b0 * v + c.s1;
    c.s1 = std::clamp (b1 * v - a1 * z + c.s2, -64.0f, 64.0f);
    c.s2 = std::clamp (b2 * v - a2 * z, -64.0f, 64.0f);
    const float out = v + (z - v) * amount;
    if (! std::isfinite (out))
    {
        clearChannel (c);
        return 0.0f;
    }
    return out;
}

void TapeCharacter::process (float* left, float* right, int numSamples) noexcept
{
    if (leftChannel.line.empty())
        return;

    for (auto* c : { &leftChannel, &rightChannel })
        if (! (std::isfinite (c->loss) && std::isfinite (c->dc) && std::isfinite (c->s1) && std::isfinite (c->s2)))
            clearChannel (*c);

    for (int i = 0; i < numSamples; ++i)
    {
        wowNoise += (generator.nextBipolar() - wowNoise) * wowCoefficient;
        flutterNoise += (generator.nextBipolar() - flutterNoise) * flutterCoefficient;
        scrapeNoise += (generator.nextBipolar() - scrapeNoise) * scrapeCoefficient;
        amountSmoothed += (amount - amountSmoothed) * amountCoefficient;

        const double n = (double) wowNoise * wowScale + (double) flutterNoise * flutterScale + (double) scrapeNoise * scrapeScale;
        const double offset = std::clamp (0.57735026 * n * modulationDepth * amountSmoothed, -kMaximumDeviation, kMaximumDeviation);

        double delay = baseDelay + offset;
        delay = std::isfinite (delay) ? std::clamp (delay, 2.0, (double) lineLength - 3.0) : 2.0;
        const float yl = readLine (leftChannel, left[i], delay);
        const float yr = readLine (rightChannel, right[i], delay);
        if (amount > 0.0f)
        {
            left[i] = shapeChannel (leftChannel, yl);
            right[i] = shapeChannel (rightChannel, yr);
        }
        else
        {
            left[i] = yl; // a pure delay of the base delay
            right[i] = yr;
        }
    }
}
} // namespace vx::dsp
