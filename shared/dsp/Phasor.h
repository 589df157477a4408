#pragma once

#include "Coefficients.h"

namespace vx::dsp
{
/** A phase ramp in radians: process returns phase / 2pi, then advances and wraps, so
    the first value is the start phase. */
class Phasor
{
public:
    void init (float sampleRate, float frequency, float initialPhase) noexcept
    {
        sampleRate_ = sampleRate;
        phase = initialPhase;
        setFrequency (frequency);
    }

    void setFrequency (float frequency) noexcept
    {
        frequency_ = frequency;
        increment = kTwoPiF * frequency / sampleRate_;
    }

    float getFrequency() const noexcept { return frequency_; }

    /** The raw phase and step, for loops that run several ramps as one vector. */
    float getPhase() const noexcept { return phase; }
    void setPhase (float radians) noexcept { phase = radians; }
    float getIncrement() const noexcept { return increment; }

    float process() noexcept
    {
        const float out = phase / kTwoPiF;
        phase += increment;
        if (phase >= kTwoPiF)
            phase -= kTwoPiF;
        return out;
    }

private:
    float sampleRate_ = 44100.0f;
    float frequency_ = 0.0f;
    float phase = 0.0f;
    float increment = 0.0f;
};
} // namespace vx::dsp
