// The spring reverb's studio voicing runs chunks ahead while no swap or glide runs: the
// reads of a chunk first, then each chirp stage over the chunk, then dampers and writes.
// It claims the samples of one sample at a time; here it is held against the tank written
// that way from what it does, every float the same.

#include "dsp/PlainForms.h"

#include "shared/dsp/CycleSine.h"
#include "shared/dsp/SpringReverb.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
using vx::test::Buffer;
namespace plain = vx::test::plain;
using plain::Biquad;

// Whole loop times in milliseconds at L = 1, the chain's own delay included. The second side runs
// 1.031 times longer in the studio tank and 1.17 times longer in the amp voicing, so the echoes of
// the two sides do not line up.
constexpr float kMs[3] = { 38.6f, 44.9f, 51.7f };

// Share of the distance to its input that a one-pole low-pass covers per sample. 60 Hz at 48000
// gives about 0.0078; 20000 Hz at 8000 gives practically 1, so the filter simply follows its
// input.
float pole (float hz, double sr)
{
    return std::clamp (1.0f - std::exp (-6.2831853f * hz / (float) sr), 0.0f, 1.0f);
}

/** Twelve allpass stages whose delays run linearly from 0.64 to 1.36 times the nominal. */
struct Chain
{
    struct Stage
    {
        // May be longer than the delay in use: the stage cycles through the first delay cells and
        // leaves the rest idle until a longer setting needs them.
        std::vector<float> buffer;
        // w marks the oldest sample, which is read and then overwritten in the same step, so the
        // delay is exactly delay samples.
        int delay = 1, w = 0;
    };
    std::array<Stage, 12> stages;
    float a = -0.62f;
    // Sum of the stage delays in samples. The springs subtract it from the loop length to find how
    // far back to read their ring.
    int total = 0;

    // Stage 0 gives 0.64 and stage 11 gives 1.36. The twelve factors average one, so a chain's
    // total stays near 12 times the nominal delay, apart from rounding.
    static float relative (int k) { return (1.0f - 0.36f) + 2.0f * 0.36f * (float) k / 11.0f; }

    // Sizes the buffers for the longest setting the chain may be given later, then configures it
    // for x. stretch is the ratio of that longest nominal delay to x; configure never allocates,
    // so what is not reserved here is not available later.
    void prepare (float x, float coefficient, float stretch)
    {
        a = coefficient;
        const float m = std::max (stretch, 1.0f) * x;
        for (int k = 0; k < 12; ++k)
        {
            const int n = (int) (relative (k) * m + 0.5f);
            stages[(size_t) k].buffer.assign ((size_t) (n < 2 ? 1 : n), 0.0f);
        }
        configure (x);
    }
    // Sets the delays for a nominal x within the buffers already held. A delay that would round
    // below two becomes one, and none exceeds its buffer.
    void configure (float x)
    {
        total = 0;
        for (auto& st : stages)
        {
            const int d = (int) (relative ((int) (&st - stages.data())) * x + 0.5f);
            st.delay = std::min (d < 2 ? 1 : d, (int) st.buffer.size());
            total += st.delay;
        }
        // Needed for more than silence: process wraps w only when it equals the delay, so a w left
        // beyond a shortened delay would run off the end of the buffer.
        reset();
    }
    void reset()
    {
        for (auto& st : stages)
        {
            std::fill (st.buffer.begin(), st.buffer.end(), 0.0f);
            st.w = 0;
        }
    }
    // Runs the stages in series, each an allpass (z^-d - a) / (1 - a z^-d): it shifts phase and
    // leaves levels alone. The undelayed path passes -a per stage, so with a = -0.62 an impulse of
    // 1 first leaves the twelve stages at 0.62^12, about 0.0032, and the bulk follows later.
    float process (float u)
    {
        for (auto& st : stages)
        {
            const float z = st.buffer[(size_t) st.w];
            const float v = a * z + u;
            st.buffer[(size_t) st.w] = v;
            st.w = st.w + 1 == st.delay ? 0 : st.w + 1;
            u = z - a * v;
        }
        return u;
    }
};

/** The studio tank: three springs a side, sample by sample. */
struct Tank
{
    struct Spring
    {
        std::vector<float> ring;
        // used is the length the ring currently wraps at; cells of ring beyond it are spare, for a
        // longer tension.
        int w = 0, used = 4;
        Chain chain1, chain2;
        float gain = 0.0f, lowRatio = 1.0f, highRatio = 1.0f, lowSplit = 0.0f, highSplit = 0.0f, low = 0.0f, high = 0.0f;
        // readLength is the loop length less chain1's delay, at least 2 samples. loopTime is the
        // whole loop in seconds and sets the feedback gain.
        float readLength = 2.0f, depth = 0.0f, phase = 0.0f, increment = 0.0f, loopTime = 0.0f;
        // Whole loop lengths in samples; process glides current towards target and derives
        // readLength from it.
        double current = 0.0, target = 0.0;

        // Two shelves in series around a mid-band gain. At DC both states settle on their inputs
        // and the result is gain * lowRatio; at the top the states stay near zero and it is gain *
        // highRatio. The decay thus differs by band without touching the loop length.
        float damp (float x)
        {
            high += (x - high) * highSplit;
            const float y = highRatio * x + (1.0f - highRatio) * high;
            low += (y - low) * lowSplit;
            return gain * (y - (1.0f - lowRatio) * low);
        }
        float read (float d) const { return plain::cubicRead (ring.data(), used, w, d); }
    };

    double sr = 44100.0;
    float decay = 1.8f, coefficient = -0.62f, L = 1.0f, lowCutHz = 60.0f, highCutHz = 6000.0f;
    float glide = 0.0f, cDrive5500 = 0.0f, cDrive60 = 0.0f, cHigh = 0.0f, cLow = 0.0f, cBoost = 0.0f;
    // Lengths in samples of the two parts of a chain swap: hold comes first, with the new chain
    // running unheard, then fade mixes it in.
    int fade = 1, hold = 1;
    int current = 0, next = 0, target = 0, remaining = 0; // the chain swap, in steps
    Spring springs[2][3];
    float drive[2] {}, out[2][3] {};

    // Mean stage delay in samples for a tension step of an eighth of an octave. At 48000, step 0
    // gives 14.4 samples, and step 4, the slackest, about 20.4.
    float nominal (int step) const { return std::pow (2.0f, (float) step / 8.0f) * 0.0003f * (float) sr; }

    void setDecayTime (float s)
    {
        const float d = std::clamp (s, 0.4f, 5.0f);
        if (d != decay)
            decay = d, updateFeedback();
    }
    // Takes effect on the next sample with no smoothing; the filter state carries over, so only
    // the coefficient jumps. Before prepare the coefficient is computed for the default rate, and
    // prepare derives it again.
    void setLowCut (float hz)
    {
        const float f = std::clamp (hz, 20.0f, 800.0f);
        if (f != lowCutHz)
            lowCutHz = f, cLow = pole (f, sr);
    }
    void setHighCut (float hz)
    {
        const float f = std::clamp (hz, 1000.0f, 20000.0f);
        if (f != highCutHz)
            highCutHz = f, cHigh = pole (f, sr);
    }
    virtual ~Tank() = default;
    // Hook called at the end of a tension change, once L, target and the coefficient are new. A
    // derived tank refreshes its own lengths here.
    virtual void onTension() {}

    // One control moves three things: loop length, chain step and allpass coefficient. At 0.3,
    // length is 2^0.2 = 1.149, the step is lround (1.6) = 2 and the coefficient is -0.556. Length
    // is continuous and glides in process; the step is whole and changes by a swap of chains.
    void setTension01 (float tension)
    {
        const float t = std::clamp (tension, 0.0f, 1.0f), length = std::pow (2.0f, 0.5f - t);
        const int step = (int) std::lroundf (8.0f * (0.5f - t));
        const float c = -0.62f - 0.32f * (t - 0.5f);
        if (c != coefficient)
        {
            coefficient = c;
            // Both chains take the coefficient at once, so during a swap the old and the new one
            // differ only in their delays.
            for (auto& side : springs)
                for (auto& s : side)
                    s.chain1.a = s.chain2.a = c;
        }
        if (length != L || step != target)
        {
            L = length;
            target = step;
            applyTension();
            onTension();
        }
    }

    // Sends new loop lengths to the springs. loopTime takes the target at once, so the gains fit
    // the final length while the audible length is still gliding.
    void applyTension()
    {
        for (int a = 0; a < 2; ++a)
            for (int i = 0; i < 3; ++i)
            {
                auto& s = springs[a][i];
                s.target = (double) kMs[i] * 0.001 * sr * (double) L * (a == 1 ? 1.031 : 1.0);
                s.loopTime = (float) (s.target / sr);
                // A ring grows into its spare capacity, oldest sample first.
                if (s.target > (double) (s.used - 3) && (int) s.ring.size() > s.used)
                {
                    std::vector<float> grown (s.ring.size(), 0.0f);
                    // The cell at w is the oldest. With used = 4 and w = 1 the copy order is 1, 2,
                    // 3, 0.
                    for (int k = 0; k < s.used; ++k)
                        grown[(size_t) k] = s.ring[(size_t) ((s.w + k) % s.used)];
                    s.ring = grown;
                    // Writing goes on in the first new cell. A read of d samples back still finds
                    // the same sample as before, so growing the ring makes no click.
                    s.w = s.used;
                    s.used = (int) s.ring.size();
                }
            }
        // A swap in progress is left to finish; finishSwap compares target again and starts the
        // next one if tension has moved on meanwhile.
        if (remaining == 0 && target != current)
            startSwap();
        updateFeedback();
    }
    // Prepares the idle chains for the newest target. configure empties them, which is why they
    // must run for the hold time before they are heard.
    void startSwap()
    {
        next = target;
        for (auto& side : springs)
            for (auto& s : side)
                s.chain2.configure (nominal (next));
        // Counts down once per sample. At 48000 this is 1200 + 1920 = 3120 samples, or 65 ms.
        remaining = fade + hold;
    }
    // Makes the faded-in chains the running ones. The old chains become the spare set for the next
    // swap.
    void finishSwap()
    {
        for (auto& side : springs)
            for (auto& s : side)
            {
                std::swap (s.chain1, s.chain2);
                // Must follow the exchange: chain1.total has changed, and the read has to absorb
                // the difference to keep the whole loop at current samples.
                s.readLength = (float) std::max (2.0, s.current - s.chain1.total);
            }
        current = next;
        remaining = 0;
        if (target != current)
            startSwap();
    }
    // Derives gain and shelf ratios from decay, L and each loopTime, so it has to run after any of
    // them changes.
    void updateFeedback()
    {
        const float Ts = decay * std::pow (L, 0.3f);
        for (auto& side : springs)
            for (auto& s : side)
            {
                // Sets a fall of 60 dB over 0.91 * Ts seconds. With decay 1.8, L = 1 and a loop of
                // 38.6 ms the exponent is -0.0707 and the gain about 0.85 per pass. The cap holds
                // the loop below unity.
                s.gain = std::min (0.995f, std::pow (10.0f, -3.0f * s.loopTime / (0.91f * Ts)));
                // The floor matters at slack tension: at L = 1.414 the power gives about 0.033 and
                // the ratio becomes 0.05.
                s.lowRatio = std::clamp (std::pow (0.09f, L), 0.05f, 1.0f);
                s.highRatio = std::clamp (std::pow (0.74f, L), 0.05f, 1.0f);
            }
    }

    // Allocates and derives everything that depends on the rate, keeping the settings made before.
    // sr has to be set first, since pole and nominal read it.
    void prepare (double rate)
    {
        sr = rate;
        cDrive5500 = pole (5500.0f, sr), cDrive60 = pole (60.0f, sr);
        cHigh = pole (highCutHz, sr), cLow = pole (lowCutHz, sr), cBoost = pole (260.0f, sr);
        // Held in single precision, as every coefficient of the tank.
        glide = (float) (1.0 - std::exp (-1.0 / (0.05 * sr)));
        fade = std::max (1, (int) (0.025 * sr));
        hold = std::max (1, (int) (0.04 * sr));
        current = next = target;
        remaining = 0;
        // Step 4 is the slackest tension, so stretch reserves chain buffers for it whatever the
        // present one: 2^0.5 = 1.414 when target is 0, and 1 when it is 4.
        const float x = nominal (target), stretch = std::pow (2.0f, (float) std::max (4, target) / 8.0f) / std::pow (2.0f, (float) target / 8.0f);
        for (int a = 0; a < 2; ++a)
            for (int i = 0; i < 3; ++i)
            {
                auto& s = springs[a][i];
                s.chain1.prepare (x, coefficient, stretch);
                s.chain2.prepare (x, coefficient, stretch);
                const double o = (double) kMs[i] * 0.001 * sr * (a == 1 ? 1.031 : 1.0), total = s.chain1.total;
                s.current = s.target = L * o;
                // Needs the chain prepared above, as its rounded total is part of the loop.
                s.readLength = (float) std::max (2.0, L * o - total);
                s.loopTime = (float) (((double) s.readLength + total) / sr);
                // Peak modulation in samples, 0.09% of the read length. Later tension changes
                // leave it as it is, and the amp voicing scales its wow from the same value.
                s.depth = 0.0009f * s.readLength;
                // Length for the present tension, or for L = 1 if that is longer, with 5% and a
                // few samples of margin for the modulated read.
                s.used = (int) (((std::max (o - total, (double) s.readLength) * 1.05 + 8.0) / sr) * sr) + 4;
                // Room for the slackest tension, sqrt (2) times the nominal loop, so applyTension
                // can lengthen the ring within the capacity reserved here.
                const int capacity = std::max (s.used, (int) (((o * std::sqrt (2.0) * 1.05 + 8.0) / sr) * sr) + 4);
                s.ring.assign ((size_t) capacity, 0.0f);
                s.w = 0;
                // In cycles per sample: 0.31, 0.42 and 0.58 Hz for the three springs. Unequal
                // rates and offset phases keep the springs from swaying together.
                s.increment = 0.31f * std::pow (1.37f, (float) i) / (float) sr;
                s.phase = 0.17f * (float) i + (a == 1 ? 0.41f : 0.0f);
                s.lowSplit = pole (198.0f, sr);
                s.highSplit = pole (5760.0f, sr);
            }
        updateFeedback();
        reset();
    }

    // Empties the audio state and jumps to the newest targets, dropping any swap or glide.
    // Settings, ring lengths and LFO phases survive; only prepare sets the phases back.
    void reset()
    {
        if (remaining > 0 || current != target)
        {
            // Only chain1 needs the new step, since chain2 is configured again when the next swap
            // starts.
            for (auto& side : springs)
                for (auto& s : side)
                    s.chain1.configure (nominal (target));
            current = next = target;
            remaining = 0;
        }
        for (auto& side : springs)
            for (auto& s : side)
            {
                if (s.current != s.target)
                {
                    s.current = s.target;
                    s.readLength = (float) std::max (2.0, s.target - s.chain1.total);
                }
                std::fill (s.ring.begin(), s.ring.end(), 0.0f);
                s.w = 0;
                s.chain1.reset();
                s.chain2.reset();
                s.low = s.high = 0.0f;
            }
        drive[0] = drive[1] = 0.0f;
        for (auto& o : out)
            o[0] = o[1] = o[2] = 0.0f;
    }

    // Band-limits one side and lifts its lows. The difference of the two low-passes is the band
    // between the cuts; adding 0.9 of its part below 260 Hz raises that range by up to a factor of
    // 1.9, about 5.6 dB.
    float output (float x, int side)
    {
        auto* st = out[side];
        st[0] += (x - st[0]) * cHigh;
        st[1] += (st[0] - st[1]) * cLow;
        const float b = st[0] - st[1];
        st[2] += (b - st[2]) * cBoost;
        return (b + 0.9f * st[2]) * 0.27135465f;
    }

    // Each sample goes through the drive filters, the six loops and the output filters in that
    // order. A loop reads its ring before it writes, so what it hears of itself is always from
    // earlier samples.
    void process (const float* in, float* outL, float* outR, int n)
    {
        for (int j = 0; j < n; ++j)
        {
            // A NaN or infinity let in here would stay in the recursive filters and the rings, so
            // it counts as silence.
            const float x = std::isfinite (in[j]) ? in[j] : 0.0f;
            drive[0] += (x - drive[0]) * cDrive5500;
            drive[1] += (drive[0] - drive[1]) * cDrive60;
            const float e = drive[0] - drive[1];
            const bool swapping = remaining > 0;
            // Zero through the hold, then a raised cosine over the fade. With fade = 1200 the
            // weight is 0 at remaining = 1200, 0.5 at 600 and just under 1 at 1, after which the
            // chains change places.
            const float w = swapping && remaining <= fade ? 0.5f - 0.5f * std::cos ((1.0f - (float) remaining / (float) fade) * 3.14159265f) : 0.0f;

            float sums[2] = { 0.0f, 0.0f };
            for (int a = 0; a < 2; ++a)
                for (auto& s : springs[a])
                {
                    // The shared sine, as the LFOs of the other engines.
                    const float lfo = vx::dsp::sineOfCycles (s.phase) * s.depth;
                    s.phase += s.increment;
                    if (s.phase >= 1.0f)
                        s.phase -= 1.0f;
                    if (s.current != s.target)
                    {
                        // An exponential approach with its speed capped at 0.08 samples per
                        // sample, which bounds the pitch bend. At 48000 glide is about 0.000417,
                        // so the cap rules while more than about 192 samples are left.
                        s.current += std::clamp ((s.target - s.current) * (double) glide, -0.08, 0.08);
                        // The approach alone would only creep towards its end. The snap makes the
                        // two exactly equal, which is the test that ends the glide.
                        if (std::abs (s.target - s.current) < 0.001)
                            s.current = s.target;
                        s.readLength = (float) std::max (2.0, s.current - s.chain1.total);
                    }
                    float y = s.chain1.process (s.read (s.readLength + lfo));
                    if (swapping)
                    {
                        // The new chain gets its own read position, since its delay differs. Both
                        // paths then span the same whole loop and their echoes stay aligned
                        // through the crossfade.
                        const float y2 = s.chain2.process (s.read (lfo + (float) (s.current - s.chain2.total)));
                        y = y + (y2 - y) * w;
                    }
                    y = s.damp (y);
                    // Bounds what goes back into the loop whatever the input level.
                    s.ring[(size_t) s.w] = std::clamp (e + y, -48.0f, 48.0f);
                    s.w = s.w + 1 == s.used ? 0 : s.w + 1;
                    sums[a] += y;
                }
            // Each side bleeds into the other at 0.52. The factor is 1 / sqrt (1 + 0.52^2), which
            // keeps the power of unrelated sides unchanged.
            const float l = output ((sums[0] + 0.52f * sums[1]) * 0.88721675f, 0);
            const float r = output ((sums[1] + 0.52f * sums[0]) * 0.88721675f, 1);
            // Runs after the sample is formed, so the last step of the fade still used both chains
            // in their old places.
            if (swapping && --remaining == 0)
                finishSwap();
            // Written as a negated <= so that a NaN trips it too, since every comparison with NaN
            // is false.
            if (! (std::abs (l) <= 64.0f && std::abs (r) <= 64.0f))
            {
                std::fill (outL + j, outL + n, 0.0f);
                std::fill (outR + j, outR + n, 0.0f);
                reset();
                // The rest of the block is neither read nor played, so where sound returns depends
                // on the block boundaries.
                return;
            }
            outL[j] = l;
            outR[j] = r;
        }
    }
};

/** The amp voicing with its default tuning, sample by sample: a driver, stretched allpass
    dispersion, four springs read at a pickup, an eight-line tank and the drip. */
struct AmpTank : Tank
{
    // The tuning values the voicing reads, by their place in the record.
    static constexpr float t0 = 450.0f, t1 = 42.2f, t2 = 10432.0f, t3 = 94.6f, t4 = 6000.0f, t5 = 108.0f, t6 = 60.0f, t7 = 0.729f;
    static constexpr float t8 = 0.276f, t9 = 0.756f, t10 = 150.0f, t11 = 2209.0f, t12 = 41.8f, t13 = 800.0f, t14 = 1.3f, t15 = 60.0f;
    static constexpr float t16 = 30.0f, t17 = 0.0f, t19 = 0.02f, t20 = 0.65f, t21 = 7770.0f, t22 = 0.154f, t23 = 0.084f;
    static constexpr float t24 = 1200.0f, t25 = 0.86f, t28 = 2.4f, t29 = 4.8f, t31 = 32.0f, t32 = 1.0f, t33 = 0.4f;
    static constexpr float t34 = 861.0f, t35 = 209.0f, t36 = 0.042f, t37 = 0.267f, t38 = 2.5f, t39 = 2.6f, t40 = 0.6f, t41 = 600.0f;
    static constexpr float t42 = 0.07f, t43 = 100.0f, t44 = 250.0f, t45 = 0.9f, t46 = 2.63f, t47 = 12000.0f, t48 = 700.0f, t49 = 1.75f;
    static constexpr float t50 = 1.36f, t51 = 0.5f, t52 = -0.3f;
    // Only the first kSprings entries of prepareAmp's list run. gainOut divides by the root of
    // this count, so the level roughly holds if it changes.
    static constexpr int kSprings = 4; // t53

    // A row of n equal allpass stages, each delaying by stride samples, held in one buffer. Stage
    // j owns the stride cells from j * stride, and one index w serves them all because their
    // delays are equal.
    struct Stretched
    {
        std::vector<float> buffer;
        int n = 0, stride = 1, w = 0;
        float a = 0.0f;

        // Changes the shape within the buffer already held. A new shape gives cells to different
        // stages, so the old contents are cleared; an unchanged shape keeps its sound. At 48000
        // the input row has 1800 cells, so stride 4 and a limit of 108 give the full 108 stages.
        void size (int B, float limit)
        {
            const int stride2 = B < 2 ? 1 : B, m = (int) std::lround (limit);
            const int n2 = m < 0 ? 0 : std::min ((int) buffer.size() / stride2, m);
            if (n2 != n || stride2 != stride)
            {
                std::fill (buffer.begin(), buffer.end(), 0.0f);
                w = 0;
            }
            n = n2, stride = stride2;
        }
        void clear() { std::fill (buffer.begin(), buffer.end(), 0.0f), w = 0; }
        float process (float u)
        {
            for (int j = 0; j < n; ++j)
            {
                float& cell = buffer[(size_t) (w + j * stride)];
                const float z = cell, v = a * z + u;
                cell = v;
                u = z - a * v;
            }
            // Moves on once per sample after all stages, as each has used its cell at this offset.
            // With n = 0 the input passes through unchanged.
            w = w + 1 == stride ? 0 : w + 1;
            return u;
        }
    };
    struct Pair
    {
        Biquad b[2];
        void design (float f, double rate)
        {
            // Keeps the corner between 10 Hz and just below half the rate: 12000 Hz asked for at a
            // rate of 8000 becomes 3920.
            const double hz = f < 10.0f ? 10.0 : std::min ((double) f, 0.49 * rate);
            b[0].lowPass (hz, rate, 1.0823922);
            b[1].lowPass (hz, rate, 2.6131258);
            clear();
        }
        void clear() { b[0].s1 = b[0].s2 = b[1].s1 = b[1].s2 = 0.0f; }
        float process (float x) { return b[1].tick (b[0].tick (x)); }
    };
    // The same two-shelf damping as in the studio springs, held apart so that springs and tank
    // lines can share it.
    struct Damper
    {
        float gain = 0.0f, lowRatio = 1.0f, highRatio = 1.0f, lowSplit = 0.0f, highSplit = 0.0f, low = 0.0f, high = 0.0f;
        float process (float x)
        {
            high += (x - high) * highSplit;
            const float y = highRatio * x + (1.0f - highRatio) * high;
            low += (y - low) * lowSplit;
            return gain * (y - (1.0f - lowRatio) * low);
        }
    };
    struct AmpSpring
    {
        std::vector<float> ring;
        int w = 0, used = 4;
        Stretched chain1, chain2;
        Damper damper;
        // State of the spring's random number generator; wowTarget is its last draw, and
        // wowSmoothed the value that moves the read.
        std::uint32_t wow = 0;
        float wowTarget = 0.0f, wowSmoothed = 0.0f;
        int countdown = 0;
        double current = 0.0, target = 0.0;
        float readLength = 2.0f, loopTime = 0.0f;
        float read (float d) const { return plain::cubicRead (ring.data(), used, w, d); }
    };
    struct Line
    {
        std::vector<float> ring;
        int w = 0;
        Damper damper;
        float delay = 0.0f, seconds = 0.0f;
    };

    // h is the largest stride the buffers allow for. The others mirror the studio tank's swap
    // fields, but count in strides.
    int h = 1, ampCurrent = 1, ampNext = 1, ampTarget = 1, ampRemaining = 0;
    Stretched input[2];
    Pair band[2], outPairs[2];
    AmpSpring amp[2][3];
    AmpSpring* order[kSprings] {};
    Line tank[8];
    std::vector<float> hfRing;
    int hfW = 0;
    Stretched hfChain;
    float hfRead = 2.0f, hfTime = 0.0f, hfGain = 0.0f;
    float c0 = 0, c1 = 0, c2 = 0, c3 = 0, c43 = 0, c44 = 0, c24 = 0, c12 = 0, c13 = 0, c21 = 0, cN = 0, c48 = 0;
    float pa1 = 0, pa2 = 0, pa3 = 0, pk = 0, gainOut = 1.0f, lowGain = 1.0f, highGain = 1.0f;
    int wowHold = 1;
    float wowK = 0.0f, fastRelease = 0.0f, slowRelease = 0.0f, swellGlide = 0.0f, swellRate = 0.0f;
    // States: driver (3), output high-pass, tilt, send, return (3), residual (2), sum band (2), split (2), hf low-pass.
    float driver[3] {}, outHp = 0, tilt = 0, send = 0, ret[3] {}, residual[2] {}, sumBand[2] {}, split[2] {}, hfLow = 0;
    float ic1 = 0, ic2 = 0, fast = 0, slow = 0, swellTimer = 0, since = 0, swell = 0;

    float c (float f) const { return pole (f, sr); }
    // Stride for a loop factor, from half the rate over a corner that falls as the loop gets
    // longer. At 48000, L = 1 gives 4, L = 1.414 gives 6 and L = 0.707 gives 3. A result of zero,
    // possible at 8000, becomes 1.
    int stretchFor (float length) const
    {
        const int B = (int) std::lround (sr / (2.0 * std::max (1.0f, t4 / length)));
        return B <= 0 ? 1 : std::min (B, h);
    }
    // Loop length in samples. The first left spring at 48000 and L = 1 gets 1.36 * 38.6 ms, about
    // 2520 samples.
    double ampTargetFor (int a, int i) const
    {
        const float ms = a == 1 ? kMs[i] * 1.17f : kMs[i];
        return (double) (t50 * ms * 0.001f) * sr * (double) L;
    }
    static void grow (AmpSpring& s)
    {
        if (s.target > (double) (s.used - 3) && (int) s.ring.size() > s.used)
        {
            std::vector<float> grown (s.ring.size(), 0.0f);
            for (int k = 0; k < s.used; ++k)
                grown[(size_t) k] = s.ring[(size_t) ((s.w + k) % s.used)];
            s.ring = grown;
            s.w = s.used;
            s.used = (int) s.ring.size();
        }
    }
    // Adding 0.62 removes the studio's centre value and leaves the tension's offset around t52:
    // -0.3 at mid tension, -0.46 at full and -0.14 at none.
    void ampCoefficient()
    {
        const float a = std::clamp (coefficient + 0.62f + t52, -0.95f, 0.95f);
        input[0].a = input[1].a = a;
        for (auto& side : amp)
            for (auto& s : side)
                s.chain1.a = s.chain2.a = a;
    }
    // Sets all loop gains from decay and L. Run it after loopTime, hfTime or the line times
    // change.
    void ampFeedback()
    {
        const float Ts = decay * std::pow (L, 0.3f), cc = t7 * Ts;
        hfGain = std::min (0.995f, std::pow (10.0f, -3.0f * hfTime / (t20 * cc * 0.91f)));
        for (auto& side : amp)
            for (auto& s : side)
            {
                const float g = std::min (0.995f, std::pow (10.0f, -3.0f * s.loopTime / (0.91f * cc)));
                s.damper.gain = g;
                // gain * lowRatio comes to g^(1 / t8), so the lows die away in t8 times the
                // mid-band's time unless the clamp steps in. With g = 0.8 the ratio is about 0.56.
                // The high ratios and the tank lines use the same form.
                s.damper.lowRatio = std::clamp (std::pow (g, 1.0f / t8 - 1.0f), 0.05f, 1.0f);
                s.damper.highRatio = std::clamp (std::pow (g, 1.0f / t9 - 1.0f), 0.05f, 1.0f);
            }
        const float Tt = std::min (25.0f, decay * t39), o = t45;
        // Spreads the lines' decay times around Tt. The offsets cancel in pairs, so the eight
        // factors average one; with o = 0.9 they run from 0.1 to 1.9.
        const float f[8] = { 1.0f - o, 1.0f - o / 7.0f, 1.0f + 5.0f * o / 7.0f, 1.0f - 5.0f * o / 7.0f,
                             1.0f + o / 7.0f, 1.0f + o, 1.0f - 3.0f * o / 7.0f, 1.0f + 3.0f * o / 7.0f };
        for (int k = 0; k < 8; ++k)
        {
            auto& d = tank[k].damper;
            const float g = std::min (0.995f, std::pow (10.0f, -3.0f * tank[k].seconds / (f[k] * Tt * 0.91f)));
            d.gain = g;
            d.lowRatio = std::clamp (std::pow (g, 1.0f / t40 - 1.0f), 0.05f, 1.0f);
            d.highRatio = std::clamp (std::pow (g, 1.0f / t42 - 1.0f), 0.05f, 1.0f);
        }
    }
    // Use this rather than setDecayTime on this type: the base setter is not virtual and would
    // leave the amp gains at the old decay.
    void setDecay (float s)
    {
        setDecayTime (s);
        ampFeedback();
    }
    // Called from setTension01 with L and the coefficient already new. Moves the amp's lengths,
    // stride and gains to match, in the same order as applyTension.
    void onTension() override
    {
        for (int a = 0; a < 2; ++a)
            for (int i = 0; i < 3; ++i)
            {
                auto& s = amp[a][i];
                s.target = ampTargetFor (a, i);
                s.loopTime = (float) (s.target / sr);
                grow (s);
            }
        ampTarget = stretchFor (L);
        if (ampRemaining == 0 && ampTarget != ampCurrent)
            startAmpSwap();
        ampCoefficient();
        ampFeedback();
    }
    // Readies the second set of input row, band filter and spring chains. size keeps the contents
    // when the shape is unchanged, hence the explicit clear after it.
    void startAmpSwap()
    {
        ampNext = ampTarget;
        input[1].size (ampNext, t5);
        input[1].clear();
        // The stretched stages repeat their response above rate / (2 * stride), so their input is
        // limited to 0.95 of that: 5700 Hz for stride 4 at 48000.
        band[1].design (0.95f * (float) sr / (2.0f * (float) ampNext), sr);
        for (auto& side : amp)
            for (auto& s : side)
                s.chain2.size (ampNext, t6), s.chain2.clear();
        ampRemaining = fade + hold;
    }
    void finishAmpSwap()
    {
        std::swap (input[0], input[1]);
        std::swap (band[0], band[1]);
        for (auto& side : amp)
            for (auto& s : side)
            {
                std::swap (s.chain1, s.chain2);
                s.readLength = (float) std::max (2.0, s.current - s.chain1.n * s.chain1.stride);
            }
        ampCurrent = ampNext;
        ampRemaining = 0;
        // The residual path takes what lies above the stretched band, so its corner moves with the
        // stride, once the swap is complete.
        cN = c ((float) sr / (2.0f * (float) ampCurrent));
        if (ampTarget != ampCurrent)
            startAmpSwap();
    }

    void prepareAmp (double rate)
    {
        prepare (rate); // the studio parts: lengths, LFO depths, cuts, fades
        const float fs = (float) sr;
        // Time constants are given in milliseconds: the fast envelope falls to 1/e in 80 ms, the
        // slow one in 1500 ms.
        fastRelease = std::exp (-1000.0f / (80.0f * fs));
        slowRelease = std::exp (-1000.0f / (1500.0f * fs));
        swellGlide = 1.0f - std::exp (-1000.0f / (60.0f * fs));
        h = (int) std::lround (sr / 4000.0);
        h = h < 2 ? 1 : h;
        for (auto& in : input)
            in.buffer.assign ((size_t) (150 * h), 0.0f), in.n = 150, in.stride = h, in.w = 0, in.a = coefficient;
        for (int a = 0; a < 2; ++a)
            for (int i = 0; i < 3; ++i)
            {
                auto& s = amp[a][i];
                const double E = (double) kMs[i] * (a == 0 ? 1.5 : 1.755) * 0.00105;
                // 1.5 and 1.755 exceed t50 and 1.17 * t50, so the ring has room beyond the L = 1
                // loop; grow takes the spare part for slacker tensions.
                s.used = (int) ((E + 8.0 / sr) * sr) + 4;
                s.ring.assign ((size_t) std::max (s.used, (int) ((E * std::sqrt (2.0) + 8.0 / sr) * sr) + 4), 0.0f);
                s.w = 0;
                for (auto* ch : { &s.chain1, &s.chain2 })
                    ch->buffer.assign ((size_t) (60 * h), 0.0f), ch->n = 60, ch->stride = h, ch->w = 0, ch->a = coefficient;
            }
        hfChain.buffer.assign (6, 0.0f), hfChain.n = 6, hfChain.stride = 1, hfChain.a = t19;
        hfRing.assign ((size_t) ((int) ((8.0 / sr + 0.0386) * sr) + 4), 0.0f);
        const float seconds[8] = { 0.0373f, 0.0439f, 0.0511f, 0.0587f, 0.0661f, 0.0743f, 0.0839f, 0.0953f };
        for (int k = 0; k < 8; ++k)
        {
            tank[k].seconds = seconds[k];
            tank[k].delay = seconds[k] * fs;
            tank[k].ring.assign ((size_t) ((int) (((tank[k].delay + 8.0) / sr) * sr) + 4), 0.0f);
        }

        // The tuning, as applyAmpTuning derives it.
        c0 = c (t0), c1 = c (t1), c2 = c (t2), c3 = c (t3), c43 = c (t43), c44 = c (t44), c24 = c (t24), c12 = c (t12), c13 = c (t13), c21 = c (t21);
        // The corner stays below 0.45 of the rate, where tan is still well behaved.
        const float centre = std::clamp (t34, 20.0f, 0.45f * fs);
        const float g = std::tan (3.14159265f * centre / fs);
        // Damping of the resonator, its bandwidth over its centre: 209 / 861 is about 0.243. The
        // next line derives the solved coefficients of a state-variable filter from it.
        pk = std::max (t35 / centre, 0.01f);
        pa1 = 1.0f / (1.0f + g * (g + pk)), pa2 = g * pa1, pa3 = g * pa2;
        wowHold = std::max (1, (int) (t15 * 0.001f * fs) < 2 ? 1 : (int) (t15 * 0.001f * fs));
        wowK = 1.0f - std::exp (-1000.0f / (std::max (t16, 1.0f) * fs));
        swellRate = 1.0f / (std::max (t25, 0.01f) * fs);
        // The order in which springs join in. With four running, the left side gives all three and
        // the right its first, so the sum is not split evenly by side.
        AmpSpring* const all[6] = { &amp[0][0], &amp[0][2], &amp[0][1], &amp[1][0], &amp[1][2], &amp[1][1] };
        for (int k = 0; k < kSprings; ++k)
            order[k] = all[k];
        gainOut = t46 / std::sqrt ((float) kSprings);
        outPairs[0].design (t47, sr);
        outPairs[1] = outPairs[0];
        c48 = c (t48);
        // Reciprocal gains tilt the spectrum about t48: 1.75 dB up above it and 1.75 dB down
        // below.
        highGain = std::pow (10.0f, t49 / 20.0f), lowGain = 1.0f / highGain;
        const int B = stretchFor (L);
        ampCurrent = ampNext = ampTarget = B, ampRemaining = 0;
        band[0].design (0.95f * fs / (2.0f * (float) B), sr);
        cN = c (fs / (2.0f * (float) B));
        input[0].size (B, t5);
        for (int a = 0; a < 2; ++a)
            for (int i = 0; i < 3; ++i)
            {
                auto& s = amp[a][i];
                s.chain1.size (B, t6);
                s.target = s.current = ampTargetFor (a, i);
                // A tension set before prepareAmp may already need more than used, so the growth
                // cannot wait for the next tension change.
                grow (s);
                s.readLength = (float) std::max (2.0, s.target - s.chain1.n * B);
                s.loopTime = (float) (((double) s.readLength + s.chain1.n * B) / sr);
            }
        ampCoefficient();
        const float M = 38.6f * 0.001f * fs; // t18 = 1
        // The six one-sample stages of hfChain make up the rest of the loop. At 48000 that is
        // 1852.8 - 6 = 1846.8 samples.
        hfRead = std::max (2.0f, M - 6.0f);
        hfTime = M / fs;
        for (auto& side : amp)
            for (auto& s : side)
                s.damper.lowSplit = c (t10), s.damper.highSplit = c (t11);
        for (auto& line : tank)
            line.damper.lowSplit = c (t10), line.damper.highSplit = c (t41);
        ampFeedback();
        resetAmp();
    }

    // Like reset, but for the amp parts. The base reset runs too because processAmp keeps its cut
    // filter states in the inherited out array.
    void resetAmp()
    {
        reset();
        if (ampRemaining > 0 || ampTarget != ampCurrent)
        {
            const int B = ampTarget;
            input[0].size (B, t5);
            band[0].design (0.95f * (float) sr / (2.0f * (float) B), sr);
            for (auto& side : amp)
                for (auto& s : side)
                {
                    s.chain1.size (B, t6);
                    s.readLength = (float) std::max (2.0, s.current - s.chain1.n * s.chain1.stride);
                }
            cN = c ((float) sr / (2.0f * (float) B));
            ampCurrent = ampNext = B, ampRemaining = 0;
        }
        // The same seeds every time make the wow repeat exactly after a reset, which a
        // sample-by-sample comparison depends on. Unsigned wrap-around is intended.
        std::uint32_t seed = 388817u;
        for (auto& side : amp)
            for (auto& s : side)
            {
                if (s.current != s.target)
                {
                    s.current = s.target;
                    s.readLength = (float) std::max (2.0, s.target - s.chain1.n * s.chain1.stride);
                }
                s.wow = seed;
                seed = seed * 2654435761u + 97u;
                s.wowTarget = s.wowSmoothed = 0.0f;
                s.countdown = 0;
                std::fill (s.ring.begin(), s.ring.end(), 0.0f), s.w = 0;
                s.chain1.clear(), s.chain2.clear();
                s.damper.low = s.damper.high = 0.0f;
            }
        for (auto& in : input)
            in.clear();
        std::fill (hfRing.begin(), hfRing.end(), 0.0f), hfW = 0;
        hfChain.clear();
        for (auto& line : tank)
            std::fill (line.ring.begin(), line.ring.end(), 0.0f), line.w = 0, line.damper.low = line.damper.high = 0.0f;
        band[0].clear(), band[1].clear(), outPairs[0].clear(), outPairs[1].clear();
        driver[0] = driver[1] = driver[2] = outHp = tilt = send = ret[0] = ret[1] = ret[2] = 0.0f;
        residual[0] = residual[1] = sumBand[0] = sumBand[1] = split[0] = split[1] = hfLow = ic1 = ic2 = 0.0f;
        fast = slow = swellTimer = since = swell = 0.0f;
    }

    // The driver feeds the dispersion, then the springs. Their taps feed both the direct sound and
    // the eight-line tank, and the drip modulates the direct sound before everything meets in the
    // output filters.
    void processAmp (const float* in, float* outL, float* outR, int count)
    {
        // Advances a one-pole low-pass and returns its new state, so x - step (x, ...) is the
        // matching high-pass.
        const auto step = [] (float x, float& st, float k) { return st += (x - st) * k; };
        const float fs = (float) sr;
        for (int j = 0; j < count; ++j)
        {
            const float x = std::isfinite (in[j]) ? in[j] : 0.0f;
            const float s1 = step (x, driver[0], c0);
            float y = 2.0f * (x - s1);
            y = y - step (y, driver[1], c1);
            const float v = step (y, driver[2], c2);

            float w = input[0].process (band[0].process (v)), weight = 0.0f;
            const bool swapping = ampRemaining > 0;
            if (swapping)
            {
                weight = ampRemaining > fade ? 0.0f : 0.5f - 0.5f * std::cos ((1.0f - (float) ampRemaining / (float) fade) * 3.14159265f);
                const float w2 = input[1].process (band[1].process (v));
                w = w + (w2 - w) * weight;
            }

            float sum = 0.0f;
            for (int k = 0; k < kSprings; ++k)
            {
                auto& s = *order[k];
                // Counts to one rather than zero, so after the immediate first draw a new one
                // comes exactly every wowHold samples.
                const bool due = s.countdown < 2;
                --s.countdown;
                if (due)
                {
                    s.wow = s.wow * 1664525u + 1013904223u;
                    // Takes the upper 24 bits and scales by 2^-23, giving a value from -1 up to
                    // but not including 1; 2^23 maps to 0.
                    s.wowTarget = (float) (s.wow >> 8) * 1.1920929e-7f - 1.0f;
                    s.countdown = wowHold;
                }
                s.wowSmoothed += wowK * (s.wowTarget - s.wowSmoothed);
                // The wow's depth is the studio spring's LFO depth.
                const auto& studio = springs[&s - &amp[0][0] >= 3 ? 1 : 0][(&s - &amp[0][0]) % 3];
                const float N = studio.depth * t14 * s.wowSmoothed;
                if (s.current != s.target)
                {
                    s.current += std::clamp ((s.target - s.current) * (double) glide, -0.08, 0.08);
                    if (std::abs (s.target - s.current) < 0.001)
                        s.current = s.target;
                    s.readLength = (float) std::max (2.0, s.current - s.chain1.n * s.chain1.stride);
                }
                float ys = s.chain1.process (s.read (s.readLength + N));
                if (swapping)
                {
                    const float y2 = s.chain2.process (s.read ((float) (s.current - s.chain2.n * s.chain2.stride) + N));
                    ys = ys + (y2 - ys) * weight;
                }
                ys = s.damper.process (ys);
                // The pickup sits halfway round the whole loop, but no further back than the
                // loop's own read. For a loop of 2520 samples it hears the wave after about 1260.
                // Only this tap is heard; ys just feeds the ring.
                const float tap = s.read (N * t51 + std::min (((float) (s.chain1.n * s.chain1.stride) + s.readLength) * t51, s.readLength));
                s.ring[(size_t) s.w] = std::clamp (ys + w, -48.0f, 48.0f);
                s.w = s.w + 1 == s.used ? 0 : s.w + 1;
                sum += tap;
            }

            const float C = step (sum, send, c43);
            const float D = step (sum - step (sum, sumBand[0], c12), sumBand[1], c13);
            // Two high-pass steps leave the part of the drive above the stretched band, which the
            // dispersion rows were denied. It circulates in a loop of its own.
            const float E = v - step (v, residual[0], cN);
            const float res = E - step (E, residual[1], cN);
            float r = plain::cubicRead (hfRing.data(), (int) hfRing.size(), hfW, hfRead);
            r = hfChain.process (r);
            const float q = step (hfGain * r, hfLow, c21);
            hfRing[(size_t) hfW] = std::clamp (q + res, -48.0f, 48.0f);
            hfW = hfW + 1 == (int) hfRing.size() ? 0 : hfW + 1;
            float J = D + t17 * q;

            const float m = std::abs (v);
            fast = m > fast ? m : fast * fastRelease;
            slow = fast > slow ? fast : slow * slowRelease;
            // True while a note sounds. After a sudden stop the fast envelope drops to a quarter
            // of the slow one in roughly 117 ms, and the drip begins. In silence after a reset
            // both are zero and this is false.
            const bool active = fast > 0.25f * slow;
            if (active)
                swellTimer = 0.0f, since = 0.0f, swell += (0.0f - swell) * swellGlide;
            else
                swellTimer += swellRate, since += 1.0f / fs;
            // Drip mode, as the default tuning has it.
            if (! active)
                swell += (1.0f - swell) * swellGlide;
            // Drip length in seconds after the note ends: 0.4 * 1.8 + 1 = 1.72 at decay 1.8. The
            // raised cosine below brings the depth to zero at exactly that point.
            const float Z = std::max (0.01f, t33 * decay + t32), o = since;
            const float f = o < Z ? swell * (0.5f + 0.5f * std::cos (3.14159265f * o / Z)) : 0.0f;
            const float g = t28 * o < t31 ? std::sin (6.2831853f * t28 * o) * f : 0.0f;
            const float a = t29 * o < t31 ? std::sin (6.2831853f * t29 * o) * f : 0.0f;

            const float K = step (J, split[0], c24);
            const float M = step (J - K, split[1], c24);
            // low is whatever high leaves over, so the two bands add back to J when neither is
            // modulated.
            const float high = J - K - M, low = J - high;
            J = (1.0f + a * t23) * high + (1.0f + g * t22) * low;

            // One step of the resonator: p1 is its band-pass output and p2 its low-pass. Both must
            // be formed before ic1 and ic2 are updated.
            const float p3 = J - ic2, p1 = pa1 * ic1 + pa2 * p3, p2 = ic2 + pa2 * ic1 + pa3 * p3;
            ic1 = 2.0f * p1 - ic1;
            ic2 = 2.0f * p2 - ic2;

            float yk[8], total = 0.0f;
            // All eight lines are read before any is written, since each write below mixes all
            // eight values.
            for (int k = 0; k < 8; ++k)
            {
                yk[k] = tank[k].damper.process (plain::cubicRead (tank[k].ring.data(), (int) tank[k].ring.size(), tank[k].w, tank[k].delay));
                total += (k % 2 == 0 ? 1.0f : -1.0f) * yk[k];
            }
            const float sigma[8] = { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };
            for (int k = 0; k < 8; ++k)
            {
                float u = 0.0f;
                for (int i = 0; i < 8; ++i)
                {
                    int bits = 0;
                    // The parity of the bits shared by k and i gives the sign in an 8 by 8
                    // Hadamard matrix: k = 3, i = 1 shares one bit and subtracts; k = 3, i = 3
                    // shares two and adds.
                    for (int b = k & i; b != 0; b >>= 1)
                        bits += b & 1;
                    u += (bits & 1) != 0 ? -yk[i] : yk[i];
                }
                auto& line = tank[k];
                // 0.35355338 is 1 / sqrt (8), which makes the mix keep its energy, so the decay
                // comes from the dampers alone. sigma varies the sign with which the springs enter
                // each line.
                line.ring[(size_t) line.w] = std::clamp (0.35355338f * u + sigma[k] * t37 * C, -48.0f, 48.0f);
                line.w = line.w + 1 == (int) line.ring.size() ? 0 : line.w + 1;
            }

            const float P = step (total, ret[0], c43);
            const float R1 = step (P, ret[1], c44);
            const float R2 = step (P - R1, ret[2], c44);
            float out = (P - R1 - R2) * t38 + t36 * pk * p1 + J;
            out = out - step (out, outHp, c3);
            // this->out is the inherited state array; the local out hides it here.
            const float hc = step (out, this->out[0][0], cHigh);
            out = hc - step (hc, this->out[0][1], cLow);
            out = outPairs[1].process (outPairs[0].process (out)) * gainOut;
            const float l = step (out, tilt, c48);
            out = l * lowGain + (out - l) * highGain;

            if (swapping && --ampRemaining == 0)
                finishAmpSwap();
            if (! (std::abs (out) <= 64.0f))
            {
                std::fill (outL + j, outL + count, 0.0f);
                std::fill (outR + j, outR + count, 0.0f);
                resetAmp();
                return;
            }
            // The amp voicing is mono, so the single guard above covers both channels.
            outL[j] = outR[j] = out;
        }
    }
};

struct Settings
{
    float decay, tension, lowCut, highCut;
};

struct Case
{
    double rate;
    std::array<Settings, 3> settings; // at the start, a third and two thirds in
    float loudAt;                      // where a burst too loud for the guard starts, as a share; < 0 none
};

// Tension moves swap chains (a step at a time, 65 ms each) and glide the lengths; between
// them the chunks run ahead.
const Case kCases[] = {
    { 8000.0, { { { 1.8f, 0.5f, 60.0f, 6000.0f }, { 0.4f, 0.0f, 300.0f, 1000.0f }, { 5.0f, 1.0f, 20.0f, 20000.0f } } }, -1.0f },
    { 44100.0, { { { 3.0f, 0.5f, 60.0f, 6000.0f }, { 3.0f, 0.3f, 60.0f, 6000.0f }, { 1.0f, 0.9f, 120.0f, 9000.0f } } }, -1.0f },
    { 48000.0, { { { 2.0f, 0.5f, 20.0f, 20000.0f }, { 5.0f, 0.5f, 800.0f, 2500.0f }, { 5.0f, 0.1f, 60.0f, 6000.0f } } }, 0.5f },
    { 96000.0, { { { 1.2f, 0.5f, 60.0f, 6000.0f }, { 4.0f, 0.0f, 40.0f, 12000.0f }, { 4.0f, 0.62f, 60.0f, 6000.0f } } }, -1.0f },
};

// Works for any engine with these four setters. AmpTank is not passed here because its decay has
// to go through setDecay.
template <typename Engine>
void apply (Engine& e, const Settings& s)
{
    e.setDecayTime (s.decay);
    e.setTension01 (s.tension);
    e.setLowCut (s.lowCut);
    e.setHighCut (s.highCut);
}
} // namespace

TEST (SpringReverbPlain, StudioVoicingGivesThePlainTanksSamplesExactly)
{
    // Chunks run ahead where no read reaches a sample the chunk writes, else one sample at a
    // time: the tank's samples either way, through chain swaps, length glides, rings grown
    // by a longer tension, broken inputs and the guard's silence and restart.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.rate);
        const int total = (int) (0.45 * c.rate);
        auto in = plain::burstsAndSines (1, total, c.rate, 0.5f);
        // Falls in the first third, before tension first moves. At 48000 these are samples 4320
        // and 4323.
        in.setSample (0, total / 5, std::nanf (""));
        in.setSample (0, total / 5 + 3, -INFINITY);
        // The ring clamp keeps any input inside the guard: a loop filled past it reaches it.
        const int loud = c.loudAt >= 0.0f ? (int) (c.loudAt * (float) total) : total;
        // Not in ascending order when loud falls between two settings: 10800 against 7200 and
        // 14400 at 48000. The first three places match the entries of settings.
        const std::vector<int> changes { 0, total / 3, 2 * total / 3, loud };

        vx::dsp::SpringReverb reverb;
        Tank reference;
        reverb.prepare (c.rate);
        reference.prepare (c.rate);
        Buffer got (2, total), expected (2, total);
        const auto change = [&] (int at)
        {
            // Handled before the lookup below, whose index would be 3 for this position, one past
            // the last settings entry.
            if (at == loud)
            {
                reverb.fillLoopsForTesting (1.0e6f);
                std::fill (reference.springs[0][0].ring.begin(), reference.springs[0][0].ring.end(), 1.0e6f);
                return;
            }
            const auto& s = c.settings[(size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin())];
            apply (reverb, s), apply (reference, s);
        };
        // Both walk the same host blocks: the guard silences the rest of the block it trips in.
        plain::walkPieces (total, plain::kMixedBlocks, changes, change,
                           [&] (int at, int n)
                           {
                               reverb.process (in.getReadPointer (0, at), got.getWritePointer (0, at), got.getWritePointer (1, at), n);
                               reference.process (in.getReadPointer (0, at), expected.getWritePointer (0, at), expected.getWritePointer (1, at), n);
                           });
        // Rules out a match of silence with silence. The second check covers the last third, where
        // the guard's case has to be playing again.
        ASSERT_GT (vx::test::rms (expected, 0), 0.005f);
        ASSERT_GT (vx::test::rms (expected, 1, 2 * total / 3, total / 3), 0.001f);
        if (loud < total)
        {
            // Exact zeros from loud onwards are the mark of the guard filling the rest of a block.
            int zeros = 0;
            for (int i = loud; i < total; ++i)
                zeros += expected.getSample (0, i) == 0.0f ? 1 : 0;
            ASSERT_GT (zeros, 0) << "the burst never reached the guard";
            ASSERT_GT (vx::test::firstAbove (expected, 0, 0.0f, loud), 0) << "the plain tank never played after the guard";
        }
        // Compares floats for equality without tolerance. A NaN on either side would fail as well,
        // since it equals nothing.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

TEST (SpringReverbPlain, AmpVoicingStaysWithinARoundingOfThePlainTank)
{
    // The amp voicing runs its driver, input dispersion, drip and, where no read reaches a
    // sample the chunk writes, the springs' reads and chains ahead over chunks: within 1e-5
    // of the plain tank's peak through stretch swaps, length glides and decay changes.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.rate);
        const int total = (int) (0.45 * c.rate);
        auto in = plain::burstsAndSines (1, total, c.rate, 0.5f);
        in.setSample (0, total / 5, std::nanf (""));
        const std::vector<int> changes { 0, total / 3, 2 * total / 3 };

        vx::dsp::SpringReverb reverb;
        AmpTank reference;
        // Chosen before prepare, so the engine is readied with the amp voicing already selected.
        reverb.setAmp (true);
        reverb.prepare (c.rate);
        reference.prepareAmp (c.rate);
        Buffer got (2, total), expected (2, total);
        const auto change = [&] (int at)
        {
            const auto& s = c.settings[(size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin())];
            apply (reverb, s);
            // The reference takes its settings one by one, in the order apply uses, so that decay
            // reaches the amp gains as well.
            reference.setDecay (s.decay);
            reference.setTension01 (s.tension);
            reference.setLowCut (s.lowCut);
            reference.setHighCut (s.highCut);
        };
        plain::walkPieces (total, plain::kMixedBlocks, changes, change,
                           [&] (int at, int n)
                           {
                               reverb.process (in.getReadPointer (0, at), got.getWritePointer (0, at), got.getWritePointer (1, at), n);
                               reference.processAmp (in.getReadPointer (0, at), expected.getWritePointer (0, at), expected.getWritePointer (1, at), n);
                           });
        // Makes sure the amp voicing produced these samples, so the comparison is not made against
        // the studio tank.
        ASSERT_TRUE (reverb.isAmpActive());
        ASSERT_GT (vx::test::rms (expected, 0), 0.005f);
        EXPECT_LT (plain::relativeDifference (got, expected), 1.0e-5f);
    }
}
