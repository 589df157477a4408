/*
 * Times eight active equaliser bands on stereo noise, filtered in place block by block, and
 * reports audio seconds per second of measured time. The argument keeps the band frequencies still
 * or makes them jump between two values.
 */
#include "dsp/RenderHarness.h"

#include "shared/dsp/Equaliser.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The header equaliser's advanced mode: eight bands active of the twelve.
void equaliserEightBands (benchmark::State& state)
{
    using vx::dsp::Equaliser;
    Equaliser eq;
    const Equaliser::Type types[8] = { Equaliser::lowCut48,  Equaliser::lowShelf, Equaliser::bell,
                                       Equaliser::bell,      Equaliser::notch,    Equaliser::bell,
                                       Equaliser::highShelf, Equaliser::highCut48 };
    const float hz[8] = { 30.0f, 120.0f, 400.0f, 1000.0f, 2500.0f, 4000.0f, 8000.0f, 18000.0f };
    for (int b = 0; b < 8; ++b)
    {
        auto& band = eq.bands[b];
        band.type = types[b];
        band.frequency = hz[b];
        band.gain = 3.0f;
        band.q = 0.9f;
        band.enabled = true;
    }
    eq.prepare (kRate);
    const bool gliding = state.range (0) != 0;

    const auto source = vx::test::noise (2, kBlock, 0.3f);
    juce::AudioBuffer<float> buffer (2, kBlock);
    int tick = 0;
    for (auto _ : state)
    {
        // tick rises once per band, eight per block, so its 64 bit flips every eight blocks; the
        // third band then jumps between 400 and 600 Hz.
        if (gliding) // every band moving: redesigns on every chunk
            for (int b = 0; b < 8; ++b)
                eq.bands[b].frequency = hz[b] * ((++tick & 64) ? 1.5f : 1.0f);
        // process overwrites buffer, so without a fresh copy each pass would filter the last one's
        // output.
        buffer.makeCopyOf (source, true);
        eq.process (buffer.getArrayOfWritePointers(), 2, kBlock);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
    // One iteration is 512 / 48000 s, about 10.7 ms of audio; the flag scales it by the iteration
    // count and divides by time.
    state.counters["rtf"] = benchmark::Counter (kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (equaliserEightBands)->Arg (0)->Arg (1)->ArgName ("gliding");
