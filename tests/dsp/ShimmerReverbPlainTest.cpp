// The shimmer reverb runs its blocks in batches shorter than every delay: the tank allpasses
// eight a vector, dampers and mix a line a row, the return's taps and shifters a chunk ahead.
// Here it is held against the network written one sample at a time, each sum in the order
// it is described, so a fault both of its paths share still shows.

#include "dsp/PlainForms.h"

#include "shared/dsp/FdnReverb.h"
#include "shared/dsp/CycleSine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
using vx::test::Buffer;
namespace plain = vx::test::plain;
using plain::paritySign;

constexpr float kTwoPiF = 6.2831853f;
// Line lengths before scaling. updateDerived multiplies them by 0.55 to 1.0, so the longest
// reaches 64.27 ms and stays inside the 84.27 ms rings even with the modulation added.
constexpr float kBaseMs[16] = { 10.37f, 12.89f, 15.61f, 18.43f, 21.29f, 24.17f, 27.31f, 30.53f,
                                33.79f, 37.21f, 40.87f, 44.63f, 48.59f, 53.17f, 58.31f, 64.27f };
constexpr float kTankMs[16] = { 3.11f, 3.89f, 4.51f, 5.23f, 5.87f, 6.53f, 7.19f, 7.83f,
                                8.41f, 9.07f, 9.73f, 10.31f, 10.97f, 11.59f, 12.23f, 12.89f };
constexpr float kTank2Ms[16] = { 1.73f, 2.11f, 2.53f, 2.89f, 3.31f, 3.67f, 4.09f, 4.43f,
                                 4.87f, 5.21f, 5.59f, 5.93f, 6.37f, 6.71f, 7.13f, 7.49f };
constexpr float kLfoHz[16] = { 0.09f, 0.13f, 0.17f, 0.21f, 0.26f, 0.31f, 0.37f, 0.43f,
                               0.49f, 0.55f, 0.61f, 0.67f, 0.73f, 0.79f, 0.85f, 0.91f };

// Coefficient of a one-pole low-pass, used as state += (in - state) * c. 5000 Hz at 48000 gives 1
// - exp(-0.654), about 0.48. A cutoff far above the rate tends to 1, where the filter just follows
// its input.
float pole (float hz, double sr)
{
    return std::clamp (1.0f - std::exp (-kTwoPiF * hz / (float) sr), 0.0f, 1.0f);
}

/** Two windowed delay lines half a cycle apart, swept by two phase ramps, one sample at a time. */
struct Shifter
{
    // The length is a power of two, so "& kMask" wraps an index in both directions: -1 & 16383 is
    // 16383.
    static constexpr int kLength = 16384, kMask = kLength - 1;
    // The seed is kept beside the running state so that init can restart the same random sequence.
    // It must not be 0, because the xorshift in random() would then return 0 for ever.
    std::uint32_t seed, state;
    float sr = 44100.0f, transposition = 0.0f, rate = 0.0f, jitterAmount = 0.0f, ratios[12] {};
    bool up = false;
    std::vector<float> lines[2];
    int w[2] {};
    float phase[2] {}, increment = 0.0f, last[2] {}, target[2] {}, jittered[2] {}, speed[2] {};

    explicit Shifter (std::uint32_t s) : seed (s), state (s) {}

    // Puts the shifter back to its starting state, with interval and jitter at zero as well. A
    // caller therefore has to set both again afterwards, which prepare and reset do through
    // updateShimmer.
    void init (float rateHz)
    {
        sr = rateHz;
        for (int k = 0; k < 12; ++k)
            ratios[k] = std::pow (2.0f, (float) k / 12.0f);
        for (int k = 0; k < 2; ++k)
        {
            lines[k].assign (kLength, 0.0f);
            w[k] = 0;
            last[k] = target[k] = jittered[k] = speed[k] = 0.0f;
        }
        phase[0] = 0.0f;
        // Half a cycle from the other phase, so one read head is at full gain while the other
        // jumps.
        phase[1] = 3.14159265f;
        transposition = 0.0f;
        state = seed;
        up = false;
        // ratios[0] is 1, so this gives a rate of 0: the heads stand still until an interval is
        // set.
        setRate (std::max (0.0f, (1.0f - 1.0f / ratios[0]) * sr / (float) kLength));
        jitterAmount = 0.0f;
    }
    void setRate (float hz)
    {
        rate = hz;
        increment = kTwoPiF * hz / sr;
    }
    void transpose (float t)
    {
        // Safe to skip after init too, since init sets the stored interval to 0 together with the
        // matching rate.
        if (t == transposition)
            return;
        transposition = t;
        const float a = std::abs (t);
        // Semitone within the octave times octave count plus one. For 12 that is ratios[0] * (1 +
        // 1) = 2; for 0 it is 1.
        const float ratio = ratios[(std::uint8_t) (int) a % 12] * (float) ((std::uint8_t) (int) (a / 12.0f) + 1);
        up = t > 0.0f;
        // One ramp cycle sweeps the delay across the whole line. An octave up needs the delay to
        // shrink by one sample per sample, sr / 16384 or 2.93 Hz at 48000; an octave down needs it
        // to grow by half a sample, 1.46 Hz.
        setRate (up ? std::max (0.0f, (ratio - 1.0f) * sr / (float) kLength) : std::max (0.0f, (1.0f - 1.0f / ratio) * sr / (float) kLength));
    }
    std::uint32_t random()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // The order of the steps is part of the result: phases first, then the random draws for head 0
    // before head 1, then the reads. Swapping the draws would give each head other jitter values.
    float process (float x)
    {
        float f[2];
        for (int k = 0; k < 2; ++k)
        {
            // The fraction is taken before the phase advances, so the first sample after init uses
            // the starting phases.
            f[k] = phase[k] / kTwoPiF;
            phase[k] += increment;
            if (phase[k] >= kTwoPiF)
                phase[k] -= kTwoPiF;
        }
        // A fraction smaller than the last one means the ramp has wrapped. Only then does a head
        // draw a new jitter target, at most 16384 * 0.5 * 0.25 = 2048 samples, and a new speed
        // between 0.0002 and 0.0012 at which to approach it.
        for (int k = 0; k < 2; ++k)
            if (f[k] < last[k])
            {
                target[k] = (float) kLength * 0.5f * ((float) (random() % 255u) / 255.0f) * jitterAmount;
                speed[k] = ((float) (random() % 255u) / 255.0f) * 0.001f + 0.0002f;
            }
        float out = 0.0f;
        for (int k = 0; k < 2; ++k)
        {
            jittered[k] += speed[k] * (target[k] - jittered[k]);
            last[k] = f[k];
            // Upward shifts run the ramp backwards, so the delay shrinks and the head reads faster
            // than the line is written.
            const float p = up ? 1.0f - f[k] : f[k];
            // The half-sine is zero at both ends of the ramp and hides the jump there. Half a
            // cycle apart, the two gains are a sine and a cosine, whose squares add up to 1.
            const float gain = (float) std::sin (0.5 * plain::kTwoPi * p);
            auto& line = lines[k];
            line[(size_t) w[k]] = x;
            // The write index moves downwards, so after this step w + 1 holds the newest sample
            // and higher offsets reach further back.
            w[k] = (w[k] - 1) & kMask;
            const float position = p * (float) (kLength - 1) + jittered[k];
            const int whole = (int) position;
            // Jitter can push the position beyond the line's end; the cap keeps the offset from
            // wrapping round to recent samples.
            const int at = std::min (whole, kMask);
            const float t = position - (float) whole;
            const float a = line[(size_t) ((w[k] + at) & kMask)], b = line[(size_t) ((w[k] + at + 1) & kMask)];
            out += (a + (b - a) * t) * gain;
        }
        return out;
    }
};

/** The network, sample by sample. */
struct Shimmer
{
    double sr = 44100.0;
    float decay = 2.0f, lowCutHz = 20.0f, highBandRatio = 0.45f, amount = 0.0f, interval = 12.0f, highCutHz = 20000.0f;
    // Set when decay or damping changes. The costly derived values are then worked out once, at
    // the start of the next process call.
    bool stale = true;

    plain::Ring lines[16], predelayRing, shimmerRing;
    plain::PlainAllpass tank[16], tank2[16], diffusers[8], outLeft[3], outRight[3];
    struct Damper
    {
        float gain = 0.0f, lowRatio = 1.0f, highRatio = 1.0f, lowSplit = 0.05f, highSplit = 0.3f, low = 0.0f, high = 0.0f;
    } dampers[16];
    plain::Glide predelay, outputGain, shimmerGain, shimmerDelay, lengths[16], lowCut, highCut;
    float lfoPhase[16] {}, lfoIncrement[16] {}, lfoDepth = 0.0f;
    // Null until prepare creates them, so updateShimmer has to check before it touches them, while
    // reset may only be called after prepare.
    std::unique_ptr<Shifter> a, b;
    float returnL = 0.0f, returnR = 0.0f, state[2][4] {}, coeff[4] {}, secondTap = 0.0f;
    float lowCut1[2] {}, lowCut2[2] {}, highCut1[2] {}, highCut2[2] {}, lowEnd[2] {}, lowEndK = 0.0f;

    float cut (float hz) const { return pole (hz, sr); }

    void setDecayTime (float s)
    {
        const float t = std::clamp (s, 0.5f, 10.0f);
        // The flag is or-ed with its old value: a repeated call with the same time must not cancel
        // an update still pending.
        stale = stale || t != decay;
        decay = t;
    }
    void setLowCut (float hz)
    {
        lowCutHz = std::clamp (hz, 20.0f, 800.0f);
        // A coefficient of 0 means the cut is off, and process skips the filter. One set before
        // prepare is worked out for the default rate, and prepare replaces it.
        lowCut.aim (lowCutHz <= 20.0f ? 0.0f : cut (lowCutHz));
    }
    void setHighCut (float hz)
    {
        highCutHz = std::clamp (hz, 1000.0f, 20000.0f);
        highCut.aim (highCutHz >= 20000.0f ? 0.0f : cut (highCutHz));
    }
    void setDamping (float d)
    {
        // Share of the decay time left to the high band: 0.75 without damping, 0.45 at 0.5, 0.15
        // at full.
        const float r = d < 0.0f ? 0.75f : 0.75f - 0.6f * std::min (d, 1.0f);
        stale = stale || r != highBandRatio;
        highBandRatio = r;
    }
    // The cube gives fine control at low settings: 0.9 becomes 0.729, times 0.555 for about 0.405.
    // The unison return gets the smaller factor of 0.3.
    float returnGain() const { return std::pow (std::clamp (amount, 0.0f, 1.0f), 3.0f) * (interval == 0.0f ? 0.3f : 0.555f); }
    void setShimmer (float s)
    {
        const float v = std::clamp (s, 0.0f, 1.0f);
        if (v == amount)
            return;
        amount = v;
        shimmerGain.aim (returnGain());
    }
    void setOctave (int o)
    {
        const float v = o > 0 ? 12.0f : (o < 0 ? -12.0f : 0.0f);
        if (v == interval)
            return;
        interval = v;
        // The return gain depends on the interval as well, so both are refreshed together. That
        // makes the order of setShimmer and setOctave irrelevant.
        updateShimmer();
    }

    // Brings the return path in line with the current rate and interval. It must follow any init
    // of the shifters, which clears their interval and jitter.
    void updateShimmer()
    {
        const float hz[4] = { 3200.0f, 20.0f, 200.0f, 800.0f }; // low-pass, high-pass, shelf, boost
        for (int k = 0; k < 4; ++k)
            coeff[k] = pole (hz[k], sr);
        // The right side's tap lies 8 ms behind the left one, 384 samples at 48000.
        secondTap = 8.0f * 0.001f * (float) sr;
        if (a != nullptr)
        {
            a->jitterAmount = b->jitterAmount = 0.25f;
            a->transpose (interval);
            b->transpose (interval);
        }
        shimmerGain.aim (returnGain());
    }

    void updateDerived()
    {
        stale = false;
        const float fs = (float) sr, T = decay;
        // Maps decay times from 0.5 to 8 s onto 0 to 1. Longer times stay at 1 here, though T
        // itself goes on to 10 in the gains below.
        const float decN = std::clamp ((T - 0.5f) / 7.5f, 0.0f, 1.0f), d7 = std::pow (decN, 0.7f);
        predelay.aim ((6.0f + 22.0f * d7) * 0.001f * fs);
        // Longer tails pile up more energy, so the output is turned down: 1 at 2 s, about 1.77 at
        // 0.5 s and 0.57 at 8 s.
        outputGain.aim (std::pow (2.0f / T, 0.41f));
        const float c = 0.55f + 0.45f * std::sqrt (decN);
        // At most 147.1 ms; with the second tap's 8 ms it stays well inside the 0.4 s ring.
        shimmerDelay.aim ((38.4f + (147.1f - 38.4f) * d7) * 0.001f * fs);
        // 13 samples at 44100, scaled so that the sweep lasts equally long in time at other rates.
        lfoDepth = (1.0f - 0.5f) * 26.0f * fs / 44100.0f;
        for (int i = 0; i < 16; ++i)
        {
            const float length = kBaseMs[i] * c * 0.001f * fs;
            lengths[i].aim (length);
            lfoIncrement[i] = kLfoHz[i] / fs;
            const float x = -3.0f * (length + (kTankMs[i] + kTank2Ms[i]) * 0.001f * fs) / fs;
            // The cap keeps the loop gain below 1 however long the decay.
            const float g = std::min (0.9995f, std::pow (10.0f, x / (1.4f * T)));
            auto& d = dampers[i];
            d.gain = g;
            d.lowRatio = std::clamp (std::pow (10.0f, x / (1.4f * T * 0.4f)) / std::max (1.0e-6f, g), 0.05f, 1.0f);
            d.highRatio = std::clamp (std::pow (10.0f, x / (1.4f * T * highBandRatio)) / std::max (1.0e-6f, g), 0.05f, 1.0f);
        }
    }

    // Allocates, clears and settles everything for a rate. The glides are rearmed and aimed first
    // and then jumped to their targets, so the first block starts at the set values instead of
    // sliding towards them.
    void prepare (double rate)
    {
        sr = rate;
        const float fs = (float) sr;
        const int R = (int) std::floor (0.3 * sr), Rc = (int) std::floor (0.05 * sr);
        const auto allpass = [fs] (plain::PlainAllpass& p, float ms, float g)
        {
            p.ring.allocate ((int) ((ms + 5.0f) * 0.001f * fs) + 4);
            p.delay = ms * 0.001f * fs;
            p.g = g;
        };
        for (int i = 0; i < 16; ++i)
        {
            lines[i].allocate ((int) (0.08427 * sr) + 4);
            allpass (tank[i], kTankMs[i], 0.76f);
            allpass (tank2[i], kTank2Ms[i], 0.7f);
            lengths[i].rearm (R);
            // The sixteen modulators start spread evenly over one cycle. Only prepare sets these
            // phases; reset lets them run on.
            lfoPhase[i] = (float) i / 16.0f;
            dampers[i].lowSplit = pole (450.0f, sr);
            dampers[i].highSplit = pole (5000.0f, sr);
            dampers[i].low = dampers[i].high = 0.0f;
        }
        const float diffuser[8][2] = { { 2.31f, 0.848f }, { 3.59f, 0.848f }, { 5.77f, 0.8f }, { 7.11f, 0.8f },
                                       { 8.93f, 0.736f }, { 10.71f, 0.736f }, { 12.29f, 0.672f }, { 13.97f, 0.672f } };
        for (int i = 0; i < 8; ++i)
            allpass (diffusers[i], diffuser[i][0], diffuser[i][1]);
        const float leftMs[3] = { 9.31f, 15.73f, 23.11f }, rightMs[3] = { 11.47f, 19.31f, 28.73f };
        for (int i = 0; i < 3; ++i)
        {
            allpass (outLeft[i], leftMs[i], 0.62f);
            allpass (outRight[i], rightMs[i], -0.62f);
        }
        predelayRing.allocate ((int) (0.08 * sr) + 4);
        predelay.rearm (R);
        outputGain.rearm (R);
        lowCut.rearm (Rc);
        highCut.rearm (Rc);
        lowCut.jump (lowCutHz <= 20.0f ? 0.0f : cut (lowCutHz));
        highCut.jump (highCutHz >= 20000.0f ? 0.0f : cut (highCutHz));
        lowEndK = pole (240.0f, sr);
        clearOutputs();
        // Created on the first prepare and reused later. The differing seeds give the two sides
        // unrelated jitter.
        if (a == nullptr)
        {
            a = std::make_unique<Shifter> (1u);
            b = std::make_unique<Shifter> (2u);
        }
        a->init (fs);
        b->init (fs);
        shimmerGain.rearm (R);
        returnL = returnR = 0.0f;
        std::fill (&state[0][0], &state[0][0] + 8, 0.0f);
        shimmerRing.allocate ((int) (0.4 * sr) + 4);
        shimmerDelay.rearm (R);
        // After init, because that wiped the interval and jitter; before the jump, because it aims
        // the gain.
        updateShimmer();
        shimmerGain.jump (shimmerGain.target);
        // Called whatever the stale flag says, since the lengths and gains depend on the rate as
        // well.
        updateDerived();
        outputGain.jump (outputGain.target);
        shimmerDelay.jump (shimmerDelay.target);
        for (auto& l : lengths)
            l.jump (l.target);
        predelay.jump (predelay.target);
    }

    void clearOutputs()
    {
        for (int s = 0; s < 2; ++s)
            lowCut1[s] = lowCut2[s] = highCut1[s] = highCut2[s] = lowEnd[s] = 0.0f;
    }

    // Clears the audio memories and restarts the shifters. Modulator phases and the parameter
    // glides are left alone, so a render after reset need not equal one after prepare.
    void reset()
    {
        for (int i = 0; i < 16; ++i)
        {
            lines[i].clear(), tank[i].ring.clear(), tank2[i].ring.clear();
            dampers[i].low = dampers[i].high = 0.0f;
        }
        for (auto& d : diffusers)
            d.ring.clear();
        for (int i = 0; i < 3; ++i)
            outLeft[i].ring.clear(), outRight[i].ring.clear();
        predelayRing.clear();
        clearOutputs();
        shimmerRing.clear();
        returnL = returnR = 0.0f;
        std::fill (&state[0][0], &state[0][0] + 8, 0.0f);
        a->init ((float) sr);
        b->init ((float) sr);
        updateShimmer();
    }

    /** The return's filters and saturation on one side. */
    float shape (float x, float* s) const
    {
        const auto step = [] (float in, float& st, float c) { return st += (in - st) * c; };
        const float s1 = step (x, s[0], coeff[0]);
        const float h = s1 - step (s1, s[1], coeff[1]);
        // The zero weights here and in the tanh remove the shelf and the boost from the sound, so
        // q equals h, but their filter states still advance.
        const float q = h + 0.0f * step (h, s[2], coeff[2]);
        const float s4 = step (q, s[3], coeff[3]);
        // tanh bounds the return to between -1 and 1, which limits what the feedback through the
        // shifters can build up.
        const float r = std::tanh (q + 0.0f * (q - s4));
        return std::isfinite (r) ? r : 0.0f;
    }

    void process (const float* in, float* outL, float* outR, int n)
    {
        if (stale)
            updateDerived();
        for (int s = 0; s < n; ++s)
        {
            // NaN and infinity are replaced by 0 before they enter the ring; once in the feedback
            // loop they would not die away.
            predelayRing.data[(size_t) predelayRing.w] = std::isfinite (in[s]) ? in[s] : 0.0f;
            const float pd = predelay.next();
            float u = predelayRing.read (std::isfinite (pd) ? pd : 2.0f);
            predelayRing.w = (predelayRing.w + 1) % (int) predelayRing.data.size();

            // The target is tested as well as the current gain: the path starts as soon as a
            // fade-in is aimed and keeps running until a fade-out has finished. While it is
            // inactive its ring, glides and shifters stand still.
            const bool active = shimmerGain.current > 1.0e-6f || shimmerGain.target > 1.0e-6f;
            float mL = 0.0f, mR = 0.0f;
            if (active)
            {
                const float m = shimmerGain.next();
                // returnL and returnR still hold the previous sample's shifter output here; the
                // new pair is computed further down, from this sample's taps.
                mL = m * returnL;
                mR = m * returnR;
            }

            for (auto& d : diffusers)
                u = d.step (u);

            float y[16];
            for (int i = 0; i < 16; ++i)
            {
                // The shared sine: a sine a few 1e-7 off moves a 14-sample read enough to
                // leave 1e-5 on a tone at a quarter of the rate.
                const float lfo = vx::dsp::sineOfCycles (lfoPhase[i]) * lfoDepth;
                lfoPhase[i] += lfoIncrement[i];
                if (lfoPhase[i] >= 1.0f)
                    lfoPhase[i] -= 1.0f;
                // The lines are read here and written only at the end of the sample, so all
                // sixteen outputs exist before any feedback is stored.
                float v = tank2[i].step (tank[i].step (lines[i].read (lengths[i].next() + lfo)));
                auto& d = dampers[i];
                // d.high follows the lows of v, so the blend passes them whole and scales the rest
                // by highRatio. The next step takes (1 - lowRatio) of the lowest band away, and
                // the overall gain comes last.
                d.high += (v - d.high) * d.highSplit;
                v = d.highRatio * v + (1.0f - d.highRatio) * d.high;
                d.low += (v - d.low) * d.lowSplit;
                y[i] = d.gain * (v - (1.0f - d.lowRatio) * d.low);
            }

            float tapL = 0.0f, tapR = 0.0f;
            for (int i = 0; i < 16; ++i)
            {
                tapL += paritySign (5, i) * y[i];
                tapR += paritySign (10, i) * y[i];
            }
            const float e = 0.25f * outputGain.next();

            if (active)
            {
                // The mono sum of the taps goes into the return with the output gain already
                // applied, so what is shifted has the level of the tail.
                shimmerRing.data[(size_t) shimmerRing.w] = (tapL + tapR) * 0.5f * e;
                const float d = shimmerDelay.next();
                const float tap1 = shimmerRing.read (d), tap2 = shimmerRing.read (d + secondTap);
                shimmerRing.w = (shimmerRing.w + 1) % (int) shimmerRing.data.size();
                returnL = shape (a->process (tap1), state[0]);
                returnR = shape (b->process (tap2), state[1]);
            }
            else
                returnL = returnR = 0.0f;

            float l = tapL * e, r = tapR * e;
            for (int k = 0; k < 3; ++k)
            {
                l = outLeft[k].step (l);
                r = outRight[k].step (r);
            }
            // A little of each side leaks into the other. The factor is 1 / sqrt(1 +
            // 0.02501607^2), which keeps the power unchanged for unrelated sides.
            float o[2] = { (l + 0.02501607f * r) * 0.9996872f, (r + 0.02501607f * l) * 0.9996872f };

            // The glide advances on every sample even while the cut is off. Two one-pole
            // high-passes in series follow when the coefficient is above 0.
            const float lc = lowCut.next();
            if (lc > 0.0f)
                for (int c = 0; c < 2; ++c)
                {
                    lowCut1[c] += (o[c] - lowCut1[c]) * lc;
                    const float h = o[c] - lowCut1[c];
                    lowCut2[c] += (h - lowCut2[c]) * lc;
                    o[c] = h - lowCut2[c];
                }
            const float hc = highCut.next();
            if (hc > 0.0f)
                for (int c = 0; c < 2; ++c)
                {
                    highCut1[c] += (o[c] - highCut1[c]) * hc;
                    highCut2[c] += (highCut1[c] - highCut2[c]) * hc;
                    o[c] = highCut2[c];
                }
            // Widens the image by scaling the side part by 1.6: a left-only 1.0 becomes 1.3 left
            // and -0.3 right.
            const float mid = 0.5f * (o[0] + o[1]), side = 0.5f * (o[0] - o[1]) * 1.6f;
            o[0] = mid + side;
            o[1] = mid - side;
            for (int c = 0; c < 2; ++c)
            {
                lowEnd[c] += (o[c] - lowEnd[c]) * lowEndK;
                // Adds 0.85 of the band below about 240 Hz, a bass lift of up to 1.85 times, or
                // 5.3 dB.
                o[c] = o[c] + 0.85f * lowEnd[c];
            }
            // Written as a negated "within limits" so that NaN trips it too. The rest of this call
            // is silenced and the memories are cleared, so where the silence ends depends on the
            // block size.
            if (! (std::abs (o[0]) <= 64.0f && std::abs (o[1]) <= 64.0f))
            {
                std::fill (outL + s, outL + n, 0.0f);
                std::fill (outR + s, outR + n, 0.0f);
                reset();
                return;
            }
            outL[s] = o[0];
            outR[s] = o[1];

            // The return is split into middle and side, and the side goes in 1.4 times stronger on
            // its own sign patterns.
            const float inject = 1.0f / std::sqrt (8.0f), returnMid = 0.5f * (mL + mR);
            for (int k = 0; k < 16; ++k)
            {
                float h = 0.0f;
                for (int i = 0; i < 16; ++i)
                    h += paritySign (k, i) * y[i];
                // Sixteen signs form a row of length 4, so 0.25 brings it to unit length and the
                // mixing itself adds no level.
                const float feed = 0.25f * h + paritySign (6, k) * inject * u
                                   + inject * (paritySign (6, k) * returnMid + paritySign (5, k) * 1.4f * (mL - returnMid) + paritySign (10, k) * 1.4f * (mR - returnMid));
                // Bounds what a line can store. The guard can still be reached: sixteen lines at
                // 48, summed with a factor of 0.25, make 192 before the output gain.
                lines[k].write (std::clamp (feed, -48.0f, 48.0f));
            }
        }
    }
};

struct Settings
{
    float decay, shimmer, lowCut, highCut, damping;
    int octave;
};

struct Case
{
    double rate;
    std::array<Settings, 3> settings; // at the start, a third and two thirds in
    float loudAt;                      // where a burst too loud for the guard starts, as a share; < 0 none
};

// Changes come 0.15 s apart while the long glides are set to 0.3 s, so new targets arrive in
// mid-glide. Shimmer drops to 0 in two of the cases, and returns in one of them.
const Case kCases[] = {
    { 8000.0, { { { 2.0f, 0.9f, 20.0f, 20000.0f, 0.3f, 1 }, { 0.5f, 0.9f, 200.0f, 1500.0f, 0.9f, -1 }, { 6.0f, 0.0f, 20.0f, 20000.0f, 0.5f, 1 } } }, -1.0f },
    { 44100.0, { { { 4.0f, 1.0f, 20.0f, 20000.0f, 0.5f, 1 }, { 9.0f, 0.6f, 120.0f, 8000.0f, 0.2f, 0 }, { 1.0f, 1.0f, 20.0f, 20000.0f, 1.0f, -1 } } }, -1.0f },
    { 48000.0, { { { 0.5f, 0.7f, 300.0f, 5000.0f, 0.0f, 0 }, { 3.0f, 1.0f, 20.0f, 20000.0f, 0.6f, 1 }, { 3.0f, 0.2f, 800.0f, 1000.0f, 0.6f, 1 } } }, 0.5f },
    { 96000.0, { { { 8.0f, 1.0f, 20.0f, 20000.0f, 0.4f, -1 }, { 2.0f, 0.0f, 60.0f, 12000.0f, 0.8f, 1 }, { 5.0f, 0.8f, 20.0f, 20000.0f, 0.1f, 1 } } }, -1.0f },
};

// One template for both engines, so they receive the same setters in the same order.
template <typename Engine>
void apply (Engine& e, const Settings& s)
{
    e.setDecayTime (s.decay);
    e.setShimmer (s.shimmer);
    e.setOctave (s.octave);
    e.setLowCut (s.lowCut);
    e.setHighCut (s.highCut);
    e.setDamping (s.damping);
}
} // namespace

TEST (ShimmerReverbPlain, StaysWithinARoundingOfThePlainNetwork)
{
    // Batches, vector lanes and the return's chunks reorder only sums, so every sample stays
    // within 1e-5 of the plain network's peak: lines steady and gliding, the return on, off
    // and fading, each interval, the cuts gliding in and out, and the guard's silence and
    // restart after a burst too loud for it.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.rate);
        const int total = (int) (0.45 * c.rate);
        auto in = plain::burstsAndSines (1, total, c.rate, 0.5f);
        // Both forms must treat a NaN and an infinity in the input alike; the plain one turns them
        // into zeros.
        in.setSample (0, total / 5, std::nanf (""));
        in.setSample (0, total / 5 + 3, INFINITY);
        if (c.loudAt >= 0.0f)
            for (int i = (int) (c.loudAt * (float) total); i < (int) (c.loudAt * (float) total) + 400; ++i)
                in.setSample (0, i, 1.0e6f * in.getSample (0, i));
        const std::vector<int> changes { 0, total / 3, 2 * total / 3 };

        vx::dsp::FdnReverb reverb;
        Shimmer reference;
        // Settings go in before prepare, so that both start settled on them.
        apply (reverb, c.settings[0]);
        apply (reference, c.settings[0]);
        reverb.prepare (c.rate);
        reference.prepare (c.rate);
        Buffer got (2, total), expected (2, total);
        // Finds which settings belong to a position. It may only be asked for positions listed in
        // changes; for others the index would run past the array.
        const auto settingsAt = [&] (int at) { return c.settings[(size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin())]; };
        // Both walk the same host blocks: the guard silences the rest of the block it trips in.
        plain::walkPieces (total, plain::kMixedBlocks, changes,
                           [&] (int at) { apply (reverb, settingsAt (at)), apply (reference, settingsAt (at)); },
                           [&] (int at, int n)
                           {
                               reverb.process (in.getReadPointer (0, at), got.getWritePointer (0, at), got.getWritePointer (1, at), n);
                               reference.process (in.getReadPointer (0, at), expected.getWritePointer (0, at), expected.getWritePointer (1, at), n);
                           });
        // Level checks on the reference itself, the second over the middle third: two silent
        // outputs would agree without proving anything.
        ASSERT_GT (vx::test::rms (expected, 0), 0.005f);
        ASSERT_GT (vx::test::rms (expected, 1, total / 3, total / 3), 0.005f);
        if (c.loudAt >= 0.0f)
        {
            const int loud = (int) (c.loudAt * (float) total);
            int zeros = 0;
            for (int i = loud; i < total; ++i)
                zeros += expected.getSample (0, i) == 0.0f ? 1 : 0;
            // Exact zeros after the burst show that the guard did trip; without this the case
            // could pass with the guard untouched.
            ASSERT_GT (zeros, 0) << "the burst never reached the guard";
            ASSERT_GT (vx::test::firstAbove (expected, 0, 0.0f, (int) (c.loudAt * (float) total)), 0) << "the plain network never played after the guard";
        }
        EXPECT_LT (plain::relativeDifference (got, expected), 1.0e-5f);
    }
}
