/*
 * Delays two channels by a fixed number of samples, using a ring exactly as long as the delay.
 * Each slot holds the sample written one delay earlier, so process swaps block and ring in place,
 * while feed only stores the input. Both advance the same position alike, so they can alternate
 * from block to block; prepare sets the length first.
 */
#include "AlignDelay.h"
#include "shared/dsp/CpuFeatures.h"

#include <algorithm>
#include <utility>

namespace vx::fx
{
namespace
{
// The swaps eight wide where the processor has AVX2 (runForCpu).
inline __attribute__ ((always_inline)) void swapValues (float* __restrict a, float* __restrict b, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

void swapRun (float* a, float* b, int n) noexcept
{
    dsp::runForCpu ([&] (auto) VX_CPU_BODY { swapValues (a, b, n); });
}
} // namespace

void AlignDelay::prepare (int delaySamples, int)
{
    delay = std::max (0, delaySamples);
    if (delaySamples < 1)
        return;

    // The ring is reallocated only when its length changes, but it is cleared on each prepare with
    // a delay.
    if (ring.getNumChannels() != 2 || ring.getNumSamples() != delay)
        ring.setSize (2, delay);
    ring.clear();
    position = 0;
}

void AlignDelay::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (delay < 1 || numSamples < 1)
        return;

    const int channels = std::min ({ 2, ring.getNumChannels(), buffer.getNumChannels() });
    for (int c = 0; c < channels; ++c)
    {
        auto* x = buffer.getWritePointer (c);
        auto* r = ring.getWritePointer (c);
        // Runs up to the ring's end, so each swap is a plain loop the compiler vectorises.
        int p = position;
        for (int i = 0; i < numSamples;)
        {
            // With a delay of 5, position 3 and 4 samples, the runs are 2 samples at slot 3, then
            // 2 at slot 0.
            const int run = std::min (numSamples - i, delay - p);
            swapRun (x + i, r + p, run);
            i += run;
            p += run;
            if (p == delay)
                p = 0;
        }
    }
    position = (int) ((position + (long long) numSamples) % delay);
}

void AlignDelay::feed (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (delay < 1 || numSamples < 1)
        return;

    const int channels = std::min ({ 2, ring.getNumChannels(), buffer.getNumChannels() });
    // Only the last delay samples stay in the line.
    const int skip = std::max (0, numSamples - delay);
    // With a delay of 5, position 3 and 12 samples, 7 are skipped and the last 5 start at slot 0,
    // where process would have put them.
    const int p0 = (int) ((position + (long long) skip) % delay);
    for (int c = 0; c < channels; ++c)
    {
        const auto* x = buffer.getReadPointer (c) + skip;
        auto* r = ring.getWritePointer (c);
        const int count = numSamples - skip;
        const int first = std::min (count, delay - p0);
        std::copy (x, x + first, r + p0);
        std::copy (x + first, x + count, r);
    }
    position = (int) ((position + (long long) numSamples) % delay);
}

void AlignDelay::clear() noexcept
{
    if (delay > 0)
        ring.clear();
    position = 0;
}
} // namespace vx::fx
