#pragma once

#include "QuillmereRefletProcessor.h"
#include "shared/plugin/DelayFeed.h"
#include "shared/plugin/WebEditor.h"

namespace vx::reflet
{
/** Reflet's web editor: the shared editor with the delay feed's natives and events. */
class QuillmereRefletWebEditor : public plugin::WebEditor
{
public:
    using Options = juce::WebBrowserComponent::Options;

    static plugin::WebEditorProduct product();
    static plugin::WebEditorServices services (QuillmereRefletProcessor& processor);

    /** The natives and the timer's events over the processor, apart from the web view so that
        they can be driven without a display. */
    class Bridge
    {
    public:
        explicit Bridge (QuillmereRefletProcessor& p);

        /** Registers formatKnobValue and getDelayTimesMs. Only the bridge's address is taken:
            it may still be under construction. */
        static Options addNatives (Options options, Bridge& bridge);

        juce::String formatKnobValue (const juce::Array<juce::var>& args) const;

        /** One timer tick: "presetSelection" while due, then "delayMeter". */
        void tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing, const plugin::EventSink& emit);

        QuillmereRefletProcessor& processor;
        plugin::DelayFeed delay;
    };

    explicit QuillmereRefletWebEditor (QuillmereRefletProcessor& processor);
    ~QuillmereRefletWebEditor() override;

    void timerCallback() override;

private:
    Bridge bridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereRefletWebEditor)
};
} // namespace vx::reflet
