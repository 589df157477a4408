#pragma once

namespace vx::dsp
{
/** One refinement of a pitch period over k periods of a segment r [0, length): the squared
    difference around lag round (period x k) is searched one step either way and a parabola
    fitted through the minimum; period becomes (centre + offset) / k. False, with period
    unchanged, when the lag is below 2 or the segment too short for it. */
bool refinePeriod (const float* r, int length, int k, double& period) noexcept;
} // namespace vx::dsp
