#pragma once

namespace vx::dsp
{
/** Catmull-Rom read of a ring at a fractional position 0 <= position < length. */
inline float cubicInterpolate (const float* ring, int length, double position) noexcept
{
    const int i = (int) position;
    const auto t = (float) (position - (double) i);
    const auto wrap = [length] (int k) { return k < 0 ? k + length : (k >= length ? k - length : k); };
    const float x0 = ring[wrap (i - 1)];
    const float x1 = ring[wrap (i)];
    const float x2 = ring[wrap (i + 1)];
    const float x3 = ring[wrap (i + 2)];
    return ((((x3 - x0) * 0.5f + (x1 - x2) * 1.5f) * t + (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3)) * t + (x2 - x0) * 0.5f) * t + x1;
}

/** The same read on a power-of-two ring, wrapping with its mask. */
inline float cubicInterpolateMasked (const float* ring, int mask, double position) noexcept
{
    const int i = (int) position;
    const auto t = (float) (position - (double) i);
    const float x0 = ring[(i - 1) & mask];
    const float x1 = ring[i & mask];
    const float x2 = ring[(i + 1) & mask];
    const float x3 = ring[(i + 2) & mask];
    return ((((x3 - x0) * 0.5f + (x1 - x2) * 1.5f) * t + (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3)) * t + (x2 - x0) * 0.5f) * t + x1;
}

/** Read position write index - delay, wrapped into 0..length. */
inline double wrapReadPosition (double position, int length) noexcept
{
    if (position < 0.0)
        position += (double) length;
    else if (position >= (double) length)
        position -= (double) length;
    return position;
}
} // namespace vx::dsp
