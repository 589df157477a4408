/*
 * Connects the effect's processor to the web page that shows its controls. Traffic runs both ways
 * through Bridge: the page calls native functions that answer with value texts, and each timer
 * callback runs one tick that pushes events to the page. Bridge gets its event sink as an
 * argument, so it needs no web view itself. The editor adds the product description, the processor
 * objects lent to the base class, and the order of construction and shutdown.
 */
#include "QuillmereHaldenWebEditor.h"

#include "HaldenFace.h"
#include "shared/dsp/GrainSyncMap.h"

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
    // 22 ms between ticks is about 45 event rounds a second.
    product.timerIntervalMs = 22;
    product.background = juce::Colour (0xff0f1315);
    product.faceZip = HaldenFace::jsui_zip;
    product.faceZipSize = (size_t) HaldenFace::jsui_zipSize;
    // The folder is a path fixed at compile time by the macro.
    product.factoryFolder = juce::File (QUILLMERE_PRODUCT_PRESET_SOURCE_DIR);
    return product;
}

// The last three entries are addresses of objects inside the processor, so the processor must
// outlive the editor.
plugin::WebEditorServices QuillmereHaldenWebEditor::services (QuillmereHaldenProcessor& p)
{
    return { p, p.getParameterTree(), p.getPresetStore(), p.getFaceState(), &p.getTunerCapture(), &p.getSpectrumCapture(), &p.getTunerMute() };
}

// The base class is constructed before bridge. That is why services and product are static, and
// why the lambda only hands bridge on by reference.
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
    // The two flags differ: the first asks about the browser component, the second about the whole
    // editor.
    bridge.tick (core, browser.isShowing(), isShowing(),
                 [this] (const juce::Identifier& name, const juce::var& payload) { emitEvent (name, payload); });
}

//==============================================================================
QuillmereHaldenWebEditor::Bridge::Bridge (QuillmereHaldenProcessor& p)
    : processor (p), modulation (p.getParameterTree(), "mod.", p.getModulationReadouts()),
      comp (p.getParameterTree(), "art.", p.getArtifactModule()),
      delay (p, p.getLinkedDelay(), p.getInputMeter(), "dly.", &dsp::millisecondsText)
{
}

QuillmereHaldenWebEditor::Options QuillmereHaldenWebEditor::Bridge::addNatives (Options options, Bridge& bridge)
{
    using Args = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    // The callback runs long after this function has returned, so it captures a copy of the
    // pointer. The bridge must still exist whenever the page calls.
    auto* b = &bridge;
    return plugin::DelayFeed::addNatives (plugin::ModulationFeed::addNatives (std::move (options))
                                              .withNativeFunction ("formatKnobValue", [b] (Args args, Completion done)
                                                                   { done (b->formatKnobValue (args)); }),
                                          bridge.delay);
}

juce::String QuillmereHaldenWebEditor::Bridge::formatKnobValue (const juce::Array<juce::var>& args) const
{
    return plugin::knobValueText (processor.getParameterTree(), args, [this] (const juce::String& id) { return readout (id); });
}

// The delay is asked first and its answer wins. An empty result means that neither feed has a text
// of its own for the id.
std::optional<juce::String> QuillmereHaldenWebEditor::Bridge::readout (const juce::String& id) const
{
    if (auto text = delay.readout (id))
        return text;
    return modulation.readout (id);
}

//==============================================================================
void QuillmereHaldenWebEditor::Bridge::tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing,
                                             const EventSink& emit)
{
    // The event has an empty payload; it only tells the page that the selection was updated.
    if (core.updatePresetSelection (browserShowing))
        emit ("presetSelection", {});
    delay.emitEvents (emit);
    modulation.emitEvents (emit);
    comp.emitEvent (editorShowing, emit);

    // Without header tools the tick ends here, with the feeds above already sent.
    if (core.headerTools != nullptr)
    {
        // A void result means there is nothing to send on this tick, so the page gets no tuner
        // event.
        if (auto tuner = core.headerTools->analyseTuner(); ! tuner.isVoid())
            emit ("tuner", tuner);
        if (auto spectrum = core.headerTools->analyseSpectrum(); ! spectrum.isVoid())
            emit ("eqSpectrum", spectrum);
    }
}

} // namespace vx::halden
