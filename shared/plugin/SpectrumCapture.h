#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace vx::plugin
{
/** Audio-thread side of the equaliser spectrum: a mono ring of the processed signal,
    filled only while the editor's spectrum view is open. The write position is a wrapping
    32-bit count published with release after each block; readers use it modulo the size. */
struct SpectrumCapture
{
    static constexpr std::uint32_t kRingSize = 8192;
    static constexpr std::uint32_t kRingMask = kRingSize - 1;

    // Relaxed atomics: the editor may read a slot while the audio thread rewrites it.
    std::array<std::atomic<float>, kRingSize> ring {};
    std::atomic<std::uint32_t> writePosition { 0 };
    std::atomic<std::uint8_t> enabled { 0 };
    std::atomic<double> sampleRate { 44100.0 };

    /** Mid of the two channels (channel 0 alone when right is null); non-finite becomes 0. */
    void write (const float* left, const float* right, int n) noexcept
    {
        if (enabled.load (std::memory_order_relaxed) == 0 || n <= 0)
            return;

        const auto start = writePosition.load (std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
        {
            const float v = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
            ring[(start + static_cast<std::uint32_t> (i)) & kRingMask].store (std::isfinite (v) ? v : 0.0f, std::memory_order_relaxed);
        }
        writePosition.store (start + static_cast<std::uint32_t> (n), std::memory_order_release);
    }

    /** Copies the newest count samples (at most the ring size), oldest first. */
    void copyNewest (float* destination, int count) const noexcept
    {
        if (count <= 0)
            return;
        const auto end = writePosition.load (std::memory_order_acquire);
        const auto c = static_cast<std::uint32_t> (count) > kRingSize ? kRingSize : static_cast<std::uint32_t> (count);
        for (std::uint32_t i = 0; i < c; ++i)
            destination[i] = ring[(end - c + i) & kRingMask].load (std::memory_order_relaxed);
    }

    void clear() noexcept
    {
        for (auto& v : ring)
            v.store (0.0f, std::memory_order_relaxed);
        writePosition.store (0, std::memory_order_release);
    }
};
} // namespace vx::plugin
