#pragma once

#include "shared/dsp/Phaser.h"
#include "shared/dsp/Ramp.h"
#include "shared/dsp/TapeCharacter.h"
#include "shared/dsp/TapeDelay.h"
#include "shared/dsp/TapeTransport.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace vx::fx
{
/** The delay slot: tape delay, tape section (transport then character), low and high
    cut, optional phaser, dry/wet, level, a switch that lets the echoes ring out, and
    sleep once they have died away with the switch off. */
class DelayModule
{
public:
    struct TapeSection
    {
        dsp::TapeTransport transport;
        dsp::TapeCharacter character;
    };

    /** The owner fills this from its parameters, converted, and hands it over before each block. */
    struct Settings
    {
        float leftSeconds = 0.5f, rightSeconds = 0.5f;
        float feedbackAmount = 0.0f;
        float driftAmount = 0.0f;
        float phaserAmount = 0.0f;
        float tapeAmount = 0.0f;
        float flutterAmount = 0.0f;
        float mixAmount = 0.0f;
        float inputGain = 1.0f;
        float outputLevel = 1.0f;
        bool isOn = true;
        int routingMode = 0;
        float lowCutHz = 20.0f, highCutHz = 20000.0f;
    };

    void setSettings (const Settings& newSettings) noexcept { settings = newSettings; }
    const Settings& getSettings() const noexcept { return settings; }

    void prepare (double sampleRate, int maximumBlock);
    void reset() noexcept;

    /** n samples in place. One input channel feeds both sides; one output channel gets
        the average of both sides. */
    void process (juce::AudioBuffer<float>& buffer, int inputChannels, int outputChannels, int n) noexcept;

    /** The pass-through while asleep. */
    void sleep (juce::AudioBuffer<float>& buffer, int inputChannels, int outputChannels, int n) noexcept;

    void updateFilters (bool force) noexcept;

    bool isAsleep() const noexcept { return wakePending; }
    /** As on every module, how much the dry path is delayed: nothing. The tape section's own
        delay is taken off the delay times instead. */
    int getLatencySamples() const noexcept { return 0; }
    int getTapeSectionDelaySamples() const noexcept { return tapeSectionSamples; }
    bool isLowCutActive() const noexcept { return lowCutActive; }
    bool isHighCutActive() const noexcept { return highCutActive; }
    double getTailSeconds() const noexcept { return (double) delay.getTailSeconds(); }
    const dsp::TapeDelay& getDelay() const noexcept { return delay; }

private:
    void pushSettings() noexcept;
    void designLowCut (float hz) noexcept;
    void designHighCut (float hz) noexcept;

    Settings settings;
    bool wakePending = false;
    int silentSamples = 0;
    int silenceThreshold = (int) (6.25 * 44100.0);
    double sampleRate = 44100.0;
    int maximumBlock = 512;
    TapeSection tape;
    dsp::TapeDelay delay;
    dsp::Phaser phaser;
    juce::dsp::IIR::Filter<float> lowCutLeft, lowCutRight, highCutLeft, highCutRight;
    juce::dsp::IIR::Coefficients<float>::Ptr lowCutCoefficients, highCutCoefficients;
    const float lowCutFloor = 20.0f, highCutCeiling = 20000.0f;
    float lowCutApplied = 20.0f, highCutApplied = 20000.0f;
    bool lowCutActive = false, highCutActive = false;
    int tapeSectionSamples = 0;
    float tapeSectionSeconds = 0.0f;
    dsp::LinearRamp dryRamp, wetRamp, inputRamp, levelRamp, onRamp;
    juce::AudioBuffer<float> dryBuffer, tapeInputBuffer, tapeOutputBuffer, phaserBuffer;
    std::vector<float> onValues;
};
} // namespace vx::fx
