#pragma once

#include "MultiEngineModule.h"
#include "shared/dsp/FdnReverb.h"
#include "shared/dsp/SpaceReverb.h"
#include "shared/dsp/SpringReverb.h"

#include <vector>

namespace vx::fx
{
/** The reverb slot: spring, shimmer, studio and simple engines. Spring and shimmer hear the
    mono sum of the input, studio and simple hear it in stereo. Engines that are not heard
    stay idle, so the engine that was left loses its tail at the end of the crossfade. */
class ReverbModule : public MultiEngineModule
{
public:
    enum Engine
    {
        spring = 0,
        shimmer,
        studio,
        simple,
        numEngines
    };

    ReverbModule() = default;
    ~ReverbModule() override = default;

    int engineCount() const override { return numEngines; }
    bool enginesRunWarm() const override { return false; }
    float dryGainFor (int engine, float mix) const override;
    float wetGainFor (int engine, float mix) const override;

    /** How long the current engine rings on, from its settings now; the owner adds it to
        its own tail. */
    double tailSeconds() const noexcept;
    /** How long the current engine takes to fall 90 dB, from its settings now: where
        tailSeconds counts the rooms of the space engines short, to about 72 dB. */
    double ringSeconds() const noexcept;

    // The owner sets each engine's own parameters straight on the engine, every block.
    dsp::FdnReverb& shimmerEngine() noexcept { return shimmerReverb; }
    dsp::SpaceReverb& studioEngine() noexcept { return studioReverb; }
    dsp::SpaceReverb& simpleEngine() noexcept { return simpleReverb; }
    dsp::SpringReverb& springEngine() noexcept { return springReverb; }
    const dsp::FdnReverb& shimmerEngine() const noexcept { return shimmerReverb; }
    const dsp::SpaceReverb& studioEngine() const noexcept { return studioReverb; }
    const dsp::SpaceReverb& simpleEngine() const noexcept { return simpleReverb; }
    const dsp::SpringReverb& springEngine() const noexcept { return springReverb; }

protected:
    void prepareEngines (double sampleRate, int maximumBlock) override;
    void renderEngine (int engine, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numChannels,
                       int numSamples) override;
    void resetEngine (int engine) override;

private:
    bool ampLaw (int engine) const noexcept { return engine == spring && springReverb.isAmpRequested(); }
    float ampLawNorm (float mix) const noexcept;

    dsp::FdnReverb shimmerReverb;
    dsp::SpaceReverb studioReverb;
    dsp::SpaceReverb simpleReverb;
    dsp::SpringReverb springReverb;
    std::vector<float> monoFeed;
};
} // namespace vx::fx
