#pragma once

#include "LoopDamper.h"
#include "ModDelayLine.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vx::dsp
{
namespace spring
{
inline constexpr float kSpringMs[3] = { 38.6f, 44.9f, 51.7f };
inline constexpr float kMinSpringLengthScale = 0.5f;
inline constexpr float kMaxSpringLengthScale = 1.5f;
inline constexpr float kMaxHfDelayRatio = 1.0f;
} // namespace spring

/** Constants of the amp voicing. */
struct SpringAmpTuning
{
    float driverHighPassHz = 450.0f; // driver high-pass corner, Hz (this stage has gain 2)
    float driverSecondHighPassHz = 42.2f; // driver second high-pass corner, Hz
    float driverLowPassHz = 10432.0f; // driver low-pass corner, Hz
    float outputHighPassHz = 94.6f; // output high-pass corner, Hz
    float dispersionBandwidthHz = 6000.0f; // dispersion bandwidth, Hz (sets the stretch)
    float inputChainMaxStages = 108.0f; // largest stage count of the input dispersion chain
    float springChainMaxStages = 60.0f; // largest stage count of a spring's dispersion chain
    float springDecayFactor = 0.729f; // spring decay = this x the studio spring decay
    float springLowDecayRatio = 0.276f; // spring low-band decay ratio
    float springHighDecayRatio = 0.756f; // spring high-band decay ratio
    float damperLowSplitHz = 150.0f; // low split of the spring and tank dampers, Hz
    float springDamperHighSplitHz = 2209.0f; // high split of the spring dampers, Hz
    float springSumHighPassHz = 41.8f; // spring-sum high-pass corner, Hz
    float springSumLowPassHz = 800.0f; // spring-sum low-pass corner, Hz
    float wowDepth = 1.3f; // wow depth factor
    float wowHoldMs = 60.0f; // wow hold time, ms
    float wowSmoothingMs = 30.0f; // wow smoothing time, ms
    float hfLoopMix = 0.0f; // high-frequency loop mix
    float hfLoopLengthRatio = 1.0f; // high-frequency loop length ratio (x 38.6 ms)
    float hfLoopAllpassCoefficient = 0.02f; // high-frequency loop allpass coefficient
    float hfLoopDecayFactor = 0.65f; // high-frequency loop decay factor
    float hfLoopLowPassHz = 7770.0f; // high-frequency loop low-pass, Hz
    float dripDepthLow = 0.154f; // drip depth, low band
    float dripDepthHigh = 0.084f; // drip depth, high band
    float dripSplitHz = 1200.0f; // drip band split, Hz
    float swellSeconds = 0.86f; // swell time, seconds
    float randomDripHoldMs = 546.6f; // random drip hold time, ms
    float randomDripSmoothingMs = 763.0f; // random drip smoothing time, ms
    float dripRateLowHz = 2.4f; // drip rate of the low band, Hz
    float dripRateHighHz = 4.8f; // drip rate of the high band, Hz
    float swellHold = 1.0f; // above 0.5 the swell stays at 1 after its peak
    float dripCycleLimit = 32.0f; // drip cycle limit
    float dripLengthBaseSeconds = 1.0f; // drip length base, seconds
    float dripLengthPerDecaySecond = 0.4f; // drip length per second of decay
    float midPeakHz = 861.0f; // mid peak centre, Hz
    float midPeakBandwidthHz = 209.0f; // mid peak bandwidth, Hz
    float midPeakGain = 0.042f; // mid peak gain
    float tankSendGain = 0.267f; // tank send gain
    float tankReturnGain = 2.5f; // tank return gain
    float tankDecayFactor = 2.6f; // tank decay = this x decay, at most 25 s
    float tankLowDecayRatio = 0.6f; // tank low-band decay ratio
    float tankDamperHighSplitHz = 600.0f; // high split of the tank dampers, Hz
    float tankHighDecayRatio = 0.07f; // tank high-band decay ratio
    float tankLowPassHz = 100.0f; // tank send and return low-pass, Hz
    float tankReturnHighPassHz = 250.0f; // tank return high-pass, Hz
    float tankSpread = 0.9f; // tank spread (used clamped to 0 .. 0.9)
    float outputGain = 2.63f; // output gain (divided by the square root of the spring count)
    float outputLowPassHz = 12000.0f; // output low-pass, Hz
    float tiltHz = 700.0f; // tilt corner, Hz
    float tiltDb = 1.75f; // tilt, dB: above the corner raised by this much, below it lowered by this much
    float springLengthFactor = 1.36f; // amp spring length factor (used clamped to kMinSpringLengthScale .. kMaxSpringLengthScale)
    float pickupPosition = 0.5f; // below 1 the spring is read at this fraction of its length
    float chirpOffset = -0.3f; // chirp coefficient offset
    float springCount = 4.0f; // number of springs (to the nearest integer, used clamped to 2 .. 6)
    float secondSpringLength = 0.0f; // second spring length override: above 0, 40.53 ms above 0.05, else (value + 1) x 38.6 ms
};

/** Twelve allpass stages of rising delay: the falling chirp of a spring. */
struct ChirpChain
{
    struct Stage
    {
        std::vector<float> buffer;
        int delay = 1;
        int writeIndex = 0;
    };

    std::array<Stage, 12> stages;
    float coefficient = -0.62f;
    float spread = 0.36f;
    int totalDelay = 0;

    void prepare (float nominal, float newSpread, float newCoefficient, float largestStretch);
    void configure (float nominal) noexcept;
    void reset() noexcept;

    float process (float u) noexcept
    {
        const float a = coefficient;
        for (auto& st : stages)
        {
            float& cell = st.buffer[(size_t) st.writeIndex];
            const float z = cell;
            const float v = a * z + u;
            cell = v;
            if (++st.writeIndex >= st.delay)
                st.writeIndex = 0;
            u = z - a * v;
        }
        return u;
    }
};

/** Allpass stages of B samples each sharing one buffer: dispersion held below sr / 2B. */
struct StretchedChain
{
    std::vector<float> buffer;
    int count = 0;
    int stride = 1;
    int writeIndex = 0;
    float coefficient = 0.0f;

    void allocate (int capacity, int stages, int newStride, float a);
    void sizeFor (int stretch, float countLimit) noexcept;
    void clear() noexcept;

    float process (float u) noexcept
    {
        float* cell = buffer.data() + writeIndex;
        const float a = coefficient;
        for (int j = 0; j < count; ++j, cell += stride)
        {
            const float z = *cell;
            const float v = a * z + u;
            *cell = v;
            u = z - a * v;
        }
        if (++writeIndex >= stride)
            writeIndex = 0;
        return u;
    }

    /** The same as process on each of m samples in turn, computed stage by stage: the
        stride's worth of independent recursions then overlap, and a whole stride of
        samples touches one run of adjacent cells, which vectorises. */
    void processBlock (float* u, int m) noexcept
    {
        const float a = coefficient;
        for (int j = 0; j < count; ++j)
        {
            float* base = buffer.data() + j * stride;
            int w = writeIndex;
            int n = 0;
            for (; n < m && w != 0; ++n)
            {
                stage (base[w], u[n], a);
                w = w + 1 >= stride ? 0 : w + 1;
            }
            for (; n + stride <= m; n += stride)
                for (int q = 0; q < stride; ++q)
                    stage (base[q], u[n + q], a);
            for (int q = 0; n < m; ++n, ++q)
                stage (base[q], u[n], a);
        }
        writeIndex = (writeIndex + m) % stride;
    }

private:
    static void stage (float& cell, float& u, float a) noexcept
    {
        const float z = cell;
        const float v = a * z + u;
        cell = v;
        u = z - a * v;
    }
};

/** Two transposed direct form II biquads in series. */
struct BiquadPair
{
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, z1 = 0.0f, z2 = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    std::array<Biquad, 2> b;
    int designedStretch = 0;

    void designLowPass (float hz, double sampleRate) noexcept;
    void clear() noexcept { b[0].z1 = b[0].z2 = b[1].z1 = b[1].z2 = 0.0f; }
    float process (float x) noexcept { return b[1].process (b[0].process (x)); }
};

/** Tank of three springs a side, each a delay loop with a dispersion chain and a damper;
    a studio voicing (stereo) and an amp voicing (mono). */
class SpringReverb
{
public:
    struct ChainSwap
    {
        int current = 0, next = 0, target = 0, remaining = 0;
    };

    struct Spring
    {
        ModDelayLine ring;
        ChirpChain chain1, chain2;
        LoopDamper damper;
        float readLength = 2.0f;
        double currentLength = 0.0, targetLength = 0.0;
        float lfoDepth = 0.0f, lfoPhase = 0.0f, lfoIncrement = 0.0f;
        float loopTime = 0.0f;

        ModDelayLine ampRing;
        StretchedChain ampChain1, ampChain2;
        std::uint32_t wowState = 0;
        float wowTarget = 0.0f, wowSmoothed = 0.0f;
        int wowCountdown = 0;
        LoopDamper ampDamper;
        double ampCurrentLength = 0.0, ampTargetLength = 0.0;
        float ampReadLength = 2.0f, ampLoopTime = 0.0f;
    };

    SpringReverb() = default;

    void prepare (double sampleRate);
    void reset() noexcept;
    void process (const float* in, float* outL, float* outR, int numSamples) noexcept;

    void setDecayTime (float seconds) noexcept;
    void setTension01 (float tension) noexcept;
    void setLowCut (float hz) noexcept;
    void setHighCut (float hz) noexcept;
    void setAmp (bool amp) noexcept;

    /** Tail of the studio voicing: the decay stretched by the spring length. */
    float springDecaySeconds() const noexcept;
    /** Tail of the amp voicing: its low-frequency tank rings longest, min(25, decay x tank factor). */
    float ampDecaySeconds() const noexcept;
    /** How long the voicing requested now rings on. */
    double getTailSeconds() const noexcept { return 1.3 * (double) (ampRequested ? ampDecaySeconds() : springDecaySeconds()) + 0.15; }

    float getDecayTime() const noexcept { return decayTime; }
    float getLowCut() const noexcept { return lowCutHz; }
    float getHighCut() const noexcept { return highCutHz; }
    float getLengthScale() const noexcept { return lengthScale; }
    float getChirpCoefficient() const noexcept { return chirpCoefficient; }
    int getStep() const noexcept { return studioSwap.target; }
    bool isAmpRequested() const noexcept { return ampRequested; }
    bool isAmpActive() const noexcept { return ampActive; }

    /** State, for inspection. */
    const ChainSwap& studioChainSwap() const noexcept { return studioSwap; }
    const ChainSwap& ampChainSwap() const noexcept { return ampSwap; }
    const Spring& spring (int array, int index) const noexcept { return springs[(size_t) array][(size_t) index]; }
    int ampSpringCount() const noexcept { return springCount; }
    float ampOutputGain() const noexcept { return ampGain; }
    const StretchedChain& ampInputChain() const noexcept { return inputChain[0]; }
    int ampStretchFor (float lengthScale) const noexcept;
    float ampHfLoopSeconds() const noexcept { return hfLoopTime; }

    /** The amp tuning is fixed in the product; tests may swap it for another record. */
    void setAmpTuningForTesting (const SpringAmpTuning& t) { tuning = t; }
    /** Lets tests hold the studio voicing to its sample-by-sample loop. */
    void allowStudioRunAheadForTesting (bool allowed) noexcept { studioRunAheadAllowed = allowed; }
    /** Fills the first spring's loops with a value, so that tests can reach the output guard. */
    void fillLoopsForTesting (float value) noexcept;

    void applyTension() noexcept;
    void settleTension() noexcept;
    void updateFeedback() noexcept;
    void applyVoicing() noexcept;
    void applyAmpTuning() noexcept;
    void applyAmpChirpCoefficient() noexcept;
    void startStudioSwap() noexcept;
    void finishStudioSwap() noexcept;
    void startAmpSwap() noexcept;
    void finishAmpSwap() noexcept;
    float swapGain (const ChainSwap& swap) const noexcept;
    float studioChainNominal (int step) const noexcept;

    bool renderStudio (const float* in, float* outL, float* outR, int numSamples) noexcept;
    /** Renders m samples one by one, or a chunk of at most 128 ahead; both return the index
        of the first unsafe output sample, or m. */
    int renderStudioSamples (const float* in, float* outL, float* outR, int m) noexcept;
    int renderStudioAhead (const float* in, float* outL, float* outR, int m) noexcept;
    bool studioCanRunAhead (int m) const noexcept;
    bool renderAmp (const float* in, float* outL, float* outR, int numSamples) noexcept;

    /** What the amp voicing works out ahead over a chunk of up to kLength samples. */
    struct AmpChunk
    {
        static constexpr int kLength = 64;
        float v[kLength], w[kLength], w2[kLength], weight[kLength]; // driven, dispersed, second chain, swap weight
        float gLow[kLength], aHigh[kLength];                        // drip modulation of both bands
        float yAhead[6][kLength], nAhead[6][kLength];               // springs' chain outputs and wow
        bool swapping = false, ahead = false;
    };
    // The stages of renderAmp.
    void ampDriverChunk (const float* in, int m, AmpChunk& c) noexcept;
    void ampDripChunk (int m, AmpChunk& c) noexcept;
    void ampDispersionChunk (int m, AmpChunk& c) noexcept;
    void ampSpringsAhead (int m, AmpChunk& c) noexcept;
    bool ampOutputChunk (float* outL, float* outR, int from, int to, int numSamples) noexcept;

private:
    float coeff (float hz) const noexcept;
    float driveFilter (float x) noexcept;
    float outputFilter (float x, int side) noexcept;
    float ampDriver (float x) noexcept;
    float ampOutputFilter (float x) noexcept;
    void growRing (ModDelayLine& ring, double target) noexcept;
    void processChirpChains (ChirpChain Spring::*which, float* u) noexcept;
    double ampTargetFor (int array, int index) const noexcept;
    void retargetAmpLengths() noexcept;

    double sr = 44100.0;
    float decayTime = 1.8f;
    float chirpCoefficient = -0.62f;
    float lengthScale = 1.0f;
    float lowCutHz = 60.0f;
    float highCutHz = 6000.0f;
    bool ampActive = false, ampRequested = false;
    SpringAmpTuning tuning;

    double glideCoeff = 0.0;
    int swapFadeLength = 1, swapHoldLength = 1, voicingFadeLength = 1, voicingFadeRemaining = 0;
    float outputGain = 0.27135465f;
    float cDrive5500 = 0.0f, cDrive60 = 0.0f, cHighCut = 0.0f, cLowCut = 0.0f, cLowBoost = 0.0f;
    std::array<float, 2> driveState {};
    std::array<std::array<float, 3>, 2> outState {};

    ChainSwap studioSwap, ampSwap;
    // A chirp stage's ring laid out in line for a chunk; sized for the longest stage.
    std::vector<float> chirpScratch;
    int chirpScratchNeeded = 0;
    bool studioRunAheadAllowed = true;
    std::array<std::array<Spring, 3>, 2> springs;

    // Amp voicing.
    int h = 11;
    std::array<StretchedChain, 2> inputChain;
    std::array<BiquadPair, 2> bandLimit;
    float cN = 0.0f;
    // One-pole coefficients of the amp voicing's corners.
    float driverHighPassCoeff = 0, driverSecondHighPassCoeff = 0, driverLowPassCoeff = 0, outputHighPassCoeff = 0;
    float tankLowPassCoeff = 0, tankReturnHighPassCoeff = 0, dripSplitCoeff = 0, springSumHighPassCoeff = 0;
    float springSumLowPassCoeff = 0, hfLoopLowPassCoeff = 0, tiltCoeff = 0;
    std::array<float, 3> driverState {};
    float ampHighPassState = 0.0f;
    std::array<BiquadPair, 2> outputBiquads;
    float tiltState = 0.0f, tiltLow = 1.0f, tiltHigh = 1.0f;
    std::array<float, 2> sumBandState {};
    float sendState = 0.0f, returnState = 0.0f, returnHp1 = 0.0f, returnHp2 = 0.0f;
    std::array<float, 2> residualState {};
    float peakA1 = 0, peakA2 = 0, peakA3 = 0, peakK = 0, peakIc1 = 0, peakIc2 = 0;
    std::array<float, 2> splitState {};

    ModDelayLine hfRing;
    float hfReadLength = 2.0f, hfLoopTime = 0.0f, hfLoopGain = 0.0f, hfLowPassState = 0.0f;
    StretchedChain hfChain;

    float fastRelease = 0, slowRelease = 0, swellGlide = 0;
    float fastPeak = 0, slowPeak = 0, swellTimer = 0, sinceQuiet = 0, swell = 0;
    float dripPhaseLow = 0, dripPhaseHigh = 0.25f;
    std::uint32_t dripState = 0;
    float dripTarget = 0, dripSmoothed = 0;
    int dripCountdown = 0;
    int wowHold = 1, dripHold = 1;
    float wowCoeff = 0, dripCoeff = 0, swellRate = 0;

    struct TankLine
    {
        ModDelayLine ring;
        LoopDamper damper;
        float delay = 2.0f;
        float seconds = 0.0f;
    };
    std::array<TankLine, 8> tankLines;

    int springCount = 4;
    std::array<Spring*, 6> springOrder {};
    float ampGain = 1.315f;
};
} // namespace vx::dsp
