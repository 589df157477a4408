#pragma once

#include "Allpass.h"
#include "ModDelayLine.h"
#include "Ramp.h"
#include "RingBank.h"
#include "ShimmerPitchShifter.h"

#include <array>
#include <memory>

namespace vx::dsp
{
/** Fixed voicing of the shimmer return. */
struct ShimmerTuning
{
    float interval = 12.0f;
    float detune = 0.0f;
    float returnGainWithInterval = 0.555f;
    float amountExponent = 3.0f;
    float returnGainWithoutInterval = 0.3f;
    float returnHighPassHz = 20.0f;
    float returnLowPassHz = 3200.0f;
    float lowShelfAmount = 0.0f;
    float lowShelfHz = 200.0f;
    float highBoostAmount = 0.0f;
    float highBoostHz = 800.0f;
    float returnDelayShortMs = 38.4f;
    float returnDelayLongMs = 147.1f;
    float secondTapOffsetMs = 8.0f;
    float injectionSpread = 1.4f;
    float windowJitter = 0.25f;
};

/** Mono-in, stereo-out 16-line feedback delay network with an in-loop octave shimmer. */
class FdnReverb
{
public:
    static constexpr int kLines = 16;

    FdnReverb();
    ~FdnReverb();

    void prepare (double sampleRate);
    void reset() noexcept;
    void process (const float* in, float* outL, float* outR, int numSamples) noexcept;

    void setDecayTime (float seconds) noexcept;
    void setLowCut (float hz) noexcept;
    void setHighCut (float hz) noexcept;
    void setDamping (float amount) noexcept;
    void setShimmer (float amount) noexcept;
    void setOctave (int octave) noexcept;

    float getDecayTime() const noexcept { return decayTime; }
    float getShimmer() const noexcept { return shimmerAmount; }
    /** How long the tank rings on; the shimmer's octaves stretch it. */
    double getTailSeconds() const noexcept { return (1.5 * (double) decayTime + 0.25) * (1.0 + 0.6 * (double) shimmerAmount); }
    float getInterval() const noexcept { return interval; }
    float getHighBandRatio() const noexcept { return highBandRatio; }
    float getLowCut() const noexcept { return lowCutHz; }
    float getHighCut() const noexcept { return highCutHz; }

    /** Derived values, for inspection. */
    float lineLengthTarget (int line) const noexcept { return lineLength[(size_t) line].getTargetValue(); }
    float damperGain (int line) const noexcept { return dampers.gain[line]; }
    float predelayTarget() const noexcept { return predelay.getTargetValue(); }
    float shimmerDelayTarget() const noexcept { return shimmerDelay.getTargetValue(); }
    float shimmerGainTarget() const noexcept { return shimmerGain.getTargetValue(); }
    const ShimmerPitchShifter* shifter (int index) const noexcept { return (index == 0 ? shifterA : shifterB).get(); }

    /** Fills the first line with a value, so that tests can reach the output guard. */
    void fillLoopsForTesting (float value) noexcept { std::fill (lines.storage[0].begin(), lines.storage[0].end(), value); }

    void updateDerived() noexcept;
    void updateShimmerDerived() noexcept;

private:
    float cutCoefficient (float hz) const noexcept;
    /** The sample loop, inlined into both entry points of process; Wide for AVX2. */
    template <bool Wide>
    void processSamples (const float* in, float* outL, float* outR, int numSamples) noexcept;
    /** The shimmer taps, shifters and return filters of the next samples, ahead of the
        loop that consumes them; returns how many samples it did. */
    template <bool Wide>
    int shimmerChunk (int maxSamples, float* retL, float* retR) noexcept;
    /** The predelay and the diffusers over a batch of the input. */
    template <bool Wide>
    void inputBatch (const float* in, int batchLength, float* delays, float* diffused) noexcept;
    static constexpr int kShimmerChunk = 128;

    double sr = 44100.0;
    float decayTime = 2.0f;
    float resonance = 0.5f;
    float lowCutHz = 20.0f;
    float lowBandRatio = 0.4f;
    float highBandRatio = 0.45f;
    float predelayMs = -1.0f;
    float shimmerAmount = 0.0f;
    float interval = 12.0f;
    float highCutHz = 20000.0f;
    ShimmerTuning tuning;
    bool derivedStale = true;

    RingBank lines, tank, tank2;
    std::array<Allpass, 8> diffusers;
    std::array<Allpass, 3> outLeft;
    std::array<Allpass, 3> outRight;
    DamperBank dampers;

    LinearRamp predelay, outputGain, shimmerGain, shimmerDelay, lowCutCoeff, highCutCoeff;
    std::array<LinearRamp, kLines> lineLength;
    alignas (16) float lfoPhase[kLines] {};
    alignas (16) float lfoIncrement[kLines] {};
    float lfoDepth = 0.0f;
    float tankShortest = 2.0f; // the shortest tank delay, samples

    std::unique_ptr<ShimmerPitchShifter> shifterA, shifterB;
    ModDelayLine shimmerRing;
    float returnL = 0.0f, returnR = 0.0f;
    std::array<float, 8> returnState {};
    std::array<float, 4> returnCoeff {};
    float secondTapOffset = 0.0f;

    ModDelayLine predelayRing;
    std::array<float, 2> lowCutState1 {}, lowCutState2 {};
    std::array<float, 2> highCutState1 {}, highCutState2 {};
    std::array<float, 2> lowEndState {};
    float lowEndCoeff = 0.0f;
};
} // namespace vx::dsp
