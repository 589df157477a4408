#include "TunerCapture.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
void TunerCapture::prepare (double sampleRate)
{
    decimation = std::max (1, (int) std::lround (sampleRate / 11025.0));
    captureRate = sampleRate / decimation;

    // Fourth-order Butterworth low-pass below the capture's Nyquist rate.
    const double fc = std::min (0.45 * sampleRate / decimation, 1800.0);
    const double w = 6.283185307179586 * fc / sampleRate;
    const double cw = std::cos (w);
    const auto design = [w, cw] (Section& s, double twoQ) {
        const double alpha = std::sin (w) / twoQ;
        const double a0 = 1.0 + alpha;
        s.b0 = (float) ((1.0 - cw) / 2.0 / a0);
        s.b1 = (float) ((1.0 - cw) / a0);
        s.b2 = s.b0;
        s.a1 = (float) (-2.0 * cw / a0);
        s.a2 = (float) ((1.0 - alpha) / a0);
    };
    design (section1, 1.0823922);
    design (section2, 2.61312592);
    clearFilters();
}

void TunerCapture::clearFilters() noexcept
{
    section1.s1 = section1.s2 = section2.s1 = section2.s2 = 0.0f;
    counter = 0;
}

void TunerCapture::process (const float* left, const float* right, int numSamples) noexcept
{
    if (! enabled)
        return;

    std::uint32_t position = writePosition.load (std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
        const float y1 = section1.b0 * x + section1.s1;
        section1.s1 = section1.b1 * x - section1.a1 * y1 + section1.s2;
        section1.s2 = section1.b2 * x - section1.a2 * y1;
        const float y2 = section2.b0 * y1 + section2.s1;
        section2.s1 = section2.b1 * y1 - section2.a1 * y2 + section2.s2;
        section2.s2 = section2.b2 * y1 - section2.a2 * y2;

        if (++counter >= decimation)
        {
            counter = 0;
            ring[position & kRingMask] = std::isfinite (y2) ? y2 : 0.0f;
            ++position;
        }
    }
    writePosition.store (position, std::memory_order_release);
}

void TunerCapture::copyNewest (float* destination, int count, std::uint32_t endPosition) const noexcept
{
    count = std::min (count, kRingSize);
    const std::uint32_t start = endPosition - (std::uint32_t) count;
    for (int i = 0; i < count; ++i)
        destination[i] = ring[(start + (std::uint32_t) i) & kRingMask];
}
} // namespace vx::dsp
