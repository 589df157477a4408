/*
 * Runs four reverbs behind one module interface and gives each its own dry and wet gain law. A
 * settings push reaches all four engines, selected or not, and ends by publishing two ring times
 * as atomics for other threads. Rendering splits two ways: two engines take the input as a left
 * and right pair, the other two share one mono buffer sized in prepareEngines.
 */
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
    // At a decay of 1.8 s the logarithm is 0 and k is 10^0.8, about 6.3, so full mix gives 1 /
    // sqrt (7.3), about 0.37. A decay of 3.6 s raises k to about 10.2 and lowers that to about
    // 0.30.
    const float d = springReverb.getDecayTime();
    const float k = std::pow (10.0f, (7.0f * std::log10 (d / 1.8f) + 8.0f) / 10.0f);
    const float m2 = mix * mix;
    return 1.0f / std::sqrt (k * m2 * m2 + 1.0f);
}

float ReverbModule::dryGainFor (int engine, float mix) const
{
    // Dry stays at 1 up to mix 0.5, where wetGainFor also reaches 1. At 0.75 dry is 0.5 and wet
    // still 1.
    if (engine == studio || engine == simple)
        return std::min (2.0f * (1.0f - mix), 1.0f);
    if (ampLaw (engine))
        return ampLawNorm (mix);
    // Paired with the sine in wetGainFor, so the squares of the two gains sum to 1.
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

ReverbModule::SimpleSettings ReverbModule::SimpleSettings::fromAmount (float a) noexcept
{
    // Decay and low cut move geometrically, damping linearly: amount 0.5 gives 0.8 * 2.5 = 2 s,
    // damping 0.3 and about 66 Hz.
    return { 0.8f * std::pow (6.25f, a), 0.15f + 0.29999998f * a, 20.0f * std::pow (11.0f, a) };
}

void ReverbModule::setSettings (const Settings& s) noexcept
{
    setCommonSettings (s.common);

    shimmerReverb.setDecayTime (s.shimmer.decaySeconds);
    shimmerReverb.setShimmer (s.shimmer.shimmerAmount);
    shimmerReverb.setOctave (s.shimmer.octave);
    shimmerReverb.setLowCut (s.shimmer.lowCutHz);
    shimmerReverb.setHighCut (s.shimmer.highCutHz);
    shimmerReverb.setDamping (s.shimmer.damping);

    studioReverb.setDecayTime (s.studio.decaySeconds);
    studioReverb.setPredelay (s.studio.predelayMs);
    studioReverb.setDamping (s.studio.damping);
    studioReverb.setLowCut (s.studio.lowCutHz);
    studioReverb.setHighCut (s.studio.highCutHz);
    studioReverb.setSize (s.studio.size);

    simpleReverb.setDecayTime (s.simple.decaySeconds);
    simpleReverb.setDamping (s.simple.damping);
    simpleReverb.setLowCut (s.simple.lowCutHz);

    springReverb.setDecayTime (s.spring.decaySeconds);
    springReverb.setTension01 (s.spring.tension);
    springReverb.setLowCut (s.spring.lowCutHz);
    springReverb.setHighCut (s.spring.highCutHz);
    springReverb.setAmp (s.spring.amp);
    // Last, because the tails are computed from what the engines have just stored.
    publishTails();
}

double ReverbModule::tailNow() const noexcept
{
    switch (getCurrentEngine())
    {
        case spring: return springReverb.getTailSeconds();
        case shimmer: return shimmerReverb.getTailSeconds();
        case simple: return simpleReverb.getTailSeconds();
        default: return studioReverb.getTailSeconds();
    }
}

void ReverbModule::publishTails() noexcept
{
    const double t = tailNow();
    double r = t;
    if (getCurrentEngine() != spring && getCurrentEngine() != shimmer)
    {
        // The space reverb's decay time is its 60 dB time.
        const auto& room = getCurrentEngine() == simple ? simpleReverb : studioReverb;
        // A 90 dB fall takes 1.5 times the 60 dB time: 2 s of decay with 20 ms of predelay give 3
        // + 0.1 + 0.02 = 3.12 s. The maximum keeps ring from falling below tail.
        r = std::max (t, 1.5 * (double) room.getDecayTime() + 0.1 + (double) room.getPredelay() * 0.001);
    }
    tail.store (t, std::memory_order_relaxed);
    ring.store (r, std::memory_order_relaxed);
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
    // A mono input feeds its one channel to both sides.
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
