#include "shared/dsp/QuillmereLimiter.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
void QuillmereLimiter::BoxFilter::resize (int length)
{
    values.assign ((size_t) std::max (length, 1), 1.0f);
    fill();
}

void QuillmereLimiter::BoxFilter::fill() noexcept
{
    std::fill (values.begin(), values.end(), 1.0f);
    index = 0;
    sum = (double) values.size();
}

float QuillmereLimiter::BoxFilter::push (float x) noexcept
{
    const auto length = (int) values.size();
    const auto old = values[(size_t) index];
    values[(size_t) index] = x;
    if (++index >= length)
    {
        index = 0;
        // Once a lap the sum is taken afresh, so the running sum's rounding cannot drift.
        sum = 0.0;
        for (auto v : values)
            sum += (double) v;
    }
    else
    {
        sum += (double) x - (double) old;
    }
    return (float) (sum / (double) length);
}

void QuillmereLimiter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    lookAheadSamples = (int) std::lround (lookAheadMs * sampleRate / 1000.0);
    if (lookAheadSamples < 3)
        lookAheadSamples = 2;
    windowSamples = lookAheadSamples + std::max (0, (int) std::lround (holdMs * sampleRate / 1000.0)) + 1;

    box1.resize (lookAheadSamples / 2 + 1);
    box2.resize (lookAheadSamples - lookAheadSamples / 2 + 1);
    delayLeft.assign ((size_t) lookAheadSamples, 0.0f);
    delayRight.assign ((size_t) lookAheadSamples, 0.0f);
    dequeValues.assign ((size_t) windowSamples, 1.0f);
    dequeTimes.assign ((size_t) windowSamples, 0);

    releaseCoefficient = (float) (1.0 - std::exp (-1.0 / ((double) releaseMs * 0.001 * sampleRate)));
    fadeStep = (float) (1.0 / std::max (0.02 * sampleRate, 1.0));
    reset();
}

void QuillmereLimiter::reset() noexcept
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    std::fill (dequeValues.begin(), dequeValues.end(), 1.0f);
    std::fill (dequeTimes.begin(), dequeTimes.end(), 0);
    dequeHead = 0;
    dequeCount = 0;
    box1.fill();
    box2.fill();
    delayIndex = 0;
    sampleCounter = 0;
    gain = 1.0f;
    enableFade = enabled ? 1.0f : 0.0f;
}

void QuillmereLimiter::process (float* left, float* right, int numSamples) noexcept
{
    if (delayLeft.empty() || numSamples < 1 || left == nullptr)
        return;
    if (right == nullptr)
        right = left;

    const int window = windowSamples;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = sampleCounter;
        const auto inLeft = left[i];
        const auto inRight = right[i];

        // 1. The gain this sample needs.
        const auto m = std::max (std::abs (inLeft), std::abs (inRight));
        const auto h = m > ceiling ? ceiling / m : 1.0f;

        // 2. Sliding minimum over the last W samples. Expired entries leave before the new
        //    one comes in: the ring holds W entries, and with a rising required gain (a
        //    decaying burst) appending first would wrap onto the head and lose the minimum.
        while (dequeCount > 0 && dequeTimes[(size_t) dequeHead] <= t - window)
        {
            dequeHead = dequeHead + 1 == window ? 0 : dequeHead + 1;
            --dequeCount;
        }
        while (dequeCount > 0)
        {
            auto back = dequeHead + dequeCount - 1;
            if (back >= window)
                back -= window;
            if (dequeValues[(size_t) back] < h)
                break;
            --dequeCount;
        }
        {
            auto slot = dequeHead + dequeCount;
            if (slot >= window)
                slot -= window;
            dequeValues[(size_t) slot] = h;
            dequeTimes[(size_t) slot] = t;
            ++dequeCount;
        }
        const auto minimum = dequeValues[(size_t) dequeHead];

        // 3. Two box filters: together they ramp over D samples.
        const auto a = box2.push (box1.push (minimum));

        // 4. Instant attack, exponential release.
        if (gain > a)
            gain = a;
        else
            gain += (a - gain) * releaseCoefficient;

        // 5. The look-ahead delay.
        const auto delayedLeft = delayLeft[(size_t) delayIndex];
        const auto delayedRight = delayRight[(size_t) delayIndex];
        delayLeft[(size_t) delayIndex] = inLeft;
        delayRight[(size_t) delayIndex] = inRight;
        if (++delayIndex >= lookAheadSamples)
            delayIndex = 0;

        // 6. The enable fade between unity and the limiting gain.
        enableFade = enabled ? std::min (1.0f, enableFade + fadeStep) : std::max (0.0f, enableFade - fadeStep);
        const auto f = enableFade >= 1.0f ? gain : (gain - 1.0f) * enableFade + 1.0f;

        // 7.
        left[i] = delayedLeft * f;
        right[i] = delayedRight * f;
        ++sampleCounter;
    }
}
} // namespace vx::dsp
