#include "dsp/RenderHarness.h"

#include "shared/dsp/PitchDetection.h"
#include "shared/dsp/TunerCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using vx::dsp::detectPitch;

namespace
{
constexpr double kCaptureRate = 11025.0;

std::vector<float> tone (double hz, int n = 2048, int startAt = 0, float amplitude = 0.3f)
{
    std::vector<float> x ((size_t) n, 0.0f);
    for (int i = startAt; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * 3.141592653589793 * hz * (i - startAt) / kCaptureRate);
    return x;
}

float cents (float found, double expected)
{
    return (float) (1200.0 * std::log2 (found / expected));
}
} // namespace

TEST (DetectPitch, SteadyTonesAreFoundWithinACent)
{
    std::vector<float> work, work2;
    for (const double hz : { 440.0, 82.41, 110.0, 329.63, 1000.0 })
    {
        SCOPED_TRACE (hz);
        const auto x = tone (hz);
        const auto r = detectPitch (x.data(), 2048, kCaptureRate, work, work2, false, 30.0f, 0.0f);
        EXPECT_NEAR (cents (r.frequency, hz), 0.0f, 1.0f);
        EXPECT_TRUE (r.refined);
        EXPECT_LT (r.aperiodicity, 0.15f);
        EXPECT_EQ (r.attackAge, 1e9);
        EXPECT_NEAR (r.level, 0.3f / std::sqrt (2.0f), 0.01f);
    }
}

TEST (DetectPitch, SilenceAndATooLowFloorFindNothing)
{
    std::vector<float> work, work2;
    const std::vector<float> zeros (2048, 0.0f);
    auto r = detectPitch (zeros.data(), 2048, kCaptureRate, work, work2, false, 30.0f, 0.0f);
    EXPECT_EQ (r.frequency, 0.0f);
    EXPECT_EQ (r.aperiodicity, 1.0f);
    EXPECT_EQ (r.level, 0.0f);
    EXPECT_FALSE (r.refined);

    // 20 Hz needs a lag of 552, beyond the 471-sample window.
    const auto x = tone (440.0);
    r = detectPitch (x.data(), 2048, kCaptureRate, work, work2, false, 20.0f, 0.0f);
    EXPECT_EQ (r.frequency, 0.0f);
    EXPECT_GT (r.level, 0.0f);
}

TEST (DetectPitch, LatestAttackIsDatedAndTheRefinementStartsAfterIt)
{
    std::vector<float> work, work2;
    const auto x = tone (220.0, 2048, 600);
    const auto r = detectPitch (x.data(), 2048, kCaptureRate, work, work2, false, 30.0f, 0.0f);
    // Blocks of 51 samples (the period, above 3 ms); the rise spans the first two full
    // blocks after the onset at 600, and the later of them counts.
    EXPECT_LE (r.attackAge, (2048 - 600) / kCaptureRate);
    EXPECT_GE (r.attackAge, (2048 - 600 - 2 * 51) / kCaptureRate);
    EXPECT_TRUE (r.refined);
    EXPECT_NEAR (cents (r.frequency, 220.0), 0.0f, 1.0f);
}

TEST (TunerCapture, CapturesDecimatedOnlyWhileOpen)
{
    vx::dsp::TunerCapture capture;
    capture.prepare (48000.0);
    EXPECT_EQ (capture.decimation, 4);
    EXPECT_DOUBLE_EQ (capture.captureRate, 12000.0);

    const auto in = vx::test::sine (2, 4800, 440.0, 48000.0);
    capture.process (in.getReadPointer (0), in.getReadPointer (1), 4800);
    EXPECT_EQ (capture.writePosition.load(), 0u);

    capture.enabled = true;
    capture.process (in.getReadPointer (0), nullptr, 4800);
    EXPECT_EQ (capture.writePosition.load(), 1200u);
    EXPECT_EQ (capture.samplesSinceRead(), 1200u);

    // The captured 440 Hz is found at the capture rate.
    std::vector<float> frame (1024), work, work2;
    capture.copyNewest (frame.data(), 1024);
    const auto r = detectPitch (frame.data(), 1024, capture.captureRate, work, work2, false, 30.0f, 0.0f);
    EXPECT_NEAR (r.frequency, 440.0f, 2.0f);
}

TEST (TunerCapture, WriteCountWrapsWithoutLeavingTheRing)
{
    // After 2^32 captured samples the count wraps; the ring and the readers must not notice.
    const auto in = vx::test::noise (1, 4000);
    vx::dsp::TunerCapture reference, wrapped;
    for (auto* c : { &reference, &wrapped })
    {
        c->prepare (44100.0);
        c->enabled = true;
    }
    const std::uint32_t nearEnd = 0xFFFFFFFFu - 300u;
    wrapped.writePosition = nearEnd;
    wrapped.readPosition = nearEnd;

    reference.process (in.getReadPointer (0), nullptr, 4000);
    wrapped.process (in.getReadPointer (0), nullptr, 4000);
    EXPECT_EQ (wrapped.writePosition.load(), nearEnd + 1000u);
    EXPECT_LT (wrapped.writePosition.load(), 1000u);
    EXPECT_EQ (wrapped.samplesSinceRead(), 1000u);

    std::vector<float> a (800), b (800);
    reference.copyNewest (a.data(), 800);
    wrapped.copyNewest (b.data(), 800);
    EXPECT_EQ (a, b);
    EXPECT_NE (b[500], 0.0f);
}
