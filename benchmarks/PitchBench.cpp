#include "shared/dsp/PitchDetection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// One analysis window: 2048 samples at the tuner's 11025 Hz capture rate, lowest 30 Hz.
void detectPitchWindow (benchmark::State& state)
{
    constexpr double rate = 11025.0;
    std::vector<float> frame (2048), work, work2;
    for (int i = 0; i < 2048; ++i)
        frame[(size_t) i] = 0.3f * (float) std::sin (2.0 * 3.141592653589793 * 110.0 * i / rate);

    for (auto _ : state)
    {
        const auto result = vx::dsp::detectPitch (frame.data(), 2048, rate, work, work2, false, 30.0f, 0.0f);
        benchmark::DoNotOptimize (result.frequency);
    }
    // Windows analysed per second, against the editor's 22 ms timer (about 45 a second).
    state.counters["windows/s"] = benchmark::Counter (1.0, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (detectPitchWindow);
