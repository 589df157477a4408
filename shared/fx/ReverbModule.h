#pragma once

#include "MultiEngineModule.h"
#include "shared/dsp/FdnReverb.h"
#include "shared/dsp/SpaceReverb.h"
#include "shared/dsp/SpringReverb.h"

#include <atomic>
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

    ReverbModule() { publishTails(); }
    ~ReverbModule() override = default;

    int engineCount() const override { return numEngines; }
    bool enginesRunWarm() const override { return false; }
    float dryGainFor (int engine, float mix) const override;
    float wetGainFor (int engine, float mix) const override;

    // Each engine's settings, converted; the engines clamp them.
    struct ShimmerSettings
    {
        float decaySeconds = 2.0f, shimmerAmount = 0.0f;
        int octave = 1; // below 0 down, 0 none, above 0 up
        float lowCutHz = 20.0f, highCutHz = 20000.0f;
        float damping = 0.5f; // 0..1
    };
    struct StudioSettings
    {
        float decaySeconds = 2.0f, predelayMs = 0.0f;
        float damping = 0.25f; // 0..1
        float lowCutHz = 20.0f, highCutHz = 20000.0f;
        float size = 1.0f;
    };
    struct SimpleSettings
    {
        float decaySeconds = 2.0f;
        float damping = 0.25f; // 0..1
        float lowCutHz = 20.0f;

        /** The simple engine's one control, 0..1: 0.8..5 s, damping 0.15..0.45, low cut 20..220 Hz. */
        static SimpleSettings fromAmount (float amount) noexcept;
    };
    struct SpringSettings
    {
        float decaySeconds = 1.8f;
        float tension = 0.5f; // 0..1
        float lowCutHz = 60.0f, highCutHz = 6000.0f;
        bool amp = false;
    };
    /** The owner fills this from its parameters once per block and hands it over whole;
        every engine takes its settings, whichever is heard. */
    struct Settings
    {
        CommonSettings common;
        ShimmerSettings shimmer;
        StudioSettings studio;
        SimpleSettings simple;
        SpringSettings spring;
    };

    void setSettings (const Settings& settings) noexcept;

    /** How long the current engine rings on, from the settings the last setSettings left.
        From any thread: a host asks for the tail while the audio thread pushes. */
    double getTailSeconds() const noexcept override { return tail.load (std::memory_order_relaxed); }
    /** How long the current engine takes to fall 90 dB, as getTailSeconds: where that counts
        the rooms of the space engines short, to about 72 dB. */
    double ringSeconds() const noexcept { return ring.load (std::memory_order_relaxed); }

    // The engines, for inspection.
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
    double tailNow() const noexcept;
    /** The two tails from the engines' stored settings, for the readers on other threads. */
    void publishTails() noexcept;
    bool ampLaw (int engine) const noexcept { return engine == spring && springReverb.isAmpRequested(); }
    float ampLawNorm (float mix) const noexcept;

    dsp::FdnReverb shimmerReverb;
    dsp::SpaceReverb studioReverb;
    dsp::SpaceReverb simpleReverb;
    dsp::SpringReverb springReverb;
    std::vector<float> monoFeed;
    std::atomic<double> tail { 0.0 }, ring { 0.0 };
};
} // namespace vx::fx
