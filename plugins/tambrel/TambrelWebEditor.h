#pragma once

#include "QuillmereTambrelProcessor.h"
#include "shared/plugin/WebEditor.h"

namespace vx::tambrel
{
/** Tambrel's web editor: the shared editor with the drum sequencer's natives (song, actions,
    palette, audition, learn, MIDI export) and the position and song events. */
class TambrelWebEditor : public plugin::WebEditor
{
public:
    using Options = juce::WebBrowserComponent::Options;

    static plugin::WebEditorProduct product (seq::Edition edition);
    static plugin::WebEditorServices services (QuillmereTambrelProcessor& processor);

    /** The natives and the timer's events over the processor, apart from the web view so that
        they can be driven without a display. */
    class Bridge
    {
    public:
        explicit Bridge (QuillmereTambrelProcessor& p) : processor (p) {}

        /** Registers the product's natives in the page's order (the free edition has no MIDI
            export and no voice palette). Only the bridge's address is taken: it may still be
            under construction. */
        static Options addNatives (Options options, Bridge& bridge, seq::Edition edition);
        /** The same for a bridge already built. */
        static Options addNatives (Options options, Bridge& bridge)
        {
            return addNatives (std::move (options), bridge, bridge.processor.getEdition());
        }

        juce::var formatKnobValue (const juce::Array<juce::var>& args) const;
        juce::var tambrelGet();
        juce::var tambrelSet (const juce::Array<juce::var>& args);
        juce::var tambrelAction (const juce::Array<juce::var>& args);
        juce::var midiExport (const juce::Array<juce::var>& args);
        juce::var paletteGet() const;
        juce::var paletteSet (const juce::Array<juce::var>& args);
        juce::var audition (const juce::Array<juce::var>& args);
        juce::var learn (const juce::Array<juce::var>& args);
        juce::var auditionNote (const juce::Array<juce::var>& args);

        /** One timer tick: "presetSelection" while due, "tambrelPos" on a change or every 22nd
            tick, "tambrelSong" when the song moved on since the page last saw it. */
        void tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing, const plugin::EventSink& emit);

        QuillmereTambrelProcessor& processor;
        /** Where an export's drag starts from: the editor, once it exists. */
        juce::Component* dragSource = nullptr;
        int lastSongRevision = -1; // -1 until the page fetched the song
        juce::int64 lastStep = -1;
        bool lastPlaying = false, lastHost = false;
        int lastPattern = 0, lastClipBars = 0;
        int ticksSincePosition = 0;
    };

    explicit TambrelWebEditor (QuillmereTambrelProcessor& processor);
    ~TambrelWebEditor() override;

    void timerCallback() override;

private:
    Bridge bridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TambrelWebEditor)
};
} // namespace vx::tambrel
