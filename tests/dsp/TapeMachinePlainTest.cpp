/*
 * Renders the same input through vx::dsp::TapeMachine and through a model that works one sample at
 * a time, then compares the two. The model takes each host block in place through transport,
 * allpass spread, oversampled shaper, character, and noise with the DC blocker. Settings arrive as
 * targets: prepare() adopts them at once, process() glides towards them. A noise sample is handed
 * over before prepare(), which derives its step and loop for the real rate and places the read
 * positions.
 */
#include "dsp/PlainForms.h"

#include "shared/dsp/TapeMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using vx::test::Buffer;
namespace plain = vx::test::plain;

/** The Tape engine one sample at a time: flutter, the stereo allpass spread, the 2x
    oversampled shaper tick by tick, tape character, noise and the DC blocker. */
struct PlainTapeMachine
{
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, s1 = 0.0f, s2 = 0.0f;

        float operator() (float x)
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };
    // State of one channel. The four biquads and lowPass run at twice the host rate; a, b and c
    // band-limit the synthesised noise.
    struct Channel
    {
        Biquad up1, up2, down1, down2;
        float lowPass = 0.0f, a = 0.0f, b = 0.0f, c = 0.0f, dc = 0.0f;
        double position = 0.0;
        std::uint32_t generator = 0;

        // Leaves position and generator alone, so recovering from a broken sample does not restart
        // the noise.
        void clearFilters()
        {
            for (auto* f : { &up1, &up2, &down1, &down2 })
                f->s1 = f->s2 = 0.0f;
            lowPass = a = b = c = dc = 0.0f;
        }
    };
    // Second-order allpass. Its numerator is the denominator reversed, so two coefficients
    // describe it: (c0 + c1 z^-1 + z^-2) / (1 + c1 z^-1 + c0 z^-2).
    struct Section
    {
        float c0 = 0.0f, c1 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    };

    double rate = 44100.0;
    Channel channels[2];
    plain::Transport transport;
    plain::Character character;
    Section chains[2][6];
    float stereoTarget = 0.0f, stereo = 0.0f, stereoK = 0.0f;
    float wearTarget = 0.0f, noiseTarget = 0.0f, saturationTarget = 0.0f, wear = 0.0f, noise = 0.0f, saturation = 0.0f;
    float smoothK = 0.0f, appliedSaturation = -1.0f, appliedNoise = -1.0f, characterWear = -1.0f;
    float positive = 0.0f, negative = 0.0f, makeup = 1.0f, lowPassK = 0.0f, noiseGain = 0.0f, lowK = 0.0f, highK = 0.0f, dcK = 0.0f;
    // Borrowed, not copied: the caller's arrays must stay alive while the machine reads them.
    const float* const* sample = nullptr;
    int sampleChannels = 0, sampleLength = 0;
    double sampleRate = 44100.0, increment = 1.0, loop = 0.0, fade = 0.0;

    // A sample too short to leave a loop of more than one step counts as none, and the synthesised
    // noise takes over.
    bool playsSample() const { return sample != nullptr && sampleChannels > 0 && loop > 1.0; }

    void prepare (double r)
    {
        rate = r;
        // Designed at twice the host rate. The 0.98 r limit keeps the cutoff below the oversampled
        // Nyquist, which is r: 7840 Hz at 8 kHz, a fixed 19 kHz from about 19.4 kHz upwards.
        const double fc = std::min (0.98 * r, 19000.0), w = plain::kTwoPi * fc / (2.0 * r);
        const auto lowPassDesign = [w] (double k) {
            const double alpha = std::sin (w) / k, cw = std::cos (w);
            Biquad b;
            b.b0 = b.b2 = (float) ((1.0 - cw) / 2.0 / (1.0 + alpha));
            b.b1 = (float) ((1.0 - cw) / (1.0 + alpha));
            b.a1 = (float) (-2.0 * cw / (1.0 + alpha));
            b.a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
            return b;
        };
        for (auto& c : channels)
        {
            c.up1 = c.down1 = lowPassDesign (1.0823922);
            c.up2 = c.down2 = lowPassDesign (2.6131258);
        }
        const double designs[2][6][2] = { { { 231, 2.46 }, { 275, 5.58 }, { 679, 6 }, { 1599, 5.42 }, { 3396, 2.16 }, { 5737, 2.22 } },
                                          { { 216, 4.64 }, { 344, 3.34 }, { 889, 5.74 }, { 1879, 0.8 }, { 3549, 1.72 }, { 5829, 1.52 } } };
        for (int side = 0; side < 2; ++side)
            for (int s = 0; s < 6; ++s)
            {
                // At 8 kHz the limit is 3600 Hz, so the sixth sections, 5737 and 5829 Hz, both
                // land there while the others keep their own frequency.
                const double omega = plain::kTwoPi * std::min (0.45 * r, designs[side][s][0]) / r;
                const double alpha = std::sin (omega) / designs[side][s][1];
                chains[side][s] = { (float) ((1.0 - alpha) / (1.0 + alpha)), (float) (-2.0 * std::cos (omega) / (1.0 + alpha)) };
            }
        stereoK = plain::cornerPole (12.0, r);
        stereo = stereoTarget;
        transport.prepare (r);
        character.prepare (r);
        // Outside the clamped range of wear, so the next block is sure to hand the prepared
        // character its amount.
        characterWear = -1.0f;
        lowPassK = plain::cornerPole (7000.0, 2.0 * r);
        lowK = plain::cornerPole (700.0, r);
        highK = plain::cornerPole (11000.0, r);
        smoothK = dcK = plain::cornerPole (12.0, r);
        // The loop length has to be known first: apply() picks the noise gain through
        // playsSample(), and reset() may start the right side half a loop in.
        prepareSample();
        wear = wearTarget;
        noise = noiseTarget;
        saturation = saturationTarget;
        apply();
        reset();
    }

    void prepareSample()
    {
        increment = sampleRate / rate;
        // 9000 samples at 32 kHz give fade = min (8000, 2250) = 2250 and loop = 9000 - 2250 - 1 =
        // 6749. A fading read at p + loop thus stays below 8999, with a neighbour left to
        // interpolate to.
        fade = std::max (0.0, std::min (0.25 * sampleRate, 0.25 * sampleLength));
        loop = std::max (sampleLength - fade - 1.0, 0.0);
    }

    void setNoiseSample (const float* const* data, int count, int length, double r)
    {
        sample = data;
        sampleChannels = count;
        sampleLength = length;
        sampleRate = r;
        prepareSample();
        apply();
    }

    void apply()
    {
        appliedSaturation = saturation;
        appliedNoise = noise;
        // The positive half bends three times as hard as the negative one. That asymmetry adds a
        // DC offset, which is why process() blocks DC while saturation is on.
        positive = 6.6f * saturation;
        negative = 2.2f * saturation;
        // Level match at an input of 0.14: at full saturation the halves shrink it to about 0.103
        // and 0.134, the mean is 0.118, and makeup becomes about 1.18.
        const float halfPositive = 0.14f / std::sqrt (1.0f + (0.14f * positive) * (0.14f * positive));
        const float halfNegative = 0.14f / std::sqrt (1.0f + (0.14f * negative) * (0.14f * negative));
        makeup = 0.14f / std::max (0.0001f, (halfPositive + halfNegative) / 2.0f);
        // Linear with a sample, squared without: half noise gives 0.2 or 0.005.
        noiseGain = playsSample() ? noise * 0.4f : noise * 0.02f * noise;
    }

    void reset()
    {
        for (auto& c : channels)
            c.clearFilters();
        transport.reset();
        for (auto& side : chains)
            for (auto& s : side)
                s.s1 = s.s2 = 0.0f;
        character.reset();
        // Different non-zero seeds: a xorshift generator never leaves zero, and equal seeds would
        // give both sides the same noise.
        channels[0].generator = 2654435769u;
        channels[1].generator = 1120982980u;
        channels[0].position = 0.0;
        // A one-channel sample feeds both sides, so the right one reads half a loop away to keep
        // them from being identical.
        channels[1].position = sampleChannels >= 2 ? 0.0 : 0.5 * loop;
    }

    // Within 1e-5 of the target, or once a step no longer moves it, the glide has arrived.
    static float snapTowards (float v, float target, float k)
    {
        const float next = v + (target - v) * k;
        // The second test catches a stalled float: 0.00002 below 1 with k = 0.001, the step is
        // 2e-8, less than half the spacing of floats there, so v would never move again.
        return std::abs (target - next) < 0.00001f || next == v ? target : next;
    }

    float shape (Channel& c, float u) const
    {
        const float k = u >= 0.0f ? positive : negative;
        const float w = u / std::sqrt (1.0f + (k * u) * (k * u));
        // The filter acts on the change the curve makes, w - u, not on the signal: above 7 kHz the
        // distortion fades while u still passes. The state advances with each tick, so ticks must
        // come in order.
        c.lowPass += ((w - u) - c.lowPass) * lowPassK;
        return (u + c.lowPass) * makeup;
    }

    float read (int channel, double p) const
    {
        if (p < 0.0 || p >= sampleLength)
            return 0.0f;
        const float* data = sample[std::min (channel, sampleChannels - 1)];
        const int i = (int) p;
        const float a = data[i], b = i + 1 < sampleLength ? data[i + 1] : 0.0f;
        return a + (b - a) * (float) (p - i);
    }

    float nextNoise (Channel& c, int channel)
    {
        if (! playsSample())
        {
            plain::Xorshift x { c.generator };
            const float w = x.bipolar();
            c.generator = x.s;
            // Subtracting the 700 Hz low-pass from the white value leaves a high-pass; two 11 kHz
            // low-passes follow, each fed by the value just updated.
            c.a += (w - c.a) * lowK;
            c.b += ((w - c.a) - c.b) * highK;
            c.c += (c.b - c.c) * highK;
            return c.c;
        }
        const double p = c.position;
        float v = read (channel, p);
        // Cross-fade that hides the loop seam. At p = 0 the weight lies wholly on p + loop, where
        // the read was heading before it wrapped; by p = fade it has moved to the start of the
        // sample.
        if (fade > 0.0 && p < fade)
        {
            const auto g = (float) (p / fade);
            v = v * g + read (channel, p + loop) * (1.0f - g);
        }
        // Subtracting loop, rather than zeroing, keeps the fractional position. Once is enough
        // while increment does not exceed loop.
        c.position += increment;
        if (c.position >= loop)
            c.position -= loop;
        return v;
    }

    // Works in place; right is null for one channel. Each stage finishes the block before the next
    // begins, so the character and the noise gain use the settings as they stand at the block's
    // end.
    void process (float* left, float* right, int n)
    {
        float* io[2] = { left, right };
        const int count = right != nullptr ? 2 : 1;
        for (int ch = 0; ch < count; ++ch)
            if (! (std::isfinite (channels[ch].lowPass) && std::isfinite (channels[ch].dc)))
                channels[ch].clearFilters();

        transport.process (left, right, n);

        bool chainsFinite = true;
        for (auto& side : chains)
            for (auto& s : side)
                chainsFinite = chainsFinite && std::isfinite (s.s1) && std::isfinite (s.s2);
        if (! chainsFinite)
            for (auto& side : chains)
                for (auto& s : side)
                    s.s1 = s.s2 = 0.0f;
        if (right != nullptr && (stereo != 0.0f || stereoTarget != 0.0f))
            for (int i = 0; i < n; ++i)
            {
                stereo = snapTowards (stereo, stereoTarget, stereoK);
                for (int side = 0; side < 2; ++side)
                {
                    float& x = io[side][i];
                    float y = x;
                    for (auto& s : chains[side])
                    {
                        if (stereo == 0.0f)
                        {
                            // The blend has reached zero: empty the sections so a later fade-in
                            // starts from silence and not from an old tail.
                            s.s1 = s.s2 = 0.0f;
                            continue;
                        }
                        const float in = y;
                        y = s.c0 * in + s.s1;
                        s.s1 = s.c1 * in - s.c1 * y + s.s2;
                        s.s2 = in - s.c0 * y;
                        s.s1 = std::abs (s.s1) < 1e-20f ? 0.0f : s.s1;
                        s.s2 = std::abs (s.s2) < 1e-20f ? 0.0f : s.s2;
                    }
                    if (stereo != 0.0f)
                        x = stereo == 1.0f ? y : x + (y - x) * stereo;
                }
            }

        for (int i = 0; i < n; ++i)
        {
            wear = snapTowards (wear, wearTarget, smoothK);
            noise = snapTowards (noise, noiseTarget, smoothK);
            saturation = snapTowards (saturation, saturationTarget, smoothK);
            if (saturation != appliedSaturation || noise != appliedNoise)
                apply();
            if (saturation > 0.0f)
                for (int ch = 0; ch < count; ++ch)
                {
                    auto& c = channels[ch];
                    float& x = io[ch][i];
                    // Oversampling by zero-stuffing: the sample, doubled to make up for the halved
                    // level, then a zero.
                    const float u0 = c.up2 (c.up1 (2.0f * x));
                    const float u1 = c.up2 (c.up1 (0.0f));
                    const float v0 = shape (c, u0), v1 = shape (c, u1);
                    x = c.down2 (c.down1 (v0));
                    // This output is dropped to return to the host rate, but the filters must
                    // still take the tick.
                    c.down2 (c.down1 (v1));
                }
        }

        const float wearNow = std::clamp (wear, 0.0f, 1.0f);
        if (wearNow != characterWear)
        {
            characterWear = wearNow;
            character.setAmount (wearNow);
        }
        std::vector<float> silent ((size_t) n, 0.0f);
        character.process (left, right != nullptr ? right : silent.data(), n);

        for (int ch = 0; ch < count; ++ch)
            for (int i = 0; i < n; ++i)
            {
                auto& c = channels[ch];
                float y = io[ch][i];
                if (noise > 0.0f)
                    y += nextNoise (c, ch) * noiseGain;
                if (saturation > 0.0f)
                {
                    c.dc += (y - c.dc) * dcK;
                    y -= c.dc;
                }
                if (! std::isfinite (y))
                {
                    // The shaper pass for this block is already done, so the cleared filters take
                    // effect from the next block.
                    for (auto* f : { &c.up1, &c.up2, &c.down1, &c.down2 })
                        f->s1 = f->s2 = 0.0f;
                    c.dc = 0.0f;
                    y = 0.0f;
                }
                io[ch][i] = y;
            }
    }
};

struct Settings
{
    float saturation, flutter, wear, noise, stereo;

    void apply (vx::dsp::TapeMachine& t) const
    {
        t.setSaturation (saturation);
        t.setFlutter (flutter);
        t.setWear (wear);
        t.setNoise (noise);
        t.setStereo (stereo);
    }
    void apply (PlainTapeMachine& t) const
    {
        t.saturationTarget = saturation;
        t.transport.target = flutter;
        t.wearTarget = wear;
        t.noiseTarget = noise;
        t.stereoTarget = stereo;
    }
};
} // namespace

TEST (TapeMachinePlain, StaysWithTheRoundingRuleOfThePlainForm)
{
    // The settled shaper takes both ticks of a sample in one two-tick step above about
    // 19.4 kHz, which rounds apart from tick by tick: within 1e-5 of the plain form's peak.
    // Below that rate every pass claims the sample loop's floats, so they must be the same.
    // Settings glide mid-render (to targets under 0.5, where the glide arrives) and settle,
    // the spread blends in and out, the noise is synthesised or read from a sample.
    struct Case
    {
        const char* name;
        double rate;
        bool stereo, noiseSample;
        Settings start, later;
    };
    const Case cases[] = {
        { "8 kHz, stereo, synthesised noise", 8000.0, true, false, { 0.9f, 0.5f, 0.6f, 0.4f, 1.0f }, { 0.3f, 0.2f, 0.1f, 0.2f, 0.0f } },
        { "44.1 kHz, stereo, noise sample", 44100.0, true, true, { 0.7f, 0.3f, 0.5f, 0.5f, 0.0f }, { 0.45f, 0.6f, 0.2f, 0.3f, 1.0f } },
        { "48 kHz, stereo, synthesised noise", 48000.0, true, false, { 1.0f, 0.8f, 1.0f, 1.0f, 1.0f }, { 0.2f, 0.0f, 0.4f, 0.0f, 1.0f } },
        { "96 kHz, stereo, noise sample", 96000.0, true, true, { 0.6f, 0.4f, 0.3f, 0.6f, 1.0f }, { 0.0f, 0.3f, 0.0f, 0.1f, 0.0f } },
        { "48 kHz, one channel", 48000.0, false, false, { 0.8f, 0.6f, 0.7f, 0.5f, 0.0f }, { 0.35f, 0.2f, 0.0f, 0.25f, 0.0f } },
    };
    // A stereo noise sample of its own rate, long enough to loop several times.
    std::vector<float> noiseData[2];
    for (int c = 0; c < 2; ++c)
    {
        const auto n = vx::test::noise (1, 9000, 0.5f, 77u + (std::uint32_t) c);
        noiseData[c].assign (n.getReadPointer (0), n.getReadPointer (0) + 9000);
    }
    const float* noiseChannels[] = { noiseData[0].data(), noiseData[1].data() };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int total = (int) (0.4 * c.rate), channels = c.stereo ? 2 : 1;
        const auto stereoIn = plain::burstsAndSines (2, total, c.rate, 0.6f);
        Buffer in (channels, total);
        for (int ch = 0; ch < channels; ++ch)
            in.copyFrom (ch, 0, stereoIn, ch, 0, total);

        vx::dsp::TapeMachine tape;
        PlainTapeMachine reference;
        if (c.noiseSample)
        {
            // 32 kHz differs from the render rates, so reads fall between samples: the step is
            // about 0.726 at 44.1 kHz and a third at 96 kHz.
            tape.setNoiseSample (noiseChannels, 2, 9000, 32000.0);
            reference.setNoiseSample (noiseChannels, 2, 9000, 32000.0);
        }
        c.start.apply (tape);
        c.start.apply (reference);
        tape.prepare (c.rate);
        reference.prepare (c.rate);

        auto got = in, expected = in;
        const auto right = [&] (Buffer& b, int at) { return c.stereo ? b.getWritePointer (1, at) : nullptr; };
        const std::vector<int> changes { total / 3 };
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { c.later.apply (tape); },
                           [&] (int at, int n) { tape.process (got.getWritePointer (0, at), right (got, at), n); });
        // The same host blocks: the character takes the wear at the end of each.
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { c.later.apply (reference); },
                           [&] (int at, int n) { reference.process (expected.getWritePointer (0, at), right (expected, at), n); });

        ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
        ASSERT_TRUE (vx::test::allFinite (got));
        const float difference = plain::relativeDifference (got, expected);
        // 19000 / 0.98 is about 19388 Hz, the rate above which the low-pass cutoff stops following
        // the rate. Among the cases, the 8 kHz one lies below it.
        if (c.rate < 19400.0)
            EXPECT_EQ (difference, 0.0f);
        else
            EXPECT_LT (difference, 1.0e-5f);
    }
}
