#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace vx::plugin
{
/** Held for the length of processBlock. JUCE's LV2 client sizes its audio buffer to each
    block, keeping the content, and so reallocates on the audio thread whenever a block is
    longer than the one before. Put back to the host's declared maximum when the block ends,
    in its own allocation and channel layout, the buffer never grows again. Other wrappers
    own their buffers differently and are left alone. */
class PreparedLength
{
public:
    PreparedLength (const juce::AudioProcessor& processor, juce::AudioBuffer<float>& bufferIn) noexcept
        : buffer (bufferIn),
          length (processor.wrapperType == juce::AudioProcessor::wrapperType_LV2 ? processor.getBlockSize() : 0)
    {
    }

    ~PreparedLength()
    {
        const int channels = buffer.getNumChannels();
        const int samples = buffer.getNumSamples();
        if (length <= samples || channels <= 0 || channels > kMaxChannels)
            return;
        const float* before[kMaxChannels];
        for (int c = 0; c < channels; ++c)
            before[c] = buffer.getReadPointer (c);
        // Without keeping the content, a size within the allocation only lays the channels
        // out again: the client prepared it for this length, so they stay where they are.
        buffer.setSize (channels, length, false, false, true);
        for (int c = channels; --c >= 0;)
            if (buffer.getReadPointer (c) != before[c])
                std::memmove (buffer.getWritePointer (c), before[c], sizeof (float) * (size_t) samples);
    }

private:
    static constexpr int kMaxChannels = 64;
    juce::AudioBuffer<float>& buffer;
    const int length;

    JUCE_DECLARE_NON_COPYABLE (PreparedLength)
};
} // namespace vx::plugin
