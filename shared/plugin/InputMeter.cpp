#include "shared/plugin/InputMeter.h"

#include <algorithm>
#include <cmath>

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

    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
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
