#include "QuillmereHaldenWebEditor.h"

#include "HaldenFace.h"
#include "shared/dsp/DelayTimeMap.h"

#include <algorithm>
#include <cmath>

namespace vx::halden
{
namespace
{
    float raw (const QuillmereHaldenProcessor& p, const char* id)
    {
        const auto* cell = p.getParameterTree().getRawParameterValue (id);
        return cell != nullptr ? cell->load (std::memory_order_relaxed) : 0.0f;
    }

    double editorTempo (double bpm) { return std::isfinite (bpm) ? std::clamp (bpm, 20.0, 300.0) : 120.0; }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o);
    }
} // namespace

const juce::String QuillmereHaldenWebEditor::kLeftTimeMs { "dly.ltimeMs" };
const juce::String QuillmereHaldenWebEditor::kRightTimeMs { "dly.rtimeMs" };

plugin::WebEditorProduct QuillmereHaldenWebEditor::product()
{
    plugin::WebEditorProduct product;
    product.slug = "halden";
    product.version = QUILLMERE_PRODUCT_VERSION;
    product.defaultWidth = 910;
    product.defaultHeight = 651;
    product.timerIntervalMs = 22;
    product.background = juce::Colour (0xff0f1315);
    product.faceZip = HaldenFace::jsui_zip;
    product.faceZipSize = (size_t) HaldenFace::jsui_zipSize;
    product.factoryFolder = juce::File (QUILLMERE_PRODUCT_PRESET_SOURCE_DIR);
    return product;
}

plugin::WebEditorServices QuillmereHaldenWebEditor::services (QuillmereHaldenProcessor& p)
{
    return { p, p.getParameterTree(), p.getPresetStore(), p.getFaceState(), &p.getTunerCapture(), &p.getSpectrumCapture(), &p.getTunerMute() };
}

QuillmereHaldenWebEditor::QuillmereHaldenWebEditor (QuillmereHaldenProcessor& p)
    : plugin::WebEditor (services (p), product(), [this] (Options o) { return Bridge::addNatives (std::move (o), bridge); }),
      bridge (p)
{
}

QuillmereHaldenWebEditor::~QuillmereHaldenWebEditor()
{
    // The bridge goes before the base: no tick may reach it on the way.
    stopTimer();
}

void QuillmereHaldenWebEditor::timerCallback()
{
    bridge.tick (core, browser.isShowing(), isShowing(),
                 [this] (const juce::Identifier& name, const juce::var& payload) { emitEvent (name, payload); });
}

//==============================================================================
QuillmereHaldenWebEditor::Bridge::Bridge (QuillmereHaldenProcessor& p)
    : processor (p), modulation (p.getParameterTree(), "mod.", p.getModulationReadouts()),
      comp (p.getParameterTree(), "art.", p.getArtifactModule())
{
}

QuillmereHaldenWebEditor::Options QuillmereHaldenWebEditor::Bridge::addNatives (Options options, Bridge& bridge)
{
    using Args = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    auto* b = &bridge;
    return plugin::ModulationFeed::addNatives (std::move (options))
        .withNativeFunction ("formatKnobValue", [b] (Args args, Completion done) { done (b->formatKnobValue (args)); })
        .withNativeFunction ("getDelayTimesMs", [b] (Args, Completion done) { done (b->delayTimesMs()); });
}

juce::String QuillmereHaldenWebEditor::Bridge::formatKnobValue (const juce::Array<juce::var>& args) const
{
    return plugin::knobValueText (processor.getParameterTree(), args, [this] (const juce::String& id) { return readout (id); });
}

std::optional<juce::String> QuillmereHaldenWebEditor::Bridge::readout (const juce::String& id) const
{
    if (id == "dly.ltime" || id == "dly.rtime")
    {
        auto side = id;
        if (raw (processor, "dly.sync") >= 0.5f)
            side = processor.getDelayMasterSide() == 1 ? "dly.rtime" : "dly.ltime";
        const bool division = raw (processor, "dly.timeunit") <= 0.5f;
        return quillmerereflet::timeMap().toText (raw (processor, side.toRawUTF8()), division, 120.0);
    }
    if (id == kLeftTimeMs)
        return processor.timeMsReadout ("dly.ltime");
    if (id == kRightTimeMs)
        return processor.timeMsReadout ("dly.rtime");
    return modulation.readout (id);
}

juce::var QuillmereHaldenWebEditor::Bridge::delayTimesMs() const
{
    return juce::Array<juce::var> { (double) processor.timeMs ("dly.ltime"), (double) processor.timeMs ("dly.rtime") };
}

//==============================================================================
void QuillmereHaldenWebEditor::Bridge::tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing,
                                             const EventSink& emit)
{
    if (core.updatePresetSelection (browserShowing))
        emit ("presetSelection", {});
    emit ("delayMeter", delayMeter());
    modulation.emitEvents (emit);
    comp.emitEvent (editorShowing, emit);

    if (core.headerTools != nullptr)
    {
        if (auto tuner = core.headerTools->analyseTuner(); ! tuner.isVoid())
            emit ("tuner", tuner);
        if (auto spectrum = core.headerTools->analyseSpectrum(); ! spectrum.isVoid())
            emit ("eqSpectrum", spectrum);
    }
}

juce::var QuillmereHaldenWebEditor::Bridge::delayMeter() const
{
    return object ({ { "level", (double) processor.getInputMeter().level.load (std::memory_order_relaxed) },
                     { "strikes", processor.getInputMeter().strikes.load() },
                     { "bpm", editorTempo (processor.getBpm()) },
                     { "side", processor.getDelayMasterSide() } });
}
} // namespace vx::halden
