#pragma once

#include "MultiEngineModule.h"
#include "shared/dsp/BitCrusher.h"
#include "shared/dsp/ThreeBandCrossover.h"
#include "shared/dsp/TubeDrive.h"
#include "shared/dsp/Xorshift32.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vx::fx
{
/** The lo-fi stage: ring modulator, crasher, rust degrader, drive and studio compressor.
    All five engines run warm so their envelopes and averages never go stale. */
class ArtifactModule : public MultiEngineModule
{
public:
    enum Engine
    {
        ringMod = 0,
        crasher,
        rust,
        drive,
        comp,
        numEngines
    };

    struct MeterPoint
    {
        float inputPeak = 0.0f;  // linear
        float outputPeak = 0.0f; // linear
        float gainDb = 0.0f;     // lowest gain of the point, <= 0
    };
    static constexpr int kMeterRingSize = 1024;

    ArtifactModule();

    int engineCount() const override { return numEngines; }
    float dryGainFor (int engine, float mix) const override;
    float wetGainFor (int engine, float mix) const override;

    // Each engine's settings in its parameters' own units; the module converts and clamps.
    struct CrasherSettings
    {
        float bitsPercent = 0.0f, ratePercent = 0.0f, lowPassPercent = 100.0f, jitterPercent = 0.0f;
    };
    struct RingModSettings
    {
        float frequencyPercent = 50.0f, tweakPercent = 0.0f, lowPassPercent = 100.0f, rectPercent = 0.0f;
        int mode = 0; // 1 "Octave", otherwise "Wobble"
    };
    struct RustSettings
    {
        float grindPercent = 0.0f;
        int mode = 0; // 1 "Contact", otherwise "Oxide"
    };
    struct DriveSettings
    {
        float drivePercent = 0.0f, midsPercent = 0.0f, bitPercent = 0.0f, tonePercent = 0.0f;
    };
    struct CompSettings
    {
        float sensitivityDb = 20.0f;
        float ratioStep = 4.0f; // index into the ratio steps, rounded to the nearest
        float attackMs = 2.0f, releaseMs = 50.0f, makeupDb = 0.0f;
        bool sidechainFilter = false, autoMakeup = false;
    };
    /** The owner fills this from its parameters once per block and hands it over whole. */
    struct Settings
    {
        CommonSettings common;
        CrasherSettings crasher;
        RingModSettings ringMod;
        RustSettings rust;
        DriveSettings drive;
        CompSettings comp;
    };

    void setSettings (const Settings& settings) noexcept;

    /** The Rust engine's tone before its mode: 0.65 unless the owner opens it (1 gives
        20 kHz for "Oxide"); before the first push. */
    void setRustTone (float tone) noexcept { rustTone = tone; }

    // The laws from a knob's percent to what the engine does, for the setters and for the
    // value texts alike, so that a text always names what is heard.
    static float crasherBits (float percent) noexcept;
    static int crasherHold (float percent) noexcept;
    static float crasherLowPass (float percent) noexcept;
    static float ringFrequency (float percent) noexcept;
    static float ringLowPass (float percent) noexcept;
    /** Samples the drive's decimator holds at `rate` (48 kHz when not above 0). */
    static int driveHold (float percent, double rate) noexcept;
    static float rustLowPass (float tone, int mode) noexcept;

    /** Meter ring, read from another thread: load the count, then read the points behind it. */
    std::uint32_t meterWriteCount() const noexcept { return meterCount.load (std::memory_order_acquire); }
    MeterPoint meterPoint (std::uint32_t position) const noexcept { return meterRing[position % kMeterRingSize]; }
    float meterPointSeconds() const noexcept { return (float) compState.pointLength / compState.meterSampleRate; }
    float compThresholdTarget() const noexcept { return compState.thresholdTarget; }

    const dsp::BitCrusher& crasherBlock() const noexcept { return crusher; }
    const dsp::TubeDrive& driveBlock() const noexcept { return tube; }
    const dsp::BitCrusher& driveCrusherBlock() const noexcept { return driveCrusher; }
    int ringModeSetting() const noexcept { return ringState.mode; }
    float rustLowPassTarget() const noexcept { return degrader.lowPassTarget; }
    float compAttackCoefficient() const noexcept { return compState.attackCoefficient; }

protected:
    void prepareEngines (double sampleRate, int maximumBlock) override;
    void renderEngine (int engine, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numChannels,
                       int numSamples) override;
    void resetEngine (int engine) override;

private:
    void setCrasher (const CrasherSettings& s) noexcept;
    void setRingMod (const RingModSettings& s) noexcept;
    void setDegrader (const RustSettings& s) noexcept;
    void setDrive (const DriveSettings& s) noexcept;
    void setComp (const CompSettings& s) noexcept;

    struct RingState
    {
        double sampleRate = 44100.0;
        float frequencyTarget = 125.0f, frequency = 125.0f;
        float lowPassTarget = 20000.0f, lowPass = 20000.0f;
        float rectTarget = 0.0f, rect = 0.0f;
        float tweak = 0.0f;
        int mode = 0;
        float carrierPhase = 0.0f, wobblePhase = 0.0f;
        float controlCoefficient = 0.0f;
        dsp::SvfCoefficients filter;
        float designedLowPass = 20000.0f; // the cutoff filter was designed for
        float filterState[2][2] {};
        float rectMemory[2] {}, rectAccumulator[2] {};
        int counter = 0;
    };

    struct DegraderChannel
    {
        std::array<float, 8192> ring {};
        int writeIndex = 0;
        float envelope = 0.0f, dirt = 0.0f;
        int holdCounter = 0;
        float held = 0.0f;
        float filterState[2] {};
        dsp::SvfCoefficients filter;
        float designedCutoff = 20000.0f; // the cutoff filter was designed for
        bool bypass = true;
        float quantStep = 0.0f;
        int holdFactor = 1;
        float stepsAmount = 0.0f, stepsHoldScale = 1.0f; // what holdFactor and quantStep were worked out from
    };

    struct DegraderState
    {
        double sampleRate = 44100.0;
        float grind = 0.0f;
        int mode = 0;
        float lowPassTarget = 20000.0f, lowPass = 20000.0f;
        float envelopeAttack = 0.0f, envelopeRelease = 0.0f;
        float cutoffCoefficient = 0.0f;
        float dirtAttack = 0.0f, dirtRelease = 0.0f;
        float lfoPhase = 0.0f, lfoIncrement = 0.0f;
        float walk = 0.0f;
        dsp::Xorshift32 random { 2654435769u };
        float msToSamples = 44.1f;
        int ringLength = 8192;
        int counter = 0;
        DegraderChannel channels[2];
    };

    struct CompState
    {
        float sampleRate = 44100.0f;
        float attackMs = 2.0f, releaseMs = 50.0f;
        float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
        float detectorCoefficient = 0.0f, smoothingCoefficient = 0.0f;
        float thresholdTarget = -20.0f, slopeTarget = -1.0f;
        float makeup = 0.0f;
        float threshold = -20.0f, slope = -1.0f;
        float effectiveMakeup = 0.0f;
        bool sidechainFilter = false;
        float sidechainFrequency = 120.0f;
        bool autoMakeup = false;
        float inputAverageCoefficient = 0.0f, differenceCoefficient = 0.0f;
        float inputAverage = 0.0f, outputAverage = 0.0f;
        float loudnessDifference = 0.0f;
        float hpB0 = 1.0f, hpB1 = 0.0f, hpB2 = 0.0f, hpA1 = 0.0f, hpA2 = 0.0f;
        float hpState[2][4] {};
        float detectorPower = 0.0f;
        float gainDb = 0.0f;
        float meterSampleRate = 44100.0f;
        int pointLength = 220; // until the first prepare sets it from the rate
        int sampleCounter = 0;
        float inputPeak = 0.0f, outputPeak = 0.0f, lowestGain = 0.0f;
    };

    void renderRing (float* left, float* right, int n) noexcept;
    void renderRingRun (float* left, float* right, int n) noexcept;
    void renderDegrader (float* left, float* right, int n) noexcept;
    void renderDegraderRun (float* left, float* right, int n) noexcept;
    void renderDrive (float* left, float* right, int n) noexcept;
    void renderComp (float* left, float* right, int n) noexcept;
    void renderCompRun (float* left, float* right, int n) noexcept;
    static float kneeWith (float slope, float d) noexcept;
    void resetRing() noexcept;
    void resetDegrader() noexcept;
    void resetDrive() noexcept;
    void resetComp() noexcept;
    float knee (float d) const noexcept;
    void updateCompTimes() noexcept;

    dsp::BitCrusher crusher;
    RingState ringState;
    DegraderState degrader;
    float rustTone = 0.65f;
    CompState compState;
    static constexpr int kCompLanes = 11;
    std::vector<float> compWork; // per-sample lanes of the compressor's run, sized in prepare
    static constexpr int kRustLanes = 7;
    std::vector<float> rustWork; // the same for the degrader
    static constexpr int kRingLanes = 3;
    static constexpr int kMaxRingRun = 512; // runs of at most this, so the segments fit on the stack
    static constexpr int kMaxRingSegments = kMaxRingRun / 16 + 2;
    std::vector<float> ringWork; // and for the ring modulator
    std::array<MeterPoint, kMeterRingSize> meterRing {};
    std::atomic<std::uint32_t> meterCount { 0 };
    dsp::TubeDrive tube;
    dsp::BitCrusher driveCrusher;
    juce::AudioBuffer<float> driveScratch;
    juce::dsp::IIR::Coefficients<float>::Ptr midsCoefficients;
    float midsState[2][2] {}; // per channel, the two states of the mids peak
    bool toneActive = false;
    float toneCoefficient = 0.0f, toneLowGain = 1.21f, toneHighGain = 1.21f;
    float toneStates[2] {};
};
} // namespace vx::fx
