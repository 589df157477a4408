#pragma once

#include "QuillmerePollexProcessor.h"
#include "shared/plugin/WebEditor.h"

#include <cstdint>

namespace vx::pollex
{
/** Pollex's web editor: the shared editor with the granular natives and the events its
    33 ms timer feeds the page with (tempo, LFO phase, header tools, the grain cosmos and the
    LFO state after a preset load or restore). */
class QuillmerePollexWebEditor : public plugin::WebEditor
{
public:
    using Options = juce::WebBrowserComponent::Options;
    using EventSink = plugin::EventSink;

    /** Grains one tick sends, and how far behind the ring's writer the reader may fall. */
    static constexpr int kGrainsPerTick = 48;
    static constexpr std::uint32_t kGrainsBehind = (std::uint32_t) dsp::Grainer::kEvents;

    static plugin::WebEditorProduct product();
    static plugin::WebEditorServices services (QuillmerePollexProcessor& processor);

    /** The tuner reads the grain engine's own detector, 30 to 1400 Hz. */
    static dsp::PitchResult grainTunerPitch (const float* frame, int count, double sampleRate, std::vector<float>& work,
                                             std::vector<float>& work2);

    /** The natives and the timer's events over the processor, apart from the web view so that
        they can be driven without a display. */
    class Bridge
    {
    public:
        explicit Bridge (QuillmerePollexProcessor& p);

        /** Registers formatKnobValue, lfoGetBreakpoints, lfoSetBreakpoints, lfoRoutingGet,
            lfoRoutingSet and loopExport, in that order. Only the bridge's address is taken: it
            may still be under construction. */
        static Options addNatives (Options options, Bridge& bridge);

        /** "drag" starts an external drag of the written loop where it can, else the file is
            revealed; false only when no loop was written. */
        juce::var loopExport (const juce::Array<juce::var>& args);

        /** One timer tick, every event in its order, each through emit. browserShowing gates
            the preset selection, editorShowing the grain cosmos. */
        void tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing, const EventSink& emit);

        QuillmerePollexProcessor& processor;
        /** The window an export drag starts from; null: the one under the mouse. */
        juce::Component* dragSource = nullptr;
        int lastLfoGeneration = -1;
        std::uint32_t grainEventsRead = 0;

    private:
        juce::var grainCosmos();
    };

    explicit QuillmerePollexWebEditor (QuillmerePollexProcessor& processor);
    ~QuillmerePollexWebEditor() override;

    void timerCallback() override;

private:
    Bridge bridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmerePollexWebEditor)
};
} // namespace vx::pollex
