#include "dsp/RenderHarness.h"

#include "shared/fx/DelayModule.h"

#include <benchmark/benchmark.h>

// Real-time factor at 48 kHz stereo in 512-sample blocks: the "rtf" counter is seconds of
// audio rendered per second of wall time.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

void delayModule (benchmark::State& state)
{
    vx::fx::DelayModule module;
    vx::fx::DelayModule::Settings s;
    s.leftSeconds = 0.375f;
    s.rightSeconds = 0.5f;
    s.feedbackAmount = 0.6f;
    s.mixAmount = 0.4f;
    s.routingMode = (int) state.range (0);
    // 0: a plain echo; 1: with drift, tape and flutter; 2: with the phaser and both cuts too.
    const auto load = state.range (1);
    if (load >= 1)
    {
        s.driftAmount = 0.4f;
        s.tapeAmount = 0.5f;
        s.flutterAmount = 0.3f;
    }
    if (load >= 2)
    {
        s.phaserAmount = 0.5f;
        s.lowCutHz = 120.0f;
        s.highCutHz = 8000.0f;
    }
    module.setSettings (s);
    module.prepare (kRate, kBlock);

    const auto source = vx::test::noise (2, kBlock, 0.3f);
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        module.process (buffer, 2, 2, kBlock);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
    state.counters["rtf"] = benchmark::Counter (kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

// Routing 0 Normal, 1 Wide, 2 Ping Pong.
BENCHMARK (delayModule)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1, 2 } })->ArgNames ({ "routing", "load" });
