#pragma once

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
/** 4-point Catmull-Rom read at a fractional position of a circular line. */
inline float readCubic (const float* line, int length, float position) noexcept
{
    const int j = (int) position;
    const float t = position - (float) j;
    const int jm1 = j > 0 ? j - 1 : length - 1;
    int j1 = j + 1;
    if (j1 >= length)
        j1 -= length;
    int j2 = j1 + 1;
    if (j2 >= length)
        j2 -= length;

    const float ym1 = line[jm1], y0 = line[j], y1 = line[j1], y2 = line[j2];
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

/** Reads delay samples behind the write position; the delay is kept 2 .. length - 3 so
    the four points never reach the sample being written. */
inline float readDelayed (const float* line, int length, int writePosition, float delay) noexcept
{
    if (! std::isfinite (delay))
        delay = 2.0f;
    delay = std::clamp (delay, 2.0f, (float) (length - 3));
    float position = (float) writePosition - delay;
    if (position < 0.0f)
        position += (float) length;
    if (position >= (float) length)
        position -= (float) length;
    return readCubic (line, length, position);
}
} // namespace vx::dsp
