#pragma once

#include <juce_core/juce_core.h>

namespace vx::dsp
{
/** LFO rate control: v = 1 is the shortest period, v = 0 the longest; free periods follow a
    skewed curve through the centre at v = 0.5, synced ones pick a tempo division. */
struct RateMap
{
    float minimumMs = 10.0f;
    float maximumMs = 2000.0f;
    float centreMs = 300.0f;

    double skew() const noexcept;
    double periodSeconds (float v, bool synced, double tempo) const noexcept;
    juce::String rateToText (float v, bool synced) const;

    static int divisionIndex (float v) noexcept;

private:
    double freeMs (float v) const noexcept;
};
} // namespace vx::dsp
