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

namespace
{
/** The first stage written out plainly: the difference function in double, its cumulative
    mean normalisation over every lag, the first dip under 0.15 followed to its floor (else
    the lowest value). Returns d' there, the detector's aperiodicity. */
float plainAperiodicity (const std::vector<float>& x, double sr, float minimumHz)
{
    const float* frame = x.data() + (x.size() - 1024);
    const int minLag = std::max (2, (int) std::floor (sr / 1400.0));
    const int maxLag = (int) std::ceil (sr / minimumHz);
    const int window = 1024 - 1 - maxLag;
    std::vector<double> dn ((size_t) maxLag + 2, 1.0);
    double running = 0.0;
    for (int tau = 1; tau <= maxLag + 1; ++tau)
    {
        double d = 0.0;
        for (int j = 0; j < window; ++j)
            d += ((double) frame[j] - frame[j + tau]) * ((double) frame[j] - frame[j + tau]);
        running += d;
        dn[(size_t) tau] = running > 0.0 ? d * tau / running : 1.0;
    }
    int m = -1;
    for (int tau = minLag; tau <= maxLag && m < 0; ++tau)
        if (dn[(size_t) tau] < 0.15)
        {
            m = tau;
            while (m < maxLag && dn[(size_t) m + 1] < dn[(size_t) m])
                ++m;
        }
    if (m < 0)
    {
        m = minLag;
        for (int tau = minLag + 1; tau <= maxLag; ++tau)
            if (dn[(size_t) tau] < dn[(size_t) m])
                m = tau;
    }
    return (float) dn[(size_t) m];
}
} // namespace

TEST (DetectPitch, LagsComputedOnlyAsFarAsTheSearchReadsAgreeWithTheFullSweep)
{
    // The lags come in passes of 32 and stop once the search has its dip: periods just either
    // side of a pass's edge (32.5, 64.5, 96.5 samples), a dip followed across an edge, the
    // longest lags, and noise, which has no dip and needs every lag for its lowest value.
    std::vector<float> work, work2;
    struct Case
    {
        const char* name;
        std::vector<float> x;
        float minimumHz;
    };
    auto harmonic = tone (kCaptureRate / 64.3);
    const auto second = tone (2.0 * kCaptureRate / 64.3, 2048, 0, 0.25f);
    for (size_t i = 0; i < harmonic.size(); ++i)
        harmonic[i] += second[i];
    const auto noise = vx::test::noise (1, 2048, 0.5f, 777u);
    const Case cases[] = {
        { "period 32.5", tone (kCaptureRate / 32.5), 40.0f },
        { "period 33", tone (kCaptureRate / 33.0), 40.0f },
        { "period 64.5", tone (kCaptureRate / 64.5), 40.0f },
        { "period 96.5", tone (kCaptureRate / 96.5), 30.0f },
        { "period 11", tone (1000.0), 40.0f },
        { "period 245", tone (45.0), 40.0f },
        { "two harmonics", harmonic, 40.0f },
        { "noise", std::vector<float> (noise.getReadPointer (0), noise.getReadPointer (0) + 2048), 40.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = detectPitch (c.x.data(), 2048, kCaptureRate, work, work2, false, c.minimumHz, 0.0f);
        EXPECT_NEAR (r.aperiodicity, plainAperiodicity (c.x, kCaptureRate, c.minimumHz), 1.0e-5f);
    }
}

TEST (DetectPitch, LatestAttackIsTheLastBlockThreeTimesLouderThanTheFourBefore)
{
    // The block energies are summed ahead four at a time (one by one past 128 blocks or for a
    // count not a multiple of four); the attack must be the one the block-by-block rule gives.
    // A 1 kHz tone has an 11-sample period, so the blocks are 0.003 s, 33 samples.
    std::vector<float> work, work2;
    constexpr int block = 33;
    for (const int n : { 2048, 8192 })
        for (const int at : { 300, 700, 1500, 1900 })
        {
            SCOPED_TRACE (testing::Message() << "n " << n << " attack at " << at);
            auto x = tone (1000.0, n, at, 0.4f);
            for (int i = 0; i < at; ++i)
                x[(size_t) i] = 0.001f * (float) std::sin (0.3 * i);
            const int count = n / block;
            std::vector<double> e ((size_t) count, 0.0);
            for (int j = 0; j < count; ++j)
                for (int i = j * block; i < (j + 1) * block; ++i)
                    e[(size_t) j] += (double) x[(size_t) i] * x[(size_t) i];
            double expected = 1e9;
            for (int j = count - 1; j >= 4; --j)
            {
                const double before = (e[(size_t) j - 1] + e[(size_t) j - 2] + e[(size_t) j - 3] + e[(size_t) j - 4]) * 0.25;
                if (e[(size_t) j] > block * 3.1622776e-6 && e[(size_t) j] > 3.0 * before)
                {
                    expected = (double) (n - j * block) / kCaptureRate;
                    break;
                }
            }
            ASSERT_LT (expected, 1e8);
            const auto r = detectPitch (x.data(), n, kCaptureRate, work, work2, false, 30.0f, 0.0f);
            EXPECT_EQ (r.attackAge, expected);
        }
}
