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

constexpr float kMs[3] = { 38.6f, 44.9f, 51.7f };

float pole (float hz, double sr)
{
    return std::clamp (1.0f - std::exp (-6.2831853f * hz / (float) sr), 0.0f, 1.0f);
}

/** Twelve allpass stages whose delays run linearly from 0.64 to 1.36 times the nominal. */
struct Chain
{
    struct Stage
    {
        std::vector<float> buffer;
        int delay = 1, w = 0;
    };
    std::array<Stage, 12> stages;
    float a = -0.62f;
    int total = 0;

    static float relative (int k) { return (1.0f - 0.36f) + 2.0f * 0.36f * (float) k / 11.0f; }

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
    void configure (float x)
    {
        total = 0;
        for (auto& st : stages)
        {
            const int d = (int) (relative ((int) (&st - stages.data())) * x + 0.5f);
            st.delay = std::min (d < 2 ? 1 : d, (int) st.buffer.size());
            total += st.delay;
        }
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
        int w = 0, used = 4;
        Chain chain1, chain2;
        float gain = 0.0f, lowRatio = 1.0f, highRatio = 1.0f, lowSplit = 0.0f, highSplit = 0.0f, low = 0.0f, high = 0.0f;
        float readLength = 2.0f, depth = 0.0f, phase = 0.0f, increment = 0.0f, loopTime = 0.0f;
        double current = 0.0, target = 0.0;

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
    int fade = 1, hold = 1;
    int current = 0, next = 0, target = 0, remaining = 0; // the chain swap, in steps
    Spring springs[2][3];
    float drive[2] {}, out[2][3] {};

    float nominal (int step) const { return std::pow (2.0f, (float) step / 8.0f) * 0.0003f * (float) sr; }

    void setDecayTime (float s)
    {
        const float d = std::clamp (s, 0.4f, 5.0f);
        if (d != decay)
            decay = d, updateFeedback();
    }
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
    void setTension01 (float tension)
    {
        const float t = std::clamp (tension, 0.0f, 1.0f), length = std::pow (2.0f, 0.5f - t);
        const int step = (int) std::lroundf (8.0f * (0.5f - t));
        const float c = -0.62f - 0.32f * (t - 0.5f);
        if (c != coefficient)
        {
            coefficient = c;
            for (auto& side : springs)
                for (auto& s : side)
                    s.chain1.a = s.chain2.a = c;
        }
        if (length != L || step != target)
        {
            L = length;
            target = step;
            applyTension();
        }
    }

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
                    for (int k = 0; k < s.used; ++k)
                        grown[(size_t) k] = s.ring[(size_t) ((s.w + k) % s.used)];
                    s.ring = grown;
                    s.w = s.used;
                    s.used = (int) s.ring.size();
                }
            }
        if (remaining == 0 && target != current)
            startSwap();
        updateFeedback();
    }
    void startSwap()
    {
        next = target;
        for (auto& side : springs)
            for (auto& s : side)
                s.chain2.configure (nominal (next));
        remaining = fade + hold;
    }
    void finishSwap()
    {
        for (auto& side : springs)
            for (auto& s : side)
            {
                std::swap (s.chain1, s.chain2);
                s.readLength = (float) std::max (2.0, s.current - s.chain1.total);
            }
        current = next;
        remaining = 0;
        if (target != current)
            startSwap();
    }
    void updateFeedback()
    {
        const float Ts = decay * std::pow (L, 0.3f);
        for (auto& side : springs)
            for (auto& s : side)
            {
                s.gain = std::min (0.995f, std::pow (10.0f, -3.0f * s.loopTime / (0.91f * Ts)));
                s.lowRatio = std::clamp (std::pow (0.09f, L), 0.05f, 1.0f);
                s.highRatio = std::clamp (std::pow (0.74f, L), 0.05f, 1.0f);
            }
    }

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
        const float x = nominal (target), stretch = std::pow (2.0f, (float) std::max (4, target) / 8.0f) / std::pow (2.0f, (float) target / 8.0f);
        for (int a = 0; a < 2; ++a)
            for (int i = 0; i < 3; ++i)
            {
                auto& s = springs[a][i];
                s.chain1.prepare (x, coefficient, stretch);
                s.chain2.prepare (x, coefficient, stretch);
                const double o = (double) kMs[i] * 0.001 * sr * (a == 1 ? 1.031 : 1.0), total = s.chain1.total;
                s.current = s.target = L * o;
                s.readLength = (float) std::max (2.0, L * o - total);
                s.loopTime = (float) (((double) s.readLength + total) / sr);
                s.depth = 0.0009f * s.readLength;
                s.used = (int) (((std::max (o - total, (double) s.readLength) * 1.05 + 8.0) / sr) * sr) + 4;
                const int capacity = std::max (s.used, (int) (((o * std::sqrt (2.0) * 1.05 + 8.0) / sr) * sr) + 4);
                s.ring.assign ((size_t) capacity, 0.0f);
                s.w = 0;
                s.increment = 0.31f * std::pow (1.37f, (float) i) / (float) sr;
                s.phase = 0.17f * (float) i + (a == 1 ? 0.41f : 0.0f);
                s.lowSplit = pole (198.0f, sr);
                s.highSplit = pole (5760.0f, sr);
            }
        updateFeedback();
        reset();
    }

    void reset()
    {
        if (remaining > 0 || current != target)
        {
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

    float output (float x, int side)
    {
        auto* st = out[side];
        st[0] += (x - st[0]) * cHigh;
        st[1] += (st[0] - st[1]) * cLow;
        const float b = st[0] - st[1];
        st[2] += (b - st[2]) * cBoost;
        return (b + 0.9f * st[2]) * 0.27135465f;
    }

    void process (const float* in, float* outL, float* outR, int n)
    {
        for (int j = 0; j < n; ++j)
        {
            const float x = std::isfinite (in[j]) ? in[j] : 0.0f;
            drive[0] += (x - drive[0]) * cDrive5500;
            drive[1] += (drive[0] - drive[1]) * cDrive60;
            const float e = drive[0] - drive[1];
            const bool swapping = remaining > 0;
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
                        s.current += std::clamp ((s.target - s.current) * (double) glide, -0.08, 0.08);
                        if (std::abs (s.target - s.current) < 0.001)
                            s.current = s.target;
                        s.readLength = (float) std::max (2.0, s.current - s.chain1.total);
                    }
                    float y = s.chain1.process (s.read (s.readLength + lfo));
                    if (swapping)
                    {
                        const float y2 = s.chain2.process (s.read (lfo + (float) (s.current - s.chain2.total)));
                        y = y + (y2 - y) * w;
                    }
                    y = s.damp (y);
                    s.ring[(size_t) s.w] = std::clamp (e + y, -48.0f, 48.0f);
                    s.w = s.w + 1 == s.used ? 0 : s.w + 1;
                    sums[a] += y;
                }
            const float l = output ((sums[0] + 0.52f * sums[1]) * 0.88721675f, 0);
            const float r = output ((sums[1] + 0.52f * sums[0]) * 0.88721675f, 1);
            if (swapping && --remaining == 0)
                finishSwap();
            if (! (std::abs (l) <= 64.0f && std::abs (r) <= 64.0f))
            {
                std::fill (outL + j, outL + n, 0.0f);
                std::fill (outR + j, outR + n, 0.0f);
                reset();
                return;
            }
            outL[j] = l;
            outR[j] = r;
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
        in.setSample (0, total / 5, std::nanf (""));
        in.setSample (0, total / 5 + 3, -INFINITY);
        // The ring clamp keeps any input inside the guard: a loop filled past it reaches it.
        const int loud = c.loudAt >= 0.0f ? (int) (c.loudAt * (float) total) : total;
        const std::vector<int> changes { 0, total / 3, 2 * total / 3, loud };

        vx::dsp::SpringReverb reverb;
        Tank reference;
        reverb.prepare (c.rate);
        reference.prepare (c.rate);
        Buffer got (2, total), expected (2, total);
        const auto change = [&] (int at)
        {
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
        ASSERT_GT (vx::test::rms (expected, 0), 0.005f);
        ASSERT_GT (vx::test::rms (expected, 1, 2 * total / 3, total / 3), 0.001f);
        if (loud < total)
        {
            int zeros = 0;
            for (int i = loud; i < total; ++i)
                zeros += expected.getSample (0, i) == 0.0f ? 1 : 0;
            ASSERT_GT (zeros, 0) << "the burst never reached the guard";
            ASSERT_GT (vx::test::firstAbove (expected, 0, 0.0f, loud), 0) << "the plain tank never played after the guard";
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}
