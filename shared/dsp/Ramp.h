#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace vx::dsp
{
/** The linear ramp every block glides its settings with. */
using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** floor(sampleRate x seconds) with the seconds in single precision, as the ramps count
    them: 20 ms is 881 samples at 44.1 kHz and 959 at 48 kHz. */
inline int rampSamples (double sampleRate, float seconds = 0.02f)
{
    return (int) std::floor (sampleRate * (double) seconds);
}
} // namespace vx::dsp
