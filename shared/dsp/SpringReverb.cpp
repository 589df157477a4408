/*
 * Renders a spring reverb in two voicings, studio and amp, from two arrays of three springs. In
 * both, a spring is a ring whose delayed read passes a chain of allpass stages and a damper and is
 * written back with the new input added. The setters move targets: ring lengths then glide sample
 * by sample, while a chain of a new size is filled beside the old one and crossfaded in. prepare()
 * allocates the buffers and has to run before process(), which picks the voicing, fades out before
 * a switch and resets the state when an output sample is unsafe.
 */
#include "SpringReverb.h"
#include "Coefficients.h"
#include "CubicLine.h"
#include "SseLanes.h"

#include <algorithm>
#include "CycleSine.h"

#include <cmath>
#include <emmintrin.h>

namespace vx::dsp
{
using sse::select4;
namespace
{
// Samples of the studio voicing's chunks that run ahead.
constexpr int kStudioChunk = 128;

// One-pole low-pass that updates its state s and returns it; c runs from 0 (frozen) to 1 (output
// equals input). With c = 0.25 and s = 0, two inputs of 1 give 0.25 and 0.4375. Subtracting the
// result from x gives the matching high-pass, which is how the low cuts below are made.
inline float onePole (float x, float& s, float c) noexcept
{
    s += (x - s) * c;
    return s;
}

// Bounds what the feedback loops write to their rings. A NaN fails both comparisons and comes out
// unchanged; outputSafe tests for that case at the output.
inline float clamp48 (float v) noexcept { return v < -48.0f ? -48.0f : (v > 48.0f ? 48.0f : v); }
// Keeps a damper ratio between 0.05 and 1, so a band can be damped more than the loop gain alone
// but not less, and is not cut off entirely.
inline float clampRatio (float v) noexcept { return std::fmin (std::fmax (v, 0.05f), 1.0f); }

inline bool outputSafe (float l, float r) noexcept
{
    return std::isfinite (l) && std::isfinite (r) && std::abs (l) <= 64.0f && std::abs (r) <= 64.0f;
}

// Spaces the twelve stages evenly from 1 - spread at k = 0 to 1 + spread at k = 11. With a spread
// of 0.36 that is 0.64 to 1.36 with a mean of 1, so the whole chain is about twelve nominal delays
// long.
float relativeLength (int k, float spread) noexcept
{
    return (1.0f - spread) + 2.0f * spread * (float) k / 11.0f;
}
} // namespace

//==============================================================================
void ChirpChain::prepare (float nominal, float newSpread, float newCoefficient, float largestStretch)
{
    coefficient = newCoefficient;
    spread = newSpread;
    const float m = std::fmax (largestStretch, 1.0f) * nominal;
    for (int k = 0; k < 12; ++k)
    {
        int n = (int) (relativeLength (k, spread) * m + 0.5f);
        if (n < 2)
            n = 1;
        stages[(size_t) k].buffer.assign ((size_t) n, 0.0f);
    }
    configure (nominal);
}

// Sets the stage delays for a new nominal length and empties the chain, which also puts the write
// indices back inside the new delays. For a nominal 13.23 samples and a spread of 0.36, stage 0
// gets 8 samples and stage 11 gets 18. A delay that exceeds its buffer is cut to the buffer size.
void ChirpChain::configure (float nominal) noexcept
{
    totalDelay = 0;
    for (int k = 0; k < 12; ++k)
    {
        auto& st = stages[(size_t) k];
        int d = (int) (relativeLength (k, spread) * nominal + 0.5f);
        if (d < 2)
            d = 1;
        st.delay = std::min (d, (int) st.buffer.size());
        // Summed after rounding and limiting, so it is the delay the chain really has. Callers
        // subtract it from the loop length to find how far back to read the ring.
        totalDelay += st.delay;
    }
    reset();
}

void ChirpChain::reset() noexcept
{
    for (auto& st : stages)
    {
        std::fill (st.buffer.begin(), st.buffer.end(), 0.0f);
        st.writeIndex = 0;
    }
}

// The buffer holds the stages one after another, stride cells each, so capacity has to be at least
// stages * newStride; that is not checked here. The calls in prepare() pass 150 * h cells for 150
// stages and 60 * h for 60, both of stride h.
void StretchedChain::allocate (int capacity, int stages, int newStride, float a)
{
    buffer.assign ((size_t) std::max (1, capacity), 0.0f);
    count = stages;
    stride = std::max (1, newStride);
    writeIndex = 0;
    coefficient = a;
}

// Fits as many stages of the new stride as the buffer holds, up to countLimit, without allocating.
// A buffer of 1800 cells has room for 150 stages at stride 12 and for 450 at stride 4, where
// countLimit may be the tighter bound. The contents are cleared just when count or stride changes,
// so a caller that needs an empty chain has to call clear() as well.
void StretchedChain::sizeFor (int stretch, float countLimit) noexcept
{
    const int newStride = stretch < 2 ? 1 : stretch;
    const long limit = std::lround (countLimit);
    const int newCount = limit < 0 ? 0 : (int) std::min ((long) ((int) buffer.size() / newStride), limit);
    if (newCount != count || newStride != stride)
    {
        count = newCount;
        stride = newStride;
        clear();
    }
}

void StretchedChain::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

// Designs two second-order low-passes to run in series and clears their state. The frequency is
// held between 10 Hz and 0.49 of the sample rate, below the Nyquist frequency.
void BiquadPair::designLowPass (float hz, double sampleRate) noexcept
{
    const double f = hz < 10.0f ? 10.0 : std::min ((double) hz, 0.49 * sampleRate);
    // The two Q values of a fourth-order Butterworth low-pass split into second-order sections.
    static constexpr double kQ[2] = { 0.5411961, 1.3065629 };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto k = lowPassBiquadForHz (f, sampleRate, kQ[i]);
        auto& q = b[i];
        q.b0 = k.b0;
        q.b2 = k.b2;
        q.b1 = k.b1;
        q.a1 = k.a1;
        q.a2 = k.a2;
    }
    clear();
}

//==============================================================================
float SpringReverb::coeff (float hz) const noexcept
{
    return std::fmin (std::fmax (onePoleForHz (hz, (float) sr), 0.0f), 1.0f);
}

float SpringReverb::studioChainNominal (int step) const noexcept
{
    return std::pow (2.0f, (float) step / 8.0f) * 0.0003f * (float) sr;
}

// Weight of the incoming chain. The countdown starts at fade plus hold, and through the hold the
// weight is 0 while the new chain fills with signal; after that it rises along a half cosine. At
// 48 kHz the swap lasts 1920 + 1200 samples, and with 600 remaining the weight is 0.5.
float SpringReverb::swapGain (const ChainSwap& swap) const noexcept
{
    if (swap.remaining > swapFadeLength)
        return 0.0f;
    return 0.5f - 0.5f * std::cos ((1.0f - (float) swap.remaining / (float) swapFadeLength) * (float) kPi);
}

// The same expression as Ts in updateFeedback(). Change both together, or this value no longer
// matches the decay the spring gains are designed from.
float SpringReverb::springDecaySeconds() const noexcept
{
    return decayTime * std::pow (lengthScale, 0.3f);
}

// The same expression as Tt in updateFeedback(), including the limit of 25 s.
float SpringReverb::ampDecaySeconds() const noexcept
{
    return std::fmin (25.0f, decayTime * tuning.tankDecayFactor);
}

// Picks the allpass stride so that the stretched chain's first band, sr / (2 * stride), ends near
// the dispersion bandwidth divided by L. At 48 kHz and 6000 Hz this gives 48000 / 12000 = 4. The
// result stays within 1 and h, the stride the chain buffers were allocated for, and the inner
// maximum keeps the divisor from reaching zero.
int SpringReverb::ampStretchFor (float L) const noexcept
{
    const long B = std::lround (sr / (2.0 * std::max (1.0, (double) (tuning.dispersionBandwidthHz / L))));
    return B <= 0 ? 1 : (int) std::min (B, (long) h);
}

// Limits the decay to 0.4 to 5 s. The loop gains need a power function per spring and tank line,
// so they are worked out again just when the limited value differs.
void SpringReverb::setDecayTime (float seconds) noexcept
{
    const float d = seconds < 0.4f ? 0.4f : (seconds > 5.0f ? 5.0f : seconds);
    if (d != decayTime)
    {
        decayTime = d;
        updateFeedback();
    }
}

void SpringReverb::setLowCut (float hz) noexcept
{
    const float f = hz < 20.0f ? 20.0f : (hz > 800.0f ? 800.0f : hz);
    if (f != lowCutHz)
    {
        lowCutHz = f;
        cLowCut = coeff (f);
    }
}

void SpringReverb::setHighCut (float hz) noexcept
{
    const float f = hz < 1000.0f ? 1000.0f : (hz > 20000.0f ? 20000.0f : hz);
    if (f != highCutHz)
    {
        highCutHz = f;
        cHighCut = coeff (f);
    }
}

// Records the wish and starts a fade-out; process() changes the voicing once the fade has reached
// zero. A call during a running fade does not restart it, and the latest request is the one
// applied at its end. Asking for the old voicing again mid-fade therefore still ends in a reset,
// with the voicing unchanged.
void SpringReverb::setAmp (bool amp) noexcept
{
    ampRequested = amp;
    if (ampRequested != ampActive && voicingFadeRemaining == 0)
        voicingFadeRemaining = voicingFadeLength;
}

void SpringReverb::setTension01 (float tension) noexcept
{
    const float t = std::fmin (std::fmax (tension, 0.0f), 1.0f);
    // Half an octave of length either way: tension 0 gives 1.414, 0.5 gives 1 and 1 gives 0.707.
    // The step is the same exponent rounded to eighths of an octave, from 4 down to -4, because
    // the chains change in whole steps while the ring lengths glide.
    const float L = std::pow (2.0f, 0.5f - t);
    const int step = (int) std::lroundf (8.0f * (0.5f - t));
    const float c = -0.62f - 0.32f * (t - 0.5f);

    // The coefficient takes effect at once in both chains of a spring, so a crossfade in progress
    // goes on between chains with equal coefficients. It runs from -0.46 at tension 0 to -0.78 at
    // tension 1.
    if (c != chirpCoefficient)
    {
        chirpCoefficient = c;
        for (auto& side : springs)
            for (auto& s : side)
                s.chain1.coefficient = s.chain2.coefficient = c;
        applyAmpChirpCoefficient();
    }

    // A small move can change the length and leave the step as it was. applyTension() then lets
    // the rings glide to new targets without starting a studio chain swap.
    if (L != lengthScale || step != studioSwap.target)
    {
        lengthScale = L;
        studioSwap.target = step;
        applyTension();
    }
}

// Lengthens a ring, keeping its contents, when the target passes the longest delay it can be read
// at, length - 3. It goes straight to the full capacity, so a ring grows once at most after an
// allocation and no memory is requested here.
void SpringReverb::growRing (ModDelayLine& ring, double target) noexcept
{
    if (target > (double) (ring.length - 3) && ring.capacity() > ring.length)
    {
        auto first = ring.ring.begin();
        // Puts the oldest sample first, so that the new cells follow the newest one and the
        // distances back in time stay the same. With length 5 and write index 2, cells 2, 3, 4, 0,
        // 1 become cells 0 to 4 and the next write goes to cell 5.
        std::rotate (first, first + ring.writeIndex, first + ring.length);
        std::fill (first + ring.length, ring.ring.end(), 0.0f);
        ring.writeIndex = ring.length;
        ring.length = ring.capacity();
    }
}

// Loop length in samples for an amp spring at the current tension. The second array uses the table
// times 1.17, and in the first array the middle spring can take its length from the tuning
// instead.
double SpringReverb::ampTargetFor (int array, int index) const noexcept
{
    const float H = std::fmin (std::fmax (tuning.springLengthFactor, spring::kMinSpringLengthScale), spring::kMaxSpringLengthScale);
    float ms = spring::kSpringMs[index];
    if (array == 1)
        ms *= 1.17f;
    else if (index == 1)
    {
        // Above 0.05 the length is fixed at 40.53 ms, which is also what (0.05 + 1) * 38.6 gives,
        // so the value rises up to 0.05 and then stays. Zero or less keeps the table entry.
        const float o = tuning.secondSpringLength;
        if (o > 0.05f)
            ms = 40.529995f;
        else if (o > 0.0f)
            ms = (o + 1.0f) * 38.6f;
    }
    return (double) (H * ms * 0.001f) * sr * (double) lengthScale;
}

// Moves the targets; the current lengths follow in renderAmp(). The rings grow here, before the
// glide starts, so that the longer reads already have room.
void SpringReverb::retargetAmpLengths() noexcept
{
    for (int a = 0; a < 2; ++a)
        for (int i = 0; i < 3; ++i)
        {
            auto& s = springs[(size_t) a][(size_t) i];
            s.ampTargetLength = ampTargetFor (a, i);
            s.ampLoopTime = (float) (s.ampTargetLength / sr);
            growRing (s.ampRing, s.ampTargetLength);
        }
}

// Passes a new length scale to both voicings, so the idle one is up to date when it is switched
// to. The loop times are set first because updateFeedback() at the end derives the gains from
// them.
void SpringReverb::applyTension() noexcept
{
    for (int a = 0; a < 2; ++a)
        for (int i = 0; i < 3; ++i)
        {
            auto& s = springs[(size_t) a][(size_t) i];
            s.targetLength = (double) spring::kSpringMs[i] * 0.001 * sr * (double) lengthScale * (a == 1 ? 1.031 : 1.0);
            s.loopTime = (float) (s.targetLength / sr);
            growRing (s.ring, s.targetLength);
        }

    retargetAmpLengths();
    ampSwap.target = ampStretchFor (lengthScale);

    // A swap that is already running is left to finish, since restarting it would empty a chain
    // that can already be heard. The finish functions compare current with target and start
    // another swap if the target has moved meanwhile.
    if (studioSwap.remaining == 0 && studioSwap.target != studioSwap.current)
        startStudioSwap();
    if (ampSwap.remaining == 0 && ampSwap.target != ampSwap.current)
        startAmpSwap();

    updateFeedback();
}

// Prepares the second chain of each spring at the target step; configure() leaves it silent, and
// the hold part of the countdown lets it fill before its weight rises. The step is copied to next
// because target may change again while the swap runs.
void SpringReverb::startStudioSwap() noexcept
{
    studioSwap.next = studioSwap.target;
    const float nominal = studioChainNominal (studioSwap.next);
    for (auto& side : springs)
        for (auto& s : side)
            s.chain2.configure (nominal);
    studioSwap.remaining = swapFadeLength + swapHoldLength;
}

// Makes the faded-in chain the main one by exchanging the two, so the old one becomes the spare
// for the next swap.
void SpringReverb::finishStudioSwap() noexcept
{
    for (auto& side : springs)
        for (auto& s : side)
        {
            std::swap (s.chain1, s.chain2);
            // The two chains differ in delay, so the ring read has to change with them: read
            // length plus chain delay stays equal to the loop length. A loop of 1500 samples with
            // a chain of 160 is read 1340 back, and with a chain of 190 it is read 1310 back.
            s.readLength = (float) std::max (2.0, s.currentLength - s.chain1.totalDelay);
        }
    studioSwap.current = studioSwap.next;
    studioSwap.remaining = 0;
    if (studioSwap.target != studioSwap.current)
        startStudioSwap();
}

// Loads the spare input chain, band limiter and spring chains with the new stretch. The explicit
// clears are needed because sizeFor() leaves the contents alone when count and stride happen to
// match what the spare had before.
void SpringReverb::startAmpSwap() noexcept
{
    ampSwap.next = ampSwap.target;
    inputChain[1].sizeFor (ampSwap.next, tuning.inputChainMaxStages);
    inputChain[1].clear();
    // Cuts at 95 % of the band a chain of this stride covers before its response repeats. At 48
    // kHz and a stretch of 4 that is 0.95 * 6000 = 5700 Hz.
    bandLimit[1].designLowPass (0.95f * (float) sr / (2.0f * (float) ampSwap.next), sr);
    bandLimit[1].designedStretch = ampSwap.next;
    for (auto& side : springs)
        for (auto& s : side)
        {
            s.ampChain2.sizeFor (ampSwap.next, tuning.springChainMaxStages);
            s.ampChain2.clear();
        }
    ampSwap.remaining = swapFadeLength + swapHoldLength;
}

// Exchanges the chains and limiters, then corrects the ring reads for the new chain delay, count *
// stride. renderAmp() ends a chunk exactly where this runs, because samples prepared ahead with
// the old chains could not be used after it.
void SpringReverb::finishAmpSwap() noexcept
{
    std::swap (inputChain[0], inputChain[1]);
    std::swap (bandLimit[0], bandLimit[1]);
    for (auto& side : springs)
        for (auto& s : side)
        {
            std::swap (s.ampChain1, s.ampChain2);
            s.ampReadLength = (float) std::max (2.0, s.ampCurrentLength - s.ampChain1.count * s.ampChain1.stride);
        }
    ampSwap.current = ampSwap.next;
    ampSwap.remaining = 0;
    // The residual high-pass in renderAmp() uses this coefficient, so the high-frequency loop
    // takes over where the band of the new stretch ends.
    cN = coeff ((float) sr / (2.0f * (float) ampSwap.current));
    if (ampSwap.target != ampSwap.current)
        startAmpSwap();
}

// Works out the damper settings of springs, high-frequency loop and tank from the decay time. A
// gain of 10^(-3 * loop time / T) makes the loop fall by 60 dB in T seconds, with T here 0.91 of
// the nominal decay. A 40 ms loop at 2 s gives about 0.859. The limit of 0.995 keeps each loop
// losing energy however long the decay.
void SpringReverb::updateFeedback() noexcept
{
    const float Ts = decayTime * std::pow (lengthScale, 0.3f);
    // The studio ratios depend on length alone. At length scale 1 they are 0.09 and 0.74; at 1.414
    // the low one would be 0.033 and is raised to the floor of 0.05.
    const float low = clampRatio (std::pow (0.09f, lengthScale));
    const float high = clampRatio (std::pow (0.74f, lengthScale));
    for (auto& side : springs)
        for (auto& s : side)
        {
            s.damper.gain = std::fmin (0.995f, std::pow (10.0f, -3.0f * s.loopTime / (0.91f * Ts)));
            s.damper.lowRatio = low;
            s.damper.highRatio = high;
        }

    const float c = tuning.springDecayFactor * Ts;
    hfLoopGain = std::fmin (0.995f, std::pow (10.0f, -3.0f * hfLoopTime / (tuning.hfLoopDecayFactor * c * 0.91f)));

    // The amp dampers are refreshed just while that voicing is active. applyVoicing() calls this
    // function again after a switch, which brings them up to date before they are heard.
    if (ampActive)
        for (auto& side : springs)
            for (auto& s : side)
            {
                const float g = std::fmin (0.995f, std::pow (10.0f, -3.0f * s.ampLoopTime / (0.91f * c)));
                s.ampDamper.gain = g;
                // Multiplied by the gain g this ratio gives g^(1 / r), so the band decays in r
                // times the spring's decay. With g = 0.9 and r = 0.5 the ratio is 0.9 and the
                // band's loop gain 0.81, twice the loss in dB per pass.
                s.ampDamper.lowRatio = clampRatio (std::pow (g, 1.0f / tuning.springLowDecayRatio - 1.0f));
                s.ampDamper.highRatio = clampRatio (std::pow (g, 1.0f / tuning.springHighDecayRatio - 1.0f));
            }

    const float Tt = std::fmin (25.0f, decayTime * tuning.tankDecayFactor);
    const float o = std::fmin (std::fmax (tuning.tankSpread, 0.0f), 0.9f);
    // Spreads the decay of the eight tank lines evenly between 1 - o and 1 + o in a mixed order,
    // so neighbouring lengths do not get neighbouring decays. The limit of 0.9 on o keeps the
    // smallest factor at 0.1, which matters because it is a divisor below.
    const float factor[8] = { 1.0f - o, 1.0f - o / 7.0f, 1.0f + 5.0f * o / 7.0f, 1.0f - 5.0f * o / 7.0f,
                              1.0f + o / 7.0f, 1.0f + o, 1.0f - 3.0f * o / 7.0f, 1.0f + 3.0f * o / 7.0f };
    for (size_t k = 0; k < 8; ++k)
    {
        auto& line = tankLines[k];
        const float g = std::fmin (0.995f, std::pow (10.0f, -3.0f * line.seconds / (factor[k] * Tt * 0.91f)));
        line.damper.gain = g;
        line.damper.lowRatio = clampRatio (std::pow (g, 1.0f / tuning.tankLowDecayRatio - 1.0f));
        line.damper.highRatio = clampRatio (std::pow (g, 1.0f / tuning.tankHighDecayRatio - 1.0f));
    }
}

// Sets the band split points of the dampers for the voicing in ampActive and then the gains. It
// has to follow any change of ampActive, both for the studio split points and because
// updateFeedback() skips the amp dampers while the studio voicing is active.
void SpringReverb::applyVoicing() noexcept
{
    const float studioLow = ampActive ? coeff (tuning.damperLowSplitHz) : coeff (198.0f);
    const float studioHigh = ampActive ? coeff (tuning.springDamperHighSplitHz) : coeff (5760.0f);
    for (auto& side : springs)
        for (auto& s : side)
        {
            s.damper.lowSplit = studioLow;
            s.damper.highSplit = studioHigh;
            s.ampDamper.lowSplit = coeff (tuning.damperLowSplitHz);
            s.ampDamper.highSplit = coeff (tuning.springDamperHighSplitHz);
        }
    for (auto& line : tankLines)
    {
        line.damper.lowSplit = coeff (tuning.damperLowSplitHz);
        line.damper.highSplit = coeff (tuning.tankDamperHighSplitHz);
    }
    updateFeedback();
}

void SpringReverb::applyAmpChirpCoefficient() noexcept
{
    // Shifts the studio coefficient so that middle tension, -0.62, contributes nothing and the
    // tuning offset alone decides. At tension 1 it adds -0.16. An allpass stage is stable for
    // magnitudes below 1, and the limit of 0.95 keeps a margin.
    const float a = std::fmin (std::fmax (chirpCoefficient + 0.62f + tuning.chirpOffset, -0.95f), 0.95f);
    inputChain[0].coefficient = inputChain[1].coefficient = a;
    for (auto& side : springs)
        for (auto& s : side)
            s.ampChain1.coefficient = s.ampChain2.coefficient = a;
}

// Derives the amp voicing's coefficients, chain sizes and loop lengths from the tuning, and jumps
// to them without a glide. It needs sr, h and the buffers that prepare() sets up beforehand.
void SpringReverb::applyAmpTuning() noexcept
{
    driverHighPassCoeff = coeff (tuning.driverHighPassHz);
    driverSecondHighPassCoeff = coeff (tuning.driverSecondHighPassHz);
    driverLowPassCoeff = coeff (tuning.driverLowPassHz);
    outputHighPassCoeff = coeff (tuning.outputHighPassHz);
    tankLowPassCoeff = coeff (tuning.tankLowPassHz);
    tankReturnHighPassCoeff = coeff (tuning.tankReturnHighPassHz);
    dripSplitCoeff = coeff (tuning.dripSplitHz);
    springSumHighPassCoeff = coeff (tuning.springSumHighPassHz);
    springSumLowPassCoeff = coeff (tuning.springSumLowPassHz);
    hfLoopLowPassCoeff = coeff (tuning.hfLoopLowPassHz);

    const float fs = (float) sr;
    const float centre = std::fmin (std::fmax (tuning.midPeakHz, 20.0f), 0.45f * fs);
    const float g = (float) std::tan (kPi * centre / sr);
    // Coefficients of a state-variable filter with trapezoidal integrators. peakK is bandwidth
    // over centre, the inverse of Q; 200 Hz around 1000 Hz gives 0.2. The centre is kept below
    // 0.45 of the sample rate because the tangent grows without bound towards one half.
    peakK = std::fmax (tuning.midPeakBandwidthHz / centre, 0.01f);
    peakA1 = 1.0f / (1.0f + g * (g + peakK));
    peakA2 = g * peakA1;
    peakA3 = g * peakA2;

    // Samples between two random wow targets, at least 1. The smoothing coefficient below turns a
    // time constant in milliseconds into a per-sample step, so the held targets become a
    // continuous movement.
    wowHold = (int) (tuning.wowHoldMs * 0.001f * fs);
    if (wowHold < 2)
        wowHold = 1;
    wowCoeff = 1.0f - std::exp (-1000.0f / (std::fmax (tuning.wowSmoothingMs, 1.0f) * fs));
    dripHold = (int) (tuning.randomDripHoldMs * 0.001f * fs);
    if (dripHold < 2)
        dripHold = 1;
    dripCoeff = 1.0f - std::exp (-1000.0f / (std::fmax (tuning.randomDripSmoothingMs, 1.0f) * fs));
    swellRate = 1.0f / (std::fmax (tuning.swellSeconds, 0.01f) * fs);

    // Rounds to a whole number of springs between 2 and 6.
    const long n = std::lroundf (tuning.springCount);
    springCount = n < 3 ? 2 : (n > 6 ? 6 : (int) n);
    // The order in which springs join as the count rises: with 2, the outer pair of the first
    // array plays; a third adds its middle spring, and further ones come from the second array.
    static constexpr int kOrder[6][2] = { { 0, 0 }, { 0, 2 }, { 0, 1 }, { 1, 0 }, { 1, 2 }, { 1, 1 } };
    for (size_t k = 0; k < 6; ++k)
        springOrder[k] = &springs[(size_t) kOrder[k][0]][(size_t) kOrder[k][1]];

    // Dividing by the square root of the count keeps the level about even when springs that are
    // not in step are summed; four springs get half the gain.
    ampGain = tuning.outputGain / std::sqrt ((float) springCount);
    outputBiquads[0].designLowPass (tuning.outputLowPassHz, sr);
    outputBiquads[1] = outputBiquads[0];
    tiltCoeff = coeff (tuning.tiltHz);
    // Highs get this factor and lows its inverse, so the two ends differ by twice tiltDb. At 6 dB
    // the highs are about doubled and the lows halved.
    tiltHigh = std::pow (10.0f, tuning.tiltDb / 20.0f);
    tiltLow = 1.0f / tiltHigh;

    const int B = ampStretchFor (lengthScale);
    ampSwap = { B, B, B, 0 };
    // The limiter is designed again just when the stretch differs from the one it was made for.
    // prepare() sets designedStretch to 0, which no stretch equals, so a new sample rate forces
    // the design.
    if (B != bandLimit[0].designedStretch)
    {
        bandLimit[0].designLowPass (0.95f * fs / (2.0f * (float) B), sr);
        bandLimit[0].designedStretch = B;
        cN = coeff (fs / (2.0f * (float) B));
    }

    inputChain[0].sizeFor (B, tuning.inputChainMaxStages);

    for (int a = 0; a < 2; ++a)
        for (int i = 0; i < 3; ++i)
        {
            auto& s = springs[(size_t) a][(size_t) i];
            s.ampChain1.sizeFor (B, tuning.springChainMaxStages);
            s.ampTargetLength = ampTargetFor (a, i);
            growRing (s.ampRing, s.ampTargetLength);
            s.ampCurrentLength = s.ampTargetLength;
            const int chainDelay = s.ampChain1.count * s.ampChain1.stride;
            s.ampReadLength = (float) std::max (2.0, s.ampTargetLength - chainDelay);
            // Taken from the read length actually used, which is held at 2 samples or more, so
            // that the loop gain fits the real loop even where the chain is longer than the
            // target.
            s.ampLoopTime = (float) (((double) s.ampReadLength + chainDelay) / sr);
        }

    hfChain.coefficient = tuning.hfLoopAllpassCoefficient;
    applyAmpChirpCoefficient();

    // Below 0.05 the loop is fixed at 1.93 ms, the same length that a ratio of 0.05 gives on 38.6
    // ms, so there is no jump at the limit.
    const float M = tuning.hfLoopLengthRatio < 0.05f ? 0.00193f * fs : std::fmin (tuning.hfLoopLengthRatio, spring::kMaxHfDelayRatio) * 38.6f * 0.001f * fs;
    // The six one-sample stages of hfChain add 6 samples to the loop, so the ring is read that
    // much earlier.
    hfReadLength = std::fmax (2.0f, M - 6.0f);
    hfLoopTime = M / fs;
}

// Ends swaps and glides at once by taking the targets as current values. There is no crossfade, so
// it suits moments when the loops are emptied anyway; reset() calls it before clearing the rings.
void SpringReverb::settleTension() noexcept
{
    if (studioSwap.remaining > 0 || studioSwap.current != studioSwap.target)
    {
        const float nominal = studioChainNominal (studioSwap.target);
        for (auto& side : springs)
            for (auto& s : side)
                s.chain1.configure (nominal);
        studioSwap.current = studioSwap.next = studioSwap.target;
        studioSwap.remaining = 0;
    }

    // The main chain is resized in place and the ring read adjusted to it. The spare chain may
    // keep an old size, since startAmpSwap() sizes and clears it before use.
    if (ampSwap.remaining > 0 || ampSwap.current != ampSwap.target)
    {
        const int B = ampSwap.target;
        inputChain[0].sizeFor (B, tuning.inputChainMaxStages);
        bandLimit[0].designLowPass (0.95f * (float) sr / (2.0f * (float) B), sr);
        bandLimit[0].designedStretch = B;
        for (auto& side : springs)
            for (auto& s : side)
            {
                s.ampChain1.sizeFor (B, tuning.springChainMaxStages);
                s.ampReadLength = (float) std::max (2.0, s.ampCurrentLength - s.ampChain1.count * s.ampChain1.stride);
            }
        cN = coeff ((float) sr / (2.0f * (float) B));
        ampSwap = { B, B, B, 0 };
    }

    for (auto& side : springs)
        for (auto& s : side)
        {
            if (s.currentLength != s.targetLength)
            {
                s.currentLength = s.targetLength;
                s.readLength = (float) std::max (2.0, s.targetLength - s.chain1.totalDelay);
            }
            if (s.ampCurrentLength != s.ampTargetLength)
            {
                s.ampCurrentLength = s.ampTargetLength;
                s.ampReadLength = (float) std::max (2.0, s.ampTargetLength - s.ampChain1.count * s.ampChain1.stride);
            }
        }
}

// Allocates for the sample rate and rebuilds both voicings. A rate that is zero, negative or NaN
// is replaced by 44100. The decay, cuts, tension and voicing chosen earlier are kept, because the
// setters store them apart from the values derived from the rate.
void SpringReverb::prepare (double sampleRate)
{
    sr = sampleRate > 0.0 ? sampleRate : 44100.0;
    const float fs = (float) sr;
    cDrive5500 = coeff (5500.0f);
    cDrive60 = coeff (60.0f);
    cHighCut = coeff (highCutHz);
    cLowCut = coeff (lowCutHz);
    cLowBoost = coeff (260.0f);
    glideCoeff = onePoleForSeconds (0.05, sr);
    swapFadeLength = std::max (1, (int) (0.025 * sr));
    swapHoldLength = std::max (1, (int) (0.04 * sr));

    const int step = studioSwap.target;
    studioSwap = { step, step, step, 0 };
    const float nominal = studioChainNominal (step);
    // How much longer the chain can become than it is now, with step 4 as the longest. From step 0
    // the factor is 1.414 and from step -4 it is 2, so the buffers allocated below hold any step
    // setTension01() can choose.
    const float largest = std::pow (2.0f, (float) std::max (4, step) / 8.0f) / std::pow (2.0f, (float) step / 8.0f);

    for (int a = 0; a < 2; ++a)
        for (int i = 0; i < 3; ++i)
        {
            auto& s = springs[(size_t) a][(size_t) i];
            s.chain1.prepare (nominal, 0.36f, chirpCoefficient, largest);
            s.chain2.prepare (nominal, 0.36f, chirpCoefficient, largest);
            const double o = (double) spring::kSpringMs[i] * 0.001 * sr * (a == 1 ? 1.031 : 1.0);
            const double total = s.chain1.totalDelay;
            s.currentLength = s.targetLength = lengthScale * o;
            s.readLength = (float) std::max (2.0, lengthScale * o - total);
            s.loopTime = (float) (((double) s.readLength + total) / sr);
            s.lfoDepth = 0.0009f * s.readLength;
            // The ring starts with room for the present tension and reserves capacity for the
            // longest, a length scale of sqrt(2); growRing() switches to that capacity when
            // needed. The 5 % and the extra samples leave room for modulation and the
            // interpolation taps.
            const int used = (int) (((std::max (o - total, (double) s.readLength) * 1.05 + 8.0) / sr) * sr) + 4;
            const int capacity = std::max (used, (int) (((o * std::sqrt (2.0) * 1.05 + 8.0) / sr) * sr) + 4);
            s.ring.allocate (used, capacity);
            // The three LFO rates are 0.31, 0.42 and 0.58 Hz, with start phases that differ for
            // all six springs so that they do not drift in step. reset() leaves the phases alone;
            // they return to these values here.
            s.lfoIncrement = 0.31f * std::pow (1.37f, (float) i) / fs;
            s.lfoPhase = 0.17f * (float) i + (a == 1 ? 0.41f : 0.0f);
        }

    outputGain = 0.27135465f;
    chirpScratchNeeded = 0;
    for (const auto& side : springs)
        for (const auto& s : side)
            for (size_t k = 0; k < 12; ++k)
                chirpScratchNeeded = std::max ({ chirpScratchNeeded, (int) s.chain1.stages[k].buffer.size(), (int) s.chain2.stages[k].buffer.size() });
    // chirpStageLinear() needs the stage delay plus the chunk length in one straight line, so the
    // scratch holds the longest stage plus a full chunk.
    chirpScratch.assign ((size_t) (chirpScratchNeeded + kStudioChunk), 0.0f);

    // Amp voicing.
    fastRelease = std::exp (-1000.0f / (80.0f * fs));
    slowRelease = std::exp (-1000.0f / (1500.0f * fs));
    swellGlide = 1.0f - std::exp (-1000.0f / (60.0f * fs));
    // The largest stretch the chains are allocated for: 12 at 48 kHz and 11 at 44.1 kHz.
    // ampStretchFor() does not go beyond it.
    h = (int) std::lround (sr / 4000.0);
    if (h < 2)
        h = 1;
    for (auto& c : inputChain)
        c.allocate (150 * h, 150, h, chirpCoefficient);
    for (int a = 0; a < 2; ++a)
        for (int i = 0; i < 3; ++i)
        {
            auto& s = springs[(size_t) a][(size_t) i];
            // The 1.755 is 1.5 * 1.17, the same ratio between the arrays as in ampTargetFor(), and
            // 0.00105 converts milliseconds to seconds with 5 % added.
            const double E = (double) spring::kSpringMs[i] * (a == 0 ? 1.5 : 1.755) * 0.00105;
            const int used = (int) ((E + 8.0 / sr) * sr) + 4;
            const int capacity = std::max (used, (int) ((E * std::sqrt (2.0) + 8.0 / sr) * sr) + 4);
            s.ampRing.allocate (used, capacity);
            s.ampChain1.allocate (60 * h, 60, h, chirpCoefficient);
            s.ampChain2.allocate (60 * h, 60, h, chirpCoefficient);
        }
    hfChain.allocate (6, 6, 1, tuning.hfLoopAllpassCoefficient);
    hfRing.allocate ((int) ((8.0 / sr + 0.0386) * sr) + 4);
    static constexpr float kTankSeconds[8] = { 0.0373f, 0.0439f, 0.0511f, 0.0587f, 0.0661f, 0.0743f, 0.0839f, 0.0953f };
    for (size_t k = 0; k < 8; ++k)
    {
        auto& line = tankLines[k];
        line.seconds = kTankSeconds[k];
        line.delay = kTankSeconds[k] * fs;
        line.ring.allocate ((int) (((line.delay + 8.0) / sr) * sr) + 4);
    }
    // Zero marks both limiters as not designed, so applyAmpTuning() rebuilds the first for the new
    // sample rate.
    bandLimit[0].designedStretch = bandLimit[1].designedStretch = 0;

    voicingFadeLength = std::max (1, (int) (0.01 * sr));
    voicingFadeRemaining = 0;
    ampActive = ampRequested;

    // The order matters: applyAmpTuning() sets the loop times of the amp springs and the
    // high-frequency loop, and applyVoicing() derives the gains from them.
    applyAmpTuning();
    applyVoicing();
    reset();
}

// Empties the loops, filters, followers and random generators, leaving settings, coefficients and
// the studio LFO phases as they are. Tension is settled first, so the cleared rings start at their
// final lengths.
void SpringReverb::reset() noexcept
{
    settleTension();

    for (auto& side : springs)
        for (auto& s : side)
        {
            s.ring.clear();
            s.chain1.reset();
            s.chain2.reset();
            s.damper.clear();
        }
    driveState = {};
    outState = {};

    // A fixed seed makes the random movement repeat after each reset. The multiplication wraps in
    // 32 bits and gives the springs different starting states; the last value goes to the drip
    // generator.
    std::uint32_t seed = 388817u;
    for (auto& side : springs)
        for (auto& s : side)
        {
            s.wowState = seed;
            seed = seed * 2654435761u + 97u;
            s.wowTarget = s.wowSmoothed = 0.0f;
            s.wowCountdown = 0;
            s.ampRing.clear();
            s.ampChain1.clear();
            s.ampChain2.clear();
            s.ampDamper.clear();
        }
    dripState = seed;
    dripTarget = dripSmoothed = 0.0f;
    dripCountdown = 0;

    for (auto& c : inputChain)
        c.clear();
    hfRing.clear();
    hfChain.clear();
    hfLowPassState = 0.0f;
    for (auto& line : tankLines)
    {
        line.ring.clear();
        line.damper.clear();
    }
    for (auto& b : bandLimit)
        b.clear();
    for (auto& b : outputBiquads)
        b.clear();
    driverState = {};
    ampHighPassState = 0.0f;
    sendState = returnState = returnHp1 = returnHp2 = 0.0f;
    residualState = {};
    sumBandState = {};
    splitState = {};
    peakIc1 = peakIc2 = 0.0f;
    tiltState = 0.0f;
    fastPeak = slowPeak = swellTimer = sinceQuiet = swell = 0.0f;
    dripPhaseLow = 0.0f;
    dripPhaseHigh = 0.25f;
}

// Writes past clamp48(), so a test can put in values that the render loops would have limited
// before storing them.
void SpringReverb::fillLoopsForTesting (float value) noexcept
{
    auto& s = springs[0][0];
    std::fill (s.ring.ring.begin(), s.ring.ring.end(), value);
    std::fill (s.ampRing.ring.begin(), s.ampRing.ring.end(), value);
}

//==============================================================================
float SpringReverb::driveFilter (float x) noexcept
{
    const float s1 = onePole (x, driveState[0], cDrive5500);
    const float s2 = onePole (s1, driveState[1], cDrive60);
    return s1 - s2;
}

// High cut, then low cut by subtraction, then 0.9 times the content below about 260 Hz added back,
// which lifts the lows by up to a factor of 1.9. The first two states of side 0 are shared with
// ampOutputFilter(); the reset at a voicing change keeps one voicing's state out of the other.
float SpringReverb::outputFilter (float x, int side) noexcept
{
    auto& st = outState[(size_t) side];
    const float hc = onePole (x, st[0], cHighCut);
    const float g = onePole (hc, st[1], cLowCut);
    const float b = hc - g;
    const float l = onePole (b, st[2], cLowBoost);
    return (b + 0.9f * l) * outputGain;
}

void SpringReverb::processChirpChains (ChirpChain Spring::*which, float* u) noexcept
{
    // Stage by stage across the six springs, so that their recursions overlap; equal to
    // running each chain alone.
    ChirpChain* chains[6];
    for (int k = 0; k < 6; ++k)
        chains[k] = &(springs[(size_t) (k / 3)][(size_t) (k % 3)].*which);
    for (size_t j = 0; j < 12; ++j)
        for (int k = 0; k < 6; ++k)
        {
            auto& st = chains[k]->stages[j];
            const float a = chains[k]->coefficient;
            float& cell = st.buffer[(size_t) st.writeIndex];
            // One allpass stage: z was stored st.delay samples ago, v takes its place, and z - a *
            // v goes on to the next stage. For a = -0.62, an empty cell and an input of 1, v is 1
            // and the output is 0.62 at once, with the rest following after the delay.
            const float z = cell;
            const float v = a * z + u[k];
            cell = v;
            if (++st.writeIndex >= st.delay)
                st.writeIndex = 0;
            u[k] = z - a * v;
        }
}

// Works through the block in chunks of 128; 300 samples become 128, 128 and 44. A renderer that
// returns fewer samples than asked has met an unsafe output there. From that sample on the block
// is silenced, the state is reset and false is returned, while the samples before it stay valid.
bool SpringReverb::renderStudio (const float* in, float* outL, float* outR, int numSamples) noexcept
{
    // Chunks run ahead where they can, else sample by sample; both give the same samples.
    for (int n = 0; n < numSamples;)
    {
        const int m = std::min (kStudioChunk, numSamples - n);
        const int done = studioCanRunAhead (m) ? renderStudioAhead (in + n, outL + n, outR + n, m)
                                               : renderStudioSamples (in + n, outL + n, outR + n, m);
        if (done < m)
        {
            std::fill (outL + n + done, outL + numSamples, 0.0f);
            std::fill (outR + n + done, outR + numSamples, 0.0f);
            reset();
            return false;
        }
        n += m;
    }
    return true;
}

// Runs the six springs one sample at a time, which also covers gliding lengths and chain swaps. It
// returns the index of the first unsafe sample, or numSamples if there was none.
int SpringReverb::renderStudioSamples (const float* in, float* outL, float* outR, int numSamples) noexcept
{
    const float gc = (float) glideCoeff;
    for (int n = 0; n < numSamples; ++n)
    {
        const float x = std::isfinite (in[n]) ? in[n] : 0.0f;
        const float e = driveFilter (x);
        const bool swapping = studioSwap.remaining > 0;
        const float w = swapping ? swapGain (studioSwap) : 0.0f;

        float lfo[6], y[6];
        for (int k = 0; k < 6; ++k)
        {
            auto& s = springs[(size_t) (k / 3)][(size_t) (k % 3)];
            lfo[k] = sineOfCycles (s.lfoPhase) * s.lfoDepth;
            s.lfoPhase += s.lfoIncrement;
            if (s.lfoPhase >= 1.0f)
                s.lfoPhase -= 1.0f;

            if (s.currentLength != s.targetLength)
            {
                // The length follows its target exponentially but moves by at most 0.08 sample per
                // sample, which limits the pitch bend to 8 %. Within 0.001 it snaps to the target;
                // studioCanRunAhead() compares the two for equality, so the faster path depends on
                // that snap.
                s.currentLength += std::clamp ((s.targetLength - s.currentLength) * (double) gc, -0.08, 0.08);
                if (std::abs (s.targetLength - s.currentLength) < 0.001)
                    s.currentLength = s.targetLength;
                s.readLength = (float) std::max (2.0, s.currentLength - s.chain1.totalDelay);
            }
            y[k] = s.ring.read (s.readLength + lfo[k]);
        }
        processChirpChains (&Spring::chain1, y);

        if (swapping)
        {
            float y2[6];
            for (int k = 0; k < 6; ++k)
            {
                const auto& s = springs[(size_t) (k / 3)][(size_t) (k % 3)];
                // The incoming chain reads the same ring at its own distance, the loop length less
                // its own delay, so both chains deliver the same moment of the loop and can be
                // mixed without an echo.
                y2[k] = s.ring.read (lfo[k] + (float) (s.currentLength - s.chain2.totalDelay));
            }
            processChirpChains (&Spring::chain2, y2);
            for (int k = 0; k < 6; ++k)
                y[k] = y[k] + (y2[k] - y[k]) * w;
        }

        float sums[2] = { 0.0f, 0.0f };
        for (int k = 0; k < 6; ++k)
        {
            auto& s = springs[(size_t) (k / 3)][(size_t) (k % 3)];
            const float yk = s.damper.process (y[k]);
            // The read for this sample has been done above, so the write cannot affect it. All six
            // springs receive the same driven input e and differ in length, modulation and array.
            s.ring.write (clamp48 (e + yk));
            sums[k / 3] += yk;
        }

        // The first array leads on the left and the second on the right, with 0.52 of the other
        // mixed in. The factor is 1 / sqrt(1 + 0.52 * 0.52), which keeps the power of two
        // unrelated signals unchanged.
        const float l = outputFilter ((sums[0] + 0.52f * sums[1]) * 0.88721675f, 0);
        const float r = outputFilter ((sums[1] + 0.52f * sums[0]) * 0.88721675f, 1);

        // The swap ends after the rings have been written, so the exchanged chains and the new
        // read length first apply to the next sample.
        if (swapping && --studioSwap.remaining == 0)
            finishStudioSwap();

        if (! outputSafe (l, r))
            return n;
        outL[n] = l;
        outR[n] = r;
    }
    return numSamples;
}

// Two high-passes and a low-pass in series, with a gain of 2 after the first. Its output feeds the
// band limiter, the level followers and the residual path of the amp voicing.
float SpringReverb::ampDriver (float x) noexcept
{
    const float s1 = onePole (x, driverState[0], driverHighPassCoeff);
    float y = 2.0f * (x - s1);
    y = y - onePole (y, driverState[1], driverSecondHighPassCoeff);
    return onePole (y, driverState[2], driverLowPassCoeff);
}

float SpringReverb::ampOutputFilter (float x) noexcept
{
    x = x - onePole (x, ampHighPassState, outputHighPassCoeff);
    auto& st = outState[0];
    const float hc = onePole (x, st[0], cHighCut);
    return hc - onePole (hc, st[1], cLowCut);
}

namespace
{
using ChainOf = StretchedChain SpringReverb::Spring::*;

/** One sample through the given chain of each spring, stage by stage across the springs,
    so that their independent recursions overlap. Equal to running each chain alone. */
void processSpringChains (SpringReverb::Spring* const* springs, int count, ChainOf which, float* u) noexcept
{
    // Chains of equal count and stride can be walked in lockstep; otherwise each spring's chain
    // runs alone with the same result. At least one spring is needed, because the first sets the
    // reference, and the local arrays hold six at most.
    const auto& first = springs[0]->*which;
    bool uniform = true;
    for (int k = 1; k < count; ++k)
        uniform = uniform && (springs[k]->*which).count == first.count && (springs[k]->*which).stride == first.stride;

    if (! uniform)
    {
        for (int k = 0; k < count; ++k)
            u[k] = (springs[k]->*which).process (u[k]);
        return;
    }

    float* cell[6];
    float a[6];
    for (int k = 0; k < count; ++k)
    {
        auto& c = springs[k]->*which;
        cell[k] = c.buffer.data() + c.writeIndex;
        a[k] = c.coefficient;
    }
    const int stride = first.stride;
    for (int j = 0; j < first.count; ++j)
        for (int k = 0; k < count; ++k)
        {
            // Stage j owns the stride cells from j * stride on, and the write index picks the same
            // position in each stage. Advancing that index once per sample through 0 to stride - 1
            // makes every stage a delay of stride samples.
            float* p = cell[k] + j * stride;
            const float z = *p;
            const float v = a[k] * z + u[k];
            *p = v;
            u[k] = z - a[k] * v;
        }
    for (int k = 0; k < count; ++k)
    {
        auto& c = springs[k]->*which;
        if (++c.writeIndex >= c.stride)
            c.writeIndex = 0;
    }
}


/** readFractional (ModDelayLine.h) of four rings at once, operation for operation: the
    positions and the polynomial as vectors, only the taps fetched one by one. */
inline __m128 readFractional4At (const ModDelayLine* const* rings, __m128i w, __m128 d) noexcept
{
    const __m128i n = _mm_setr_epi32 (rings[0]->length, rings[1]->length, rings[2]->length, rings[3]->length);
    const __m128 nF = _mm_cvtepi32_ps (n);
    const __m128 two = _mm_set1_ps (2.0f);
    // Subtracting an infinite or NaN delay from itself gives NaN, which fails the comparison and
    // selects 2. The next lines hold the delay between 2 and length - 3, so the interpolation taps
    // stay within the samples the ring holds.
    d = select4 (_mm_cmpeq_ps (_mm_sub_ps (d, d), _mm_setzero_ps()), d, two); // not finite: 2
    const __m128 longest = _mm_cvtepi32_ps (_mm_sub_epi32 (n, _mm_set1_epi32 (3)));
    d = select4 (_mm_cmplt_ps (d, two), two, select4 (_mm_cmpgt_ps (d, longest), longest, d));

    __m128 p = _mm_sub_ps (_mm_cvtepi32_ps (w), d);
    // Wraps the read position into the ring. With length 1000, write index 3 and delay 5.25, the
    // position is -2.25, then 997.75, so the index is 997 and the fraction 0.75.
    p = select4 (_mm_cmplt_ps (p, _mm_setzero_ps()), _mm_add_ps (p, nF), select4 (_mm_cmpge_ps (p, nF), _mm_sub_ps (p, nF), p));
    __m128i i = _mm_cvttps_epi32 (p);
    const __m128 t = _mm_sub_ps (p, _mm_cvtepi32_ps (i));
    // Adding the length to a tiny negative position can round up to the length itself, and this
    // brings that index back to 0.
    const __m128i over = _mm_xor_si128 (_mm_cmplt_epi32 (i, n), _mm_set1_epi32 (-1)); // i >= n
    i = _mm_sub_epi32 (i, _mm_and_si128 (over, n));

    alignas (16) int at[4];
    _mm_store_si128 ((__m128i*) at, i);
    __m128 ym1, y0, y1, y2;
    // Away from the ring's ends the four taps are adjacent: one load a ring, transposed.
    const __m128i inside = _mm_and_si128 (_mm_cmpgt_epi32 (i, _mm_setzero_si128()), _mm_cmplt_epi32 (_mm_add_epi32 (i, _mm_set1_epi32 (2)), n));
    if (_mm_movemask_epi8 (inside) == 0xffff)
    {
        // Each load takes the four neighbouring taps of one ring, and the transpose turns them
        // into one vector per tap position. The variable names fit the contents just after that
        // step.
        ym1 = _mm_loadu_ps (rings[0]->ring.data() + at[0] - 1);
        y0 = _mm_loadu_ps (rings[1]->ring.data() + at[1] - 1);
        y1 = _mm_loadu_ps (rings[2]->ring.data() + at[2] - 1);
        y2 = _mm_loadu_ps (rings[3]->ring.data() + at[3] - 1);
        _MM_TRANSPOSE4_PS (ym1, y0, y1, y2);
    }
    else
    {
        float tm1[4], t0[4], t1[4], t2[4];
        for (int q = 0; q < 4; ++q)
        {
            const float* ring = rings[q]->ring.data();
            const int len = rings[q]->length, k = at[q];
            tm1[q] = ring[k == 0 ? len - 1 : k - 1];
            t0[q] = ring[k];
            t1[q] = ring[k + 1 < len ? k + 1 : k + 1 - len];
            t2[q] = ring[k + 2 < len ? k + 2 : k + 2 - len];
        }
        ym1 = _mm_loadu_ps (tm1);
        y0 = _mm_loadu_ps (t0);
        y1 = _mm_loadu_ps (t1);
        y2 = _mm_loadu_ps (t2);
    }
    const __m128 poly = catmullRomLanes (ym1, y0, y1, y2, t);
    // Whole-sample delays take the sample itself.
    return select4 (_mm_cmpeq_ps (t, _mm_setzero_ps()), y0, poly);
}

/** One stage of the eight-point Hadamard butterfly, fixed length so that it unrolls. */
template <int Len>
inline void hadamardStage8 (float* v) noexcept
{
    for (int i = 0; i < 8; i += 2 * Len)
        for (int j = i; j < i + Len; ++j)
        {
            const float a = v[j], b = v[j + Len];
            v[j] = a + b;
            v[j + Len] = a - b;
        }
}

/** The same at the rings' own write indices. */
inline __m128 readFractional4 (const ModDelayLine* const* rings, __m128 d) noexcept
{
    return readFractional4At (rings, _mm_setr_epi32 (rings[0]->writeIndex, rings[1]->writeIndex, rings[2]->writeIndex, rings[3]->writeIndex), d);
}

/** StretchedChain::processBlock on the chains of several springs at once, for chains of
    stride 4 that start a stride and run whole strides: the four samples of a stride are
    independent recursions and take one vector, and the springs' recursions interleave. */
bool processStrideFourChains (SpringReverb::Spring* const* springs, int count, float (*u)[64], int m) noexcept
{
    const auto& first = springs[0]->ampChain1;
    if (m % 4 != 0 || first.stride != 4)
        return false;
    for (int k = 0; k < count; ++k)
    {
        const auto& c = springs[k]->ampChain1;
        if (c.stride != 4 || c.count != first.count || c.writeIndex != 0)
            return false;
    }

    __m128 a[6];
    float* buffer[6];
    for (int k = 0; k < count; ++k)
    {
        a[k] = _mm_set1_ps (springs[k]->ampChain1.coefficient);
        buffer[k] = springs[k]->ampChain1.buffer.data();
    }
    for (int j = 0; j < first.count; ++j)
    {
        __m128 cell[6];
        // A stage's four cells stay in one vector for the whole chunk and are stored at the end. A
        // stage depends on the one before it but not on later ones, so finishing the chunk stage
        // by stage gives the same samples.
        for (int k = 0; k < count; ++k)
            cell[k] = _mm_loadu_ps (buffer[k] + 4 * j);
        for (int n = 0; n < m; n += 4)
            for (int k = 0; k < count; ++k)
            {
                const __m128 z = cell[k];
                const __m128 v = _mm_add_ps (_mm_mul_ps (a[k], z), _mm_loadu_ps (u[k] + n));
                cell[k] = v;
                _mm_storeu_ps (u[k] + n, _mm_sub_ps (z, _mm_mul_ps (a[k], v)));
            }
        for (int k = 0; k < count; ++k)
            _mm_storeu_ps (buffer[k] + 4 * j, cell[k]);
    }
    return true;
}

/** StretchedChain::processBlock for one chain of stride 4 that starts a stride and runs
    whole strides: a stride a vector, four stages at a time so that their recursions overlap. */
bool processStrideFour (StretchedChain& c, float* u, int m) noexcept
{
    if (c.stride != 4 || c.writeIndex != 0 || m % 4 != 0)
        return false;
    const __m128 a = _mm_set1_ps (c.coefficient);
    float* buffer = c.buffer.data();
    // One allpass stage on four samples: it updates the cell in place and returns the output.
    // Since the stride is 4, none of the four depends on another.
    auto stage = [a] (__m128& cell, __m128 x) noexcept
    {
        const __m128 z = cell;
        const __m128 v = _mm_add_ps (_mm_mul_ps (a, z), x);
        cell = v;
        return _mm_sub_ps (z, _mm_mul_ps (a, v));
    };
    int j = 0;
    // Takes four stages per pass over the chunk, and the loop after this one takes the rest. A
    // chain of 150 stages runs 37 passes of four and then two single stages.
    for (; j + 4 <= c.count; j += 4)
    {
        float* cells = buffer + 4 * j;
        __m128 c0 = _mm_loadu_ps (cells), c1 = _mm_loadu_ps (cells + 4);
        __m128 c2 = _mm_loadu_ps (cells + 8), c3 = _mm_loadu_ps (cells + 12);
        for (int n = 0; n < m; n += 4)
        {
            __m128 x = _mm_loadu_ps (u + n);
            x = stage (c0, x);
            x = stage (c1, x);
            x = stage (c2, x);
            x = stage (c3, x);
            _mm_storeu_ps (u + n, x);
        }
        _mm_storeu_ps (cells, c0);
        _mm_storeu_ps (cells + 4, c1);
        _mm_storeu_ps (cells + 8, c2);
        _mm_storeu_ps (cells + 12, c3);
    }
    for (; j < c.count; ++j)
    {
        __m128 cell = _mm_loadu_ps (buffer + 4 * j);
        for (int n = 0; n < m; n += 4)
            _mm_storeu_ps (u + n, stage (cell, _mm_loadu_ps (u + n)));
        _mm_storeu_ps (buffer + 4 * j, cell);
    }
    return true;
}
} // namespace

namespace
{
/** A chirp stage run over m samples in turn: each run of adjacent cells before the ring's
    end holds independent recursions, four a vector. */
inline void chirpStageBlock (ChirpChain::Stage& st, float a, float* u, int m) noexcept
{
    float* const buffer = st.buffer.data();
    const int d = st.delay;
    int w = st.writeIndex;
    const __m128 av = _mm_set1_ps (a);
    for (int n = 0; n < m;)
    {
        const int run = std::min (d - w, m - n);
        float* cell = buffer + w;
        float* x = u + n;
        int i = 0;
        for (; i + 4 <= run; i += 4)
        {
            const __m128 z = _mm_loadu_ps (cell + i);
            const __m128 v = _mm_add_ps (_mm_mul_ps (av, z), _mm_loadu_ps (x + i));
            _mm_storeu_ps (cell + i, v);
            _mm_storeu_ps (x + i, _mm_sub_ps (z, _mm_mul_ps (av, v)));
        }
        for (; i < run; ++i)
        {
            const float z = cell[i];
            const float v = a * z + x[i];
            cell[i] = v;
            x[i] = z - a * v;
        }
        n += run;
        w += run;
        if (w >= d)
            w = 0;
    }
    st.writeIndex = w;
}

/** The same for stages of four samples or more: the ring laid out oldest first ahead of
    the chunk, each result d cells after its read, so that four samples take one vector
    without the ring's wrap; the ring is then stored back from its first cell. */
inline void chirpStageLinear (ChirpChain::Stage& st, float a, float* u, int m, float* line) noexcept
{
    const int d = st.delay;
    float* const buffer = st.buffer.data();
    const int w = st.writeIndex;
    std::copy (buffer + w, buffer + d, line);
    std::copy (buffer, buffer + w, line + (d - w));
    const __m128 av = _mm_set1_ps (a);
    int n = 0;
    for (; n + 4 <= m; n += 4)
    {
        const __m128 z = _mm_loadu_ps (line + n);
        const __m128 v = _mm_add_ps (_mm_mul_ps (av, z), _mm_loadu_ps (u + n));
        _mm_storeu_ps (line + n + d, v);
        _mm_storeu_ps (u + n, _mm_sub_ps (z, _mm_mul_ps (av, v)));
    }
    for (; n < m; ++n)
    {
        const float z = line[n];
        const float v = a * z + u[n];
        line[n + d] = v;
        u[n] = z - a * v;
    }
    // After m samples the last d cells of the line are the ring's new contents, oldest first. If m
    // is smaller than d, part of them are old samples that simply moved up. With the oldest in
    // cell 0, the next write belongs there too.
    std::copy (line + m, line + m + d, buffer);
    st.writeIndex = 0;
}
} // namespace

// Tells whether a chunk of m samples can be read in full before any of it is written. That rules
// out swaps and gliding lengths and needs reads far enough back. For m = 128, a read length of
// 1500 and a depth of 1.35, the nearest read is 1497.65 samples back, well above the 131 required.
bool SpringReverb::studioCanRunAhead (int m) const noexcept
{
    if (! studioRunAheadAllowed || studioSwap.remaining > 0 || m > kStudioChunk || (int) chirpScratch.size() < chirpScratchNeeded + m)
        return false;
    for (const auto& side : springs)
        for (const auto& s : side)
        {
            // The LFO stays within +-1, so the read stays within its depth of the read length.
            const float nearest = s.readLength - std::abs (s.lfoDepth) - 1.0f;
            // The 3 extra samples cover the interpolation taps newer than the read position. The
            // comparison is written with a negation so that a NaN length also leads to the
            // sample-by-sample path. The last test is there because reads are limited to the
            // ring's length - 3.
            if (s.currentLength != s.targetLength || ! (nearest >= (float) (m + 3)) || s.ring.length - 3 < m + 3)
                return false;
        }
    return true;
}

// Gives the same output and the same return value as renderStudioSamples(). The caller has to
// check studioCanRunAhead(m) first, because the local arrays hold kStudioChunk samples and the
// reads assume settled lengths.
int SpringReverb::renderStudioAhead (const float* in, float* outL, float* outR, int m) noexcept
{
    // No read of the chunk reaches a sample written within it, so every stage runs over the
    // chunk in turn: drive filter, LFOs, reads, each chain stage, dampers and writes.
    constexpr int kChunk = kStudioChunk;
    alignas (16) float e[kChunk];
    alignas (16) float delays[kChunk][8];
    alignas (16) float y[6][kChunk];
    alignas (16) float sums[2][kChunk];

    for (int j = 0; j < m; ++j)
        e[j] = driveFilter (std::isfinite (in[j]) ? in[j] : 0.0f);

    Spring* sp[6];
    for (int k = 0; k < 6; ++k)
        sp[k] = &springs[(size_t) (k / 3)][(size_t) (k % 3)];
    // Kept so that the phases can be wound back if the output guard stops the chunk part way.
    float startPhase[6];
    for (int k = 0; k < 6; ++k)
        startPhase[k] = sp[k]->lfoPhase;

    // The LFOs, springs 0-3 and 4-5 a vector each (the second vector's spare lanes repeat 5).
    static constexpr int kLane[8] = { 0, 1, 2, 3, 4, 5, 5, 5 };
    for (int g = 0; g < 8; g += 4)
    {
        const Spring* const* s = sp;
        const int* l = kLane + g;
        __m128 phase = _mm_setr_ps (s[l[0]]->lfoPhase, s[l[1]]->lfoPhase, s[l[2]]->lfoPhase, s[l[3]]->lfoPhase);
        const __m128 inc = _mm_setr_ps (s[l[0]]->lfoIncrement, s[l[1]]->lfoIncrement, s[l[2]]->lfoIncrement, s[l[3]]->lfoIncrement);
        const __m128 depth = _mm_setr_ps (s[l[0]]->lfoDepth, s[l[1]]->lfoDepth, s[l[2]]->lfoDepth, s[l[3]]->lfoDepth);
        const __m128 length = _mm_setr_ps (s[l[0]]->readLength, s[l[1]]->readLength, s[l[2]]->readLength, s[l[3]]->readLength);
        const __m128 one = _mm_set1_ps (1.0f);
        for (int j = 0; j < m; ++j)
        {
            // The sine uses the phase before the step, the same order as in renderStudioSamples(),
            // so the two paths can alternate between chunks without a jump. Row j holds the delays
            // of all springs for sample j, in two aligned vectors.
            _mm_store_ps (delays[j] + g, _mm_add_ps (length, _mm_mul_ps (sineOfCyclesLanes (phase), depth)));
            phase = _mm_add_ps (phase, inc);
            phase = select4 (_mm_cmpge_ps (phase, one), _mm_sub_ps (phase, one), phase);
        }
        alignas (16) float p[4];
        _mm_store_ps (p, phase);
        for (int q = 0; q < 4 && g + q < 6; ++q)
            sp[g + q]->lfoPhase = p[q];
    }

    // The reads, four springs a vector; nothing is written to the rings meanwhile.
    for (int g = 0; g < 8; g += 4)
    {
        const ModDelayLine* rings[4];
        for (int q = 0; q < 4; ++q)
            rings[q] = &sp[kLane[g + q]]->ring;
        const __m128i length = _mm_setr_epi32 (rings[0]->length, rings[1]->length, rings[2]->length, rings[3]->length);
        // A local copy of the write positions moves along with the samples, as if the writes had
        // happened. The rings' own indices stay put until the write loop below advances them.
        __m128i at = _mm_setr_epi32 (rings[0]->writeIndex, rings[1]->writeIndex, rings[2]->writeIndex, rings[3]->writeIndex);
        for (int j = 0; j < m; ++j)
        {
            alignas (16) float r[4];
            _mm_store_ps (r, readFractional4At (rings, at, _mm_load_ps (delays[j] + g)));
            for (int q = 0; q < 4 && g + q < 6; ++q)
                y[g + q][j] = r[q];
            at = _mm_add_epi32 (at, _mm_set1_epi32 (1));
            // A lane that has reached its ring's length is masked to 0, which is the wrap.
            at = _mm_and_si128 (at, _mm_cmplt_epi32 (at, length));
        }
    }

    for (int k = 0; k < 6; ++k)
    {
        auto& chain = sp[k]->chain1;
        for (auto& st : chain.stages)
            if (st.delay >= 4)
                chirpStageLinear (st, chain.coefficient, y[k], m, chirpScratch.data());
            else
                chirpStageBlock (st, chain.coefficient, y[k], m);
    }

    for (int j = 0; j < m; ++j)
        sums[0][j] = sums[1][j] = 0.0f;
    for (int k = 0; k < 6; ++k)
    {
        auto& s = *sp[k];
        // A local copy keeps the filter state out of memory shared with the ring and sum writes
        // while the loop runs; it is stored back after the last sample.
        LoopDamper damper = s.damper;
        float* ring = s.ring.ring.data();
        const int length = s.ring.length;
        int w = s.ring.writeIndex;
        float* sum = sums[k / 3];
        for (int j = 0; j < m; ++j)
        {
            const float yk = damper.process (y[k][j]);
            ring[w] = clamp48 (e[j] + yk);
            if (++w >= length)
                w = 0;
            sum[j] += yk;
        }
        s.ring.writeIndex = w;
        s.damper = damper;
    }

    for (int j = 0; j < m; ++j)
    {
        const float l = outputFilter ((sums[0][j] + 0.52f * sums[1][j]) * 0.88721675f, 0);
        const float r = outputFilter ((sums[1][j] + 0.52f * sums[0][j]) * 0.88721675f, 1);
        if (! outputSafe (l, r))
        {
            // As one by one: the LFOs stop after the unsafe sample.
            for (int k = 0; k < 6; ++k)
            {
                auto& s = *sp[k];
                s.lfoPhase = startPhase[k];
                // The caller resets after an unsafe sample, which clears filters, chains and rings
                // but not the LFO phases. Those are therefore recomputed to where they stand after
                // j + 1 steps, one step at a time so that the rounding matches as well.
                for (int i = 0; i <= j; ++i)
                {
                    s.lfoPhase += s.lfoIncrement;
                    if (s.lfoPhase >= 1.0f)
                        s.lfoPhase -= 1.0f;
                }
            }
            return j;
        }
        outL[j] = l;
        outR[j] = r;
    }
    return m;
}

/** The driver and the first band-limiting filter over the next m samples of the input. */
inline __attribute__ ((always_inline)) void SpringReverb::ampDriverChunk (const float* in, int m, AmpChunk& c) noexcept
{
    for (int j = 0; j < m; ++j)
    {
        const float x = std::isfinite (in[j]) ? in[j] : 0.0f;
        c.v[j] = ampDriver (x);
        c.w[j] = bandLimit[0].process (c.v[j]);
    }
}

/** The swell and the drip modulation of both bands over the chunk, from the driven signal. */
inline __attribute__ ((always_inline)) void SpringReverb::ampDripChunk (int m, AmpChunk& c) noexcept
{
    const float fs = (float) sr;
    const float dripRateLow = tuning.dripRateLowHz, dripRateHigh = tuning.dripRateHighHz;
    const float swellHold = tuning.swellHold, dripCycles = tuning.dripCycleLimit;
    const bool dripMode = dripCycles > 0.0f && (dripRateLow > 0.0f || dripRateHigh > 0.0f);
    const float dripLength = std::fmax (0.01f, tuning.dripLengthPerDecaySecond * decayTime + tuning.dripLengthBaseSeconds);
    for (int i = 0; i < m; ++i)
    {
        const float mag = std::abs (c.v[i]);
        // Two peak followers with instant attack, one releasing over 80 ms and one over 1500 ms.
        // The input counts as active while the fast one is above a quarter of the slow one, about
        // 12 dB down. On complete silence both are 0 and the input counts as quiet.
        fastPeak = mag > fastPeak ? mag : fastPeak * fastRelease;
        slowPeak = fastPeak > slowPeak ? fastPeak : slowPeak * slowRelease;
        const bool active = fastPeak > 0.25f * slowPeak;
        if (active)
        {
            swellTimer = 0.0f;
            sinceQuiet = 0.0f;
            swell += (0.0f - swell) * swellGlide;
        }
        else
        {
            swellTimer += swellRate;
            sinceQuiet += 1.0f / fs;
        }

        float gLow = 0.0f, aHigh = 0.0f;
        if (dripMode)
        {
            if (! active)
                swell += (1.0f - swell) * swellGlide;
            const float o = sinceQuiet;
            // In this mode the modulation is a burst timed from the moment the input went quiet,
            // fading along a half cosine over dripLength. Each band also stops after dripCycles
            // periods: 5 Hz with a limit of 2 ends after 0.4 s.
            const float f = o < dripLength ? swell * (0.5f + 0.5f * std::cos ((float) kPi * o / dripLength)) : 0.0f;
            gLow = dripRateLow * o < dripCycles ? std::sin (kTwoPiF * dripRateLow * o) * f : 0.0f;
            aHigh = dripRateHigh * o < dripCycles ? std::sin (kTwoPiF * dripRateHigh * o) * f : 0.0f;
        }
        else
        {
            if (! active)
            {
                // The curve t * exp(1 - t) rises to 1 at t = 1, which is reached after
                // swellSeconds, and then falls, to 0.74 at t = 2. With swellHold above 0.5 it
                // stays at 1 instead.
                const float goal = (swellHold > 0.5f && swellTimer >= 1.0f) ? 1.0f : swellTimer * std::exp (1.0f - swellTimer);
                swell += (goal - swell) * swellGlide;
            }
            if (dripRateLow > 0.0f || dripRateHigh > 0.0f)
            {
                dripPhaseLow += dripRateLow / fs;
                dripPhaseLow -= std::floor (dripPhaseLow);
                dripPhaseHigh += dripRateHigh / fs;
                dripPhaseHigh -= std::floor (dripPhaseHigh);
                gLow = std::sin (kTwoPiF * dripPhaseLow) * swell;
                aHigh = std::sin (kTwoPiF * dripPhaseHigh) * swell;
            }
            else
            {
                // Draws a new target every dripHold samples. With a hold of 3 the countdown reads
                // 3, 2 and 1 on the samples after a draw, and the 1 triggers the next. After a
                // reset it is 0, so the first sample draws at once.
                const bool wasDue = dripCountdown < 2;
                --dripCountdown;
                if (wasDue)
                {
                    dripState = dripState * 1664525u + 1013904223u;
                    // The top 24 bits fit a float exactly; scaled by 2^-23 and shifted, they give
                    // a value from -1 up to just below 1.
                    dripTarget = (float) (dripState >> 8) * 1.1920929e-7f - 1.0f;
                    dripCountdown = dripHold;
                }
                dripSmoothed += dripCoeff * (dripTarget - dripSmoothed);
                gLow = aHigh = swell * dripSmoothed;
            }
        }
        c.gLow[i] = gLow;
        c.aHigh[i] = aHigh;
    }
}

/** The input dispersion over the chunk, with the second chain crossfaded in while a stretch
    swap runs. */
inline __attribute__ ((always_inline)) void SpringReverb::ampDispersionChunk (int m, AmpChunk& c) noexcept
{
    // The vector version returns false without changing the buffer when stride, start or length do
    // not fit, and then the general version runs on it.
    if (! processStrideFour (inputChain[0], c.w, m))
        inputChain[0].processBlock (c.w, m);
    if (c.swapping)
    {
        for (int j = 0; j < m; ++j)
            c.w2[j] = bandLimit[1].process (c.v[j]);
        if (! processStrideFour (inputChain[1], c.w2, m))
            inputChain[1].processBlock (c.w2, m);
        // Counts down on a copy, because the real counter is decremented later, sample by sample,
        // in renderAmp(). The weights are stored so that the springs crossfade with exactly the
        // same values as the input chain.
        ChainSwap ahead = ampSwap;
        for (int j = 0; j < m; ++j, --ahead.remaining)
        {
            c.weight[j] = swapGain (ahead);
            c.w[j] = c.w[j] + (c.w2[j] - c.w[j]) * c.weight[j];
        }
    }
}

/** Where no spring's read can reach a sample written within the chunk, the springs' wow,
    reads and dispersion chains run ahead for the chunk, a chain stage by stage. */
inline __attribute__ ((always_inline)) void SpringReverb::ampSpringsAhead (int m, AmpChunk& c) noexcept
{
    const float wowDepth = tuning.wowDepth;
    c.ahead = ! c.swapping;
    for (int k = 0; k < springCount && c.ahead; ++k)
    {
        const auto& s = *springOrder[(size_t) k];
        // The wow stays within +-1, so the read stays within the depth of the read length.
        const float nearest = s.ampReadLength - std::abs (s.lfoDepth * wowDepth) - 1.0f;
        // A wow coefficient between 0 and 1 keeps the smoothed value between past targets, which
        // is what the bound on the nearest read relies on. As in the studio path, the lengths must
        // be settled and the reads at least m + 3 samples back.
        c.ahead = s.ampCurrentLength == s.ampTargetLength && nearest >= (float) (m + 3)
                     && s.ampRing.length - 3 >= m + 3 && wowCoeff >= 0.0f && wowCoeff <= 1.0f;
    }
    if (c.ahead)
    {
        for (int k = 0; k < springCount; ++k)
        {
            auto& s = *springOrder[(size_t) k];
            for (int j = 0; j < m; ++j)
            {
                const bool wasDue = s.wowCountdown < 2;
                --s.wowCountdown;
                if (wasDue)
                {
                    s.wowState = s.wowState * 1664525u + 1013904223u;
                    s.wowTarget = (float) (s.wowState >> 8) * 1.1920929e-7f - 1.0f;
                    s.wowCountdown = wowHold;
                }
                s.wowSmoothed += wowCoeff * (s.wowTarget - s.wowSmoothed);
                c.nAhead[k][j] = s.lfoDepth * wowDepth * s.wowSmoothed;
            }
        }
        // The reads, four springs a vector; nothing is written to the rings meanwhile.
        for (int k = 0; k < springCount; k += 4)
        {
            const ModDelayLine* rings[4];
            int at[4], lanes[4];
            for (int q = 0; q < 4; ++q)
            {
                // Lanes beyond the last spring repeat it, so the vector read has four valid rings.
                // With five springs the second group reads spring 4 in all lanes, and one result
                // is kept.
                lanes[q] = std::min (k + q, springCount - 1);
                rings[q] = &springOrder[(size_t) lanes[q]]->ampRing;
                at[q] = rings[q]->writeIndex;
            }
            for (int j = 0; j < m; ++j)
            {
                alignas (16) float r[4];
                _mm_store_ps (r, readFractional4At (rings, _mm_setr_epi32 (at[0], at[1], at[2], at[3]),
                                                    _mm_setr_ps (springOrder[(size_t) lanes[0]]->ampReadLength + c.nAhead[lanes[0]][j],
                                                                 springOrder[(size_t) lanes[1]]->ampReadLength + c.nAhead[lanes[1]][j],
                                                                 springOrder[(size_t) lanes[2]]->ampReadLength + c.nAhead[lanes[2]][j],
                                                                 springOrder[(size_t) lanes[3]]->ampReadLength + c.nAhead[lanes[3]][j])));
                for (int q = 0; q < 4 && k + q < springCount; ++q)
                    c.yAhead[k + q][j] = r[q];
                for (int q = 0; q < 4; ++q)
                    if (++at[q] >= rings[q]->length)
                        at[q] = 0;
            }
        }
    }
    // After this yAhead holds the chain outputs rather than the ring reads. The damping and the
    // ring writes are left to the loop in renderAmp().
    if (c.ahead && ! processStrideFourChains (springOrder.data(), springCount, c.yAhead, m))
        for (int k = 0; k < springCount; ++k)
            springOrder[(size_t) k]->ampChain1.processBlock (c.yAhead[k], m);
}

/** The output filters, gain and tilt over samples from .. to of the block, in place; false
    (the rest of the block silenced) when the guard finds an unsafe sample. */
inline __attribute__ ((always_inline)) bool SpringReverb::ampOutputChunk (float* outL, float* outR, int from, int to, int numSamples) noexcept
{
    for (int i = from; i < to; ++i)
    {
        float o = ampOutputFilter (outL[i]);
        o = outputBiquads[1].process (outputBiquads[0].process (o)) * ampGain;
        const float tl = onePole (o, tiltState, tiltCoeff);
        // Splits the signal at the tilt frequency and weights the halves in opposite directions.
        // With tiltDb at 0 both factors are 1 and the two parts add up to the input again.
        o = tl * tiltLow + (o - tl) * tiltHigh;
        if (! outputSafe (o, o))
        {
            std::fill (outL + i, outL + numSamples, 0.0f);
            std::fill (outR + i, outR + numSamples, 0.0f);
            return false;
        }
        outL[i] = o;
        outR[i] = o;
    }
    return true;
}

// Renders the amp voicing in chunks: driver, drip, input dispersion and, where possible, the
// spring reads are prepared ahead, and the coupled loops then run sample by sample. Returns false
// after silencing the rest of the block and resetting, when the output guard finds an unsafe
// sample.
bool SpringReverb::renderAmp (const float* in, float* outL, float* outR, int numSamples) noexcept
{
    const float gc = (float) glideCoeff;
    const float wowDepth = tuning.wowDepth, pickup = tuning.pickupPosition, hfLoopMix = tuning.hfLoopMix;
    const float dripDepthLow = tuning.dripDepthLow, dripDepthHigh = tuning.dripDepthHigh;
    const float midPeakGain = tuning.midPeakGain, tankSend = tuning.tankSendGain, tankReturn = tuning.tankReturnGain;
    static constexpr float kTankSign[8] = { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };
    const ModDelayLine* tankRings[8];
    float tankDelays[8];
    // The eight tank dampers as vectors for the block: coefficients and states here.
    alignas (16) float tankGain[8], tankHighRatio[8], tankLowRest[8], tankHighRest[8];
    alignas (16) float tankLowSplit[8], tankHighSplit[8], tankLowState[8], tankHighState[8];
    for (size_t k = 0; k < 8; ++k)
    {
        tankRings[k] = &tankLines[k].ring;
        tankDelays[k] = tankLines[k].delay;
        const auto& dk = tankLines[k].damper;
        tankGain[k] = dk.gain;
        tankHighRatio[k] = dk.highRatio;
        tankLowRest[k] = 1.0f - dk.lowRatio;
        tankHighRest[k] = 1.0f - dk.highRatio;
        tankLowSplit[k] = dk.lowSplit;
        tankHighSplit[k] = dk.highSplit;
        tankLowState[k] = dk.lowState;
        tankHighState[k] = dk.highState;
    }
    // The damper states live in the local arrays during the block, so both ways out after the
    // sample loop has started must copy them back.
    auto storeTankDampers = [&]
    {
        for (size_t k = 0; k < 8; ++k)
        {
            tankLines[k].damper.lowState = tankLowState[k];
            tankLines[k].damper.highState = tankHighState[k];
        }
    };

    // The driver and the input dispersion run ahead over short chunks; a chunk ends where a
    // stretch swap ends, since the swap exchanges the chains.
    constexpr int kChunk = AmpChunk::kLength;
    AmpChunk c;
    int chunkEnd = 0, chunkStart = 0;

    for (int n = 0; n < numSamples; ++n)
    {
        if (n == chunkEnd)
        {
            chunkStart = n;
            c.swapping = ampSwap.remaining > 0;
            int m = std::min (kChunk, numSamples - n);
            // Limits the chunk to what is left of the swap. The swap then ends on the last sample
            // of a chunk, and the next chunk is prepared with the exchanged chains.
            if (c.swapping)
                m = std::min (m, ampSwap.remaining);
            chunkEnd = n + m;
            // The order is fixed: the driver fills v and w, which the next two calls read, and the
            // dispersion call processes w in place.
            ampDriverChunk (in + n, m, c);
            // The swell and drip follow the driver alone, so they run over the chunk first.
            ampDripChunk (m, c);
            ampDispersionChunk (m, c);
            ampSpringsAhead (m, c);
        }

        const int j = n - chunkStart;
        const float v = c.v[j];
        const bool swapping = c.swapping;
        const float weight = swapping ? c.weight[j] : 0.0f;
        const float w = c.w[j];

        float sum = 0.0f;
        float N[6], y[6];
        if (c.ahead)
            for (int k = 0; k < springCount; ++k)
            {
                N[k] = c.nAhead[k][j];
                y[k] = c.yAhead[k][j];
            }
        else
        {
            for (int k = 0; k < springCount; ++k)
            {
                // The sample-by-sample path for gliding lengths, swaps or reads too close to the
                // write position. It draws the wow values exactly as ampSpringsAhead() does, so a
                // spring moves on smoothly when chunks change between the two paths.
                auto& s = *springOrder[(size_t) k];
                const bool wasDue = s.wowCountdown < 2;
                --s.wowCountdown;
                if (wasDue)
                {
                    s.wowState = s.wowState * 1664525u + 1013904223u;
                    s.wowTarget = (float) (s.wowState >> 8) * 1.1920929e-7f - 1.0f;
                    s.wowCountdown = wowHold;
                }
                s.wowSmoothed += wowCoeff * (s.wowTarget - s.wowSmoothed);
                N[k] = s.lfoDepth * wowDepth * s.wowSmoothed;

                if (s.ampCurrentLength != s.ampTargetLength)
                {
                    s.ampCurrentLength += std::clamp ((s.ampTargetLength - s.ampCurrentLength) * (double) gc, -0.08, 0.08);
                    if (std::abs (s.ampTargetLength - s.ampCurrentLength) < 0.001)
                        s.ampCurrentLength = s.ampTargetLength;
                    s.ampReadLength = (float) std::max (2.0, s.ampCurrentLength - s.ampChain1.count * s.ampChain1.stride);
                }
                y[k] = s.ampRing.read (s.ampReadLength + N[k]);
            }
            processSpringChains (springOrder.data(), springCount, &Spring::ampChain1, y);
        }

        if (swapping)
        {
            float y2[6];
            for (int k = 0; k < springCount; ++k)
            {
                const auto& s = *springOrder[(size_t) k];
                const int chain2Delay = s.ampChain2.count * s.ampChain2.stride;
                // Uses the incoming chain's own delay together with the same wow offset, so both
                // chains present the same point of the loop during the crossfade.
                y2[k] = s.ampRing.read ((float) (s.ampCurrentLength - chain2Delay) + N[k]);
            }
            processSpringChains (springOrder.data(), springCount, &Spring::ampChain2, y2);
            for (int k = 0; k < springCount; ++k)
                y[k] = y[k] + (y2[k] - y[k]) * weight;
        }

        // The taps part way along the springs, four springs a vector; each is read before
        // its own spring's write below, as one by one.
        alignas (16) float taps[8];
        if (pickup < 1.0f)
            for (int k = 0; k < springCount; k += 4)
            {
                const ModDelayLine* rings[4];
                alignas (16) float at[4];
                for (int q = 0; q < 4; ++q)
                {
                    const auto& s = *springOrder[(size_t) std::min (k + q, springCount - 1)];
                    rings[q] = &s.ampRing;
                    // The pickup point as a share of the whole loop, chain included, limited to
                    // the ring read. With a chain of 400, a read of 1400 and a pickup of 0.5 the
                    // tap lies 900 samples back; at 0.9 the 1620 is cut to 1400.
                    const float along = ((float) (s.ampChain1.count * s.ampChain1.stride) + s.ampReadLength) * pickup;
                    at[q] = N[std::min (k + q, springCount - 1)] * pickup + (along < s.ampReadLength ? along : s.ampReadLength);
                }
                _mm_store_ps (taps + k, readFractional4 (rings, _mm_load_ps (at)));
            }
        for (int k = 0; k < springCount; ++k)
        {
            auto& s = *springOrder[(size_t) k];
            const float yk = s.ampDamper.process (y[k]);
            const float tap = pickup < 1.0f ? taps[k] : yk;
            // The loop feeds back the damped full-length read whatever the pickup position; the
            // tap changes what is heard, not how the spring decays.
            s.ampRing.write (clamp48 (yk + w));
            sum += tap;
        }

        const float C = onePole (sum, sendState, tankLowPassCoeff);
        const float D = onePole (sum - onePole (sum, sumBandState[0], springSumHighPassCoeff), sumBandState[1], springSumLowPassCoeff);
        // Two high-passes at the edge of the stretched band leave the part of the driver signal
        // that the band-limited springs do not carry. It feeds the separate high-frequency loop
        // below.
        const float E = v - onePole (v, residualState[0], cN);
        const float res = E - onePole (E, residualState[1], cN);

        // The short loop: read, six allpass stages, gain, low-pass, and back into the ring
        // together with the residual. q is both the feedback and the part mixed into the output.
        float r = hfChain.process (hfRing.read (hfReadLength));
        const float q = onePole (hfLoopGain * r, hfLowPassState, hfLoopLowPassCoeff);
        hfRing.write (clamp48 (q + res));
        float J = D + hfLoopMix * q;

        const float gLow = c.gLow[j], aHigh = c.aHigh[j];

        const float K = onePole (J, splitState[0], dripSplitCoeff);
        const float Mb = onePole (J - K, splitState[1], dripSplitCoeff);
        // The high band is what remains after two low-passes, and low is defined as the rest, so
        // the two add up to J exactly. With zero modulation the line that recombines them returns
        // J unchanged.
        const float high = J - K - Mb;
        const float low = J - high;
        J = (1.0f + aHigh * dripDepthHigh) * high + (1.0f + gLow * dripDepthLow) * low;

        // One step of the state-variable filter set up in applyAmpTuning(). p1 is the band-pass
        // output; multiplied by peakK it has a gain of 1 at the centre, so midPeakGain is the
        // amount added there.
        const float p3 = J - peakIc2;
        const float p1 = peakA1 * peakIc1 + peakA2 * p3;
        const float p2 = peakIc2 + peakA2 * peakIc1 + peakA3 * p3;
        peakIc1 = 2.0f * p1 - peakIc1;
        peakIc2 = 2.0f * p2 - peakIc2;
        const float bp = p1;

        alignas (16) float tank[8];
        for (size_t k = 0; k < 8; k += 4)
        {
            // LoopDamper::process on four lines.
            const __m128 x = readFractional4 (tankRings + k, _mm_loadu_ps (tankDelays + k));
            __m128 hs = _mm_load_ps (tankHighState + k);
            hs = _mm_add_ps (hs, _mm_mul_ps (_mm_sub_ps (x, hs), _mm_load_ps (tankHighSplit + k)));
            _mm_store_ps (tankHighState + k, hs);
            const __m128 yv = _mm_add_ps (_mm_mul_ps (_mm_load_ps (tankHighRatio + k), x), _mm_mul_ps (_mm_load_ps (tankHighRest + k), hs));
            __m128 ls = _mm_load_ps (tankLowState + k);
            ls = _mm_add_ps (ls, _mm_mul_ps (_mm_sub_ps (yv, ls), _mm_load_ps (tankLowSplit + k)));
            _mm_store_ps (tankLowState + k, ls);
            _mm_store_ps (tank + k, _mm_mul_ps (_mm_load_ps (tankGain + k), _mm_sub_ps (yv, _mm_mul_ps (_mm_load_ps (tankLowRest + k), ls))));
        }
        // The tank output is taken with alternating signs before the transform, because
        // hadamardStage8() overwrites the array.
        const float total = tank[0] - tank[1] + tank[2] - tank[3] + tank[4] - tank[5] + tank[6] - tank[7];
        hadamardStage8<1> (tank);
        hadamardStage8<2> (tank);
        hadamardStage8<4> (tank);
        // The factor is 1 / sqrt(8), which makes the mixing matrix preserve energy, so the decay
        // is set by the line dampers alone. The eight reads above are complete before the first
        // write.
        for (size_t k = 0; k < 8; ++k)
            tankLines[k].ring.write (clamp48 (0.35355338f * tank[k] + kTankSign[k] * tankSend * C));

        const float P = onePole (total, returnState, tankLowPassCoeff);
        const float R1 = onePole (P, returnHp1, tankReturnHighPassCoeff);
        const float R2 = onePole (P - R1, returnHp2, tankReturnHighPassCoeff);
        // The tank return loses its lows through two high-pass steps and is added to the spring
        // signal J and the mid peak. The result is still unfiltered; ampOutputChunk() finishes it
        // in place at the end of the chunk.
        float out = (P - R1 - R2) * tankReturn + midPeakGain * peakK * bp + J;

        outL[n] = out;

        if (swapping && --ampSwap.remaining == 0)
            finishAmpSwap();

        // The output filters follow the loops alone: they run over the chunk at its end.
        if (n + 1 == chunkEnd && ! ampOutputChunk (outL, outR, chunkStart, chunkEnd, numSamples))
        {
            storeTankDampers();
            reset();
            return false;
        }
    }
    storeTankDampers();
    return true;
}

// Renders a block with the active voicing and carries out a pending voicing change inside it. A
// count of zero or less returns without touching the outputs.
void SpringReverb::process (const float* in, float* outL, float* outR, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    auto render = [this] (const float* i, float* l, float* r, int n)
    { return ampActive ? renderAmp (i, l, r, n) : renderStudio (i, l, r, n); };

    int done = 0;
    if (voicingFadeRemaining > 0)
    {
        const int r = voicingFadeRemaining;
        const int b = std::min (r, numSamples);
        const bool ok = render (in, outL, outR, b);
        for (int j = 0; j < b; ++j)
        {
            // Falls in a straight line and reaches exactly 0 on the last sample of the fade. With
            // a length of 480 the first gain is 479 / 480, and a fade cut by the block's end goes
            // on from the same point in the next block.
            const float g = (float) (r - 1 - j) / (float) voicingFadeLength;
            outL[j] *= g;
            outR[j] *= g;
        }
        voicingFadeRemaining -= b;
        done = b;
        if (voicingFadeRemaining == 0)
        {
            // The switch happens in silence, after the last faded sample. applyVoicing() sets the
            // dampers for the new voicing, reset() empties the states the two share, and the rest
            // of this block already plays the new one.
            ampActive = ampRequested;
            applyVoicing();
            reset();
        }
        if (! ok)
        {
            // The failed render silenced its own part of the block up to b, so the remainder is
            // filled here.
            std::fill (outL + done, outL + numSamples, 0.0f);
            std::fill (outR + done, outR + numSamples, 0.0f);
            return;
        }
    }

    if (done < numSamples)
        render (in + done, outL + done, outR + done, numSamples - done);
}
} // namespace vx::dsp
