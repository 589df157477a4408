/*
 * Connects the processor to a web-based editor face. Static functions describe the product and
 * collect the processor's services for the shared base, while the nested bridge answers the page's
 * calls and sends it events. The base's timer drives the bridge, so the bridge has to outlive the
 * last tick.
 */
#include "QuillmereGrittleWebEditor.h"

#include "GrittleFace.h"

namespace vx::grittle
{
plugin::WebEditorProduct QuillmereGrittleWebEditor::product()
{
    plugin::WebEditorProduct product;
    product.slug = "grittle";
    product.version = QUILLMERE_PRODUCT_VERSION;
    product.defaultWidth = 206;
    product.defaultHeight = 624;
    // 22 ms gives about 45 ticks a second, which is also the upper limit for how often tick can
    // send events.
    product.timerIntervalMs = 22;
    product.faceZip = GrittleFace::jsui_zip;
    product.faceZipSize = (size_t) GrittleFace::jsui_zipSize;
    product.factoryFolder = juce::File (QUILLMERE_PRODUCT_PRESET_SOURCE_DIR);
    return product;
}

plugin::WebEditorServices QuillmereGrittleWebEditor::services (QuillmereGrittleProcessor& p)
{
    return { p, p.getParameterTree(), p.getPresetStore(), p.getFaceState() };
}

// The base is built before the bridge member, so the lambda may pass on the bridge's address but
// must not read from it.
QuillmereGrittleWebEditor::QuillmereGrittleWebEditor (QuillmereGrittleProcessor& p)
    : plugin::WebEditor (services (p), product(), [this] (Options o) { return Bridge::addNatives (std::move (o), bridge); }),
      bridge (p)
{
}

QuillmereGrittleWebEditor::~QuillmereGrittleWebEditor()
{
    // The bridge goes before the base: no tick may reach it on the way.
    stopTimer();
}

void QuillmereGrittleWebEditor::timerCallback()
{
    bridge.tick (core, browser.isShowing(), isShowing(),
                 [this] (const juce::Identifier& name, const juce::var& payload) { emitEvent (name, payload); });
}

//==============================================================================
QuillmereGrittleWebEditor::Bridge::Bridge (QuillmereGrittleProcessor& p) : processor (p), comp (p.getParameterTree(), "", p.module)
{
}

QuillmereGrittleWebEditor::Options QuillmereGrittleWebEditor::Bridge::addNatives (Options options, Bridge& bridge)
{
    // The registered function keeps this raw pointer, so the bridge must stay at one address for
    // as long as the page can call it. The answer is given within the call itself, through done.
    auto* b = &bridge;
    return std::move (options).withNativeFunction ("formatKnobValue", [b] (const juce::Array<juce::var>& args,
                                                                          juce::WebBrowserComponent::NativeFunctionCompletion done)
                                                   { done (b->formatKnobValue (args)); });
}

juce::String QuillmereGrittleWebEditor::Bridge::formatKnobValue (const juce::Array<juce::var>& args) const
{
    // No readouts of its own: every text is the parameter's.
    return plugin::knobValueText (processor.getParameterTree(), args, {});
}

void QuillmereGrittleWebEditor::Bridge::tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing,
                                              const plugin::EventSink& emit)
{
    // The preset event depends on the browser being visible, while the comp meter below goes by
    // the editor's own visibility.
    if (core.updatePresetSelection (browserShowing))
        emit ("presetSelection", {});
    comp.emitEvent (editorShowing, emit);
}
} // namespace vx::grittle
