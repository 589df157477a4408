#pragma once

#include "AlignDelay.h"
#include "BandRouter.h"
#include "shared/dsp/Ramp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vx::fx
{
/** Base of the effect modules that offer several engines, one heard at a time. A derived
    module renders, prepares and resets its engines; the base does the engine crossfade,
    three-band routing, latency alignment, tone, mix, level, switching, sleep and the
    output guard, the same way for every module. */
class MultiEngineModule
{
public:
    /** What every multi-engine module takes from its owner once per block, converted: the
        owner fills it from its own parameters, whatever their ids. */
    struct CommonSettings
    {
        int engine = 0; // an index outside the engines keeps the current one
        bool isOn = true;
        float levelGain = 1.0f; // linear
        float mix = 0.0f;       // 0..1
        float tone = 0.0f;      // -1..1
        // The bands of the selected engine: gains 0..1 and the two split frequencies.
        float lowBandGain = 1.0f, midBandGain = 1.0f, highBandGain = 1.0f;
        float lowSplitHz = 250.0f, highSplitHz = 2500.0f;
    };

    // Virtual operations in their slot order.
    virtual ~MultiEngineModule() = default;
    virtual int engineCount() const = 0;

protected:
    virtual void prepareEngines (double sampleRate, int maximumBlock) = 0;
    /** Renders numSamples of the engine from the first numChannels channels of input
        into the two channels of output. */
    virtual void renderEngine (int engine, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                               int numChannels, int numSamples) = 0;
    virtual void resetEngine (int engine) = 0;

public:
    /** Engines that are neither heard nor fading out still render (into scratch) when true. */
    virtual bool enginesRunWarm() const { return true; }
    /** False: the engine mixes itself; the module's dry gain is 0 and its wet gain 1. */
    virtual bool engineUsesMix (int engine) const;
    virtual int engineLatencySamples (int engine) const;
    virtual float dryGainFor (int engine, float mix) const;
    virtual float wetGainFor (int engine, float mix) const;
    /** How long the module rings on after its input stops, from its settings now. */
    virtual double getTailSeconds() const noexcept { return 0.0; }

    /** Allocates everything for the rate and block; never concurrent with process. */
    void prepare (double sampleRate, int maximumBlock);
    /** In place on the first min(numChannels, 2) channels; allocates nothing. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    /** Clears engines and delay lines; settings and ramps stay. */
    void reset() noexcept;

    /** The owner's one call per block before process: the setters below, in their order. */
    void setCommonSettings (const CommonSettings& settings) noexcept;

    void setEngine (int index) noexcept;
    void setOn (bool shouldBeOn) noexcept { on = shouldBeOn; }
    void setMix (float newMix) noexcept;
    void setLevel (float gain) noexcept;
    void setTone (float newTone) noexcept;
    void setBandGains (float low, float mid, float high) noexcept;
    void setSplits (float lowHz, float highHz) noexcept { router.setSplitTargets (lowHz, highHz); }

    double getSampleRate() const noexcept { return sampleRate; }
    int getMaximumBlock() const noexcept { return maximumBlock; }
    /** The largest engine latency; every path of the module is delayed by it. */
    int getLatencySamples() const noexcept { return latency; }
    int getCurrentEngine() const noexcept { return currentEngine; }
    int getPreviousEngine() const noexcept { return previousEngine; }
    int getCrossfadeSamplesLeft() const noexcept { return crossfadeCountdown; }
    bool isAsleep() const noexcept { return asleep; }
    bool isOn() const noexcept { return on; }
    float getMix() const noexcept { return mix; }
    float getLevel() const noexcept { return level; }
    float getTone() const noexcept { return tone; }

protected:
    MultiEngineModule() = default;

private:
    void processActive (juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept;
    void processAsleep (juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept;
    void setRampTargets() noexcept;
    void updateToneGains (float value) noexcept;
    void applyTone (int channels, int numSamples) noexcept;
    void keepInputHistory (int numSamples) noexcept;
    void restoreAlignments() noexcept;

    double sampleRate = 44100.0;
    int maximumBlock = 512;
    bool asleep = false;
    int settleCountdown = 0;
    int currentEngine = 0;
    int previousEngine = -1;
    int crossfadeCountdown = 0;
    float mix = 0.0f;
    float level = 1.0f;
    bool on = true;
    float tone = 0.0f;
    dsp::LinearRamp dryGain, wetGain, levelRamp, onRamp, toneRamp;
    float toneCoefficient = 0.0f;
    bool toneActive = false;
    float toneLowGain = 1.0f, toneHighGain = 1.0f;
    float toneStates[2] {};
    std::vector<float> toneWeights;
    std::vector<double> toneDecays;
    juce::AudioBuffer<float> work, wet, previousWet, scratch;
    int latency = 0;
    AlignDelay dryAlignment;
    std::vector<AlignDelay> engineAlignments;
    BandRouter router;
    AlignDelay engineInputAlignment, bypassAlignment;
    int bandTailCountdown = 0;
    // While the aligned engine input and bypass are unheard their lines are parked; the
    // input's last latency samples wait here.
    juce::AudioBuffer<float> inputHistory, historyOrdered;
    int historyPosition = 0;
    bool alignmentsParked = false;
    std::vector<float> dryValues, wetValues, levelValues, onValues;
};
} // namespace vx::fx
