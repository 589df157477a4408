#pragma once

#include "QuillmereOstinProcessor.h"
#include "shared/plugin/WebEditor.h"

namespace vx::ostin
{
/** Ostin's web editor (both editions): the shared editor with the song, settings, learn and
    export natives, and the timer's position, learn and song events. */
class OstinWebEditor : public plugin::WebEditor
{
public:
    using Options = juce::WebBrowserComponent::Options;
    using EventSink = plugin::EventSink;

    static constexpr const char* kNoticeId = "liveSetupOstin";

    static plugin::WebEditorProduct product (seq::Edition edition);
    static plugin::WebEditorServices services (QuillmereOstinProcessor& processor);

    /** The natives and the timer's events over the processor, apart from the web view so that
        they can be driven without a display. */
    class Bridge
    {
    public:
        explicit Bridge (QuillmereOstinProcessor& p) : processor (p) {}
        /** An armed learn ends with the editor. */
        ~Bridge() { cancelLearn(); }

        /** "ostinChords" and the product's natives after reportContentSize, in their order.
            Only the bridge's address is taken: it may still be under construction. */
        static Options addNatives (Options options, Bridge& bridge);

        juce::var formatKnobValue (const juce::Array<juce::var>& args) const;
        juce::var ostinGet();
        juce::var ostinSet (const juce::Array<juce::var>& args);
        juce::var ostinAction (const juce::Array<juce::var>& args);
        juce::var ostinMidiExport (const juce::Array<juce::var>& args);
        juce::var paletteGet() const;
        juce::var paletteSet (const juce::Array<juce::var>& args);
        juce::var followGet() const;
        juce::var followSet (const juce::Array<juce::var>& args);
        juce::var synthGet() const;
        juce::var synthSelect (const juce::Array<juce::var>& args);
        juce::var ccLearn (const juce::Array<juce::var>& args);
        juce::var synthSaveCustom (const juce::Array<juce::var>& args);

        /** The follow record as stored: on (a JSON boolean, else false), mode 1..5 (1 when
            not a number), id and name cut to 64 and 80 characters. */
        static juce::var normalisedFollow (const juce::String& text);

        /** One timer tick: "presetSelection", "ostinPos", "ostinLearn", "ostinSong", each when due. */
        void tick (plugin::WebEditorCore& core, bool browserShowing, bool editorShowing, const EventSink& emit);

        void cancelLearn() noexcept;

        struct Position
        {
            juce::int64 step = -1;
            bool playing = false, host = false;
            int pattern = 0, keys = 0, held = 0, clipBars = 0;

            bool operator== (const Position& o) const noexcept
            {
                return step == o.step && playing == o.playing && host == o.host && pattern == o.pattern && keys == o.keys
                       && held == o.held && clipBars == o.clipBars;
            }
        };

        QuillmereOstinProcessor& processor;
        /** Where an export drag starts from: the editor; none without a window. */
        juce::Component* dragSource = nullptr;
        /** The song revision the page holds; -1 until it first asks for the song. */
        int lastSongRevision = -1;
        Position lastPosition;
        int unchangedTicks = 0;

    private:
        juce::var songEvent() const;
    };

    explicit OstinWebEditor (QuillmereOstinProcessor& processor);
    ~OstinWebEditor() override;

    void timerCallback() override;

private:
    Bridge bridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstinWebEditor)
};
} // namespace vx::ostin
