#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace vx::dsp
{
/** Four-point Catmull-Rom read d samples behind write index w of a ring of n samples.
    A non-finite delay reads at 2; the delay is held inside [2, n - 3]. */
inline float readFractional (const float* ring, int n, int w, float d) noexcept
{
    if (! std::isfinite (d))
        d = 2.0f;
    const float longest = (float) (n - 3);
    d = d < 2.0f ? 2.0f : (d > longest ? longest : d);

    float p = (float) w - d;
    if (p < 0.0f)
        p += (float) n;
    else if (p >= (float) n)
        p -= (float) n;

    int i = (int) p;
    const float t = p - (float) i;
    // p + n can round up to n itself in float when w - d is a hair below 0.
    if (i >= n)
        i -= n;

    // Whole-sample delays (the space reverb's taps and diffusers) need no interpolation:
    // the polynomial gives y0 exactly there.
    if (t == 0.0f)
        return ring[i];

    const float ym1 = ring[i == 0 ? n - 1 : i - 1];
    const float y0 = ring[i];
    const int i1 = i + 1 < n ? i + 1 : i + 1 - n;
    const int i2 = i + 2 < n ? i + 2 : i + 2 - n;
    const float y1 = ring[i1];
    const float y2 = ring[i2];

    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

/** A zero-filled float ring with a write index; the used length may be smaller than
    the allocation so that a ring can grow later without allocating. */
struct ModDelayLine
{
    std::vector<float> ring;
    int writeIndex = 0;
    int length = 0;

    void allocate (int usedLength, int capacity)
    {
        ring.assign ((size_t) std::max (usedLength, capacity), 0.0f);
        length = usedLength;
        writeIndex = 0;
    }

    void allocate (int usedLength) { allocate (usedLength, usedLength); }

    int capacity() const noexcept { return (int) ring.size(); }

    void clear() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0f);
        writeIndex = 0;
    }

    float read (float delay) const noexcept { return readFractional (ring.data(), length, writeIndex, delay); }

    void write (float x) noexcept
    {
        ring[(size_t) writeIndex] = x;
        if (++writeIndex >= length)
            writeIndex = 0;
    }
};
} // namespace vx::dsp
