// Real-time factor of the reverb engines and of the reverb module running each of them, at
// 48 kHz, stereo out, 512-sample blocks.
// "rtf" is seconds of audio rendered per second of CPU time on one core.

#include "dsp/RenderHarness.h"
#include "shared/dsp/FdnReverb.h"
#include "shared/dsp/SpaceReverb.h"
#include "shared/dsp/SpringReverb.h"
#include "shared/fx/ReverbModule.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

using namespace vx;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kNoiseBlocks = 64;

struct Signal
{
    juce::AudioBuffer<float> in = test::noise (2, kBlock * kNoiseBlocks, 0.25f);
    juce::AudioBuffer<float> out { 2, kBlock };
    int block = 0;

    const float* left() const { return in.getReadPointer (0, block * kBlock); }
    const float* right() const { return in.getReadPointer (1, block * kBlock); }
    void next() { block = (block + 1) % kNoiseBlocks; }
};

void finish (benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * kBlock / kRate, benchmark::Counter::kIsRate);
}

// FDN reverb as the product drives it (full shimmer an octave up), and with the shimmer
// return off for comparison.
void BM_ShimmerReverb (benchmark::State& state)
{
    dsp::FdnReverb r;
    r.setDecayTime (4.0f);
    r.setShimmer (state.range (0) != 0 ? 1.0f : 0.0f);
    r.setOctave (1);
    r.prepare (kRate);
    Signal s;
    const juce::ScopedNoDenormals noDenormals; // as in the host's audio callback
    for (auto _ : state)
    {
        r.process (s.left(), s.out.getWritePointer (0), s.out.getWritePointer (1), kBlock);
        benchmark::DoNotOptimize (s.out.getReadPointer (0)[0]);
        s.next();
    }
    finish (state);
    state.SetLabel (state.range (0) != 0 ? "shimmer on" : "shimmer off");
}
BENCHMARK (BM_ShimmerReverb)->Arg (1)->Arg (0);

void BM_SpaceReverb (benchmark::State& state)
{
    const bool simple = state.range (0) != 0;
    dsp::SpaceReverb r;
    if (simple)
    {
        r.setDecayTime (2.0f);
        r.setDamping (0.3f);
        r.setLowCut (60.0f);
    }
    else
    {
        r.setDecayTime (2.5f);
        r.setPredelay (20.0f);
        r.setDamping (0.4f);
        r.setLowCut (80.0f);
        r.setHighCut (9000.0f);
    }
    r.prepare (kRate);
    Signal s;
    const juce::ScopedNoDenormals noDenormals; // as in the host's audio callback
    for (auto _ : state)
    {
        r.process (s.left(), s.right(), s.out.getWritePointer (0), s.out.getWritePointer (1), kBlock);
        benchmark::DoNotOptimize (s.out.getReadPointer (0)[0]);
        s.next();
    }
    finish (state);
    state.SetLabel (simple ? "simple" : "studio");
}
BENCHMARK (BM_SpaceReverb)->Arg (0)->Arg (1);

// The size swings between its ends every 0.3 s, so it is always gliding and the filters
// are redesigned every block.
void BM_SpaceReverbSizeGlide (benchmark::State& state)
{
    dsp::SpaceReverb r;
    r.prepare (kRate);
    Signal s;
    const juce::ScopedNoDenormals noDenormals; // as in the host's audio callback
    const int blocksPerGlide = (int) (0.3 * kRate) / kBlock + 1;
    int count = 0;
    bool big = false;
    for (auto _ : state)
    {
        if (count++ % blocksPerGlide == 0)
        {
            big = ! big;
            r.setSize (big ? 1.5f : 0.5f);
        }
        r.process (s.left(), s.right(), s.out.getWritePointer (0), s.out.getWritePointer (1), kBlock);
        benchmark::DoNotOptimize (s.out.getReadPointer (0)[0]);
        s.next();
    }
    finish (state);
}
BENCHMARK (BM_SpaceReverbSizeGlide);

void BM_SpringReverb (benchmark::State& state)
{
    const bool amp = state.range (0) != 0;
    dsp::SpringReverb r;
    r.setAmp (amp);
    r.prepare (kRate);
    Signal s;
    const juce::ScopedNoDenormals noDenormals; // as in the host's audio callback
    for (auto _ : state)
    {
        r.process (s.left(), s.out.getWritePointer (0), s.out.getWritePointer (1), kBlock);
        benchmark::DoNotOptimize (s.out.getReadPointer (0)[0]);
        s.next();
    }
    finish (state);
    state.SetLabel (amp ? "amp" : "studio");
}
BENCHMARK (BM_SpringReverb)->Arg (0)->Arg (1);

// The module at half mix on each engine (the spring in both voicings), with the engine
// settings the product's defaults give; the buffer is processed in place as in the host.
void BM_ReverbModule (benchmark::State& state)
{
    const int engine = (int) state.range (0);
    const bool amp = state.range (1) != 0;
    fx::ReverbModule m;
    fx::ReverbModule::Settings settings; // the rest at the engines' own defaults
    settings.common.engine = engine;
    settings.common.mix = 0.5f;
    settings.spring.amp = amp;
    settings.shimmer.decaySeconds = 4.0f;
    settings.shimmer.shimmerAmount = 1.0f;
    settings.shimmer.octave = 1;
    settings.studio = { 2.5f, 20.0f, 0.4f, 80.0f, 9000.0f, 1.0f };
    settings.simple = { 2.0f, 0.3f, 60.0f };
    m.setSettings (settings);
    m.prepare (kRate, kBlock);
    Signal s;
    juce::AudioBuffer<float> io (2, kBlock);
    const juce::ScopedNoDenormals noDenormals; // as in the host's audio callback
    for (auto _ : state)
    {
        io.copyFrom (0, 0, s.left(), kBlock);
        io.copyFrom (1, 0, s.right(), kBlock);
        m.process (io, 2, kBlock);
        benchmark::DoNotOptimize (io.getReadPointer (0)[0]);
        s.next();
    }
    finish (state);
    static const char* const names[] = { "spring", "shimmer", "studio", "simple" };
    state.SetLabel (std::string (names[engine]) + (amp ? " amp" : ""));
}
BENCHMARK (BM_ReverbModule)->Args ({ 0, 0 })->Args ({ 0, 1 })->Args ({ 1, 0 })->Args ({ 2, 0 })->Args ({ 3, 0 });
} // namespace
