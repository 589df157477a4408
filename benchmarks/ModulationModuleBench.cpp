// Real-time factor of the modulation module at 48 kHz stereo in 512-sample blocks: the
// "x_realtime" counter is audio seconds processed per CPU second. Denormals are flushed,
// as in the processor's audio callback.

#include "BenchHarness.h"
#include "shared/fx/ModulationModule.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** Renders only the heard engine, to price each engine alone. */
class SingleEngineModulation : public vx::fx::ModulationModule
{
public:
    bool enginesRunWarm() const override { return false; }
};

/** Every engine doing audible work, as a user would set them. */
void configure (vx::fx::ModulationModule& m, int engine)
{
    vx::fx::ModulationModule::Settings s;
    s.tape = { 40.0f, 50.0f, 40.0f, 30.0f, true };
    s.tremolo = { 0.6f, false, 70.0f, 60.0f, 30.0f, 0.5f };
    s.chorus = { 0.8f, 60.0f, 120.0f };
    s.phaser = { 0.5f, 80.0f };
    s.filter = { 40.0f, 60.0f, 70.0f, 0, true, 0.6f, false };
    s.pitch = { 7.0f, -12.0f, false, 12, 3 };
    s.common.engine = engine;
    s.common.mix = 0.7f;
    m.setSettings (s);
}

void run (benchmark::State& state, vx::fx::ModulationModule& m)
{
    m.prepare (kRate, kBlock);
    // A plucked-string-like input: decaying tone bursts, so the pitch tracker finds a period
    // and the onset detectors fire.
    auto input = vx::test::sine (2, 2 * (int) kRate, 196.0, kRate, 0.5f);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const float envelope = std::exp (-(float) (i % 12000) / 4000.0f);
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, input.getSample (c, i) * envelope);
    }
    vx::bench::runRealTime (state, input, kBlock, kRate,
                            [&] (juce::AudioBuffer<float>& block, int n) { m.process (block, 2, n); });
}

void modulationAllWarm (benchmark::State& state)
{
    vx::fx::ModulationModule m;
    configure (m, (int) state.range (0));
    run (state, m);
}

void modulationEngineAlone (benchmark::State& state)
{
    SingleEngineModulation m;
    configure (m, (int) state.range (0));
    run (state, m);
}
} // namespace

// Argument: the heard engine (0 Tape, 1 Tremolo, 2 Chorus, 3 Phaser, 4 Filter, 5 Pitch).
BENCHMARK (modulationAllWarm)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
BENCHMARK (modulationEngineAlone)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
