#pragma once

#include "QuillmereWavernProcessor.h"
#include "shared/plugin/ModulationFeed.h"
#include "shared/plugin/WebEditor.h"

namespace vx::wavern
{
/** Wavern's web editor: the shared editor with the modulation feed's natives and events. */
class QuillmereWavernWebEditor : public plugin::WebEditor
{
public:
    using Options = juce::WebBrowserComponent::Options;

    static plugin::WebEditorProduct product();
    static plugin::WebEditorServices services (QuillmereWavernProcessor& processor);

    /** The natives and the timer's events over the processor, apart from the web view so that
        they can be driven without a display. */
    class Bridge
    {
    public:
        explicit Bridge (QuillmereWavernProcessor& p);

        /** Registers getPitchWaves and formatKnobValue. Only the bridge's address is taken: it
            may still be under construction. */
        static Options addNatives (Options options, Bridge& bridge);

        juce::String formatKnobValue (const juce::Array<juce::var>& args) const;

        /** One timer tick: "presetSelection" while due, then "filterMod" and "pitchMod". */
        void tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing, const plugin::EventSink& emit);

        QuillmereWavernProcessor& processor;
        plugin::ModulationFeed modulation;
    };

    explicit QuillmereWavernWebEditor (QuillmereWavernProcessor& processor);
    ~QuillmereWavernWebEditor() override;

    void timerCallback() override;

private:
    Bridge bridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereWavernWebEditor)
};
} // namespace vx::wavern
