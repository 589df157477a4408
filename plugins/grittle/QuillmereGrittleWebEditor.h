#pragma once

#include "QuillmereGrittleProcessor.h"
#include "shared/plugin/CompMeterFeed.h"
#include "shared/plugin/WebEditor.h"

namespace vx::grittle
{
/** Grittle's web editor: the shared editor with the parameters' own texts and the comp meter. */
class QuillmereGrittleWebEditor : public plugin::WebEditor
{
public:
    using Options = juce::WebBrowserComponent::Options;

    static plugin::WebEditorProduct product();
    static plugin::WebEditorServices services (QuillmereGrittleProcessor& processor);

    /** The natives and the timer's events over the processor, apart from the web view so that
        they can be driven without a display. */
    class Bridge
    {
    public:
        explicit Bridge (QuillmereGrittleProcessor& p);

        /** Registers formatKnobValue. Only the bridge's address is taken: it may still be under
            construction. */
        static Options addNatives (Options options, Bridge& bridge);

        juce::String formatKnobValue (const juce::Array<juce::var>& args) const;

        /** One timer tick: "presetSelection" while due, then "compMeter" while Comp is chosen. */
        void tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing, const plugin::EventSink& emit);

        QuillmereGrittleProcessor& processor;
        plugin::CompMeterFeed comp;
    };

    explicit QuillmereGrittleWebEditor (QuillmereGrittleProcessor& processor);
    ~QuillmereGrittleWebEditor() override;

    void timerCallback() override;

private:
    Bridge bridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereGrittleWebEditor)
};
} // namespace vx::grittle
