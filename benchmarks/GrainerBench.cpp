// Real-time factor of the grain engine alone: 48 kHz stereo noise in 512-sample blocks. Dense
// clouds of about 64 voices ("active" reports the mean of getActiveGrains over the timed
// blocks) per window family, with the filter open and no feedback ("open") or closed half way
// with resonance and feedback at 50 % ("closed"); the saturated pool of 96; the open filter
// with its ladders skipped (the engine's choice) and run; and the slowest single block. The
// freeze looper replaying a loop of the dense cloud while the live cloud keeps spawning (both
// pools busy), and the blocks that engage a loop, capture it and install it.

#include "BenchHarness.h"
#include "shared/grain/Grainer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

enum class Filter
{
    open,
    closed
};

struct Cloud
{
    int family;
    float sizeMs;
    float density;
};

// About 64 voices each: a Triangle spawn starts three band grains of 1.5, 1 and 0.67 sizes.
constexpr Cloud kTriangle { 0, 250.0f, 86.0f };
constexpr Cloud kGaussian { 1, 500.0f, 135.0f };
constexpr Cloud kSinc { 2, 500.0f, 135.0f };
constexpr Cloud kSaturated { 1, 1000.0f, 400.0f };

std::unique_ptr<vx::dsp::Grainer> makeEngine (const Cloud& cloud, Filter filter, bool skipDry)
{
    auto g = std::make_unique<vx::dsp::Grainer>();
    g->prepare (kRate);
    g->windowFamily = cloud.family;
    g->sizeMs = cloud.sizeMs;
    g->density = cloud.density;
    g->skipDryLadders = skipDry;
    g->setCloudFilter (filter == Filter::open ? 1.0f : 0.5f);
    g->setCloudResonance (filter == Filter::open ? 0.0f : 0.5f);
    g->feedback = filter == Filter::open ? 0.0f : 0.5f;
    g->updateDerived();
    g->updateTimeOffset();
    return g;
}

void run (benchmark::State& state, const Cloud& cloud, Filter filter, bool skipDry = true)
{
    auto g = makeEngine (cloud, filter, skipDry);
    const auto input = vx::test::noise (2, kBlock * 256, 0.25f);
    const vx::dsp::Grainer::Transport transport;
    juce::AudioBuffer<float> out (2, kBlock);
    // Two seconds first, so the cloud is full when the timing starts.
    for (int b = 0; b < (int) (2.0 * kRate) / kBlock; ++b)
        g->process (input.getReadPointer (0, (b % 256) * kBlock), input.getReadPointer (1, (b % 256) * kBlock),
                    out.getWritePointer (0), out.getWritePointer (1), kBlock, transport);
    double active = 0.0;
    long blocks = 0;
    vx::bench::runRealTime (state, input, kBlock, kRate, [&] (juce::AudioBuffer<float>& b, int n) {
        g->process (b.getReadPointer (0), b.getReadPointer (1), b.getWritePointer (0), b.getWritePointer (1), n, transport);
        active += g->getActiveGrains();
        ++blocks;
    });
    state.counters["active"] = blocks > 0 ? active / (double) blocks : 0.0;
}

/** The slowest of many blocks, as a real-time factor of one block: the note tracker's analysis
    and the spawns land in some blocks only. */
void worstBlock (benchmark::State& state, const Cloud& cloud, Filter filter)
{
    auto g = makeEngine (cloud, filter, true);
    const auto input = vx::test::noise (2, kBlock * 256, 0.25f);
    const vx::dsp::Grainer::Transport transport;
    juce::AudioBuffer<float> out (2, kBlock);
    juce::ScopedNoDenormals noDenormals;
    double worst = 0.0;
    for (auto _ : state)
    {
        worst = 0.0;
        for (int b = 0; b < 400; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            g->process (input.getReadPointer (0, (b % 256) * kBlock), input.getReadPointer (1, (b % 256) * kBlock),
                        out.getWritePointer (0), out.getWritePointer (1), kBlock, transport);
            worst = std::max (worst, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_x_realtime"] = worst > 0.0 ? (kBlock / kRate) / worst : 0.0;
}

/** An engine whose loop of the cloud has engaged and whose loop pool is as full as the live one. */
std::unique_ptr<vx::dsp::Grainer> makeLooping (const Cloud& cloud, Filter filter, const juce::AudioBuffer<float>& input)
{
    auto g = makeEngine (cloud, filter, true);
    g->setFreeze (true);
    const vx::dsp::Grainer::Transport transport;
    juce::AudioBuffer<float> out (2, kBlock);
    for (int b = 0; b < (int) (4.0 * kRate) / kBlock; ++b)
        g->process (input.getReadPointer (0, (b % 256) * kBlock), input.getReadPointer (1, (b % 256) * kBlock),
                    out.getWritePointer (0), out.getWritePointer (1), kBlock, transport);
    return g;
}

int activeLoopGrains (const vx::dsp::Grainer& g)
{
    int n = 0;
    for (const auto& v : g.loopPool)
        n += v.isActive() ? 1 : 0;
    return n;
}

void runLooping (benchmark::State& state, const Cloud& cloud, Filter filter)
{
    const auto input = vx::test::noise (2, kBlock * 256, 0.25f);
    auto g = makeLooping (cloud, filter, input);
    const vx::dsp::Grainer::Transport transport;
    double active = 0.0, looped = 0.0;
    long blocks = 0;
    vx::bench::runRealTime (state, input, kBlock, kRate, [&] (juce::AudioBuffer<float>& b, int n) {
        g->process (b.getReadPointer (0), b.getReadPointer (1), b.getWritePointer (0), b.getWritePointer (1), n, transport);
        active += g->getActiveGrains();
        looped += activeLoopGrains (*g);
        ++blocks;
    });
    state.counters["active"] = blocks > 0 ? active / (double) blocks : 0.0;
    state.counters["loop_active"] = blocks > 0 ? looped / (double) blocks : 0.0;
}

/** The slowest blocks of the looper's life: the one that engages the loop (its whole ring and
    blocks are copied within one sample), one that captures the loop into a reserved snapshot
    and one that installs it, each before its process call as the processor makes them, and
    the slowest of the other blocks. */
void worstLoopBlocks (benchmark::State& state, const Cloud& cloud)
{
    const auto input = vx::test::noise (2, kBlock * 256, 0.25f);
    const vx::dsp::Grainer::Transport transport;
    juce::AudioBuffer<float> out (2, kBlock);
    juce::ScopedNoDenormals noDenormals;
    double engage = 0.0, capture = 0.0, install = 0.0, other = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto g = makeEngine (cloud, Filter::open, true);
        vx::dsp::Grainer::LoopSnapshot snapshot;
        g->reserveSnapshot (snapshot);
        state.ResumeTiming();
        const int freezeAt = (int) (2.5 * kRate) / kBlock, captureAt = freezeAt + 300, installAt = freezeAt + 400;
        for (int b = 0; b < freezeAt + 600; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            if (b == freezeAt)
                g->setFreeze (true);
            if (b == captureAt)
                g->captureLoop (snapshot);
            if (b == installAt)
                g->installLoop (snapshot);
            const auto before = g->loopGeneration;
            g->process (input.getReadPointer (0, (b % 256) * kBlock), input.getReadPointer (1, (b % 256) * kBlock),
                        out.getWritePointer (0), out.getWritePointer (1), kBlock, transport);
            const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            auto& slot = b == captureAt ? capture : b == installAt ? install : (g->loopGeneration != before ? engage : other);
            slot = std::max (slot, t);
        }
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    const double blockSeconds = kBlock / kRate;
    for (const auto& [name, t] : { std::pair { "engage", engage }, { "capture", capture }, { "install", install }, { "other", other } })
    {
        state.counters[std::string ("worst_") + name + "_us"] = t * 1e6;
        state.counters[std::string ("worst_") + name + "_x_realtime"] = t > 0.0 ? blockSeconds / t : 0.0;
    }
}

void BM_GrainerTriangleOpen (benchmark::State& s) { run (s, kTriangle, Filter::open); }
void BM_GrainerTriangleClosed (benchmark::State& s) { run (s, kTriangle, Filter::closed); }
void BM_GrainerGaussianOpen (benchmark::State& s) { run (s, kGaussian, Filter::open); }
void BM_GrainerGaussianClosed (benchmark::State& s) { run (s, kGaussian, Filter::closed); }
void BM_GrainerSincOpen (benchmark::State& s) { run (s, kSinc, Filter::open); }
void BM_GrainerSincClosed (benchmark::State& s) { run (s, kSinc, Filter::closed); }
void BM_GrainerSaturatedPool (benchmark::State& s) { run (s, kSaturated, Filter::closed); }
void BM_GrainerTriangleOpenLaddersRun (benchmark::State& s) { run (s, kTriangle, Filter::open, false); }
void BM_GrainerWorstBlockGaussianClosed (benchmark::State& s) { worstBlock (s, kGaussian, Filter::closed); }
void BM_GrainerLoopingGaussianOpen (benchmark::State& s) { runLooping (s, kGaussian, Filter::open); }
void BM_GrainerLoopingSaturatedPools (benchmark::State& s) { runLooping (s, kSaturated, Filter::closed); }
void BM_GrainerWorstLoopBlocksGaussianOpen (benchmark::State& s) { worstLoopBlocks (s, kGaussian); }
} // namespace

BENCHMARK (BM_GrainerTriangleOpen);
BENCHMARK (BM_GrainerTriangleClosed);
BENCHMARK (BM_GrainerGaussianOpen);
BENCHMARK (BM_GrainerGaussianClosed);
BENCHMARK (BM_GrainerSincOpen);
BENCHMARK (BM_GrainerSincClosed);
BENCHMARK (BM_GrainerSaturatedPool);
BENCHMARK (BM_GrainerTriangleOpenLaddersRun);
BENCHMARK (BM_GrainerWorstBlockGaussianClosed)->Iterations (3);
BENCHMARK (BM_GrainerLoopingGaussianOpen);
BENCHMARK (BM_GrainerLoopingSaturatedPools);
BENCHMARK (BM_GrainerWorstLoopBlocksGaussianOpen)->Iterations (3);
