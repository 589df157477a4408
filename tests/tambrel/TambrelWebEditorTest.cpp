/*
 * Runs the Tambrel editor without a window and checks what its page would see: the replies of the
 * native functions, the events sent on a tick, the sizes it takes and the MIDI files it exports. A
 * test builds a processor, usually a headless editor on top of it, calls natives by name and then
 * compares the reply with the processor's own state. Song edits made directly on the processor are
 * published before a clip is rendered or exported. The fixture points the user data folder at a
 * temporary one and records drags and reveals instead of performing them, and both must be put
 * back afterwards because they are process-wide. The last test works without the fixture and
 * gathers the replies of both editions into one JSON tree.
 */
#include "plugin/HeadlessEditor.h"
#include "plugin/ScopedWriteFailure.h"
#include "plugins/tambrel/TambrelWebEditor.h"
#include "TambrelFace.h"
#include "TambrelFreeFace.h"
#include "shared/plugin/FileDrag.h"
#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/SinglePageBrowser.h"
#include "shared/plugin/ZipResourceProvider.h"
#include "shared/seq/DrumSongJson.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using vx::test::callNative;
using vx::test::ScopedWriteFailure;
using vx::seq::Edition;
using vx::seq::drums::DrumSong;
using vx::tambrel::QuillmereTambrelProcessor;
using Editor = vx::tambrel::TambrelWebEditor;

// Keeps working on the processor it was given, so the processor is declared first in each test
// and, as locals go in reverse order, is destroyed after the editor.
struct Headless : vx::test::HeadlessEditor<Editor, QuillmereTambrelProcessor>
{
    explicit Headless (QuillmereTambrelProcessor& p) : HeadlessEditor (p, Editor::product (p.getEdition())) {}

    // Leaving out args sends an empty array, which is how the tests stand for a page that calls a
    // native without arguments.
    juce::var call (const char* name, juce::Array<juce::var> args = {}) { return callNative (options, name, std::move (args)); }

    // This performs a tick, it doesn't just look at one: events that were due are used up by it,
    // and the count towards the next position event moves on. An extra call added for debugging
    // would shift the tick counts below.
    juce::StringArray tickNames (bool showing = true) { return vx::test::eventNames (tick (showing)); }
};

// Takes the value in the parameter's own units and normalises it, since the host-side setter
// expects 0 to 1. The ASSERT leaves only this helper when the id is unknown; the failure is
// recorded, but the calling test runs on.
void setRaw (QuillmereTambrelProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

// Reads the whole file for byte-by-byte comparison. A file that can't be read gives no bytes, so
// it can't match an expectation that has some.
std::vector<juce::uint8> bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return { (const juce::uint8*) data.getData(), (const juce::uint8*) data.getData() + data.getSize() };
}

class TambrelEditorTest : public ::testing::Test
{
protected:
    // Runs before the test body, so a processor made there already finds the temporary data folder
    // and the recording drag handlers.
    void SetUp() override
    {
        // getenv gives null for an unset variable, and previous then stays empty; TearDown takes
        // empty to mean that the variable has to be unset again.
        if (const char* v = std::getenv ("QUILLMERE_USER_DATA"))
            previous = v;
        // createTempFile only picks an unused name, so the folder has to be made explicitly.
        root = juce::File::createTempFile ("quillmere-tambrel-editor");
        root.createDirectory();
        ::setenv ("QUILLMERE_USER_DATA", root.getFullPathName().toRawUTF8(), 1);
        // Both handlers capture the fixture, so they must not outlive it. dragStarts is read when
        // a drag happens, not here, which lets a test change the answer halfway through.
        vx::plugin::filedrag::setForTesting ([this] (const juce::File& f) { dragged.add (f.getFullPathName()); return dragStarts; },
                                             [this] (const juce::File& f) { revealed.add (f.getFullPathName()); });
    }

    // The test body's locals are gone by now, so no editor or processor of the test is still using
    // the folder when it is deleted.
    void TearDown() override
    {
        vx::plugin::filedrag::setForTesting ({}, {});
        if (previous.isEmpty())
            ::unsetenv ("QUILLMERE_USER_DATA");
        else
            ::setenv ("QUILLMERE_USER_DATA", previous.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    std::unique_ptr<QuillmereTambrelProcessor> make (Edition edition = Edition::full)
    {
        return std::make_unique<QuillmereTambrelProcessor> (edition);
    }

    juce::String previous;
    juce::File root;
    // Full paths in call order, one entry per call, so that sizes count the calls and equal
    // entries show that the same file was handed over.
    juce::StringArray dragged, revealed;
    // The answer given to the editor when it asks for a drag; false stands for a drag that
    // couldn't begin.
    bool dragStarts = true;
};
} // namespace

TEST_F (TambrelEditorTest, BothEditionsListTheirNativesAndSizes)
{
    const char* shared[] = { "hostNoticeStatus", "cornerResizeStart", "cornerResizeDrag", "reportContentSize", "presetList",
                             "presetRandomize", "rememberFaceTheme", "updateCheck", "updateAnnounced" };
    const char* product[] = { "formatKnobValue", "tambrelGet", "tambrelSet", "tambrelAction", "tambrelAudition", "tambrelLearn",
                              "tambrelAuditionNote" };
    // The free edition must not register these at all: the expected count there is 0, not a native
    // that refuses.
    const char* fullOnly[] = { "ostinMidiExport", "paletteGet", "paletteSet" };
    for (const auto edition : { Edition::full, Edition::free })
    {
        const bool full = edition == Edition::full;
        SCOPED_TRACE (full ? "full" : "free");
        auto p = make (edition);
        Headless editor (*p);
        const auto& natives = editor.options.getNativeFunctions();
        for (const char* name : shared)
            EXPECT_EQ (natives.count (name), 1u) << name;
        for (const char* name : product)
            EXPECT_EQ (natives.count (name), 1u) << name;
        for (const char* name : fullOnly)
            EXPECT_EQ (natives.count (name), full ? 1u : 0u) << name;

        EXPECT_EQ (editor.core.product.slug, full ? "tambrel" : "tambrel-free");
        EXPECT_EQ (editor.getWidth(), 1223);
        EXPECT_EQ (editor.getHeight(), full ? 784 : 783);
        // A new editor has a fixed size; it becomes resizable once the page has reported its
        // content size, as the size test below shows.
        EXPECT_FALSE (editor.isResizable());
        EXPECT_EQ (vx::test::initData (editor.options, "__juce__toggles").size(), 3u); // run, auto, chain
    }
}

TEST_F (TambrelEditorTest, EachEditionServesItsOwnPageAndStaysOnIt)
{
    for (const auto edition : { Edition::full, Edition::free })
    {
        const auto product = Editor::product (edition);
        SCOPED_TRACE (product.slug);
        const vx::plugin::ZipResourceProvider provider (product.faceZip, product.faceZipSize);
        const auto index = provider ("/");
        ASSERT_TRUE (index.has_value());
        EXPECT_EQ (index->mimeType, "text/html");
        const juce::String html ((const char*) index->data.data(), index->data.size());
        // A page with a script tells the product's own face from a plain fallback page, which
        // would also be served as text/html.
        EXPECT_TRUE (html.contains ("<script")) << "the built-in page, not the product's";
        EXPECT_FALSE (provider ("/assets/missing.js").has_value());
    }
    EXPECT_NE (Editor::product (Edition::full).faceZip, Editor::product (Edition::free).faceZip);
    // Compares addresses, not contents: each edition must point at its own embedded archive, so
    // two archives with equal bytes would still be told apart.
    EXPECT_EQ (Editor::product (Edition::full).faceZip, (const void*) TambrelFace::jsui_zip);
    EXPECT_EQ (Editor::product (Edition::free).faceZip, (const void*) TambrelFreeFace::jsui_zip);

    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    EXPECT_TRUE (vx::plugin::SinglePageBrowser::isAllowedPage (root, {}));
    // Only the bare root counts as the page. A query or another file name under the same root is
    // refused just like a foreign site.
    for (const auto& url : { root + "?x=1", root + "other.html", juce::String ("https://example.com/") })
        EXPECT_FALSE (vx::plugin::SinglePageBrowser::isAllowedPage (url, {})) << url;
}

TEST_F (TambrelEditorTest, ReportContentSizeFixesTheDesignAndTheLimitsOnce)
{
    // The saved and base sizes are the face record put in before the editor is built; the last six
    // numbers are the window size and limits expected after the reports.
    struct Case
    {
        const char* what;
        // An empty second list means that only one report is made.
        std::vector<juce::var> first, second;
        int savedWidth, savedHeight, baseWidth, baseHeight;
        int width, height, minWidth, maxWidth, minHeight, maxHeight;
    };
    // The limits are 60 % and 160 % of the reported design, rounded: 1223 x 784 gives 734 to 1957
    // and 470 to 1254. A saved size is carried over as a scale of its base: 1200 on a base of 800
    // is 1.5, so a 1000 x 700 design opens at 1500 x 1050, while 2000 on 1000 is 2 and is held at
    // 1.6. A reported side is itself kept within 100 to 65536, and a saved width of 0 counts as no
    // saved face even with a height.
    const Case cases[] = {
        { "nothing measured", { 0, 0 }, {}, 0, 0, 0, 0, 100, 100, 60, 160, 60, 160 },
        // The same report again applies the face record again (here the 10 x 10 stored since).
        { "reported again", { 1000, 700 }, { 1000, 700 }, 0, 0, 0, 0, 600, 420, 600, 1600, 420, 1120 },
        { "saved on this design", { 1000, 700 }, {}, 1200, 840, 1000, 700, 1200, 840, 600, 1600, 420, 1120 },
        { "saved beyond the largest", { 1000, 700 }, {}, 2000, 1400, 1000, 700, 1600, 1120, 600, 1600, 420, 1120 },
        { "saved on another design", { 1000, 700 }, {}, 1200, 840, 800, 560, 1500, 1050, 600, 1600, 420, 1120 },
        { "no saved face", { 1223, 784 }, {}, 0, 300, 1223, 784, 1223, 784, 734, 1957, 470, 1254 },
        // Beyond int: clamped, not an undefined conversion.
        { "huge", { 1e12, -1e12 }, {}, 0, 0, 0, 0, 65536, 100, 39322, 104858, 60, 160 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = make();
        auto& face = p->getFaceState();
        face.faceWidth = c.savedWidth;
        face.faceHeight = c.savedHeight;
        face.faceBaseWidth = c.baseWidth;
        face.faceBaseHeight = c.baseHeight;
        Headless editor (*p);
        EXPECT_EQ (editor.call ("reportContentSize", juce::Array<juce::var> (c.first.data(), (int) c.first.size())), juce::var (true));
        if (! c.second.empty())
        {
            // Shrinks the window below the minimum between the reports: 10 of 1000 is a scale of
            // 0.01, which the second report raises to 0.6, hence 600 x 420.
            editor.setSize (10, 10);
            editor.call ("reportContentSize", juce::Array<juce::var> (c.second.data(), (int) c.second.size()));
        }
        const auto& limits = editor.core.corner.constrainer;
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_EQ (limits.getMinimumWidth(), c.minWidth);
        EXPECT_EQ (limits.getMaximumWidth(), c.maxWidth);
        EXPECT_EQ (limits.getMinimumHeight(), c.minHeight);
        EXPECT_EQ (limits.getMaximumHeight(), c.maxHeight);
        EXPECT_TRUE (editor.isResizable());
        // The cast comes before the division; in whole numbers 1000 / 700 would be 1 and the ratio
        // lost.
        EXPECT_DOUBLE_EQ (limits.getFixedAspectRatio(), (double) editor.core.designWidth / editor.core.designHeight);
    }
}

TEST_F (TambrelEditorTest, SongNativesEditUndoAndArmTheSongEvent)
{
    auto p = make();
    Headless editor (*p);
    const auto& stacks = p->getActions().stacks();
    const auto before = tambrel_state::songText (p->song);

    // A valid edit replaces the song without an undo step and without raising the revision.
    auto edited = p->song;
    // Changes a copy, so that the processor's song can only gain this step through the native call
    // that follows.
    edited.patterns[0].rows[2].on[5] = true;
    const int revision = p->songRevision().load();
    EXPECT_EQ (editor.call ("tambrelSet", { tambrel_state::songText (edited) }), juce::var (true));
    EXPECT_TRUE (p->song.patterns[0].rows[2].on[5]);
    EXPECT_EQ (stacks.undoDepth(), 0);
    EXPECT_EQ (p->songRevision().load(), revision);
    // The edit must also reach the state tree as text, not just the song in memory.
    EXPECT_EQ (p->getParameterTree().state.getProperty ("tambrelSong").toString(), tambrel_state::songText (p->song));

    // Undoable but unreadable: the undo step is kept, redo is gone, the song stays.
    editor.call ("tambrelSet", { juce::var (before), juce::var (true) });
    editor.call ("tambrelAction", { "undo" });
    // The next check is that a new undoable set empties the redo stack, which proves something
    // only if there is a redo step to lose.
    ASSERT_EQ (stacks.redoDepth(), 1);
    const auto now = tambrel_state::songText (p->song);
    const int depth = stacks.undoDepth();
    // Valid JSON but not a song. The reply is still true, so the page can't tell from it that
    // nothing was taken over.
    EXPECT_EQ (editor.call ("tambrelSet", { juce::var ("[1, 2, 3]"), juce::var (true) }), juce::var (true));
    EXPECT_EQ (stacks.undoDepth(), depth + 1);
    EXPECT_EQ (stacks.redoDepth(), 0);
    EXPECT_EQ (tambrel_state::songText (p->song), now);

    // One argument: "clear" takes -1, the whole pattern.
    p->song.patterns[0].rows[0].on[0] = p->song.patterns[0].rows[5].on[3] = true;
    p->publish();
    const auto reply = editor.call ("tambrelAction", { "clear" });
    EXPECT_TRUE (reply.hasProperty ("song") && reply.hasProperty ("flash") && reply.hasProperty ("undo") && reply.hasProperty ("redo"));
    // Two rows far apart were switched on, so clearing a single row wouldn't pass both checks.
    EXPECT_FALSE (p->song.patterns[0].rows[0].on[0]);
    EXPECT_FALSE (p->song.patterns[0].rows[5].on[3]);
    // A huge index copies nowhere.
    const int undoDepth = stacks.undoDepth();
    // The call still answers with the usual object; the unchanged undo depth shows that no step
    // was spent on it.
    EXPECT_TRUE (editor.call ("tambrelAction", { juce::var ("copy"), juce::var (1e12) }).isObject());
    EXPECT_EQ (stacks.undoDepth(), undoDepth);

    // tambrelGet: the song's one-line text.
    EXPECT_EQ (editor.call ("tambrelGet").toString(), tambrel_state::songText (p->song));
    EXPECT_EQ (editor.call ("formatKnobValue", { "swing" }).toString(), p->getParameterTree().getParameter ("swing")->getCurrentValueAsText());
    // An unknown parameter id gives an empty text instead of a failed call.
    EXPECT_EQ (editor.call ("formatKnobValue", { "nothing" }).toString(), "");
}

TEST_F (TambrelEditorTest, PaletteAuditionAndLearnClampOrIgnore)
{
    auto p = make();
    Headless editor (*p);
    struct Palette
    {
        std::vector<juce::var> args;
        int stored;
    };
    // The stored palette is a whole number from 0 to 8: 12 becomes 8, -3 becomes 0, 2.9 is cut to
    // 2, the text "5" is read as 5 and no argument means 0. The reply, the state property and
    // paletteGet must agree on it.
    for (const auto& c : std::vector<Palette> { { { 3 }, 3 }, { { 12 }, 8 }, { { -3 }, 0 }, { {}, 0 }, { { juce::var (1e12) }, 8 },
                                                { { juce::var ((juce::int64) -1000000000000) }, 0 }, // a page's JSON integer
                                                { { juce::var ("5") }, 5 }, { { juce::var (2.9) }, 2 } })
    {
        EXPECT_EQ ((int) editor.call ("paletteSet", juce::Array<juce::var> (c.args.data(), (int) c.args.size())), c.stored);
        EXPECT_EQ ((int) p->getParameterTree().state.getProperty ("voicePalette"), c.stored);
        EXPECT_EQ ((int) editor.call ("paletteGet"), c.stored);
    }

    // Rows run from 0 to 7. Others are ignored, not clamped as the palette is: clamping 8 to 7
    // would sound a row that nobody chose. The reply is true either way, so the request value is
    // what counts.
    for (const juce::var& row : { juce::var (8), juce::var (-1), juce::var (-1e20), juce::var (1e12) })
    {
        EXPECT_EQ (editor.call ("tambrelAudition", { row }), juce::var (true));
        EXPECT_EQ (p->auditionRowRequest.load(), -1);
    }
    EXPECT_EQ (editor.call ("tambrelAudition"), juce::var (true));
    EXPECT_EQ (p->auditionRowRequest.load(), -1);
    // The accepted row comes after the refused ones because no block is processed here to take the
    // request: once set, 7 would stay and hide whether a later call was ignored.
    editor.call ("tambrelAudition", { 7 });
    EXPECT_EQ (p->auditionRowRequest.load(), 7);
    // One past each end of the MIDI note range 0 to 127, and a number too large for an int.
    for (const juce::var& note : { juce::var (128), juce::var (-1), juce::var (1e12) })
    {
        EXPECT_EQ (editor.call ("tambrelAuditionNote", { note }), juce::var (true));
        EXPECT_EQ (p->auditionNoteRequest.load(), -1);
    }
    editor.call ("tambrelAuditionNote", { 127 });
    EXPECT_EQ (p->auditionNoteRequest.load(), 127);

    struct Learn
    {
        std::vector<juce::var> args;
        int armed;
    };
    // One row is armed at a time and the reply names it. The order matters: 9 follows an armed 0
    // and must give -1, so an impossible row switches learning off and doesn't leave the old row
    // armed.
    for (const auto& c : std::vector<Learn> { { { 3 }, 3 }, { {}, -1 }, { { 0 }, 0 }, { { 9 }, -1 }, { { 7 }, 7 }, { { juce::var (1e12) }, -1 } })
    {
        EXPECT_EQ ((int) editor.call ("tambrelLearn", juce::Array<juce::var> (c.args.data(), (int) c.args.size())), c.armed);
        EXPECT_EQ (p->learnRow.load(), c.armed);
    }
}

TEST_F (TambrelEditorTest, TickSendsSelectionPositionAndSongWhenDue)
{
    auto p = make();
    Headless editor (*p);

    // Hidden: no selection, but the position goes (and is cached) all the same.
    EXPECT_EQ (editor.tickNames (false).joinIntoString (","), "tambrelPos");
    // The hidden tick has already sent the position and it hasn't changed, so the first visible
    // tick brings only the selection that was held back.
    auto events = editor.tick();
    EXPECT_EQ (vx::test::eventNames (events).joinIntoString (","), "presetSelection");

    // Unchanged: the position again on the 22nd tick, and only then.
    int quiet = 0;
    // The tick that ends this loop is the one that sent the position; it isn't counted in quiet,
    // and its event is used up.
    while (editor.tickNames().isEmpty())
        ++quiet;
    EXPECT_EQ (quiet, 20); // ticks 2..21 after the first send
    // Now a full cycle counted from a position event: 21 silent ticks, then the event on the 22nd.
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE (editor.tickNames().isEmpty()) << i;
    events = editor.tick();
    ASSERT_EQ (vx::test::eventNames (events).joinIntoString (","), "tambrelPos");
    // Compared as text, so the order of the properties is part of the check. A step of -1 goes
    // with a sequencer that isn't playing.
    EXPECT_EQ (juce::JSON::toString (events[0].payload, true),
               "{\"step\": -1, \"playing\": false, \"host\": false, \"pattern\": 0, \"clipBars\": 1}");

    // A change goes at once.
    p->shownStep = 5;
    p->shownPlaying = true;
    events = editor.tick();
    ASSERT_EQ (vx::test::eventNames (events).joinIntoString (","), "tambrelPos");
    EXPECT_EQ ((int) events[0].payload["step"], 5);
    EXPECT_TRUE ((bool) events[0].payload["playing"]);

    // Before the page fetched the song, nothing of it: a learned note, a preset.
    p->learnResult = 2 * 128 + 40;
    // Calls the timer's work directly, so that the learned note is taken over at this point and
    // the test doesn't depend on a running timer.
    p->timerCallback();
    ASSERT_TRUE (p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, p->getPresetStore().getFactoryNames()[1]));
    // Several ticks, so that an event which was merely late would be caught too.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (editor.tickNames().contains ("tambrelSong"));

    // Fetched: the page's own action and set never come back; a learned note does.
    editor.call ("tambrelGet");
    editor.call ("tambrelAction", { "dice" });
    editor.call ("tambrelSet", { juce::var (tambrel_state::songText (p->song)), juce::var (true) });
    EXPECT_FALSE (editor.tickNames().contains ("tambrelSong"));
    // Row and note travel in one number, row * 128 + note: 1 * 128 + 41 = 169 comes apart as row
    // 1, note 41, which the check of notes[1] below confirms.
    p->learnResult = 1 * 128 + 41;
    p->timerCallback();
    events = editor.tick();
    // The pointer leads into events, so that list must not be refilled while song is in use.
    const auto* song = vx::test::findEvent (events, "tambrelSong");
    ASSERT_NE (song, nullptr);
    EXPECT_EQ ((*song)["song"].toString(), tambrel_state::songText (p->song));
    EXPECT_TRUE ((*song)["flash"].isArray());
    EXPECT_EQ (p->song.notes[1], 41);
    EXPECT_FALSE (editor.tickNames().contains ("tambrelSong"));

    // An action before any fetch arms the event too, without echoing itself.
    auto q = make();
    Headless other (*q);
    // Even an action the processor doesn't know counts as contact from the page: it returns
    // undefined, yet the later change is announced.
    EXPECT_TRUE (other.call ("tambrelAction", { "nothing-known" }).isUndefined());
    EXPECT_FALSE (other.tickNames().contains ("tambrelSong"));
    // Run on the processor, not through the page's native, so the page doesn't know of the change
    // and has to be told.
    q->runAction ("clear", -1);
    EXPECT_TRUE (other.tickNames().contains ("tambrelSong"));
}

// Builds the expected file by hand, byte by byte, so the whole layout is fixed: header, track
// name, tempo, metre, notes and end of track.
TEST_F (TambrelEditorTest, ExportOfAChanceFreeSongIsByteExact)
{
    auto p = make();
    DrumSong song;
    for (int step : { 0, 4, 8, 12 })
        song.patterns[0].rows[0].on[step] = true;
    p->song = song;
    p->publish();
    ASSERT_EQ (p->clipBars(), 1);

    // A format 1 file with one track and 0x03C0 = 960 ticks to the quarter note, so a step is 240
    // ticks and the 16 steps make 3840. The 19 before the title is its length in bytes. The tempo
    // is three bytes of microseconds per quarter note.
    const auto header = [] (int trackLength, int tempo0, int tempo1, int tempo2)
    {
        std::vector<juce::uint8> b { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                     (juce::uint8) trackLength, 0, 0xFF, 0x03, 19 };
        for (char ch : juce::String ("Tambrel - pattern 1"))
            b.push_back ((juce::uint8) ch);
        for (int v : { 0, 0xFF, 0x51, 3, tempo0, tempo1, tempo2, 0, 0xFF, 0x58, 4, 4, 2, 1, 0x60 })
            b.push_back ((juce::uint8) v);
        return b;
    };
    std::vector<juce::uint8> notes;
    // Channel 10, note 36, velocity 0.75 of 127; off after half a step (120 ticks); the next
    // a beat later (840 ticks as 86 48) with its status again, since the off's came between.
    for (int v : { 0, 0x99, 36, 95, 0x78, 0x89, 36, 0 })
        notes.push_back ((juce::uint8) v);
    for (int i = 0; i < 3; ++i)
        for (int v : { 0x86, 0x48, 0x99, 36, 95, 0x78, 0x89, 36, 0 })
            notes.push_back ((juce::uint8) v);
    // The last note starts at step 12, tick 2880, and ends at 3000; 840 more ticks reach the bar's
    // end, so the clip keeps its full length when looped.
    for (int v : { 0x86, 0x48, 0xFF, 0x2F, 0 }) // end of track at 3840
        notes.push_back ((juce::uint8) v);

    const auto expected = [&] (int t0, int t1, int t2)
    {
        auto b = header (0, t0, t1, t2);
        b.insert (b.end(), notes.begin(), notes.end());
        // The track length is known only once the notes are appended. The track's data begin at
        // byte 22, and byte 21 is the lowest of the four length bytes; here the length is 78, so
        // the other three stay 0.
        b[21] = (juce::uint8) (b.size() - 22);
        return b;
    };

    // Before any block: 120 BPM.
    const auto first = p->exportMidi();
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_EQ (first.getFileName(), "Tambrel - pattern 1.mid");
    EXPECT_EQ (first.getParentDirectory(), root.getChildFile ("Quillmere Tambrel").getChildFile ("MIDI"));
    // 120 BPM is 500000 microseconds per quarter note, 0x07A120.
    EXPECT_EQ (bytesOf (first), expected (0x07, 0xA1, 0x20));

    // The export follows the tempo last shown: 60000000 / 90 is rounded to 666667, which is
    // 0x0A2C2B.
    p->shownTempo = 90.0;
    EXPECT_EQ (bytesOf (p->exportMidi()), expected (0x0A, 0x2C, 0x2B));
    // Chance-free: every export the same.
    EXPECT_EQ (bytesOf (p->exportMidi()), expected (0x0A, 0x2C, 0x2B));
}

TEST_F (TambrelEditorTest, ExportNamesTheClipAndEndsWhatSounds)
{
    auto p = make();
    EXPECT_EQ (p->exportTitle(), "Tambrel - pattern 1");
    // The parameter counts from 0 and the title from 1, so 4 is pattern 5.
    setRaw (*p, "pattern", 4.0f);
    EXPECT_EQ (p->exportTitle(), "Tambrel - pattern 5");
    setRaw (*p, "chain", 1.0f);
    // chainEnd is a count of patterns. With the chain on, the selected pattern 5 no longer
    // matters, and a chain of one is titled like a single pattern.
    setRaw (*p, "chainEnd", 1.0f);
    EXPECT_EQ (p->exportTitle(), "Tambrel - pattern 1");
    setRaw (*p, "chainEnd", 3.0f);
    EXPECT_EQ (p->exportTitle(), "Tambrel - patterns 1-3");

    // The chain plays patterns 1 to 3 once each, each stretched to whole bars (the row of 20
    // steps comes round again within its two).
    DrumSong song;
    for (int k = 0; k < 3; ++k)
    {
        song.patterns[k].rows[k].on[0] = true;
        song.patterns[k].rows[k].length = k == 1 ? 20 : 16; // 20 steps: two bars
    }
    p->song = song;
    p->publish();
    // One bar, two bars for the row of 20 steps, and one bar again.
    ASSERT_EQ (p->clipBars(), 4);
    auto track = p->renderMidi (7u);
    std::vector<std::pair<int, int>> ons;
    for (const auto* e : track)
        if (e->message.isNoteOn())
            ons.push_back ({ juce::roundToInt (e->message.getTimeStamp()), e->message.getNoteNumber() });
    // The second pattern starts at 3840. Its row of 20 steps comes round 20 * 240 = 4800 ticks
    // later, at 8640; a third round would fall at step 40, beyond the 32 steps of its two bars.
    // The third pattern therefore starts at 3 * 3840 = 11520.
    EXPECT_EQ (ons, (std::vector<std::pair<int, int>> { { 0, 36 }, { 3840, 38 }, { 3840 + 20 * 240, 38 }, { 3 * 3840, 39 } }));

    // A name with "/" and ":": gone from the file name, kept in the track name.
    setRaw (*p, "chain", 0.0f);
    setRaw (*p, "pattern", 0.0f);
    p->getPresetStore().select (vx::plugin::PresetStore::Kind::user, "Kick/Snare: Two");
    const auto file = p->exportMidi();
    EXPECT_EQ (file.getFileName(), "KickSnare Two - pattern 1.mid");
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    const auto& first = midi.getTrack (0)->getEventPointer (0)->message;
    EXPECT_TRUE (first.isTrackNameEvent());
    EXPECT_EQ (first.getTextFromTextMetaEvent(), "Kick/Snare: Two - pattern 1");

    // A retrigger: the early step 1 lands on the late step 0, which ends first, at one tick.
    // The last step's late hits still sound at the end: their offs there in row order.
    // Velocity 0 goes out as 1.
    song = {};
    auto& rows = song.patterns[0].rows;
    rows[0].on[0] = rows[0].on[1] = true;
    // A nudge is a fraction of a step: step 0 moves from 0 to 120 and step 1 from 240 back to 120,
    // so both hits of the row meet on one tick.
    rows[0].nudge[0] = 0.5f;
    rows[0].nudge[1] = -0.5f;
    for (int r : { 2, 1, 3 })
    {
        rows[r].on[15] = true;
        // Step 15 starts at 3600, the nudge makes it 3720, and half a step of sound ends exactly
        // at 3840, the end of the clip.
        rows[r].nudge[15] = 0.5f;
    }
    // A note-on with velocity 0 is read as a note-off in MIDI, so the hit would vanish if it went
    // out unchanged.
    rows[3].velocity[15] = 0.0f;
    p->song = song;
    p->publish();
    track = p->renderMidi (7u);
    std::vector<juce::String> at120, end;
    for (const auto* e : track)
    {
        const auto& m = e->message;
        const auto text = juce::String (m.isNoteOn() ? "on " : "off ") + juce::String (m.getNoteNumber());
        if (m.getTimeStamp() == 120.0)
            at120.push_back (text);
        if (m.getTimeStamp() == 3840.0)
            end.push_back (text);
        if (m.isNoteOn() && m.getNoteNumber() == 42)
        {
            EXPECT_EQ (m.getVelocity(), 1);
        }
    }
    // The off has to stand between the two ons. After the second on it would cut the new hit
    // short, since both carry note 36.
    EXPECT_EQ (at120, (std::vector<juce::String> { "on 36", "off 36", "on 36" }));
    EXPECT_EQ (end, (std::vector<juce::String> { "off 38", "off 39", "off 42" }));
    // A note-on left without its off would make the count odd.
    EXPECT_EQ (track.getNumEvents() % 2, 0);

    // The free edition exports nothing.
    EXPECT_EQ (make (Edition::free)->exportMidi(), juce::File());
}

TEST_F (TambrelEditorTest, AFailedExportKeepsThePreviousFileAndLeavesNoPart)
{
    auto p = make();
    Headless editor (*p);
    // A drag that starts; one that does not shows the file; a reveal, or nothing said.
    EXPECT_EQ (editor.call ("ostinMidiExport", { "drag" }), juce::var (true));
    EXPECT_EQ (dragged.size(), 1);
    EXPECT_EQ (revealed.size(), 0);
    // The editor still tries the drag first, so from here on a "drag" call adds to both lists.
    dragStarts = false;
    EXPECT_EQ (editor.call ("ostinMidiExport", { "drag" }), juce::var (true));
    EXPECT_EQ (revealed.size(), 1);
    EXPECT_EQ (editor.call ("ostinMidiExport", { "reveal" }), juce::var (true));
    EXPECT_EQ (editor.call ("ostinMidiExport", { 42 }), juce::var (true));
    EXPECT_EQ (editor.call ("ostinMidiExport"), juce::var (true));
    EXPECT_EQ (dragged.size(), 2);
    // One reveal from the failed drag and three from "reveal", an argument that isn't text, and no
    // argument.
    ASSERT_EQ (revealed.size(), 4);
    EXPECT_EQ (dragged[0], revealed[3]);

    const juce::File file (revealed[0]);
    const auto old = bytesOf (file);
    // Changes the song first, so that an export which did replace the file would leave different
    // bytes.
    p->song.patterns[0].rows[4].on[2] = true;
    p->publish();
    {
        // Writes fail only while this object lives; the braces end that before the files are read
        // and compared.
        const ScopedWriteFailure failing;
        EXPECT_EQ (editor.call ("ostinMidiExport", { "drag" }), juce::var (false));
    }
    EXPECT_EQ (revealed.size(), 4);
    EXPECT_EQ (dragged.size(), 2);
    EXPECT_EQ (bytesOf (file), old);
    // The earlier export is the only entry left, so the failed attempt has cleared away whatever
    // it began.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // No folder can be made where a file lies.
    const auto folder = file.getParentDirectory();
    // Puts a plain file under the folder's name; the export must report failure and leave that
    // file as it is.
    ASSERT_TRUE (folder.deleteRecursively() && folder.replaceWithText ("not a folder"));
    EXPECT_EQ (editor.call ("ostinMidiExport", { "reveal" }), juce::var (false));
    EXPECT_EQ (revealed.size(), 4);
    EXPECT_TRUE (folder.existsAsFile());
}

// The page tests answer with these: the song, the actions, the palette, learn and export
// replies, the events and the relays' ranges, of both editions, as the real natives gave them,
// into tambrel-native-replies.json beside QUILLMERE_NATIVE_REPLIES.
TEST (TambrelNativeRepliesTest, RecordsBothEditions)
{
    const juce::String previous (std::getenv ("QUILLMERE_USER_DATA"));
    const auto dataRoot = juce::File::createTempFile ("quillmere-tambrel-replies");
    dataRoot.createDirectory();
    ::setenv ("QUILLMERE_USER_DATA", dataRoot.getFullPathName().toRawUTF8(), 1);
    // Every drag reports success and a reveal does nothing, so recording the export replies opens
    // nothing on the desktop.
    vx::plugin::filedrag::setForTesting ([] (const juce::File&) { return true; }, [] (const juce::File&) {});

    const auto obj = [] { return juce::var (new juce::DynamicObject()); };
    // A var shares its DynamicObject instead of copying it, so this writes into the object itself.
    // It needs a var made by obj, as others have no DynamicObject to write to.
    const auto set = [] (juce::var& o, const juce::String& name, const juce::var& v) { o.getDynamicObject()->setProperty (name, v); };
    auto recorded = obj();
    for (const auto edition : { Edition::full, Edition::free })
    {
        const bool full = edition == Edition::full;
        auto p = std::make_unique<QuillmereTambrelProcessor> (edition);
        Headless editor (*p);
        auto r = obj();

        juce::Array<juce::var> functions;
        for (const auto& [name, fn] : editor.options.getNativeFunctions())
            functions.add (name.toString());
        set (r, "functions", functions);

        // The relays as the page's stand-in offers them: range, default and choices.
        auto sliders = obj(), toggles = obj(), combos = obj(), texts = obj();
        for (auto* parameter : p->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto id = ranged->getParameterID();
            set (texts, id, editor.call ("formatKnobValue", { id }));
            // Choice and bool parameters are ranged parameters too, so they are picked out first;
            // otherwise they would be recorded as sliders.
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            {
                auto c = obj();
                set (c, "index", choice->getIndex());
                juce::Array<juce::var> choices;
                for (const auto& s : choice->choices)
                    choices.add (s);
                set (c, "choices", choices);
                set (combos, id, c);
            }
            else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            {
                set (toggles, id, parameter->getValue() > 0.5f);
            }
            else
            {
                auto s = obj();
                const auto& range = ranged->getNormalisableRange();
                set (s, "start", range.start);
                set (s, "end", range.end);
                set (s, "skew", range.skew);
                // getValue is normalised, so it is turned back into the parameter's own units to
                // match start and end.
                set (s, "value", ranged->convertFrom0to1 (parameter->getValue()));
                set (sliders, id, s);
            }
        }
        set (r, "sliders", sliders);
        set (r, "toggles", toggles);
        set (r, "comboBoxes", combos);
        set (r, "knobTexts", texts);

        set (r, "reportContentSize", editor.call ("reportContentSize", { 1223, full ? 784 : 783 }));
        set (r, "presetList", editor.call ("presetList"));
        set (r, "tambrelGet", editor.call ("tambrelGet"));
        // Sets the song to its own text: the content stays the same, but the undoable call is
        // recorded with its reply.
        set (r, "tambrelSet", editor.call ("tambrelSet", { editor.call ("tambrelGet"), juce::var (true) }));
        auto actions = obj();
        // The order is needed: dice, mutate, copy and clear come before undo so that there is
        // something to take back, and redo follows undo. Copy gets a target pattern, 1; the others
        // get -1.
        for (const char* action : { "state", "dice", "mutate", "copy", "clear", "undo", "redo" })
            set (actions, action, editor.call ("tambrelAction", { juce::var (action), juce::var (juce::String (action) == "copy" ? 1 : -1) }));
        set (r, "tambrelAction", actions);
        set (r, "tambrelAudition", editor.call ("tambrelAudition", { 0 }));
        set (r, "tambrelAuditionNote", editor.call ("tambrelAuditionNote", { 60 }));
        auto learn = obj();
        set (learn, "3", editor.call ("tambrelLearn", { 3 }));
        set (learn, "off", editor.call ("tambrelLearn"));
        set (r, "tambrelLearn", learn);
        // The notice is due only in the host it is written for.
        auto notice = obj();
        set (notice, "none", editor.call ("hostNoticeStatus"));
        vx::plugin::environment::setHostTypeForTesting ([] { return juce::PluginHostType::AbletonLive11; });
        set (notice, "due", editor.call ("hostNoticeStatus"));
        // Put back at once, or the free edition's "none" reply in the next round would be recorded
        // under the same host.
        vx::plugin::environment::setHostTypeForTesting ({});
        set (r, "hostNoticeStatus", notice);
        if (full)
        {
            set (r, "paletteGet", editor.call ("paletteGet"));
            auto palette = obj();
            // Both ends of the palette range and one value between them.
            for (int v : { 0, 3, 8 })
                set (palette, juce::String (v), editor.call ("paletteSet", { v }));
            set (r, "paletteSet", palette);
            auto exportReplies = obj();
            set (exportReplies, "drag", editor.call ("ostinMidiExport", { "drag" }));
            set (exportReplies, "reveal", editor.call ("ostinMidiExport", { "reveal" }));
            set (r, "ostinMidiExport", exportReplies);
        }

        // The events: a first tick, then a song moved on by the processor, playing.
        auto events = obj();
        p->shownStep = 3;
        p->shownPlaying = true;
        // The page has fetched the song above, and this change doesn't come through its own
        // native, so the tick below carries the song event as well.
        p->runAction ("dice", -1);
        for (const auto& e : editor.tick())
            set (events, e.name, e.payload);
        set (r, "events", events);
        set (recorded, full ? "full" : "free", r);
    }
    // Everything process-wide is restored before the assertions, because a failing ASSERT leaves
    // the test at once and would skip it.
    vx::plugin::filedrag::setForTesting ({}, {});
    if (previous.isEmpty())
        ::unsetenv ("QUILLMERE_USER_DATA");
    else
        ::setenv ("QUILLMERE_USER_DATA", previous.toRawUTF8(), 1);
    dataRoot.deleteRecursively();

    ASSERT_TRUE (recorded["full"]["tambrelAction"]["state"].isObject());
    // Without the variable nothing is written and the test only checks that the replies could be
    // gathered.
    if (const auto* target = std::getenv ("QUILLMERE_NATIVE_REPLIES"))
    {
        // The variable names a neighbouring file; only its folder is used here, and that file
        // itself is left alone.
        const auto file = juce::File (target).getSiblingFile ("tambrel-native-replies.json");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (recorded)));
    }
}
