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

bool OnsetDetector::detect() noexcept
{
    // The peak follows a rise at once and falls back towards the envelope over about 60 ms.
    peak = envelope > peak ? envelope : envelope + (peak - envelope) * peakDecay;

    const float old = ring[(size_t) ringIndex];
    ring[(size_t) ringIndex] = peak;
    if (++ringIndex >= (int) ring.size())
        ringIndex = 0;

    if (holdOffCounter < holdOffLength)
        ++holdOffCounter;

    const float rise = peak - old;
    const float ratio = rise / std::max (0.0001f, old);

    if (armed)
    {
        if (rise > riseThreshold && ratio > riseRatio)
        {
            armed = false;
            if (holdOffCounter >= holdOffLength)
            {
                holdOffCounter = 0;
                return true;
            }
        }
    }
    else if (ratio < rearmRatio)
    {
        armed = true;
    }
    return false;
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
