/*
 * Runs the plugin's web page as its editor and carries data between the page and the processor.
 * Page calls arrive through the native functions the bridge adds to the browser options, and each
 * goes to the processor method of the same name. In the other direction a timer drives the
 * bridge's tick, which reads the processor's meters, captures and grain records and emits them as
 * page events. The bridge remembers how many grain records it has consumed and which LFO
 * generation it last sent, so neither is repeated to the page.
 */
#include "QuillmerePollexWebEditor.h"

#include "PollexFace.h"
#include "shared/grain/GrainPitchDetection.h"
#include "shared/grain/ModRouting.h"
#include "shared/plugin/FileDrag.h"

namespace vx::pollex
{
namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // The returned var shares ownership of this reference-counted object, so nothing here
        // deletes it.
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o);
    }
} // namespace

plugin::WebEditorProduct QuillmerePollexWebEditor::product()
{
    plugin::WebEditorProduct product;
    product.slug = "pollex";
    product.version = QUILLMERE_PRODUCT_VERSION;
    product.defaultWidth = 990;
    product.defaultHeight = 563;
    // About 30 ticks a second (1000 / 33), which together with kGrainsPerTick bounds how many
    // grains reach the page.
    product.timerIntervalMs = 33;
    product.background = juce::Colour (0xff0f1315);
    product.faceZip = PollexFace::jsui_zip;
    product.faceZipSize = (size_t) PollexFace::jsui_zipSize;
    product.factoryFolder = juce::File (QUILLMERE_PRODUCT_PRESET_SOURCE_DIR);
    return product;
}

// The result points into the processor's own members, so the processor must outlive the editor.
// The values are positional and must keep the order WebEditorServices expects.
plugin::WebEditorServices QuillmerePollexWebEditor::services (QuillmerePollexProcessor& p)
{
    return { p, p.getParameterTree(), p.getPresetStore(), p.getFaceState(), &p.getTunerCapture(), &p.getSpectrumCapture(),
             &p.getTunerMute(), &grainTunerPitch };
}

// Adapts the grain pitch detector to the result type the tuner takes, renaming fields on the way:
// rms becomes level and secondsSinceOnset becomes attackAge. The caller owns both work vectors.
dsp::PitchResult QuillmerePollexWebEditor::grainTunerPitch (const float* frame, int count, double sampleRate, std::vector<float>& work,
                                                            std::vector<float>& work2)
{
    const auto e = dsp::detectGrainPitch (frame, count, sampleRate, work, work2, false, 30.0f, 1400.0f);
    dsp::PitchResult result;
    result.frequency = e.frequency;
    result.aperiodicity = e.aperiodicity;
    result.level = e.rms;
    result.attackAge = e.secondsSinceOnset;
    result.refined = e.refined;
    return result;
}

// The base is constructed before the bridge member, so addNatives must do no more than take the
// bridge's address; its fields may be read only once a page call arrives.
QuillmerePollexWebEditor::QuillmerePollexWebEditor (QuillmerePollexProcessor& p)
    : plugin::WebEditor (services (p), product(), [this] (Options o) { return Bridge::addNatives (std::move (o), bridge); }),
      bridge (p)
{
    bridge.dragSource = this;
}

QuillmerePollexWebEditor::~QuillmerePollexWebEditor()
{
    // The bridge goes before the base: no tick may reach it on the way.
    stopTimer();
}

void QuillmerePollexWebEditor::timerCallback()
{
    bridge.tick (core, browser.isShowing(), isShowing(),
                 [this] (const juce::Identifier& name, const juce::var& payload) { emitEvent (name, payload); });
}

//==============================================================================
QuillmerePollexWebEditor::Bridge::Bridge (QuillmerePollexProcessor& p) : processor (p) {}

QuillmerePollexWebEditor::Options QuillmerePollexWebEditor::Bridge::addNatives (Options options, Bridge& bridge)
{
    using Args = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    // The lambdas copy this pointer and outlive the call, so the bridge must stay at one address
    // for as long as the browser can call them.
    auto* b = &bridge;
    return std::move (options)
        .withNativeFunction ("formatKnobValue", [b] (Args args, Completion done) { done (b->processor.formatKnobValue (args)); })
        .withNativeFunction ("lfoGetBreakpoints", [b] (Args args, Completion done) { done (b->processor.lfoGetBreakpoints (args)); })
        .withNativeFunction ("lfoSetBreakpoints", [b] (Args args, Completion done) { done (b->processor.lfoSetBreakpoints (args)); })
        .withNativeFunction ("lfoRoutingGet", [b] (Args args, Completion done) { done (b->processor.lfoRoutingGet (args)); })
        .withNativeFunction ("lfoRoutingSet", [b] (Args args, Completion done) { done (b->processor.lfoRoutingSet (args)); })
        .withNativeFunction ("loopExport", [b] (Args args, Completion done) { done (b->loopExport (args)); });
}

juce::var QuillmerePollexWebEditor::Bridge::loopExport (const juce::Array<juce::var>& args)
{
    // On Linux a press inside the web view often cannot start a drag: the file is shown then,
    // so the page's "Play first" stays for a loop that was never written.
    auto* source = dragSource;
    // The processor produces the file and passes on whether a drag was asked for; the lambda only
    // hands the file over.
    return processor.loopExport (args, [source] (const juce::File& file, bool drag)
                                 { return plugin::filedrag::dragOrReveal (file, drag, source); });
}

// Drains new grain records from the engine's ring and adds the two level meters, which are sent
// even when no grain is new.
juce::var QuillmerePollexWebEditor::Bridge::grainCosmos()
{
    const auto& engine = processor.getEngine();
    // The count is stored after its record, so every record behind it is whole.
    const std::uint32_t written = engine.eventCount.load (std::memory_order_acquire);
    // Slots are reused, so a reader too far behind skips the oldest records. With 500 written and
    // 100 read, 400 are pending; if that exceeds kGrainsBehind, reading resumes at 500 -
    // kGrainsBehind.
    if (written - grainEventsRead > kGrainsBehind)
        grainEventsRead = written - kGrainsBehind;

    juce::Array<juce::var> grains;
    // Records beyond the per-tick cap stay unread and go out on the next tick.
    while (grainEventsRead != written && grains.size() < kGrainsPerTick)
    {
        const auto& e = engine.events[(size_t) (grainEventsRead % (std::uint32_t) dsp::Grainer::kEvents)];
        // The page receives plain arrays without names, so this order is part of the contract with
        // it.
        grains.add (juce::Array<juce::var> { (double) e.octaves.load (std::memory_order_relaxed),
                                             (double) e.pan.load (std::memory_order_relaxed),
                                             (double) e.gain.load (std::memory_order_relaxed),
                                             (double) e.seconds.load (std::memory_order_relaxed),
                                             e.reversed.load (std::memory_order_relaxed) ? 1 : 0,
                                             (double) e.position.load (std::memory_order_relaxed) });
        ++grainEventsRead;
    }
    return object ({ { "grains", grains },
                     { "level", (double) processor.getGrainLevelMeter() },
                     { "dry", (double) processor.getDryLevelMeter() } });
}

void QuillmerePollexWebEditor::Bridge::tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing,
                                             const EventSink& emit)
{
    if (core.updatePresetSelection (browserShowing))
        emit ("presetSelection", {});
    emit ("grainTempo", object ({ { "bpm", processor.getBpm() }, { "loopWaiting", processor.isLoopWaiting() } }));
    emit ("lfoPhase", (double) processor.getLfoDisplayPhase());

    if (core.headerTools != nullptr)
    {
        // A void result means there is nothing to send, so the page keeps what it last received.
        if (auto tuner = core.headerTools->analyseTuner(); ! tuner.isVoid())
            emit ("tuner", tuner);
        if (auto spectrum = core.headerTools->analyseSpectrum(); ! spectrum.isVoid())
            emit ("eqSpectrum", spectrum);
    }

    if (editorShowing)
        emit ("grainCosmos", grainCosmos());
    else
        // Grains of a hidden stretch are never sent.
        grainEventsRead = processor.getEngine().eventCount.load (std::memory_order_acquire);

    // The page's own edits leave the generation alone; a preset load or restore moves it.
    if (const int generation = processor.getLfoGeneration(); generation != lastLfoGeneration)
    {
        // Stores the value that was compared, not a second read: a change arriving in between
        // still differs on the next tick and is sent then.
        lastLfoGeneration = generation;
        emit ("lfoBreakpoints", processor.lfoGetBreakpoints ({}));
        emit ("lfoRouting", processor.lfoRoutingGet ({}));
    }
}
} // namespace vx::pollex
