// Real-time factor of the whole granular processor on music-like input (the demo phrase):
// "Init" and the factory preset that costs the most at 48 kHz stereo in 512-sample blocks,
// "Init" at 44.1 and 96 kHz and in 32- and 2048-sample blocks, "Init" with one route, both
// dry-filter forms of the engine, and a worst case with block times. Each reports
// "vs_halden_init": its real-time factor over Halden "Init" (48 kHz, 512) timed in the same
// program, so the figure holds across machines.

#include "BenchHarness.h"
#include "ProcessorBench.h"
#include "plugin/TestPlayHead.h"
#include "plugins/halden/QuillmereHaldenProcessor.h"
#include "plugins/pollex/QuillmerePollexProcessor.h"
#include "tools/DemoPhrase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using vx::pollex::QuillmerePollexProcessor;

namespace
{
using Clock = std::chrono::steady_clock;

juce::AudioBuffer<float> demoInput (double sr)
{
    const auto samples = vx::tools::demoPhrase();
    const int frames = (int) samples.size() / 2;
    // Resampled by holding the nearest frame: only the rate of the music changes.
    const int outFrames = (int) ((double) frames * sr / vx::tools::kDemoRate);
    juce::AudioBuffer<float> b (2, outFrames);
    for (int i = 0; i < outFrames; ++i)
    {
        const int from = std::min (frames - 1, (int) ((double) i * vx::tools::kDemoRate / sr));
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) samples[(size_t) (2 * from + c)]);
    }
    return b;
}

/** Audio seconds per processing second of `process` over `blocks` blocks, after a warm-up. */
template <typename Process>
double timedFactor (const juce::AudioBuffer<float>& input, int block, double sr, int blocks, Process&& process)
{
    juce::AudioBuffer<float> b (2, block);
    int position = 0;
    auto next = [&]
    {
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, input, c, position, block);
        position += block;
        if (position + block > input.getNumSamples())
            position = 0;
    };
    const juce::ScopedNoDenormals noDenormals;
    for (int i = 0; i < blocks / 4; ++i)
    {
        next();
        process (b);
    }
    const auto start = Clock::now();
    for (int i = 0; i < blocks; ++i)
    {
        next();
        process (b);
    }
    const double seconds = std::chrono::duration<double> (Clock::now() - start).count();
    return (double) blocks * block / sr / seconds;
}

/** Halden "Init" at 48 kHz in 512-sample blocks, timed once for the program. */
double haldenInitFactor()
{
    static const double factor = []
    {
        vx::bench::setUpProcessorBench();
        vx::halden::QuillmereHaldenProcessor halden;
        halden.getPresetStore().load (vx::plugin::PresetStore::Kind::factory, "Init");
        halden.setRateAndBufferSizeDetails (48000.0, 512);
        halden.prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;
        const auto input = demoInput (48000.0);
        double best = 0.0;
        for (int round = 0; round < 3; ++round)
            best = std::max (best, timedFactor (input, 512, 48000.0, 2000, [&] (juce::AudioBuffer<float>& b) { halden.processBlock (b, midi); }));
        return best;
    }();
    return factor;
}

void setRaw (QuillmerePollexProcessor& p, const char* id, float raw)
{
    if (auto* parameter = p.getParameterTree().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

void setRoutes (QuillmerePollexProcessor& p, const juce::String& json)
{
    p.getParameterTree().state.setProperty ("lfoRouting", json, nullptr);
    p.refreshLfoStateFromApvts();
}

std::unique_ptr<QuillmerePollexProcessor> makeProcessor (const juce::String& preset, double sr, int block)
{
    vx::bench::setUpProcessorBench();
    auto p = std::make_unique<QuillmerePollexProcessor>();
    p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, preset);
    p->setRateAndBufferSizeDetails (sr, block);
    p->prepareToPlay (sr, block);
    return p;
}

/** The factory preset whose blocks take longest, timed over a short render each. */
const juce::String& findHeaviest()
{
    static const juce::String name = []
    {
        vx::bench::setUpProcessorBench();
        const auto input = demoInput (48000.0);
        juce::MidiBuffer midi;
        juce::String heaviest;
        double slowest = 1.0e30;
        QuillmerePollexProcessor names;
        for (const auto& preset : names.getPresetStore().getFactoryNames())
        {
            auto p = makeProcessor (preset, 48000.0, 512);
            const double factor = timedFactor (input, 512, 48000.0, 200, [&] (juce::AudioBuffer<float>& b) { p->processBlock (b, midi); });
            // QUILLMERE_BENCH_PRESETS=1 lists every preset's factor on the way.
            if (std::getenv ("QUILLMERE_BENCH_PRESETS") != nullptr)
                std::fprintf (stderr, "%8.1f x  %s\n", factor, preset.toRawUTF8());
            if (factor < slowest)
            {
                slowest = factor;
                heaviest = preset;
            }
        }
        return heaviest;
    }();
    return name;
}

void report (benchmark::State& state, const juce::AudioBuffer<float>& input, int block, double sr,
             const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    vx::bench::runRealTime (state, input, block, sr, [&] (juce::AudioBuffer<float>& b, int) { process (b); });
    // The ratio from a timed render of its own, after the framework's iterations.
    state.counters["vs_halden_init"] = timedFactor (input, block, sr, 1000, process) / haldenInitFactor();
}

enum class Setup
{
    init,
    heaviest,
    oneRoute,
    everyDryFilter
};

void run (benchmark::State& state, Setup setup, double sr, int block)
{
    const juce::String preset = setup == Setup::heaviest ? findHeaviest() : juce::String ("Init");
    auto p = makeProcessor (preset, sr, block);
    if (setup == Setup::heaviest)
        state.SetLabel (preset.toStdString());
    if (setup == Setup::oneRoute)
        setRoutes (*p, R"([{"paramId":"size","amount":0.5}])");
    if (setup == Setup::everyDryFilter)
        p->getEngine().skipDryLadders = false;
    const auto input = demoInput (sr);
    juce::MidiBuffer midi;
    report (state, input, block, sr, [&] (juce::AudioBuffer<float>& b) { p->processBlock (b, midi); });
    state.counters["grains"] = (double) p->getEngine().getActiveGrains();
}

void BM_PollexInit (benchmark::State& state) { run (state, Setup::init, (double) state.range (0), (int) state.range (1)); }
void BM_PollexHeaviestPreset (benchmark::State& state) { run (state, Setup::heaviest, 48000.0, 512); }
void BM_PollexInitOneRoute (benchmark::State& state) { run (state, Setup::oneRoute, 48000.0, 512); }
void BM_PollexInitLaddersAlwaysRun (benchmark::State& state) { run (state, Setup::everyDryFilter, 48000.0, 512); }

/** Fastest density, 1 s grains with the band split, the frozen loop replaying, every stage
    on and eight routes, at 300 bpm with the host playing: the block times a host must allow. */
void BM_PollexWorstCase (benchmark::State& state)
{
    auto p = makeProcessor ("Init", 48000.0, 512);
    TestPlayHead head;
    head.tempo = 300.0;
    head.playing = true;
    head.ppq = 0.0;
    p->setPlayHead (&head);
    struct Setting
    {
        const char* id;
        float value;
    };
    const Setting settings[] = {
        { "density", 1.0f },  { "size", 1.0f },     { "shapefamily", 0.0f }, { "shape", 55.0f },  { "scatter", 100.0f },
        { "reverse", 50.0f }, { "stereo", 100.0f }, { "feedback", 60.0f },   { "stretch", 50.0f }, { "mod", 50.0f },
        { "bit", 50.0f },     { "drive", 60.0f },   { "filter", 60.0f },     { "reso", 50.0f },   { "scaleon", 1.0f },
        { "pmix", 100.0f },   { "plow", 100.0f },   { "phigh", 100.0f },     { "delon", 1.0f },   { "revon", 1.0f },
        { "droute", 0.0f },   { "rroute", 0.0f },   { "eq.pos", 1.0f },      { "eq.mode", 1.0f }, { "eq.b1.on", 1.0f },
        { "eq.b8.on", 1.0f }, { "eq.b4.gain", 6.0f }, { "lfosync", 0.0f },   { "lforate", 0.9f },
    };
    for (const auto& s : settings)
        setRaw (*p, s.id, s.value);
    setRoutes (*p, R"([{"paramId":"size","amount":0.3},{"paramId":"filter","amount":0.5},{"paramId":"grains","amount":0.2},)"
                   R"({"paramId":"dry","amount":0.2},{"paramId":"shape","amount":0.4},{"paramId":"drive","amount":0.3},)"
                   R"({"paramId":"scatter","amount":0.5},{"paramId":"pmix","amount":0.5}])");
    const auto input = demoInput (48000.0);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 512);
    int position = 0;
    double ppq = 0.0;
    auto next = [&]
    {
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, input, c, position, 512);
        position = position + 1024 > input.getNumSamples() ? 0 : position + 512;
        head.ppq = ppq;
        ppq += 512 * 300.0 / (60.0 * 48000.0);
    };
    const juce::ScopedNoDenormals noDenormals;
    // Freeze once the ring holds music, so the loop engages and replays.
    for (int i = 0; i < 200; ++i)
    {
        next();
        p->processBlock (b, midi);
    }
    setRaw (*p, "freeze", 1.0f);
    for (int i = 0; i < 400; ++i)
    {
        next();
        p->processBlock (b, midi);
    }
    std::vector<double> times;
    times.reserve (1 << 16);
    for (auto _ : state)
    {
        next();
        const auto start = Clock::now();
        p->processBlock (b, midi);
        times.push_back (std::chrono::duration<double> (Clock::now() - start).count());
        benchmark::DoNotOptimize (b.getReadPointer (0));
    }
    std::sort (times.begin(), times.end());
    double total = 0.0;
    for (auto t : times)
        total += t;
    const double factor = (double) times.size() * 512.0 / 48000.0 / total;
    state.counters["x_realtime"] = factor;
    state.counters["vs_halden_init"] = factor / haldenInitFactor();
    state.counters["p99_block_us"] = times[(size_t) ((double) (times.size() - 1) * 0.99)] * 1.0e6;
    state.counters["worst_block_us"] = times.back() * 1.0e6;
    state.counters["grains"] = (double) p->getEngine().getActiveGrains();
    state.counters["looping"] = p->getEngine().loopState == 2 ? 1.0 : 0.0;
}
} // namespace

BENCHMARK (BM_PollexInit)->Args ({ 48000, 512 })->Args ({ 44100, 512 })->Args ({ 96000, 512 })->Args ({ 48000, 32 })->Args ({ 48000, 2048 });
BENCHMARK (BM_PollexHeaviestPreset);
BENCHMARK (BM_PollexInitOneRoute);
BENCHMARK (BM_PollexInitLaddersAlwaysRun);
BENCHMARK (BM_PollexWorstCase)->Iterations (4000);
