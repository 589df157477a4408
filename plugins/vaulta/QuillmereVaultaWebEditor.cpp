/*
 * Shows the reverb's page in the shared web editor and gives it one native function of its own,
 * which returns the display text for a knob value. Construction describes the product, passes the
 * processor's services to the base and registers that native on the bridge.
 */
#include "QuillmereVaultaWebEditor.h"

#include "VaultaFace.h"

namespace vx::vaulta
{
plugin::WebEditorProduct QuillmereVaultaWebEditor::product()
{
    plugin::WebEditorProduct product;
    product.slug = "vaulta";
    product.version = QUILLMERE_PRODUCT_VERSION;
    product.defaultWidth = 206;
    product.defaultHeight = 624;
    // Nothing of the audio thread is shown and the selection travels in the preset replies.
    product.timerIntervalMs = 0;
    product.faceZip = VaultaFace::jsui_zip;
    product.faceZipSize = (size_t) VaultaFace::jsui_zipSize;
    product.factoryFolder = juce::File (QUILLMERE_PRODUCT_PRESET_SOURCE_DIR);
    return product;
}

plugin::WebEditorServices QuillmereVaultaWebEditor::services (QuillmereVaultaProcessor& p)
{
    return { p, p.getParameterTree(), p.getPresetStore(), p.getFaceState() };
}

// The base is constructed before the bridge member, so the lambda may pass on only the bridge's
// address and must not read from it. The native uses the pointer later, when the page calls.
QuillmereVaultaWebEditor::QuillmereVaultaWebEditor (QuillmereVaultaProcessor& p)
    : plugin::WebEditor (services (p), product(), [this] (Options o) { return Bridge::addNatives (std::move (o), bridge); }),
      bridge (p)
{
}

QuillmereVaultaWebEditor::Options QuillmereVaultaWebEditor::Bridge::addNatives (Options options, Bridge& bridge)
{
    auto* b = &bridge;
    return std::move (options).withNativeFunction ("formatKnobValue", [b] (const juce::Array<juce::var>& args,
                                                                          juce::WebBrowserComponent::NativeFunctionCompletion done)
                                                   { done (b->formatKnobValue (args)); });
}

juce::String QuillmereVaultaWebEditor::Bridge::formatKnobValue (const juce::Array<juce::var>& args) const
{
    return plugin::knobValueText (processor.getParameterTree(), args, {});
}
} // namespace vx::vaulta
