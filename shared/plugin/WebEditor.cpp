/*
 * Ties the web view's lifetime to the editor core. The core is built before the browser, because
 * the browser's options come from it, and each timer tick asks the core whether the preset
 * selection must be announced.
 */
#include "shared/plugin/WebEditor.h"

#include "shared/plugin/WebFace.h"

namespace vx::plugin
{
WebEditor::WebEditor (WebEditorServices services, WebEditorProduct product, const WebEditorCore::OptionsHook& productNatives)
    : juce::AudioProcessorEditor (services.processor),
      core (*this, services, std::move (product)),
      browser (core.buildOptions (productNatives))
{
    // Clears `seen`, so the first tick with a visible browser announces the selection.
    core.shownSelection = {};
    core.updates.setBrowser (&browser);
    core.attach();

    setOpaque (true);
    addAndMakeVisible (browser);
    browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    const auto size = core.initialSize();
    setSize (size.x, size.y);
    // Host-resizable only once the page has reported its design size.
    setResizable (false, false);

    if (core.product.timerIntervalMs > 0)
        startTimer (core.product.timerIntervalMs);
}

WebEditor::~WebEditor()
{
    stopTimer();
    core.closeCaptures();
    // The update feed must let go of the browser before the member is destroyed.
    core.updates.setBrowser (nullptr);
    webface::releaseScripts (browser);
}

void WebEditor::paint (juce::Graphics& g)
{
    g.fillAll (core.product.background);
}

void WebEditor::resized()
{
    browser.setBounds (getLocalBounds());
    // The constructor's setSize arrives here before the page has reported a design size, and
    // storeSize then stores nothing.
    core.storeSize (browser.getWidth(), browser.getHeight());
}

int WebEditor::getControlParameterIndex (juce::Component&)
{
    return core.relays.controlIndex.getControlParameterIndex();
}

void WebEditor::updatePresetSelection()
{
    if (core.updatePresetSelection (browser.isShowing()))
        emitEvent ("presetSelection", {});
}
} // namespace vx::plugin
