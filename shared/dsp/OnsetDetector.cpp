#include "OnsetDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::dsp
{
namespace
{
float followCoefficient (double seconds, double sampleRate)
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}
} // namespace

void OnsetDetector::prepare (double sampleRate, double attackSeconds, double releaseSeconds)
{
    const double twoPi = 6.283185307179586;
    highPassCoefficient = (float) (1.0 - std::exp (-twoPi * 30.0 / sampleRate));
    attackCoefficient = followCoefficient (attackSeconds, sampleRate);
    releaseCoefficient = followCoefficient (releaseSeconds, sampleRate);
    peakDecay = (float) std::exp (-2.0 / (0.12 * sampleRate));
    ring.assign ((size_t) std::max (1, (int) std::lround (0.015 * sampleRate)), 0.0f);
    const auto holdOff = (int) std::lround (0.09 * sampleRate);
    holdOffLength = holdOff < 1 ? 0 : holdOff;
    clear();
}

void OnsetDetector::clear() noexcept
{
    highPass = 0.0f;
    envelope = 0.0f;
    peak = 0.0f;
    std::fill (ring.begin(), ring.end(), 0.0f);
    ringIndex = 0;
    armed = true;
    holdOffCounter = holdOffLength;
}

bool OnsetDetector::hasFiniteState() const noexcept
{
    return std::abs (highPass) <= std::numeric_limits<float>::max() && std::isfinite (envelope);
}
} // namespace vx::dsp
