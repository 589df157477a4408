#pragma once

#include "QuillmereHaldenProcessor.h"
#include "shared/plugin/CompMeterFeed.h"
#include "shared/plugin/DelayFeed.h"
#include "shared/plugin/ModulationFeed.h"
#include "shared/plugin/WebEditor.h"

#include <cstdint>
#include <optional>

namespace vx::halden
{
/** Halden's web editor: the shared editor with the multi-effect's own natives and the
    events its timer feeds the page with. */
class QuillmereHaldenWebEditor : public plugin::WebEditor
{
public:
    using Options = juce::WebBrowserComponent::Options;
    using EventSink = plugin::EventSink;

    /** Pseudo ids of formatKnobValue: the delay times in milliseconds. */
    static const juce::String kLeftTimeMs;
    static const juce::String kRightTimeMs;

    static plugin::WebEditorProduct product();
    static plugin::WebEditorServices services (QuillmereHaldenProcessor& processor);

    /** The natives and the timer's events over the processor, apart from the web view so that
        they can be driven without a display. */
    class Bridge
    {
    public:
        explicit Bridge (QuillmereHaldenProcessor& p);

        /** Registers getPitchWaves, formatKnobValue and getDelayTimesMs. Only the bridge's
            address is taken: it may still be under construction. */
        static Options addNatives (Options options, Bridge& bridge);

        juce::String formatKnobValue (const juce::Array<juce::var>& args) const;
        /** The delay's and the modulation's own readouts of formatKnobValue. */
        std::optional<juce::String> readout (const juce::String& id) const;

        /** One timer tick, every event in its order, each through emit. browserShowing gates
            the preset selection, editorShowing the comp meter. */
        void tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing, const EventSink& emit);

        QuillmereHaldenProcessor& processor;
        plugin::ModulationFeed modulation;
        plugin::CompMeterFeed comp;
        plugin::DelayFeed delay;
    };

    explicit QuillmereHaldenWebEditor (QuillmereHaldenProcessor& processor);
    ~QuillmereHaldenWebEditor() override;

    void timerCallback() override;

private:
    Bridge bridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereHaldenWebEditor)
};
} // namespace vx::halden
