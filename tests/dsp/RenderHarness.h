#pragma once

// Offline rendering for DSP tests: generate a signal, push it through a block in
// host-sized pieces, inspect what comes out.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <functional>

namespace vx::test
{
using Buffer = juce::AudioBuffer<float>;

inline Buffer silence (int channels, int samples)
{
    Buffer b (channels, samples);
    b.clear();
    return b;
}

inline Buffer constant (int channels, int samples, float value)
{
    Buffer b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
    return b;
}

inline Buffer impulse (int channels, int samples, int at = 0, float height = 1.0f)
{
    auto b = silence (channels, samples);
    for (int c = 0; c < channels; ++c)
        b.setSample (c, at, height);
    return b;
}

inline Buffer sine (int channels, int samples, double frequency, double sampleRate, float amplitude = 0.5f)
{
    Buffer b (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, v);
    }
    return b;
}

/** Repeatable white noise in [-amplitude, amplitude), channels decorrelated. */
inline Buffer noise (int channels, int samples, float amplitude = 0.5f, std::uint32_t seed = 12345u)
{
    Buffer b (channels, samples);
    std::uint32_t s = seed;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            b.setSample (c, i, amplitude * ((float) (s >> 8) / 8388608.0f - 1.0f));
        }
    return b;
}

/** Noise in bursts of burstLength samples separated by gaps of silence. */
inline Buffer noiseBursts (int channels, int samples, int burstLength, int gapLength, float amplitude = 0.5f)
{
    auto b = noise (channels, samples, amplitude);
    for (int i = 0; i < samples; ++i)
        if (i % (burstLength + gapLength) >= burstLength)
            for (int c = 0; c < channels; ++c)
                b.setSample (c, i, 0.0f);
    return b;
}

/** Runs process over the signal in pieces of at most blockSize samples, in place on a
    copy, as a host would; process gets a buffer that refers into the copy. */
inline Buffer renderInBlocks (const Buffer& input, int blockSize, const std::function<void (Buffer&)>& process)
{
    Buffer out (input);
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, out.getNumSamples() - start);
        Buffer view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        process (view);
    }
    return out;
}

/** The buffer's samples moved later by delay samples, zeros in front. */
inline Buffer delayed (const Buffer& input, int delay)
{
    auto b = silence (input.getNumChannels(), input.getNumSamples());
    for (int c = 0; c < input.getNumChannels(); ++c)
        if (delay < input.getNumSamples())
            b.copyFrom (c, delay, input, c, 0, input.getNumSamples() - delay);
    return b;
}

inline bool allFinite (const Buffer& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

inline float peak (const Buffer& b, int channel, int start = 0, int length = -1)
{
    if (length < 0)
        length = b.getNumSamples() - start;
    return b.getMagnitude (channel, start, length);
}

inline float rms (const Buffer& b, int channel, int start = 0, int length = -1)
{
    if (length < 0)
        length = b.getNumSamples() - start;
    return b.getRMSLevel (channel, start, length);
}

/** First sample index whose magnitude exceeds threshold, or -1. */
inline int firstAbove (const Buffer& b, int channel, float threshold, int from = 0)
{
    for (int i = from; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > threshold)
            return i;
    return -1;
}

/** Largest absolute sample difference between two buffers of the same shape. */
inline float maxDifference (const Buffer& a, const Buffer& b)
{
    float d = 0.0f;
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            d = std::max (d, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return d;
}
} // namespace vx::test
