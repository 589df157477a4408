#include "shared/plugin/InputMeter.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace vx::plugin
{
void InputMeter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    envelope = 0.0f;
    reference = 0.0f;
    holdSamples = 0;
    level.store (0.0f, std::memory_order_relaxed);
}

void InputMeter::process (const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples < 1 || left == nullptr)
        return;
    if (right == nullptr)
        right = left;

    // Four lanes of running peaks: max (v, peak) keeps the peak where v is NaN, as std::max
    // does, and the magnitudes have no signed zeros, so the order of the maxima is free.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks = _mm_setzero_ps();
    int i = 0;
    for (; i + 3 < numSamples; i += 4)
    {
        peaks = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (left + i), magnitude), peaks);
        peaks = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (right + i), magnitude), peaks);
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    float peak = std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
    for (; i < numSamples; ++i)
        peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });

    const double seconds = numSamples / sampleRate;
    const auto a = (float) std::exp (-seconds / (peak > envelope ? 0.005 : 0.3));
    envelope = envelope * a + (1.0f - a) * peak;

    level.store (envelope > 0.0f
                     ? std::clamp ((std::max (20.0f * std::log10 (envelope), -60.0f) + 40.0f) / 40.0f, 0.0f, 1.0f)
                     : 0.0f,
                 std::memory_order_relaxed);

    holdSamples = std::max (holdSamples - numSamples, 0);
    // Judged against the previous block's reference.
    if (holdSamples == 0 && peak > 0.005f && (reference < 0.005f || peak > 1.5f * reference))
    {
        strikes.fetch_add (1);
        holdSamples = (int) (sampleRate * 0.07);
    }

    reference = peak > reference ? peak : reference * (float) std::exp (-seconds / 0.15);
}
} // namespace vx::plugin
