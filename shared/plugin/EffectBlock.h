#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vx::plugin::effect_block
{
/** The channels an effect's block works on. */
struct Channels
{
    int ins = 0, outs = 0, samples = 0;
    bool isEmpty() const noexcept { return outs == 0 || samples == 0; }
};

/** The housekeeping every effect block starts with: the channel counts, the outputs past the
    inputs cleared and, with copyMono, a mono input copied to every output. An empty block
    is left as it is. */
inline Channels prepareChannels (const juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, bool copyMono) noexcept
{
    Channels c;
    c.samples = buffer.getNumSamples();
    const int totalIns = processor.getTotalNumInputChannels();
    c.ins = std::min (buffer.getNumChannels(), totalIns);
    c.outs = std::min (buffer.getNumChannels(), processor.getTotalNumOutputChannels());
    if (c.isEmpty() || buffer.hasBeenCleared())
        return c;
    for (int i = totalIns; i < c.outs; ++i)
        buffer.clear (i, 0, c.samples);
    if (copyMono && c.ins == 1)
        for (int i = 1; i < c.outs; ++i)
            buffer.copyFrom (i, 0, buffer, 0, 0, c.samples);
    return c;
}

/** True when every sample of the first `channels` channels is finite and within +-1000:
    the usual block, found in one pass over the magnitudes' bit patterns (NaN and the
    infinities sort above every finite value), which vectorises. */
inline bool withinGuard (const juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    std::int32_t largest = 0;
    for (int k = 0; k < channels; ++k)
    {
        const auto* x = buffer.getReadPointer (k);
        for (int i = 0; i < n; ++i)
        {
            std::int32_t bits;
            std::memcpy (&bits, x + i, sizeof (bits));
            largest = std::max (largest, bits & 0x7fffffff);
        }
    }
    constexpr std::int32_t kLimitBits = 0x447a0000; // 1000.0f
    return largest <= kLimitBits;
}

/** Non-finite samples become 0 and magnitudes above 1000 are held at 1000, on the first
    `channels` channels; the others are left alone. */
inline void guardOutput (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    if (withinGuard (buffer, channels, n))
        return;
    for (int k = 0; k < channels; ++k)
    {
        auto* x = buffer.getWritePointer (k);
        for (int i = 0; i < n; ++i)
            x[i] = std::isfinite (x[i]) ? std::clamp (x[i], -1000.0f, 1000.0f) : 0.0f;
    }
}

/** Mono or stereo in and out, but not stereo in with mono out. */
inline bool monoOrStereoBuses (const juce::AudioProcessor::BusesLayout& layouts) noexcept
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };
    if (! monoOrStereo (in) || ! monoOrStereo (out))
        return false;
    return ! (in == juce::AudioChannelSet::stereo() && out == juce::AudioChannelSet::mono());
}
} // namespace vx::plugin::effect_block
