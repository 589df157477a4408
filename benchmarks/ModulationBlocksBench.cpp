// Real-time factor of the modulation blocks at 48 kHz stereo in 512-sample host blocks:
// the "realtime" counter is audio seconds processed per CPU second. Denormals are flushed,
// as in the processor's audio callback.

#include "shared/dsp/AutoWah.h"
#include "shared/dsp/PitchShift.h"
#include "shared/dsp/TapeMachine.h"

#include "dsp/RenderHarness.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSignalBlocks = 94; // about one second of input, looped

const vx::test::Buffer& input()
{
    static const auto signal = vx::test::noiseBursts (2, kBlock * kSignalBlocks, 4800, 2400, 0.3f);
    return signal;
}

template <typename Render>
void runBlocks (benchmark::State& state, Render&& render)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto& in = input();
    vx::test::Buffer work (2, kBlock);
    int block = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom (ch, 0, in, ch, block * kBlock, kBlock);
        render (work.getWritePointer (0), work.getWritePointer (1));
        benchmark::DoNotOptimize (work.getReadPointer (0));
        block = (block + 1) % kSignalBlocks;
    }
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * kBlock / kRate, benchmark::Counter::kIsRate);
}

/** Arg 0: the module's defaults (every stage at 0, a pure delay); arg 1: every stage on. */
void tapeMachine (benchmark::State& state)
{
    const bool on = state.range (0) != 0;
    vx::dsp::TapeMachine tape;
    tape.setSaturation (on ? 0.6f : 0.0f);
    tape.setFlutter (on ? 0.5f : 0.0f);
    tape.setWear (on ? 0.5f : 0.0f);
    tape.setNoise (on ? 0.3f : 0.0f);
    tape.setStereo (on ? 1.0f : 0.0f);
    tape.prepare (kRate);
    runBlocks (state, [&] (float* l, float* r) { tape.process (l, r, kBlock); });
}

/** Arg 1: the two sides' LFOs half a cycle apart; arg 0: one LFO for both. */
void autoWah (benchmark::State& state)
{
    vx::dsp::AutoWah wah;
    wah.setRange (0.8f);
    wah.setResonance (6.0f);
    wah.setStereo (state.range (0) != 0);
    wah.setLfoIncrement (1.0 / (0.45 * kRate));
    wah.prepare (kRate);
    runBlocks (state, [&] (float* l, float* r) { wah.process (l, r, kBlock); });
}

/** As the Pitch engine drives it: a control step every 32 samples, the capture fed each chunk. */
void pitchShift (benchmark::State& state)
{
    vx::dsp::PitchShift shift;
    shift.setLow (-12.0f);
    shift.setHigh (7.0f);
    shift.setWave ((int) state.range (0));
    shift.setSequencePeriod (kRate);
    shift.prepare (kRate);
    shift.setTrackedPeriod (kRate / 220.0);
    float outL[kBlock], outR[kBlock];
    runBlocks (state, [&] (float* l, float* r) {
        for (int start = 0; start < kBlock;)
        {
            if (shift.getControlCountdown() < 1)
            {
                shift.updateControl();
                shift.setControlCountdown (vx::dsp::PitchShift::kControlInterval);
            }
            const int n = std::min (shift.getControlCountdown(), kBlock - start);
            shift.getCapture().process (l + start, r + start, n);
            shift.process (l + start, r + start, outL + start, outR + start, n);
            shift.setControlCountdown (shift.getControlCountdown() - n);
            start += n;
        }
        benchmark::DoNotOptimize (outL);
    });
}
} // namespace

BENCHMARK (tapeMachine)->Arg (0)->Arg (1)->ArgName ("allOn");
BENCHMARK (autoWah)->Arg (1)->Arg (0)->ArgName ("stereo");
BENCHMARK (pitchShift)->Arg (0)->Arg (12)->ArgName ("wave");
