#pragma once

#include "TapeCharacter.h"
#include "TapeTransport.h"

#include <cmath>
#include <cstdint>

namespace vx::dsp
{
/** The Tape engine: flutter, a stereo allpass spread, a 2x oversampled asymmetric saturator,
    tape character (wear) and tape noise, either from a looped noise sample or, without one,
    synthesised band-limited noise. */
class TapeMachine
{
public:
    TapeMachine();

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Borrowed, not copied: the samples must outlive the machine. */
    void setNoiseSample (const float* const* channels, int numChannels, int length, double sampleRate);

    /** In place; right may be null. */
    void process (float* left, float* right, int numSamples) noexcept;

    void setSaturation (float amount) noexcept { saturationTarget = amount; }
    void setFlutter (float amount) noexcept { transport.setAmount (amount); }
    void setWear (float amount) noexcept { wearTarget = amount; }
    void setNoise (float amount) noexcept { noiseTarget = amount; }
    void setStereo (float amount) noexcept { stereoTarget = amount; }

    /** Both stages' base delays, whole samples. */
    int getLatencySamples() const noexcept { return transport.getBaseDelay() + character.getBaseDelay(); }

    /** True when noise comes from the sample rather than the generator. */
    bool playsNoiseSample() const noexcept { return noiseChannels != nullptr && noiseChannelCount > 0 && noiseLoopLength > 1.0; }

private:
    /** The block, built for AVX2 (wide) or the baseline (runForCpu). */
    void processBody (float* left, float* right, int numSamples, bool wide) noexcept;
    static constexpr int kSections = 6;
    static constexpr int kScratchSize = 256;

    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, s1 = 0.0f, s2 = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }

        /** The same for a zero input (the stuffed sample of the 2x up-sampling). */
        float processZero() noexcept
        {
            const float y = s1;
            s1 = s2 - a1 * y;
            s2 = -a2 * y;
            return y;
        }
    };

    struct Channel
    {
        Biquad up1, up2, down1, down2;
        float saturationLowPass = 0.0f;
        float noiseA = 0.0f, noiseB = 0.0f, noiseC = 0.0f;
        double noisePosition = 0.0;
        float dc = 0.0f;
        std::uint32_t generator = 0;
    };

    struct Allpass
    {
        float c0 = 0.0f, c1 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    };

    static void clearFilters (Channel& c) noexcept;
    void clearChains() noexcept;
    bool chainsFinite() const noexcept;
    void prepareNoiseSample() noexcept;
    void apply() noexcept;
    /** The asymmetric shaper at the doubled rate, with its error low-pass and makeup. */
    float shape (Channel& c, float u) noexcept
    {
        const float k = u >= 0.0f ? slopePositive : slopeNegative;
        const float w = u / std::sqrt (1.0f + (k * u) * (k * u));
        c.saturationLowPass += ((w - u) - c.saturationLowPass) * saturationLowPassCoefficient;
        return (u + c.saturationLowPass) * makeup;
    }
    float saturate (Channel& c, float x) noexcept;
    /** The per-sample smoothing and the saturator over a stereo block. */
    void saturateStereo (float* left, float* right, int numSamples, bool wideCurves) noexcept;
    /** Synthesised noise, DC blocker and output check over a stereo block. */
    void finishStereo (float* left, float* right, int numSamples) noexcept;
    float nextNoise (Channel& c, int channel) noexcept;
    float readNoise (int channel, double position) const noexcept;
    void stereoStage (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 44100.0;
    Channel channels[2];
    TapeTransport transport;
    Allpass chainLeft[kSections], chainRight[kSections];
    int sectionCount = kSections;
    float stereoTarget = 0.0f, stereoAmount = 0.0f, stereoCoefficient = 0.0f;
    TapeCharacter character;
    float scratch[kScratchSize] = {};

    float wearTarget = 0.0f, noiseTarget = 0.0f, saturationTarget = 0.0f;
    float wear = 0.0f, noise = 0.0f, saturation = 0.0f;
    float smoothingCoefficient = 0.0f;
    float appliedSaturation = -1.0f, appliedNoise = -1.0f;
    float characterWear = -1.0f;

    bool saturationActive = false;
    bool twoTickResampling = false;
    float slopePositive = 0.0f, slopeNegative = 0.0f;
    float makeup = 1.0f;
    float saturationLowPassCoefficient = 0.0f;
    bool noiseActive = false;
    float noiseGain = 0.0f;
    float noiseLowCoefficient = 0.0f, noiseHighCoefficient = 0.0f;
    float dcCoefficient = 0.0f;

    const float* const* noiseChannels = nullptr;
    int noiseChannelCount = 0;
    int noiseLength = 0;
    double noiseSampleRate = 44100.0;
    double noiseIncrement = 1.0;
    double noiseLoopLength = 0.0;
    double noiseFadeLength = 0.0;
};
} // namespace vx::dsp
