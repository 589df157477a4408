/*
 * Connects the sequencer's web page to its processor in both directions. Calls from the page
 * arrive as native functions registered by addNatives, each answered by a Bridge method that reads
 * or changes the processor. News for the page leaves from the editor's timer, whose tick compares
 * the processor's values with what was last sent and emits events. lastSongRevision ties the two
 * directions together: tambrelGet sets it, and tick sends a song only when the processor's
 * revision differs from it.
 */
#include "TambrelWebEditor.h"

#include "TambrelFace.h"
#include "TambrelFreeFace.h"

#include "shared/plugin/FileDrag.h"
#include "shared/plugin/NativeArgs.h"
#include "shared/seq/DrumSongJson.h"

namespace vx::tambrel
{
namespace
{
using Args = const juce::Array<juce::var>&;
using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
using plugin::nativeargs::toInt;
} // namespace

plugin::WebEditorProduct TambrelWebEditor::product (seq::Edition edition)
{
    const bool free = edition == seq::Edition::free;
    plugin::WebEditorProduct product;
    product.slug = free ? "tambrel-free" : "tambrel";
    product.version = QUILLMERE_PRODUCT_VERSION;
    product.defaultWidth = 1223;
    product.defaultHeight = free ? 783 : 784;
    product.timerIntervalMs = 22;
    product.noticeId = "liveSetupTambrel";
    product.faceZip = free ? TambrelFreeFace::jsui_zip : TambrelFace::jsui_zip;
    product.faceZipSize = (size_t) (free ? TambrelFreeFace::jsui_zipSize : TambrelFace::jsui_zipSize);
    product.factoryFolder = juce::File (QUILLMERE_PRODUCT_PRESET_SOURCE_DIR).getChildFile (free ? "free" : "");
    product.maxScale = 1.6f;
    return product;
}

plugin::WebEditorServices TambrelWebEditor::services (QuillmereTambrelProcessor& p)
{
    return { p, p.getParameterTree(), p.getPresetStore(), p.getFaceState() };
}

// The base is constructed before the bridge member, and its options lambda may run during that
// time. So the edition comes from p here: the two-argument addNatives would read it through
// bridge.processor, a reference that is not bound yet.
TambrelWebEditor::TambrelWebEditor (QuillmereTambrelProcessor& p)
    : plugin::WebEditor (services (p), product (p.getEdition()), [this, &p] (Options o) { return Bridge::addNatives (std::move (o), bridge, p.getEdition()); }),
      bridge (p)
{
    bridge.dragSource = this;
}

TambrelWebEditor::~TambrelWebEditor()
{
    // The bridge goes before the base: no tick may reach it on the way.
    stopTimer();
}

void TambrelWebEditor::timerCallback()
{
    bridge.tick (core, browser.isShowing(), isShowing(),
                 [this] (const juce::Identifier& name, const juce::var& payload) { emitEvent (name, payload); });
}

//==============================================================================
TambrelWebEditor::Options TambrelWebEditor::Bridge::addNatives (Options options, Bridge& bridge, seq::Edition edition)
{
    auto* b = &bridge;
    const bool full = edition == seq::Edition::full;
    // Wraps a body that returns its result into a native that has to call a completion, so the
    // page is answered before the native returns. withNativeFunction consumes the options, so its
    // result is stored back for the next add.
    const auto add = [&options] (const char* name, std::function<juce::var (Args)> body)
    { options = std::move (options).withNativeFunction (name, [body] (Args args, Completion done) { done (body (args)); }); };

    add ("formatKnobValue", [b] (Args args) { return b->formatKnobValue (args); });
    add ("tambrelGet", [b] (Args) { return b->tambrelGet(); });
    add ("tambrelSet", [b] (Args args) { return b->tambrelSet (args); });
    add ("tambrelAction", [b] (Args args) { return b->tambrelAction (args); });
    // The free edition has no MIDI export and no voice palette: the page leaves out what
    // finds no native.
    if (full)
    {
        add ("ostinMidiExport", [b] (Args args) { return b->midiExport (args); });
        add ("paletteGet", [b] (Args) { return b->paletteGet(); });
        add ("paletteSet", [b] (Args args) { return b->paletteSet (args); });
    }
    add ("tambrelAudition", [b] (Args args) { return b->audition (args); });
    add ("tambrelLearn", [b] (Args args) { return b->learn (args); });
    add ("tambrelAuditionNote", [b] (Args args) { return b->auditionNote (args); });
    return options;
}

juce::var TambrelWebEditor::Bridge::formatKnobValue (Args args) const
{
    return plugin::knobValueText (processor.getParameterTree(), args, {});
}

juce::var TambrelWebEditor::Bridge::tambrelGet()
{
    const juce::ScopedLock lock (processor.getStateLock());
    // Read before the text: a change counted after this line still differs from the stored
    // revision, so tick sends it, at worst repeating what the page already has.
    lastSongRevision = processor.songRevision().load();
    return tambrel_state::songText (processor.song);
}

juce::var TambrelWebEditor::Bridge::tambrelSet (Args args)
{
    const auto text = args.isEmpty() ? juce::String() : args[0].toString();
    // Before the text is read: an undo step the page asked for is kept even when it fails.
    if (args.size() >= 2 && (bool) args[1])
        processor.pushUndo();

    // Held over reading and publishing together, so nothing else that takes this lock can change
    // the song between the two. Text that songFromJson turns down is not published.
    const juce::ScopedLock lock (processor.getStateLock());
    if (tambrel_state::songFromJson (text, processor.song))
    {
        processor.publish();
        processor.noteSongEdit();
    }
    return true;
}

juce::var TambrelWebEditor::Bridge::tambrelAction (Args args)
{
    const auto action = args.isEmpty() ? juce::String() : args[0].toString();
    auto result = processor.runAction (action, toInt (args, 1, -1));
    // The change the page asked for does not come back to it as an event.
    lastSongRevision = processor.songRevision().load();
    return result;
}

juce::var TambrelWebEditor::Bridge::midiExport (Args args)
{
    const auto file = processor.exportMidi();
    if (file == juce::File())
        return false;
    // A drag that does not start (a press inside the web view may not be one the system
    // saw) shows the file instead: it is written, and the page must not call it lost.
    return plugin::filedrag::dragOrReveal (file, ! args.isEmpty() && args[0].toString() == "drag", dragSource);
}

juce::var TambrelWebEditor::Bridge::paletteGet() const { return processor.voicePalette(); }

juce::var TambrelWebEditor::Bridge::paletteSet (Args args)
{
    // Nine values are possible, 0 to 8: a request for 12 is stored as 8 and one for -3 as 0. The
    // reply is read back from the processor, so the page learns the value in force.
    const int v = juce::jlimit (0, 8, toInt (args, 0));
    processor.getParameterTree().state.setProperty ("voicePalette", v, nullptr);
    // The palette is a property of the state tree, not a parameter, so the host has to be told
    // that there is something new to save.
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    return processor.voicePalette();
}

juce::var TambrelWebEditor::Bridge::audition (Args args)
{
    // Hands the row over through a slot for one value: a second request before the first is picked
    // up replaces it. A row out of range leaves the slot as it was.
    if (! args.isEmpty())
        if (const int row = toInt (args, 0); row >= 0 && row < seq::drums::kRowsPerPattern)
            processor.auditionRowRequest.exchange (row);
    return true;
}

juce::var TambrelWebEditor::Bridge::auditionNote (Args args)
{
    if (! args.isEmpty())
        if (const int note = toInt (args, 0); note >= 0 && note <= 127)
            processor.auditionNoteRequest.exchange (note);
    return true;
}

juce::var TambrelWebEditor::Bridge::learn (Args args)
{
    // Unlike in the audition calls, a missing or out-of-range row is not ignored: it stores -1 in
    // place of a row chosen before.
    int row = -1;
    if (! args.isEmpty())
        if (const int r = toInt (args, 0); r >= 0 && r < seq::drums::kRowsPerPattern)
            row = r;
    processor.learnRow.exchange (row);
    return processor.learnRow.load();
}

//==============================================================================
void TambrelWebEditor::Bridge::tick (plugin::WebEditorCore& core, bool browserShowing, bool, const plugin::EventSink& emit)
{
    if (core.updatePresetSelection (browserShowing))
        emit ("presetSelection", {});

    const auto step = processor.shownStep.load();
    const bool playing = processor.shownPlaying.load(), host = processor.shownHost.load();
    const int pattern = processor.shownPattern.load();
    int bars = 0;
    {
        const juce::ScopedLock lock (processor.getStateLock());
        bars = processor.clipBars();
    }
    const bool changed = step != lastStep || playing != lastPlaying || host != lastHost || pattern != lastPattern || bars != lastClipBars;
    // Unchanged, it is sent again every 22nd tick, so a page that missed one catches up.
    if (changed || ticksSincePosition++ >= 21)
    {
        lastStep = step;
        lastPlaying = playing;
        lastHost = host;
        lastPattern = pattern;
        lastClipBars = bars;
        // After a send, the next 21 unchanged ticks test 0 to 20 and stay silent; the 22nd tests
        // 21 and sends. At 22 ms a tick that is a repeat about every 484 ms.
        ticksSincePosition = 0;
        auto* position = new juce::DynamicObject();
        position->setProperty ("step", step);
        position->setProperty ("playing", playing);
        position->setProperty ("host", host);
        position->setProperty ("pattern", pattern);
        position->setProperty ("clipBars", bars);
        emit ("tambrelPos", juce::var (position));
    }

    const int revision = processor.songRevision().load();
    if (lastSongRevision < 0 || revision == lastSongRevision)
        return;
    lastSongRevision = revision;
    juce::Array<juce::var> flash;
    juce::String song;
    {
        // Cells and text are read under one lock so that they belong to the same state. The lock
        // is released before emit, so sending the event does not hold up others waiting for it.
        const juce::ScopedLock lock (processor.getStateLock());
        for (const int cell : processor.getActions().flash())
            flash.add (cell);
        song = tambrel_state::songText (processor.song);
    }
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("song", song);
    payload->setProperty ("flash", flash);
    emit ("tambrelSong", juce::var (payload));
}
} // namespace vx::tambrel
