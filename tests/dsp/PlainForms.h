#pragma once

// Plain per-sample forms of the tape stages and the shared pieces they read with, for
// tests that hold a chunked or vectorised block against them. Written from what each
// stage does, one sample at a time, with no chunks, lanes or run-ahead.

#include "dsp/RenderHarness.h"

#include "shared/dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace vx::test::plain
{
constexpr double kTwoPi = 6.283185307179586;

/** The host block sizes the references are run with, cycled. */
inline const std::vector<int> kMixedBlocks { 1, 7, 61, 333, 512, 2048 };

/** Noise bursts, then a held sine with a quieter one above it: what a musician feeds a block. */
inline Buffer burstsAndSines (int channels, int samples, double sampleRate, float amplitude = 0.5f)
{
    auto b = noiseBursts (channels, samples, std::max (1, samples / 12), std::max (1, samples / 20), amplitude);
    const auto low = sine (channels, samples, 220.0, sampleRate, amplitude);
    const auto high = sine (channels, samples, 0.23 * sampleRate, sampleRate, 0.2f * amplitude);
    for (int c = 0; c < channels; ++c)
        for (int i = samples / 2; i < samples; ++i)
            b.setSample (c, i, low.getSample (c, i) + high.getSample (c, i));
    return b;
}

/** Largest difference between two buffers relative to the reference's peak. */
inline float relativeDifference (const Buffer& got, const Buffer& reference)
{
    float top = 0.0f;
    for (int c = 0; c < reference.getNumChannels(); ++c)
        top = std::max (top, peak (reference, c));
    return maxDifference (got, reference) / std::max (top, 1.0e-30f);
}

/** Walks [0, total) in pieces whose lengths cycle through sizes, cut at every change point;
    change (at) runs before the piece that starts there, process (start, n) renders a piece. */
inline void walkPieces (int total, const std::vector<int>& sizes, const std::vector<int>& changes,
                        const std::function<void (int)>& change, const std::function<void (int, int)>& process)
{
    for (int at = 0, k = 0; at < total; ++k)
    {
        if (std::find (changes.begin(), changes.end(), at) != changes.end())
            change (at);
        int n = std::min (sizes[(size_t) k % sizes.size()], total - at);
        for (int c : changes)
            if (c > at)
                n = std::min (n, c - at);
        process (at, n);
        at += n;
    }
}

/** xorshift32 (13, 17, 5), read as a signed 32-bit integer times 2^-31. */
struct Xorshift
{
    std::uint32_t s;

    float bipolar() noexcept
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return (float) (std::int32_t) s * 4.656612873077393e-10f;
    }
};

/** A line read delay samples behind the write position: a non-finite delay is 2, the delay
    is kept 2 .. length - 3, and the four points around it are joined by Catmull-Rom. */
inline float cubicRead (const float* line, int length, int write, float delay)
{
    if (! std::isfinite (delay))
        delay = 2.0f;
    delay = std::clamp (delay, 2.0f, (float) (length - 3));
    float position = (float) write - delay;
    if (position < 0.0f)
        position += (float) length;
    if (position >= (float) length)
        position -= (float) length;
    const int j = (int) position;
    const float t = position - (float) j;
    const auto at = [&] (int i) { return line[(size_t) ((i % length + length) % length)]; };
    const float ym1 = at (j - 1), y0 = at (j), y1 = at (j + 1), y2 = at (j + 2);
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

inline float cubicRead (const std::vector<float>& line, int write, float delay)
{
    return cubicRead (line.data(), (int) line.size(), write, delay);
}

/** One-pole coefficient of a corner frequency, clamped 0..1. */
inline float cornerPole (double hz, double rate)
{
    return (float) std::clamp (1.0 - std::exp (-kTwoPi * hz / rate), 0.0, 1.0);
}

/** (-1) to the number of bits that k and i share: the signs of the natural-order Hadamard. */
inline float paritySign (int k, int i)
{
    int bits = 0;
    for (int v = i & k; v != 0; v >>= 1)
        bits += v & 1;
    return (bits & 1) != 0 ? -1.0f : 1.0f;
}

/** A biquad in transposed direct form II, designed as a low-pass with alpha = sin w / k. */
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, s1 = 0.0f, s2 = 0.0f;

    void lowPass (double f, double rate, double k)
    {
        const double w = kTwoPi * f / rate, c = std::cos (w), alpha = std::sin (w) / k, a0 = 1.0 + alpha;
        b0 = b2 = (float) ((1.0 - c) / 2.0 / a0);
        b1 = (float) ((1.0 - c) / a0);
        a1 = (float) (-2.0 * c / a0);
        a2 = (float) ((1.0 - alpha) / a0);
    }
    float tick (float x)
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

/** The linear glide of the settings: a new target that is approximately the present one is
    ignored, with no ramp length it jumps, else it is reached in that many even steps. */
struct Glide
{
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int remaining = 0, length = 0;

    static bool near (float a, float b)
    {
        if (! std::isfinite (a) || ! std::isfinite (b))
            return a == b;
        const float d = std::abs (a - b);
        return d <= 1.1754944e-38f || d <= 1.1920929e-7f * std::max (std::abs (a), std::abs (b));
    }
    void rearm (int samples)
    {
        length = samples;
        current = target;
        remaining = 0;
    }
    void jump (float v)
    {
        current = target = v;
        remaining = 0;
    }
    void aim (float v)
    {
        if (near (v, target))
            return;
        if (length <= 0)
        {
            jump (v);
            return;
        }
        target = v;
        remaining = length;
        step = (target - current) / (float) length;
    }
    float next()
    {
        if (remaining <= 0)
            return target;
        --remaining;
        current = remaining == 0 ? target : current + step;
        return current;
    }
};

/** A ring read by cubicRead behind its write index; write stores and advances. */
struct Ring
{
    std::vector<float> data;
    int w = 0;

    void allocate (int n) { data.assign ((size_t) std::max (4, n), 0.0f), w = 0; }
    void clear() { std::fill (data.begin(), data.end(), 0.0f), w = 0; }
    float read (float delay) const { return cubicRead (data, w, delay); }
    void write (float v)
    {
        data[(size_t) w] = v;
        w = (w + 1) % (int) data.size();
    }
};

/** A Schroeder allpass on a Ring: r read at the delay, v = x + g r stored, r - g v out. */
struct PlainAllpass
{
    Ring ring;
    float delay = 2.0f, g = 0.0f;

    float step (float x)
    {
        const float r = ring.read (delay);
        const float v = x + g * r;
        ring.write (v);
        return r - g * v;
    }
};

/** The wow-and-flutter transport with its short head: one sine with a wandering rate moves
    the read of two short lines around the base delay. */
struct Transport
{
    double rate = 44100.0;
    std::vector<float> lines[2];
    int write[2] {};
    float target = 0.0f, current = 0.0f, amountK = 0.0f;
    int base = 0;
    float maxDeviation = 0.0f, noise = 0.0f, noiseK = 0.0f, noiseScale = 0.0f, depth = 0.0f;
    double phase = 0.0, phaseStep = 0.0;
    Xorshift random { 625341585u };

    void prepare (double r)
    {
        rate = r;
        for (auto& l : lines)
            l.assign ((size_t) std::max (4, (int) (0.0135f * (float) r) + 4), 0.0f);
        amountK = (float) std::clamp (1.0 - std::exp (-75.398224 / r), 0.0, 1.0);
        phaseStep = 2.0 / r;
        const double c = std::clamp (1.0 - std::exp (-0.9424779 / r), 0.0, 1.0);
        noiseK = (float) c;
        noiseScale = (float) std::sqrt ((2.0 - c) / c);
        depth = (float) (0.001 * r * 1.62);
        base = (int) std::round (r * 0.00185);
        maxDeviation = 0.9f * (float) base;
        current = target;
        reset();
    }

    void reset()
    {
        for (int c = 0; c < 2; ++c)
        {
            std::fill (lines[c].begin(), lines[c].end(), 0.0f);
            write[c] = 0;
        }
        random = { 625341585u };
        phase = 0.0;
        noise = 0.0f;
    }

    void process (float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            current += (target - current) * amountK;
            if (std::abs (target - current) < 0.00001f)
                current = target;
            noise += (random.bipolar() - noise) * noiseK;
            // The noise's two scales multiplied first: the rate wanders by 2 % of a unit noise.
            phase += ((double) (noise * (0.02f * noiseScale)) + 1.0) * phaseStep;
            phase -= std::floor (phase);
            const float offset = std::clamp (vx::dsp::fast::sinCycles ((float) phase) * current * depth, -maxDeviation, maxDeviation);
            for (int c = 0; c < (right != nullptr ? 2 : 1); ++c)
            {
                float& x = (c == 0 ? left : right)[i];
                auto& line = lines[c];
                line[(size_t) write[c]] = std::isfinite (x) ? x : 0.0f;
                x = cubicRead (line, write[c], (float) base + offset);
                write[c] = (write[c] + 1) % (int) line.size();
            }
        }
    }
};

/** The tape character: a noise-modulated short delay, then a biased soft saturation
    normalised to keep a small signal's level, a slight treble loss, a DC blocker and an
    output low-pass, blended in by the amount. */
struct Character
{
    struct Channel
    {
        std::vector<float> line;
        int write = 0;
        float loss = 0.0f, dc = 0.0f, s1 = 0.0f, s2 = 0.0f;

        void clear()
        {
            std::fill (line.begin(), line.end(), 0.0f);
            write = 0;
            loss = dc = s1 = s2 = 0.0f;
        }
        bool finite() const { return std::isfinite (loss) && std::isfinite (dc) && std::isfinite (s1) && std::isfinite (s2); }
    };

    double rate = 44100.0;
    float amount = 0.0f, smoothed = 0.0f, amountK = 0.0f;
    int base = 0;
    Channel channels[2];
    float wow = 0.0f, flutter = 0.0f, scrape = 0.0f;
    float wowK = 0.0f, flutterK = 0.0f, scrapeK = 0.0f, wowScale = 0.0f, flutterScale = 0.0f, scrapeScale = 0.0f;
    float depth = 0.0f;
    Xorshift random { 625341585u };
    float g = 1.0f, b = 0.0f, t = 0.0f, r = 1.0f, w = 1.0f;
    float lossK = 0.0f, dcK = 0.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    void prepare (double sampleRate)
    {
        rate = sampleRate;
        base = (int) std::round (0.0015 * rate);
        for (auto& c : channels)
            c.line.assign ((size_t) std::max (4, (int) (0.0045f * (float) rate) + 4), 0.0f);
        lossK = cornerPole (1600.0, rate);
        dcK = cornerPole (18.0, rate);
        amountK = (float) std::clamp (1.0 - std::exp (-75.398224 / rate), 0.0, 1.0);
        wowK = cornerPole (2.0, rate);
        flutterK = cornerPole (12.0, rate);
        scrapeK = cornerPole (70.0, rate);
        const auto unitVariance = [] (float k) { return std::sqrt ((2.0f - k) / k); };
        wowScale = unitVariance (wowK);
        flutterScale = unitVariance (flutterK);
        scrapeScale = unitVariance (scrapeK);
        depth = (float) (0.000195f * rate);

        const double f = std::min (0.45 * rate, 6830.0), q = 0.53f;
        const double omega = kTwoPi * f / rate, alpha = std::sin (omega) / (2.0 * q), cw = std::cos (omega);
        b0 = b2 = (float) ((1.0 - cw) / 2.0 / (1.0 + alpha));
        b1 = (float) ((1.0 - cw) / (1.0 + alpha));
        a1 = (float) (-2.0 * cw / (1.0 + alpha));
        a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
        derive();
        reset();
    }

    void reset()
    {
        random = { 625341585u };
        wow = flutter = scrape = smoothed = 0.0f;
        for (auto& c : channels)
            c.clear();
    }

    void setAmount (float a)
    {
        if (a == amount)
            return;
        amount = a;
        derive();
    }

    /** Drive, bias and the normaliser that keeps a Gaussian signal of 0.1 at its level times the makeup. */
    void derive()
    {
        const double a = amount, drive = 5.53f * a + 1.0, bias = 0.0126f * a, tb = std::tanh (bias);
        const double makeup = 0.086f * a + 1.0, sigma = 0.1f;
        double s0 = 0.0, s1 = 0.0;
        for (int k = 0; k < 64; ++k)
        {
            const double x = (k + 0.5) * 0.125 - 4.0, weight = std::exp (-x * x / 2.0);
            s0 += weight * (sigma * x) * (sigma * x);
            const double d = std::tanh (drive * sigma * x + bias) - tb;
            s1 += weight * d * d;
        }
        g = (float) drive;
        b = (float) bias;
        t = (float) tb;
        r = (float) (s0 > 0.0 && s1 > 0.0 ? makeup * std::sqrt (s0 / s1) : makeup / ((1.0 - tb * tb) * drive));
        w = (float) (1.0 - 0.04f * a);
    }

    void process (float* left, float* right, int n)
    {
        for (auto& c : channels)
            if (! c.finite())
                c.clear();
        for (int i = 0; i < n; ++i)
        {
            const float ra = random.bipolar(), rb = random.bipolar();
            wow += (ra - wow) * wowK;
            flutter += (rb - flutter) * flutterK;
            const float rc = random.bipolar();
            scrape += (rc - scrape) * scrapeK;
            smoothed += (amount - smoothed) * amountK;
            const float sum = wow * wowScale + flutter * flutterScale + scrape * scrapeScale;
            // The sum of three unit noises over sqrt 3, in samples of the wow depth.
            const float offset = std::clamp (sum * (0.57735026f * depth) * smoothed, -48.0f, 48.0f);
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& c = channels[ch];
                float& x = (ch == 0 ? left : right)[i];
                c.line[(size_t) c.write] = std::isfinite (x) ? x : 0.0f;
                const float y = cubicRead (c.line, c.write, (float) base + offset);
                c.write = (c.write + 1) % (int) c.line.size();
                if (! (amount > 0.0f))
                {
                    x = y;
                    continue;
                }
                float s = (vx::dsp::fast::tanh (y * g + b) - t) * r;
                c.loss += (s - c.loss) * lossK;
                s = s * w + (1.0f - w) * c.loss;
                c.dc += (s - c.dc) * dcK;
                const float v = s - c.dc;
                const float z = b0 * v + c.s1;
                c.s1 = std::clamp (b1 * v - a1 * z + c.s2, -64.0f, 64.0f);
                c.s2 = std::clamp (b2 * v - a2 * z, -64.0f, 64.0f);
                const float out = v + (z - v) * amount;
                if (std::isfinite (out))
                    x = out;
                else
                {
                    c.clear();
                    x = 0.0f;
                }
            }
        }
    }
};
} // namespace vx::test::plain
