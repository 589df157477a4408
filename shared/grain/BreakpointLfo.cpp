/*
 * Evaluates a repeating curve through points sorted by position, bending or holding each segment
 * as its starting point says. A new list is sorted before the lock is taken, so the lock covers
 * just the swap. Evaluation tries the same lock and falls back on the last value it computed.
 */
#include "BreakpointLfo.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
BreakpointLfo::BreakpointLfo() : points { LfoBreakpoint {} } {}

void BreakpointLfo::setBreakpoints (std::vector<LfoBreakpoint> newPoints)
{
    if (newPoints.empty())
        newPoints.push_back (LfoBreakpoint {});

    // Stable, so a stored shape with equal positions always evaluates the same way.
    std::stable_sort (newPoints.begin(), newPoints.end(), [] (const LfoBreakpoint& a, const LfoBreakpoint& b) { return a.x < b.x; });

    {
        const juce::SpinLock::ScopedLockType hold (lock);
        points.swap (newPoints);
    }
}

float BreakpointLfo::bend (float u, float curve) noexcept
{
    if (curve == 0.0f)
        return u;
    const float e = 1.0f + 4.0f * std::abs (curve);
    // The negative branch mirrors the positive one: at u 0.5, curve 0.5 has exponent 3 and gives
    // 0.125, curve -0.5 gives 0.875.
    return curve > 0.0f ? std::pow (u, e) : 1.0f - std::pow (1.0f - u, e);
}

float BreakpointLfo::valueAt (double phaseIn) const noexcept
{
    const auto n = points.size();
    if (n == 0)
        return 0.0f;
    if (n == 1)
        return points[0].y;

    const double t = phaseIn - std::floor (phaseIn);

    // The first pair a.x <= t <= b.x, found by binary search: a crafted list may hold thousands.
    const auto first = std::lower_bound (points.begin(), points.end(), t,
                                         [] (const LfoBreakpoint& p, double v) { return (double) p.x < v; });
    std::size_t segment = n;
    if (first == points.begin())
    {
        // With t at or before the first point, only an exact hit belongs to the first segment;
        // anything earlier lies in the wrap across the cycle end.
        if ((double) points[0].x == t)
            segment = 0;
    }
    else if (first != points.end())
    {
        // The search stops at the first point not below t, so where several points share a
        // position, t exactly there still ends the segment before them.
        segment = (std::size_t) (first - points.begin()) - 1;
    }

    if (segment < n)
    {
        const auto& a = points[segment];
        const auto& b = points[segment + 1];
        if (a.hold)
            return a.y;
        const float u = b.x > a.x ? (float) std::clamp ((t - a.x) / ((double) b.x - a.x), 0.0, 1.0) : 0.0f;
        return a.y + (b.y - a.y) * bend (u, a.curve);
    }

    // Across the cycle end, from the last point to the first.
    const auto& last = points[n - 1];
    const auto& firstPoint = points[0];
    // With the last point at 0.9 and the first at 0.1, t 0.05 becomes 1.05 and the span is 0.2, so
    // u is 0.75.
    const double wrapped = t < firstPoint.x ? t + 1.0 : t;
    if (last.hold)
        return last.y;
    const double span = (double) firstPoint.x + 1.0 - last.x;
    const float u = span > 0.0 ? (float) std::clamp ((wrapped - last.x) / span, 0.0, 1.0) : 0.0f;
    return last.y + (firstPoint.y - last.y) * bend (u, last.curve);
}

float BreakpointLfo::evaluate (double phaseIn) noexcept
{
    const juce::SpinLock::ScopedTryLockType hold (lock);
    if (hold.isLocked())
        value = valueAt (phaseIn);
    return value;
}
} // namespace vx::dsp
