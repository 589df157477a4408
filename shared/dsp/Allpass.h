/*
 * Diffuses a signal through a feedback ring; allocate() must size it before process() runs, one
 * call per sample.
 */
#pragma once

#include "ModDelayLine.h"

namespace vx::dsp
{
/** Schroeder allpass over a ring, read with the fractional read. */
struct Allpass
{
    std::vector<float> ring;
    int writeIndex = 0;
    int length = 0;
    float delay = 2.0f;
    float g = 0.0f;

    // n must be at least 1, since process() writes a slot on each call.
    void allocate (int n, float delaySamples, float coefficient)
    {
        ring.assign ((size_t) n, 0.0f);
        length = n;
        writeIndex = 0;
        delay = delaySamples;
        g = coefficient;
    }

    void clear() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0f);
        writeIndex = 0;
    }

    float process (float x) noexcept
    {
        const float r = readFractional (ring.data(), length, writeIndex, delay);
        // With g = 0.5, x = 1 and r = 0, v is 1 and the output -0.5.
        const float v = x + g * r;
        ring[(size_t) writeIndex] = v;
        if (++writeIndex >= length)
            writeIndex = 0;
        return r - g * v;
    }
};
} // namespace vx::dsp
