#pragma once

#include "Phasor.h"

#include <array>
#include <cstdint>

namespace vx::dsp
{
/** Octave shifter of the shimmer return: two delay lines read through sine windows
    half a cycle apart, their read offsets swept by two phase ramps. */
class ShimmerPitchShifter
{
public:
    static constexpr int kWindowLength = 16384;

    explicit ShimmerPitchShifter (std::uint32_t seed) noexcept : randomSeed (seed), randomState (seed) {}

    void Init (float sampleRate) noexcept;
    float Process (const float& in) noexcept;

    /** Process of a on inA and of b on inB over n samples, the four windows as one vector. */
    static void processPair (ShimmerPitchShifter& a, ShimmerPitchShifter& b, const float* inA, const float* inB,
                             float* outA, float* outB, int n) noexcept;

    /** Retunes both ramps; nothing happens when the transposition is unchanged. */
    void setTransposition (float semitones) noexcept;
    void setJitterAmount (float amount) noexcept { jitterAmount = amount; }

    float getTransposition() const noexcept { return transposition; }
    float getWindowRate() const noexcept { return windowRate; }

private:
    static void processPairSamples (ShimmerPitchShifter& a, ShimmerPitchShifter& b, const float* inA, const float* inB,
                                    float* outA, float* outB, int n) noexcept;

    struct Line
    {
        std::array<float, kWindowLength> samples {};
        float fraction = 0.0f;
        int writeIndex = 0;
        int readOffset = 0;
    };

    std::uint32_t nextRandom() noexcept
    {
        randomState ^= randomState << 13;
        randomState ^= randomState >> 17;
        randomState ^= randomState << 5;
        return randomState;
    }

    std::array<Line, 2> lines;
    float transposition = 0.0f;
    float windowRate = 0.0f;
    float sampleRate = 44100.0f;
    bool shiftingUp = false;
    std::array<Phasor, 2> ramps;
    std::array<float, 2> windowGain {};
    std::array<float, 2> windowOffset {};
    std::array<float, 2> lastRamp {};
    std::array<float, 2> jitterTarget {};
    std::array<float, 2> jitteredOffset {};
    std::array<float, 2> jitterRate {};
    float jitterAmount = 0.0f;
    std::array<float, 12> semitoneRatio {};
    std::uint32_t randomSeed;
    std::uint32_t randomState;
};
} // namespace vx::dsp
