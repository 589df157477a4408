#include "OnsetDetector.h"
#include "Coefficients.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

namespace vx::dsp
{
namespace
{
} // namespace

void OnsetDetector::prepare (double sampleRate, double attackSeconds, double releaseSeconds)
{
    highPassCoefficient = (float) onePoleForHz (30.0, sampleRate);
    attackCoefficient = (float) onePoleForSeconds (attackSeconds, sampleRate);
    releaseCoefficient = (float) onePoleForSeconds (releaseSeconds, sampleRate);
    peakDecay = (float) std::exp (-2.0 / (0.12 * sampleRate));
    ring.assign ((size_t) std::max (1, (int) std::lround (0.015 * sampleRate)), 0.0f);
    const auto holdOff = (int) std::lround (0.09 * sampleRate);
    holdOffLength = holdOff < 1 ? 0 : holdOff;
    clear();
}

void OnsetDetector::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    state = State();
    state.holdOffCounter = holdOffLength;
}

bool OnsetDetector::hasFiniteState() const noexcept
{
    return std::abs (state.highPass) <= std::numeric_limits<float>::max() && std::isfinite (state.envelope);
}

uint64_t OnsetDetector::decide (State& s, const float* peaks, int n) noexcept
{
    // The ring first: each slot read, then written, once per pass round it.
    float olds[64];
    const int size = (int) ring.size();
    for (int a = 0; a < n;)
    {
        const int span = std::min (n - a, size - s.ringIndex);
        float* const slots = ring.data() + s.ringIndex;
        for (int k = 0; k < span; ++k)
        {
            olds[a + k] = slots[k];
            slots[k] = peaks[a + k];
        }
        s.ringIndex += span;
        if (s.ringIndex >= size)
            s.ringIndex = 0;
        a += span;
    }

    // The rises and ratios four at a time: the same operations lane by lane, so the same
    // comparisons. max (old, floor) is old > floor ? old : floor, NaN included.
    uint64_t fires = 0, rearms = 0;
    const __m128 threshold = _mm_set1_ps (riseThreshold), up = _mm_set1_ps (riseRatio);
    const __m128 down = _mm_set1_ps (rearmRatio), floor = _mm_set1_ps (0.0001f);
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        const __m128 old = _mm_loadu_ps (olds + j);
        const __m128 rise = _mm_sub_ps (_mm_loadu_ps (peaks + j), old);
        const __m128 ratio = _mm_div_ps (rise, _mm_max_ps (old, floor));
        fires |= (uint64_t) _mm_movemask_ps (_mm_and_ps (_mm_cmpgt_ps (rise, threshold), _mm_cmpgt_ps (ratio, up))) << j;
        rearms |= (uint64_t) _mm_movemask_ps (_mm_cmplt_ps (ratio, down)) << j;
    }
    for (; j < n; ++j)
    {
        const float old = olds[j];
        const float rise = peaks[j] - old;
        const float ratio = rise / (old > 0.0001f ? old : 0.0001f);
        fires |= (uint64_t) (rise > riseThreshold && ratio > riseRatio) << j;
        rearms |= (uint64_t) (ratio < rearmRatio) << j;
    }

    // From one change of arming to the next. The hold-off counter counts up to its length,
    // so it is worked out only where an onset asks for it: `counter` as it stood before
    // sample `from`.
    int counter = s.holdOffCounter, from = 0;
    const auto counterAfter = [&] (int last) noexcept {
        return counter >= holdOffLength ? counter : std::min (holdOffLength, counter + (last + 1 - from));
    };
    uint64_t onsets = 0;
    bool armed = s.armed;
    for (j = 0; j < n;)
    {
        const uint64_t ahead = (armed ? fires : rearms) >> j;
        if (ahead == 0)
            break;
        const int k = j + __builtin_ctzll (ahead);
        if (armed && counterAfter (k) >= holdOffLength)
        {
            onsets |= (uint64_t) 1 << k;
            counter = 0;
            from = k + 1;
        }
        armed = ! armed;
        j = k + 1;
    }
    s.holdOffCounter = counterAfter (n - 1);
    s.armed = armed;
    return onsets;
}
} // namespace vx::dsp
