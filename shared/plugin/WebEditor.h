#pragma once

#include "shared/plugin/SinglePageBrowser.h"
#include "shared/plugin/WebEditorCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin
{
/** The editor every product shows: one web view over the whole window, fed by the shared
    natives and relays of WebEditorCore. A product derives from it, passes its natives in
    and overrides timerCallback for its own events (calling updatePresetSelection first). */
class WebEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    WebEditor (WebEditorServices services, WebEditorProduct product, const WebEditorCore::OptionsHook& productNatives = {});
    ~WebEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** The control under the mouse, as the page last reported it; -1 until then. */
    int getControlParameterIndex (juce::Component&) override;
    /** The shared part of a tick; products with events of their own override this. */
    void timerCallback() override { updatePresetSelection(); }

protected:
    /** Emits "presetSelection" once per change of the selection or its modified state. */
    void updatePresetSelection();
    /** Events reach the page only while the browser is visible; otherwise they are dropped. */
    void emitEvent (const juce::Identifier& name, const juce::var& payload) { browser.emitEventIfBrowserIsVisible (name, payload); }

    WebEditorCore core;
    SinglePageBrowser browser;
};
} // namespace vx::plugin
