#pragma once

#include <atomic>
#include <cstdint>

namespace vx::dsp
{
/** Low-passes and decimates the input into a ring of 8192 samples for pitch analysis. The
    write count is unsigned and wraps; readers take unsigned differences, index = count & 8191. */
class TunerCapture
{
public:
    static constexpr int kRingSize = 8192;
    static constexpr std::uint32_t kRingMask = kRingSize - 1;

    /** Filter and decimation for the rate; the ring, counts and enabled flag stay. */
    void prepare (double sampleRate);

    /** Only while enabled; right may be null. */
    void process (const float* left, const float* right, int numSamples) noexcept;

    /** Clears the filter sections and the decimation counter. */
    void clearFilters() noexcept;

    void setEnabled (bool on) noexcept { enabled = on; }
    bool isEnabled() const noexcept { return enabled; }

    int getDecimation() const noexcept { return decimation; }
    double getCaptureRate() const noexcept { return captureRate; }

    std::uint32_t getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }
    std::uint32_t getReadPosition() const noexcept { return readPosition; }
    void setReadPosition (std::uint32_t position) noexcept { readPosition = position; }

    /** The newest count samples (at most the ring size), oldest first, ending at the given write position. */
    void copyNewest (float* destination, int count, std::uint32_t endPosition) const noexcept;

    const float* getRing() const noexcept { return ring; }

private:
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    };

    Section section1, section2;
    int decimation = 1;
    int counter = 0;
    float ring[kRingSize] = {};
    std::atomic<std::uint32_t> writePosition { 0 };
    std::uint32_t readPosition = 0;
    bool enabled = false;
    double captureRate = 44100.0;
};
} // namespace vx::dsp
