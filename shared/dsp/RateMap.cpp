/*
 * Turns a rate control value into a period or its label; both start from divisionIndex or freeMs,
 * so text and timing agree.
 */
#include "RateMap.h"

#include "GrainSyncMap.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
double RateMap::skew() const noexcept
{
    // Needs the centre strictly between the limits. With 10, 300 and 2000 ms this is about 0.36;
    // freeMs then raises 0.5 to 1 / 0.36, about 0.146 of the range, landing on 300 ms.
    return std::log (0.5) / std::log (((double) centreMs - minimumMs) / ((double) maximumMs - minimumMs));
}

int RateMap::divisionIndex (float v) noexcept
{
    // v = 0.75 gives 3.5, which rounds to 4.
    const double x = v < 0.0f ? 14.0 : (1.0 - (double) std::min (v, 1.0f)) * 14.0;
    return std::clamp ((int) std::nearbyint (x), 0, 14); // ties to even
}

double RateMap::freeMs (float v) const noexcept
{
    double g = v < 0.0f ? 1.0 : 1.0 - (double) std::min (v, 1.0f);
    g = std::clamp (g, 0.0, 1.0);
    const double k = skew();
    if (g > 0.0 && k != 1.0)
        g = std::pow (g, 1.0 / k);
    return (double) minimumMs + ((double) maximumMs - minimumMs) * g;
}

double RateMap::periodSeconds (float v, bool synced, double tempo) const noexcept
{
    // Tempos of 1 or below count as 1, so the divisor never reaches zero.
    if (synced)
        return 60.0 / (tempo > 1.0 ? tempo : 1.0) * (double) kTempoDivisions[divisionIndex (v)].beats;
    return freeMs (v) / 1000.0;
}

juce::String RateMap::rateToText (float v, bool synced) const
{
    if (synced)
        return kTempoDivisions[divisionIndex (v)].label;

    const double ms = freeMs (v);
    if (ms >= 100.0)
        return juce::String ((long long) std::nearbyint (ms)) + " ms";
    return juce::String (std::nearbyint (ms * 10.0) / 10.0, 1) + " ms";
}
} // namespace vx::dsp
