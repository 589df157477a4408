// Real-time factor of the artifact module at 48 kHz stereo in 512-sample blocks:
// the "x_realtime" counter is audio seconds processed per CPU second.

#include "BenchHarness.h"
#include "shared/fx/ArtifactModule.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** Renders only the heard engine, to price each engine alone. */
class SingleEngineArtifact : public vx::fx::ArtifactModule
{
public:
    bool enginesRunWarm() const override { return false; }
};

/** A module whose one engine copies its input: what the contract itself costs. */
class PassModule : public vx::fx::MultiEngineModule
{
public:
    int engineCount() const override { return 1; }

protected:
    void prepareEngines (double, int) override {}
    void resetEngine (int) override {}
    void renderEngine (int, const juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out, int numChannels, int n) override
    {
        out.copyFrom (0, 0, in, 0, 0, n);
        out.copyFrom (1, 0, in, numChannels > 1 ? 1 : 0, 0, n);
    }
};

void configure (vx::fx::ArtifactModule& m, int engine)
{
    vx::fx::ArtifactModule::Settings s;
    s.crasher = { 60.0f, 50.0f, 60.0f, 40.0f };
    s.ringMod = { 40.0f, 30.0f, 70.0f, 20.0f, 0 };
    s.rust = { 70.0f, 0 };
    s.drive = { 60.0f, 30.0f, 30.0f, 20.0f };
    s.comp = { 24.0f, 4.0f, 5.0f, 80.0f, 3.0f, true, true };
    s.common.engine = engine;
    s.common.mix = 0.7f;
    m.setSettings (s);
}

void run (benchmark::State& state, vx::fx::MultiEngineModule& m)
{
    m.prepare (kRate, kBlock);
    vx::bench::runRealTime (state, vx::test::noiseBursts (2, 2 * (int) kRate, 4800, 2400, 0.7f), kBlock, kRate,
                            [&] (juce::AudioBuffer<float>& block, int n) { m.process (block, 2, n); });
}

void artifactAllWarm (benchmark::State& state)
{
    vx::fx::ArtifactModule m;
    configure (m, (int) state.range (0));
    run (state, m);
}

void artifactEngineAlone (benchmark::State& state)
{
    SingleEngineArtifact m;
    configure (m, (int) state.range (0));
    run (state, m);
}

void contractOnly (benchmark::State& state)
{
    PassModule m;
    vx::fx::MultiEngineModule::CommonSettings s;
    s.mix = 0.7f;
    if (state.range (0) != 0)
    {
        s.lowBandGain = 0.5f;
        s.highBandGain = 0.8f;
    }
    m.setCommonSettings (s);
    run (state, m);
}
} // namespace

// Argument: the heard engine (0 Ring Mod, 1 Crasher, 2 Rust, 3 Drive, 4 Comp).
BENCHMARK (artifactAllWarm)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (artifactEngineAlone)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
// Argument: 1 = band routing engaged.
BENCHMARK (contractOnly)->DenseRange (0, 1)->Unit (benchmark::kMicrosecond);
