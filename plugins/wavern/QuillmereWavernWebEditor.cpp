/*
 * Joins the modulation page to its processor. The page asks for knob texts through natives on the
 * bridge, while the timer's tick sends preset and modulation events the other way. The bridge's
 * feed is tied to the processor's atomics modL, modR, semitones and phase, which the audio path
 * fills after the module has run.
 */
#include "QuillmereWavernWebEditor.h"

#include "WavernFace.h"

namespace vx::wavern
{
plugin::WebEditorProduct QuillmereWavernWebEditor::product()
{
    plugin::WebEditorProduct product;
    product.slug = "wavern";
    product.version = QUILLMERE_PRODUCT_VERSION;
    product.defaultWidth = 206;
    product.defaultHeight = 624;
    // About 45 ticks a second, which bounds how often the page can get new modulation events.
    product.timerIntervalMs = 22;
    product.faceZip = WavernFace::jsui_zip;
    product.faceZipSize = (size_t) WavernFace::jsui_zipSize;
    product.factoryFolder = juce::File (QUILLMERE_PRODUCT_PRESET_SOURCE_DIR);
    return product;
}

plugin::WebEditorServices QuillmereWavernWebEditor::services (QuillmereWavernProcessor& p)
{
    return { p, p.getParameterTree(), p.getPresetStore(), p.getFaceState() };
}

// The base is constructed before the bridge, so this lambda may only pass the bridge's address on;
// its processor and modulation members are not set up yet.
QuillmereWavernWebEditor::QuillmereWavernWebEditor (QuillmereWavernProcessor& p)
    : plugin::WebEditor (services (p), product(), [this] (Options o) { return Bridge::addNatives (std::move (o), bridge); }),
      bridge (p)
{
}

QuillmereWavernWebEditor::~QuillmereWavernWebEditor()
{
    // The bridge goes before the base: no tick may reach it on the way.
    stopTimer();
}

void QuillmereWavernWebEditor::timerCallback()
{
    bridge.tick (core, browser.isShowing(), isShowing(),
                 [this] (const juce::Identifier& name, const juce::var& payload) { emitEvent (name, payload); });
}

//==============================================================================
QuillmereWavernWebEditor::Bridge::Bridge (QuillmereWavernProcessor& p)
    : processor (p), modulation (p.getParameterTree(), "", { p.modL, p.modR, p.semitones, p.phase })
{
}

QuillmereWavernWebEditor::Options QuillmereWavernWebEditor::Bridge::addNatives (Options options, Bridge& bridge)
{
    auto* b = &bridge;
    options = plugin::ModulationFeed::addNatives (std::move (options));
    return std::move (options).withNativeFunction ("formatKnobValue", [b] (const juce::Array<juce::var>& args,
                                                                          juce::WebBrowserComponent::NativeFunctionCompletion done)
                                                   { done (b->formatKnobValue (args)); });
}

juce::String QuillmereWavernWebEditor::Bridge::formatKnobValue (const juce::Array<juce::var>& args) const
{
    // The callback lets the feed supply a text by parameter id, so this native depends on
    // modulation as well as on the parameter tree.
    return plugin::knobValueText (processor.getParameterTree(), args, [this] (const juce::String& id) { return modulation.readout (id); });
}

void QuillmereWavernWebEditor::Bridge::tick (plugin::WebEditorCore& core, bool browserShowing, bool, const plugin::EventSink& emit)
{
    if (core.updatePresetSelection (browserShowing))
        emit ("presetSelection", {});
    // Called on every tick, unlike the preset event above, which goes out only when the core
    // reports that one is due.
    modulation.emitEvents (emit);
}
} // namespace vx::wavern
