// The drum editor's message-thread work, without a web view: one timer tick (the selection
// among the 65 factory presets with one edited, a new position, and a song event of a dense
// song: all 8 rows of all 8 patterns on at all 64 steps with ratchets, chances and nudges),
// tambrelSet with that song's full text as the page sends it, and the MIDI export of a chain of
// 8 such patterns (32 bars, rendered and written to the MIDI folder).

#include "DenseDrumSong.h"
#include "ProcessorBench.h"
#include "plugins/tambrel/TambrelWebEditor.h"
#include "shared/plugin/FileDrag.h"
#include "shared/seq/DrumSongJson.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using vx::tambrel::QuillmereTambrelProcessor;
using Editor = vx::tambrel::TambrelWebEditor;

void setRaw (QuillmereTambrelProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

/** The editor's core and bridge over a processor, as the editor holds them. */
struct Rig : juce::AudioProcessorEditor
{
    explicit Rig (QuillmereTambrelProcessor& p)
        : juce::AudioProcessorEditor (p), core (*this, Editor::services (p), Editor::product (p.getEdition())), bridge (p)
    {
        options = core.buildOptions ([this] (Editor::Options o) { return Editor::Bridge::addNatives (std::move (o), bridge); });
    }

    static std::unique_ptr<QuillmereTambrelProcessor> denseProcessor()
    {
        vx::bench::setUpProcessorBench();
        auto p = std::make_unique<QuillmereTambrelProcessor> (vx::seq::Edition::full);
        auto& presets = p->getPresetStore();
        presets.load (vx::plugin::PresetStore::Kind::factory, presets.getFactoryNames()[32]);
        p->song = vx::bench::denseDrumSong();
        p->publish();
        setRaw (*p, "swing", 0.37f); // edited: the selection step compares every value
        return p;
    }

    vx::plugin::WebEditorCore core;
    Editor::Bridge bridge;
    Editor::Options options;
};

void BM_TambrelEditorTick (benchmark::State& state)
{
    auto p = Rig::denseProcessor();
    Rig rig (*p);
    rig.bridge.tambrelGet();
    int events = 0;
    const vx::plugin::EventSink count = [&] (const juce::Identifier&, const juce::var&) { ++events; };
    rig.bridge.tick (rig.core, true, true, count);
    juce::int64 step = 0;
    for (auto _ : state)
    {
        // A new position and a moved song on every tick, the selection unchanged but checked.
        p->shownStep = ++step;
        ++p->songRevision();
        rig.bridge.tick (rig.core, true, true, count);
    }
    benchmark::DoNotOptimize (events);
    state.counters["events_per_tick"] = (double) events / (double) state.iterations();
}
BENCHMARK (BM_TambrelEditorTick)->Unit (benchmark::kMicrosecond);

void BM_TambrelSetFullSong (benchmark::State& state)
{
    auto p = Rig::denseProcessor();
    Rig rig (*p);
    const juce::Array<juce::var> args { juce::var (tambrel_state::songText (vx::bench::denseDrumSong())), juce::var (true) };
    for (auto _ : state)
        benchmark::DoNotOptimize (rig.bridge.tambrelSet (args));
    state.counters["text_bytes"] = (double) args[0].toString().getNumBytesAsUTF8();
}
BENCHMARK (BM_TambrelSetFullSong)->Unit (benchmark::kMillisecond);

void BM_TambrelExportChainOf8 (benchmark::State& state)
{
    auto p = Rig::denseProcessor();
    setRaw (*p, "chain", 1.0f);
    setRaw (*p, "chainEnd", 8.0f);
    Rig rig (*p);
    vx::plugin::filedrag::setForTesting ([] (const juce::File&) { return true; }, [] (const juce::File&) {});
    const juce::Array<juce::var> args { juce::var ("reveal") };
    for (auto _ : state)
        benchmark::DoNotOptimize (rig.bridge.midiExport (args));
    vx::plugin::filedrag::setForTesting ({}, {});
    state.counters["bars"] = p->clipBars();
    state.counters["file_bytes"] = (double) p->midiFolder().getChildFile (juce::File::createLegalFileName (p->exportTitle()) + ".mid").getSize();
}
BENCHMARK (BM_TambrelExportChainOf8)->Unit (benchmark::kMillisecond);
} // namespace
