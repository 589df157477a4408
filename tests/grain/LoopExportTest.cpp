#include "shared/grain/LoopExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using vx::dsp::Grainer;
using Ring = vx::grain::LoopExportRing;

namespace
{
/** Stands in for the export limiter: counts its calls and leaves the samples alone. */
struct PassThrough
{
    int calls = 0;
    bool sameArrays = false;
    void process (float* l, float* r, int) noexcept
    {
        ++calls;
        sameArrays = l == r;
    }
};

using Export = vx::grain::LoopExport<PassThrough>;

std::uint64_t span (std::uint64_t length, std::uint64_t start) { return (length << 40) | start; }

/** Feeds numbered samples (left k, right -k) in blocks, the host playing from ppq 0. */
struct Player
{
    Export& ring;
    Grainer engine;
    int block = 512;
    int lookAhead = 66;
    double q = 120.0 / (60.0 * 44100.0);
    double loopQuarters = 4.0; // "1 Bar" in 4/4
    bool hostSync = true;
    double ppq = 0.0;

    void run (int blocks, bool paused = false)
    {
        std::vector<float> l ((size_t) block), r ((size_t) block);
        for (int b = 0; b < blocks; ++b)
        {
            ring.beginBlock (paused, 1.0f);
            const auto first = ring.writtenCount.load();
            for (int i = 0; i < block; ++i)
            {
                l[(size_t) i] = (float) (first + (std::uint64_t) i);
                r[(size_t) i] = -l[(size_t) i];
            }
            ring.feed (l.data(), r.data(), block);
            ring.updateSpan (engine, { block, lookAhead, lookAhead, hostSync, ppq, q, loopQuarters });
            if (hostSync && ! paused)
                ppq += block * q;
        }
    }
};
} // namespace

TEST (LoopExport, RingSizing)
{
    Export ring;
    ring.prepare (48000.0, 512, 1.0f);
    EXPECT_EQ (ring.left.size(), 864000u);
    EXPECT_EQ (ring.right.size(), 864000u);

    ring.prepare (0.0, 512, 1.0f); // no rate from the host
    EXPECT_EQ (ring.rate, 44100.0);
    EXPECT_EQ (ring.left.size(), 793800u);

    // The same rate keeps what was written; another empties the rings.
    float l[4] = { 1, 2, 3, 4 }, r[4] = { 5, 6, 7, 8 };
    ring.beginBlock (false, 1.0f);
    ring.feed (l, r, 4);
    ring.lastLoopSpan = span (2, 1);
    ring.loopStartCount = 9;
    ring.prepare (44100.0, 512, 1.0f);
    EXPECT_EQ (ring.writtenCount.load(), 4u);
    EXPECT_EQ (ring.lastLoopSpan.load(), span (2, 1));
    EXPECT_EQ (ring.right[3], 8.0f);
    EXPECT_EQ (ring.loopStartCount, -1);
    ring.prepare (96000.0, 512, 1.0f);
    EXPECT_EQ (ring.writtenCount.load(), 0u);
    EXPECT_EQ (ring.lastLoopSpan.load(), 0u);
    EXPECT_EQ (ring.right[3], 0.0f);
    EXPECT_EQ (ring.boundaryCount, -1);
    EXPECT_EQ (ring.resumeCount, -1);
}

TEST (LoopExport, FeedScalesLimitsAndWrapsAroundTheRing)
{
    Export ring;
    ring.prepare (200.0, 4000, 0.0f); // 3600 samples; a ramp of 3 (0.02 in single precision)
    ring.beginBlock (false, 1.0f);
    std::vector<float> l (4000), r (4000);
    for (int i = 0; i < 4000; ++i)
        l[(size_t) i] = (float) i, r[(size_t) i] = 2.0f;
    ring.feed (l.data(), r.data(), 4000);
    EXPECT_EQ (ring.limiter.calls, 1);
    EXPECT_FALSE (ring.limiter.sameArrays);
    EXPECT_FLOAT_EQ (r[0], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (l[2], 2.0f);
    EXPECT_EQ (r[3], 2.0f);
    EXPECT_EQ (ring.writtenCount.load(), 4000u);
    // Sample k lies at k mod N.
    EXPECT_EQ (ring.left[399], 3999.0f);
    EXPECT_EQ (ring.left[400], 400.0f);

    // Mono: the left array goes to both rings, scaled once.
    float mono[3] = { 0.25f, 0.25f, 0.25f };
    ring.feed (mono, nullptr, 3);
    EXPECT_TRUE (ring.limiter.sameArrays);
    EXPECT_EQ (ring.right[(4000 + 2) % 3600], 0.25f);

    // Paused, or nothing to write: nothing moves.
    ring.beginBlock (true, 1.0f);
    ring.feed (mono, nullptr, 3);
    ring.beginBlock (false, 1.0f);
    ring.feed (mono, nullptr, 0);
    EXPECT_EQ (ring.writtenCount.load(), 4003u);
    EXPECT_EQ (ring.limiter.calls, 2);
}

TEST (LoopExport, SpanFollowsTheHostsLoopGrid)
{
    Export ring;
    ring.prepare (44100.0, 512, 1.0f);
    Player player { ring, {} };
    constexpr std::uint64_t bar = 88200, d = 66;

    std::uint64_t lastStart = 0;
    int moves = 0;
    while (ring.writtenCount.load() < 4 * bar + 1000)
    {
        player.run (1);
        const auto w = ring.writtenCount.load();
        SCOPED_TRACE (w);
        if (w < d + bar)
        {
            ASSERT_EQ (ring.lastLoopSpan.load(), 0u);
            continue;
        }
        const auto start = d + ((w - d) / bar - 1) * bar;
        ASSERT_EQ (ring.lastLoopSpan.load(), span (bar, start));
        moves += start != lastStart;
        lastStart = start;
    }
    EXPECT_EQ (moves, 4); // D, D + 2 s, D + 4 s, D + 6 s

    // Held: nothing is written and the span stays.
    const auto before = ring.lastLoopSpan.load();
    const auto written = ring.writtenCount.load();
    player.engine.loopState = 2;
    player.engine.loopLength = 40000;
    player.run (20, true);
    EXPECT_EQ (ring.writtenCount.load(), written);
    EXPECT_EQ (ring.lastLoopSpan.load(), before);

    // Resumed: a span starting before the limiter's delay and the 30 ms fade after the
    // resume is not published; the old one stays until one qualifies.
    player.engine.loopState = 0;
    const auto threshold = written + d + 1323;
    int stayed = 0;
    while (ring.lastLoopSpan.load() == before)
    {
        player.run (1);
        ++stayed;
        ASSERT_LT (stayed, 1000);
    }
    const auto now = ring.lastLoopSpan.load();
    EXPECT_GE (Ring::spanStart (now), threshold);
    EXPECT_EQ (Ring::spanLength (now), bar);
    EXPECT_EQ ((Ring::spanStart (now) - d) % bar, 0u);
    EXPECT_GT (stayed, 100); // about two seconds of blocks

    // A new loop while paused takes the span away.
    player.engine.loopState = 2;
    player.engine.loopGeneration += 1;
    player.run (1, true);
    EXPECT_EQ (ring.lastLoopSpan.load(), 0u);
}

TEST (LoopExport, SpanFollowsTheEngineCycleWithoutAHost)
{
    Export ring;
    ring.prepare (44100.0, 500, 1.0f);
    Player player { ring, {} };
    player.block = 500;
    player.hostSync = false;
    player.loopQuarters = 0.0;
    constexpr int h = 10000;
    auto& e = player.engine;

    // No length at all: no span.
    player.run (4);
    EXPECT_EQ (ring.lastLoopSpan.load(), 0u);

    // Looping: the last complete replay cycle since the loop began, before the first one
    // ends the last H samples.
    e.loopState = 2;
    e.loopLength = h;
    e.loopPos = 1234;
    std::int64_t cycleStart = 0;
    int aligned = 0;
    for (int b = 0; b < 100; ++b)
    {
        player.run (1);
        e.loopPos = (e.loopPos + 500) % h;
        if (b == 0)
            cycleStart = ring.loopStartCount;
        const auto w = (std::int64_t) ring.writtenCount.load();
        SCOPED_TRACE (w);
        std::uint64_t expected = 0;
        if (w >= cycleStart + h)
        {
            expected = span (h, (std::uint64_t) (cycleStart + (w - cycleStart) / h * h - h));
            ++aligned;
        }
        else if (w >= h)
        {
            expected = span (h, (std::uint64_t) (w - h));
        }
        ASSERT_EQ (ring.lastLoopSpan.load(), expected);
    }
    EXPECT_EQ (cycleStart, 500 * 4 + 500 + 66 - 1234);
    EXPECT_GT (aligned, 50);

    // Not looping, a stretch length: the last Len samples.
    e.loopState = 0;
    player.loopQuarters = 1.0;
    player.q = 1.0 / 3000.0;
    player.run (1);
    const auto w = ring.writtenCount.load();
    EXPECT_EQ (ring.lastLoopSpan.load(), span (3000, w - 3000));
    EXPECT_EQ (ring.loopStartCount, -1);
}

TEST (LoopExport, CopyChecksTheSpanBeforeAndAfter)
{
    Export ring;
    ring.prepare (1000.0, 64, 1.0f); // N = 18000
    Player player { ring, {} };
    player.block = 64;
    player.hostSync = false;
    player.loopQuarters = 0.0;
    player.run (310); // 19840 samples: the ring has wrapped

    juce::AudioBuffer<float> out;
    ring.lastLoopSpan = 0;
    EXPECT_FALSE (ring.copySpan (out));

    // A span across the end of the rings comes out in order.
    ring.lastLoopSpan = span (2000, 17500);
    ASSERT_TRUE (ring.copySpan (out));
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), 2000);
    for (int i = 0; i < 2000; i += 97)
    {
        EXPECT_EQ (out.getSample (0, i), (float) (17500 + i));
        EXPECT_EQ (out.getSample (1, i), -(float) (17500 + i));
    }

    struct Case
    {
        const char* name;
        std::uint64_t length, start, written;
        bool holds;
    };
    constexpr std::uint64_t n = 18000, block = 64;
    const Case cases[] = {
        { "whole and fresh", 2000, 17500, 19500, true },
        { "not yet written", 2000, 17500, 19499, false },
        { "longer than the ring", n + 1, 0, n + 1, false },
        { "overwritten", 2000, 1000, 1000 + n + 1, false },
        { "the next block reaches it", 2000, 1000, 1000 + n - block + 1, false },
        { "the next block stops short", 2000, 1000, 1000 + n - block, true },
        { "empty", 0, 1000, 5000, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ring.holdsSpan (span (c.length, c.start), c.written), c.holds);
    }

    // Already overwritten when asked: refused before copying.
    ring.lastLoopSpan = span (2000, 1000);
    ring.writtenCount = 1000 + n - block + 1;
    EXPECT_FALSE (ring.copySpan (out));
    ring.writtenCount = 1000 + n - block;
    EXPECT_TRUE (ring.copySpan (out));
}
