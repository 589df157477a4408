/*
 * Declares a stereo room reverb built around sixteen delay lines, together with the table of
 * constants that voices it. Settings made from outside are stored apart from the ramps and the
 * derived values, with a stale flag between the two. The sixteen lines share one block of samples,
 * and the rest of their state sits in parallel arrays, so one index finds a line's length, gain,
 * LFO and filter state. The inspection methods expose that inner state by index without a range
 * check.
 */
#pragma once

#include "Allpass.h"
#include "ModDelayLine.h"
#include "Ramp.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vx::dsp
{
/** Everything the space reverb sounds like; the default is the only voicing in use. */
struct SpaceVoicing
{
    float earlyMs[3] = { 17.7f, 20.1f, 22.06f };
    float earlyLevel = 0.266f;
    float earlyFilterLineMs = 9.0f;
    // Line lengths rise from 21.73 ms to 121.65 ms, which at 48 kHz is about 1043 to 5839 samples.
    // This table and lfoHz hold one entry per line and spell the count as a literal 16, so both
    // have to follow if kLines changes.
    float lineMs[16] = { 21.73f, 24.44f, 27.83f, 30.96f, 34.17f, 38.65f, 43.34f, 48.06f,
                         54.75f, 60.18f, 67.95f, 76.37f, 85.3f, 95.96f, 107.94f, 121.65f };
    float lfoHz[16] = { 0.31f, 0.67f, 0.43f, 0.89f, 0.53f, 1.03f, 0.61f, 0.37f,
                        0.97f, 0.71f, 0.47f, 1.09f, 0.83f, 0.57f, 0.29f, 0.77f };
    float lfoDepthMs = 0.35f;
    float lateLevel = 1.3f;
    float lateDecayExponent = 0.06f;
    float midDiffuserMs[4] = { 1.53f, 2.87f, 4.61f, 6.83f };
    float sideDiffuserMs[4] = { 1.79f, 3.17f, 5.03f, 7.41f };
    float diffuserCoefficient = 0.3f;
    float inputLowPassHz = 9000.0f;
    float decayCorrection[5] = { 1.085f, 1.08f, 1.05f, 0.98f, 0.99f };
    float lowEdgeHz = 2000.0f;
    float highEdgeHz = 16000.0f;
    // Attenuation in dB per second of line time; rows decay 0.5, 1, 2, 4, 8 s, columns damping 0 .. 1.
    float dampLow[5][5] = { { 9.6f, 11.0f, 20.4f, 47.7f, 56.5f },
                            { 1.0f, 1.0f, 2.0f, 12.2f, 17.4f },
                            { 3.2f, 3.4f, 4.5f, 10.2f, 19.8f },
                            { 0.1f, 0.2f, 0.5f, 2.2f, 23.3f },
                            { 0.3f, 0.4f, 1.1f, 2.9f, 26.0f } };
    float dampMid[5][5] = { { 14.5f, 26.4f, 68.4f, 158.0f, 351.0f },
                            { 0.5f, 1.8f, 15.9f, 59.2f, 132.5f },
                            { 5.1f, 6.9f, 11.9f, 30.3f, 65.9f },
                            { 2.9f, 3.9f, 6.1f, 14.4f, 52.9f },
                            { 3.1f, 3.9f, 8.2f, 17.8f, 51.2f } };
    float dampHigh[5][5] = { { 42.2f, 96.7f, 207.8f, 389.5f, 1640.7f },
                             { 6.7f, 28.8f, 77.9f, 183.7f, 775.3f },
                             { 15.2f, 22.8f, 41.7f, 95.3f, 324.6f },
                             { 12.5f, 14.8f, 19.6f, 45.0f, 272.6f },
                             { 16.4f, 18.9f, 34.7f, 53.5f, 267.3f } };
};

/** Stereo room reverb: early reflections and a 16-line late network. */
class SpaceReverb
{
public:
    // Coefficients of a first-order section, run by TripFilter as b0 * x + b1 * previous x - a1 *
    // previous y. The defaults give y = x, so a section that has not been designed passes its
    // input unchanged.
    struct Shelf
    {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;

        void design (float lossAtF1, float lossAtF2, float f1, float f2, double sampleRate) noexcept;
        float lossDb (float frequency, double sampleRate) const noexcept;
    };

    // Two Shelf sections in series, each with its own last input and last output. Replacing the
    // coefficients leaves those four history values alone; clear() zeroes the history and keeps
    // the design.
    struct TripFilter
    {
        Shelf s1;
        float x1a = 0.0f, y1a = 0.0f;
        Shelf s2;
        float x1b = 0.0f, y1b = 0.0f;

        void clear() noexcept { x1a = y1a = x1b = y1b = 0.0f; }

        float process (float x) noexcept
        {
            // The output of the first section is the input of the second and is also stored as the
            // history of both. With b0 = 0.5, b1 = 0.5 and a1 = 0, inputs of 1 and 1 from a
            // cleared state give 0.5 and then 1.0.
            const float ya = s1.b0 * x + s1.b1 * x1a - s1.a1 * y1a;
            x1a = x;
            y1a = ya;
            const float yb = s2.b0 * ya + s2.b1 * x1b - s2.a1 * y1b;
            x1b = ya;
            y1b = yb;
            return yb;
        }
    };

    struct Svf
    {
        float g = 0.0f, ic1 = 0.0f, ic2 = 0.0f;

        float setCutoff (float frequency, double sampleRate) noexcept;
        void process (float x, float& low, float& high) noexcept;
    };

    static constexpr int kLines = 16;

    SpaceReverb() = default;

    void prepare (double sampleRate);
    void reset() noexcept;
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept;

    void setDecayTime (float seconds) noexcept;
    void setDamping (float amount) noexcept;
    void setSize (float factor) noexcept;
    void setPredelay (float ms) noexcept;
    void setLowCut (float hz) noexcept;
    void setHighCut (float hz) noexcept;

    float getDecayTime() const noexcept { return decayTime; }
    float getDamping() const noexcept { return damping; }
    float getSize() const noexcept { return size; }
    float getPredelay() const noexcept { return predelayMs; }
    /** How long the late field rings on after the predelay. */
    double getTailSeconds() const noexcept { return 1.2 * (double) decayTime + 0.1 + (double) predelayMs * 0.001; }
    float getLowCut() const noexcept { return lowCutHz; }
    float getHighCut() const noexcept { return highCutHz; }

    /** State, for inspection. */
    float sizeInUse() const noexcept { return derivedSize; }
    bool sizeGliding() const noexcept { return sizeGlide.isSmoothing(); }
    float tapDelay (int tap) const noexcept { return tapDelays[(size_t) tap]; }
    // Indices 0 to 3 select the mid diffusers and 4 to 7 the side ones, so 5 reads
    // sideDiffusers[1]. The caller has to keep the index within 0 to 7.
    float diffuserDelay (int index) const noexcept { return index < 4 ? midDiffusers[(size_t) index].delay : sideDiffusers[(size_t) (index - 4)].delay; }
    float lineLength (int line) const noexcept { return lines.length[line]; }
    float lineGain (int line) const noexcept { return lines.gain[line]; }
    const TripFilter& lineFilter (int line) const noexcept { return lines.filters[(size_t) line]; }
    const Svf& lowCutFilter (int side) const noexcept { return lowCutSvf[(size_t) side]; }
    const Svf& highCutFilter (int side) const noexcept { return highCutSvf[(size_t) side]; }

    /** Fills the first line with a value, so that tests can reach the output guard. */
    void fillLoopsForTesting (float value) noexcept { std::fill_n (lines.store.begin() + lines.offset[0], lines.ringLength[0], value); }

    void retargetSize (float newSize, bool snap) noexcept;
    void updateDerived() noexcept;
    void designTrip (TripFilter& filter, float lineSeconds, float decay) const noexcept;
    float dampAt (const float (&table)[5][5], float decay) const noexcept;

private:
    // The 16 lines are held as parallel arrays so that the per-line arithmetic of one
    // sample runs as vector code; the ring reads and writes go line by line.
    struct Lines
    {
        // All sixteen rings in one block, ring k from offset[k] on.
        std::vector<float> store;
        // Ring k covers store[offset[k]] up to, but not including, store[offset[k] +
        // ringLength[k]]. Since the rings share one vector, an index that runs past one ring's
        // length lands in other storage of the block, so wrapping has to use the ring's own
        // length.
        alignas (16) int offset[kLines] {}, ringLength[kLines] {}, writeIndex[kLines] {};
        std::array<TripFilter, kLines> filters;
        alignas (16) float length[kLines] {};
        alignas (16) float gain[kLines] {};
        alignas (16) float lfoPhase[kLines] {};
        alignas (16) float lfoIncrement[kLines] {};
        alignas (16) float interpState[kLines] {};
        alignas (16) float b0a[kLines] {}, b1a[kLines] {}, a1a[kLines] {}, x1a[kLines] {}, y1a[kLines] {};
        alignas (16) float b0b[kLines] {}, b1b[kLines] {}, a1b[kLines] {}, x1b[kLines] {}, y1b[kLines] {};
    };

    friend struct SpaceReverbKernels;
    friend struct SpaceReverbInput;

    // Wide is fixed at compile time, so each choice gets its own copy of the loop, while
    // glidingNow is an ordinary argument decided for each call.
    template <bool Wide>
    void processSamples (const float* inL, const float* inR, float* outL, float* outR, int numSamples, bool glidingNow) noexcept;
    void sizeGlideStep (bool lineLengths) noexcept;

    double sr = 44100.0;
    float decayTime = 2.0f;
    float damping = 0.25f;
    float size = 1.0f;
    float predelayMs = 0.0f;
    float lowCutHz = 20.0f;
    float highCutHz = 20000.0f;
    // Starts true, so a new object is marked as still lacking its derived values.
    bool derivedStale = true;
    float derivedSize = 1.0f;
    bool sizeGlidedLastBlock = false;
    SpaceVoicing voicing;

    LinearRamp sizeGlide, predelayGlide, lowCutGlide, highCutGlide;
    std::array<LinearRamp, 3> tapGlides;
    // Eight ramps, as many as the four mid and four side diffusers together.
    std::array<LinearRamp, 8> diffuserGlides;

    Lines lines;
    ModDelayLine predelayL, predelayR;
    std::array<float, 3> tapDelays {};
    TripFilter earlyA, earlyB;
    // These starting values match none of the defaults (decay 2.0 s, damping 0.25, rate 44100), so
    // a comparison with the settings in use finds a difference on a new object.
    float earlyDesignDecay = -1.0f, earlyDesignDamping = -1.0f; // what the early filters were designed for
    double earlyDesignRate = 0.0;
    float inputLowPassCoeff = 0.0f;
    float lowPassL = 0.0f, lowPassR = 0.0f;
    std::array<Allpass, 4> midDiffusers, sideDiffusers;
    std::array<Svf, 2> lowCutSvf, highCutSvf;
    int fadeCounter = 0;
    // Starts at 1 rather than 0, so that a ratio over it is defined before any other value is set.
    int fadeLength = 1;
    float lfoDepth = 0.0f;
};
} // namespace vx::dsp
