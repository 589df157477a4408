#include "ReverbModule.h"
#include "shared/dsp/Coefficients.h"

#include <algorithm>
#include <cmath>

namespace vx::fx
{
// The amp tank builds up the longer it rings, so its law brings the wet in late (m squared)
// and pulls both sides down together as the decay grows.
float ReverbModule::ampLawNorm (float mix) const noexcept
{
    const float d = springReverb.getDecayTime();
    const float k = std::pow (10.0f, (7.0f * std::log10 (d / 1.8f) + 8.0f) / 10.0f);
    const float m2 = mix * mix;
    return 1.0f / std::sqrt (k * m2 * m2 + 1.0f);
}

float ReverbModule::dryGainFor (int engine, float mix) const
{
    if (engine == studio || engine == simple)
        return std::min (2.0f * (1.0f - mix), 1.0f);
    if (ampLaw (engine))
        return ampLawNorm (mix);
    return std::cos (mix * dsp::kHalfPiF);
}

float ReverbModule::wetGainFor (int engine, float mix) const
{
    if (engine == studio || engine == simple)
        return std::pow (std::min (2.0f * mix, 1.0f), 1.5f);
    if (ampLaw (engine))
        return mix * mix * ampLawNorm (mix);
    return std::sin (mix * dsp::kHalfPiF);
}

double ReverbModule::tailSeconds() const noexcept
{
    switch (getCurrentEngine())
    {
        case spring:
        {
            const double d = springReverb.isAmpRequested() ? springReverb.ampDecaySeconds() : springReverb.springDecaySeconds();
            return 1.3 * d + 0.15;
        }
        case shimmer:
            return (1.5 * (double) shimmerReverb.getDecayTime() + 0.25) * (1.0 + 0.6 * (double) shimmerReverb.getShimmer());
        default:
        {
            const auto& r = getCurrentEngine() == simple ? simpleReverb : studioReverb;
            return 1.2 * (double) r.getDecayTime() + 0.1 + (double) r.getPredelay() * 0.001;
        }
    }
}

void ReverbModule::prepareEngines (double sampleRate, int maximumBlock)
{
    shimmerReverb.prepare (sampleRate);
    studioReverb.prepare (sampleRate);
    simpleReverb.prepare (sampleRate);
    springReverb.prepare (sampleRate);
    monoFeed.assign ((size_t) std::max (1, maximumBlock), 0.0f);
}

void ReverbModule::renderEngine (int engine, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                                 int numChannels, int numSamples)
{
    const float* left = input.getReadPointer (0);
    const float* right = input.getReadPointer (numChannels >= 2 ? 1 : 0);
    float* outL = output.getWritePointer (0);
    float* outR = output.getWritePointer (1);

    if (engine == studio || engine == simple)
    {
        (engine == studio ? studioReverb : simpleReverb).process (left, right, outL, outR, numSamples);
        return;
    }

    // Only a block beyond the prepared maximum gets here; the base never passes one.
    if (monoFeed.size() < (size_t) numSamples)
        monoFeed.resize ((size_t) numSamples, 0.0f);
    float* mono = monoFeed.data();
    if (numChannels >= 2)
        for (int i = 0; i < numSamples; ++i)
            mono[i] = (left[i] + right[i]) * 0.5f;
    else
        std::copy (left, left + numSamples, mono);

    if (engine == shimmer)
        shimmerReverb.process (mono, outL, outR, numSamples);
    else
        springReverb.process (mono, outL, outR, numSamples);
}

void ReverbModule::resetEngine (int engine)
{
    switch (engine)
    {
        case spring: springReverb.reset(); break;
        case shimmer: shimmerReverb.reset(); break;
        case simple: simpleReverb.reset(); break;
        default: studioReverb.reset(); break;
    }
}
} // namespace vx::fx
