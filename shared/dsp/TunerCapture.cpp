/*
 * Mixes the input to mono, runs it through two cascaded low-pass sections and stores every
 * decimation-th result in a ring for the tuner to read. prepare sets the filters and rate that
 * process relies on. process publishes its write count once per block, and copyNewest works
 * backwards from that count.
 */
#include "TunerCapture.h"
#include "Coefficients.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
TunerCapture::Section lowPass (double corner, double rate, double q) noexcept
{
    const auto k = lowPassBiquadForHz (corner, rate, q);
    TunerCapture::Section s;
    s.b0 = k.b0;
    s.b2 = k.b2;
    s.b1 = k.b1;
    s.a1 = k.a1;
    s.a2 = k.a2;
    return s;
}

// Transposed direct form II: s1 must be updated before s2, because it needs the previous sample's
// s2.
inline float run (TunerCapture::Section& s, float x) noexcept
{
    const float y = s.b0 * x + s.s1;
    s.s1 = s.b1 * x - s.a1 * y + s.s2;
    s.s2 = s.b2 * x - s.a2 * y;
    return y;
}
} // namespace

void TunerCapture::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // At 48000 Hz, 48000 / 11025 = 4.35 rounds to 4, so captureRate becomes 12000.
    decimation = std::max (1, (int) std::lround (rate / 11025.0));
    captureRate = rate / decimation;
    const double corner = std::min (0.45 * rate / decimation, 1800.0);
    // 4th-order Butterworth: alpha = sin w / 1.0823922 and sin w / 2.61312592.
    section1 = lowPass (corner, rate, 1.0823922 / 2.0);
    section2 = lowPass (corner, rate, 2.61312592 / 2.0);
    counter = 0;
}

void TunerCapture::process (const float* left, const float* right, int n) noexcept
{
    if (! enabled.load (std::memory_order_relaxed) || left == nullptr)
        return;

    std::uint32_t position = writePosition.load (std::memory_order_relaxed);
    // Filter state and counter in locals: the ring stores could otherwise alias them.
    Section first = section1, second = section2;
    int count = counter;
    const int every = decimation;
    for (int i = 0; i < n; ++i)
    {
        const float x = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
        const float y = run (second, run (first, x));
        // The count carries over between calls, so the spacing of kept samples doesn't depend on
        // block size.
        if (++count >= every)
        {
            count = 0;
            ring[position & kRingMask].store (std::isfinite (y) ? y : 0.0f, std::memory_order_relaxed);
            ++position; // wraps at 2^32, the mask keeps the index in the ring
        }
    }
    section1 = first;
    section2 = second;
    counter = count;
    // Release pairs with the acquire in copyNewest: a reader that sees this count also sees the
    // samples stored before it.
    writePosition.store (position, std::memory_order_release);
}

void TunerCapture::copyNewest (float* destination, int count) const noexcept
{
    count = std::clamp (count, 0, (int) kRingSize);
    const std::uint32_t end = writePosition.load (std::memory_order_acquire);
    // May wrap below zero harmlessly: end 3 and count 5 give 2^32 - 2, which masks to slot 8190,
    // then 8191, 0, 1, 2.
    const std::uint32_t first = end - (std::uint32_t) count;
    for (int i = 0; i < count; ++i)
        destination[i] = ring[(first + (std::uint32_t) i) & kRingMask].load (std::memory_order_relaxed);
}
} // namespace vx::dsp
