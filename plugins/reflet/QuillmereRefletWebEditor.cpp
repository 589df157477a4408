/*
 * Connects the delay processor to a web page. The page calls in through native functions that the
 * bridge registers while the base class is built, and the timer sends events out through the
 * bridge's tick, which hands each one to emitEvent. The timer has to stop before the bridge is
 * destroyed.
 */
#include "QuillmereRefletWebEditor.h"

#include "RefletFace.h"

namespace vx::reflet
{
plugin::WebEditorProduct QuillmereRefletWebEditor::product()
{
    plugin::WebEditorProduct product;
    product.slug = "reflet";
    product.version = QUILLMERE_PRODUCT_VERSION;
    product.defaultWidth = 382;
    product.defaultHeight = 624;
    // About 45 ticks a second, which is also the rate of the meter events.
    product.timerIntervalMs = 22;
    product.faceZip = RefletFace::jsui_zip;
    product.faceZipSize = (size_t) RefletFace::jsui_zipSize;
    product.factoryFolder = juce::File (QUILLMERE_PRODUCT_PRESET_SOURCE_DIR);
    return product;
}

plugin::WebEditorServices QuillmereRefletWebEditor::services (QuillmereRefletProcessor& p)
{
    return { p, p.getParameterTree(), p.getPresetStore(), p.getFaceState() };
}

// The base is built before bridge, so the lambda may pass on the bridge's address but must not
// read its members.
QuillmereRefletWebEditor::QuillmereRefletWebEditor (QuillmereRefletProcessor& p)
    : plugin::WebEditor (services (p), product(), [this] (Options o) { return Bridge::addNatives (std::move (o), bridge); }),
      bridge (p)
{
}

QuillmereRefletWebEditor::~QuillmereRefletWebEditor()
{
    // The bridge goes before the base: no tick may reach it on the way.
    stopTimer();
}

void QuillmereRefletWebEditor::timerCallback()
{
    bridge.tick (core, browser.isShowing(), isShowing(),
                 [this] (const juce::Identifier& name, const juce::var& payload) { emitEvent (name, payload); });
}

//==============================================================================
QuillmereRefletWebEditor::Bridge::Bridge (QuillmereRefletProcessor& p)
    : processor (p), delay (p, p.linkedDelay, p.inputMeter, "", &QuillmereRefletProcessor::wholeMsText)
{
}

QuillmereRefletWebEditor::Options QuillmereRefletWebEditor::Bridge::addNatives (Options options, Bridge& bridge)
{
    // The callback keeps this pointer by value, since it runs long after addNatives has returned.
    auto* b = &bridge;
    options = std::move (options).withNativeFunction ("formatKnobValue", [b] (const juce::Array<juce::var>& args,
                                                                              juce::WebBrowserComponent::NativeFunctionCompletion done)
                                                      { done (b->formatKnobValue (args)); });
    return plugin::DelayFeed::addNatives (std::move (options), bridge.delay);
}

juce::String QuillmereRefletWebEditor::Bridge::formatKnobValue (const juce::Array<juce::var>& args) const
{
    // The readout callback lets the delay feed supply a text of its own for a parameter id.
    return plugin::knobValueText (processor.getParameterTree(), args, [this] (const juce::String& id) { return delay.readout (id); });
}

// The editor's own visibility is ignored here: the delay events go out on every tick, and
// browserShowing concerns the preset selection alone.
void QuillmereRefletWebEditor::Bridge::tick (plugin::WebEditorCore& core, bool browserShowing, bool, const plugin::EventSink& emit)
{
    if (core.updatePresetSelection (browserShowing))
        emit ("presetSelection", {});
    delay.emitEvents (emit);
}
} // namespace vx::reflet
