/*
 * Runs the limiter as an in-place stereo processor and checks its sizes, ceiling, delay, bypass
 * fade and reset. Every test builds its own limiter and configures it through one shared helper.
 * Where audio is rendered, the arrays handed over come back holding the delayed output, so output
 * index i belongs to input index i minus the latency. Preparation has to come before any rendering
 * or size query, because latency and window both follow from the sample rate.
 */
#include "shared/dsp/QuillmereLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr float kCeiling = vx::dsp::QuillmereLimiter::kDefaultCeiling;

void prepareAsOutput (vx::dsp::QuillmereLimiter& limiter, double sampleRate)
{
    limiter.setHoldMs (vx::dsp::QuillmereLimiter::kDefaultHoldMs);
    limiter.prepare (sampleRate);
    limiter.setCeiling (kCeiling);
}

// Runs both channels through in blocks of 512 and returns the largest output after the delay.
float peakAfterLookAhead (vx::dsp::QuillmereLimiter& limiter, std::vector<float> left, std::vector<float> right)
{
    // The vectors are taken by value: processing overwrites these copies, and the caller's signal
    // stays as it was.
    const auto n = (int) left.size();
    // 96000 samples make 187 full blocks and a last one of 256, which std::min cuts to length.
    for (int start = 0; start < n; start += 512)
        limiter.process (left.data() + start, right.data() + start, std::min (512, n - start));
    float peak = 0.0f;
    for (int i = limiter.getLatencySamples(); i < n; ++i)
        peak = std::max ({ peak, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });
    return peak;
}
} // namespace

TEST (QuillmereLimiter, SizesFollowTheRate)
{
    struct Case
    {
        double sampleRate;
        int lookAhead;
        int window;
    };
    // The expected sizes fit a look-ahead of 1.5 ms, rounded, and a window of look-ahead + 30 ms +
    // 1. At 48000 that is 72 and 72 + 1440 + 1 = 1513. A rate of 0 must give the 48000 sizes, and
    // 1000 Hz shows the rounding: 1.5 becomes 2.
    const Case cases[] = { { 44100.0, 66, 1390 }, { 48000.0, 72, 1513 }, { 96000.0, 144, 3025 }, { 0.0, 72, 1513 }, { 1000.0, 2, 33 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        vx::dsp::QuillmereLimiter limiter;
        prepareAsOutput (limiter, c.sampleRate);
        EXPECT_EQ (limiter.getLatencySamples(), c.lookAhead);
        EXPECT_EQ (limiter.getWindowSamples(), c.window);
    }
}

TEST (QuillmereLimiter, PeaksAboveTheCeilingNeverPassIt)
{
    const int n = 48000 * 2;
    struct Case
    {
        const char* name;
        float (*signal) (int i);
    };
    const Case cases[] = {
        { "full-scale square", [] (int i) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; } },
        // The required gain rises every sample for longer than the window: the minimum must
        // not be lost when the ring of W entries fills.
        { "long decaying burst", [] (int i) { return (i % 2 == 0 ? 1.0f : -1.0f) * 8.0f * std::exp (-(float) i / 20000.0f); } },
        { "clicks over silence", [] (int i) { return i % 3000 == 0 ? 20.0f : 0.0f; } },
        { "rising ramp", [] (int i) { return (float) i / 4000.0f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vx::dsp::QuillmereLimiter limiter;
        prepareAsOutput (limiter, 48000.0);
        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = c.signal (i);
            // The right channel is inverted and half as loud, so the left one decides the peak of
            // the pair.
            right[(size_t) i] = -0.5f * c.signal (i);
        }
        EXPECT_LE (peakAfterLookAhead (limiter, left, right), kCeiling);
    }
}

TEST (QuillmereLimiter, DelaysByTheLookAheadAndLeavesQuietSignalsAlone)
{
    vx::dsp::QuillmereLimiter limiter;
    prepareAsOutput (limiter, 44100.0);
    std::vector<float> left (1000, 0.0f), right (1000, 0.0f);
    left[10] = 0.5f;
    right[20] = -0.25f;
    limiter.process (left.data(), right.data(), (int) left.size());
    // The latency at 44100 is 66 samples, so the impulses at 10 and 20 come out at 76 and 86.
    // Index 10 itself must now read zero, since the output replaced the input there.
    EXPECT_FLOAT_EQ (left[76], 0.5f);
    EXPECT_FLOAT_EQ (right[86], -0.25f);
    EXPECT_FLOAT_EQ (left[10], 0.0f);
}

TEST (QuillmereLimiter, DisabledFadesOutToTheDelayedSignal)
{
    vx::dsp::QuillmereLimiter limiter;
    prepareAsOutput (limiter, 48000.0);
    const int n = 4800;
    std::vector<float> left ((size_t) n, 2.0f);
    limiter.setEnabled (false);
    // One array for both channels: the mono form.
    limiter.process (left.data(), left.data(), n);
    const int fadeSamples = 960;
    // Still limited while the fade runs, unity (delayed) once it has ended.
    EXPECT_LT (left[100], 2.0f);
    for (int i = fadeSamples + 1; i < n; ++i)
        ASSERT_FLOAT_EQ (left[(size_t) i], 2.0f) << i;

    limiter.setEnabled (true);
    std::vector<float> again ((size_t) n, 2.0f);
    limiter.process (again.data(), again.data(), n);
    // Sample 100 lies early in the 960-sample fade back in, where the output is still above the
    // ceiling. By the last sample the fade is long over and the ceiling holds again.
    EXPECT_GT (again[100], kCeiling);
    EXPECT_LE (again[(size_t) n - 1], kCeiling);
}

TEST (QuillmereLimiter, ResetClearsTheDelayAndGain)
{
    vx::dsp::QuillmereLimiter limiter;
    prepareAsOutput (limiter, 48000.0);
    std::vector<float> loud (512, 4.0f);
    limiter.process (loud.data(), loud.data(), 512);
    EXPECT_LT (limiter.getGain(), 0.5f);
    limiter.reset();
    EXPECT_EQ (limiter.getGain(), 1.0f);
    std::vector<float> quiet (100, 0.1f);
    limiter.process (quiet.data(), quiet.data(), 100);
    // Without a cleared delay line the first 72 outputs would still carry the loud block. Index 80
    // is past that latency and shows the new signal at unity gain.
    EXPECT_EQ (quiet[0], 0.0f);
    EXPECT_FLOAT_EQ (quiet[80], 0.1f);
}
