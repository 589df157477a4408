#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vx::dsp
{
/** Audio-thread side of the tuner: low-passes and decimates the input into a ring while
    the tuner is open. Counts are unsigned 32-bit and wrap; the ring index is the count
    masked, and readers take unsigned differences, so the capture can run for ever. */
struct TunerCapture
{
    static constexpr std::uint32_t kRingSize = 8192;
    static constexpr std::uint32_t kRingMask = kRingSize - 1;

    struct Section
    {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    };

    Section section1, section2;
    std::int32_t decimation = 1;
    std::int32_t counter = 0;
    // Relaxed atomics: the editor may read a slot while the audio thread rewrites it.
    std::array<std::atomic<float>, kRingSize> ring {};
    /** Samples captured so far, published with release after each block. */
    std::atomic<std::uint32_t> writePosition { 0 };
    /** Set to the write position by the feed when the tuner opens, while capture is off. */
    std::uint32_t readPosition = 0;
    std::atomic<bool> enabled { false };
    double captureRate = 11025.0;

    void prepare (double sampleRate);

    /** right may be null (mono input). */
    void process (const float* left, const float* right, int n) noexcept;

    /** Samples captured since the read position. */
    std::uint32_t samplesSinceRead() const noexcept
    {
        return writePosition.load (std::memory_order_acquire) - readPosition;
    }

    /** Copies the newest count (at most the ring size) captured samples, oldest first. */
    void copyNewest (float* destination, int count) const noexcept;
};
} // namespace vx::dsp
