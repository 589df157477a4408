/*
 * Checks the contract between the step page and the processor by calling the editor's native
 * functions and reading the events its ticks send, with no browser involved. A test pairs an
 * OstinHost with the headless editor of the same edition, calls natives through callNative, and
 * polls with tick, which returns the events sent by that one tick. Changes made by the page come
 * back as the native's reply, while changes from elsewhere come back as events, so many checks
 * count events after a call. The last test runs one long script over both editions and can write
 * the replies to a file. In it and elsewhere the order of calls and ticks is part of what is
 * tested.
 */
#include "OstinTestHost.h"

#include "plugin/HeadlessEditor.h"
#include "plugins/ostin/OstinWebEditor.h"
#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/DrumLink.h"
#include "shared/plugin/FileDrag.h"
#include "shared/seq/StepSongJson.h"

#include <gtest/gtest.h>

namespace vx::ostin::testing
{
namespace
{
using test::callNative;
using test::EditorEvent;

/** The headless editor of one edition. */
template <seq::Edition E>
struct EditionEditor : test::HeadlessEditor<OstinWebEditor, QuillmereOstinProcessor>
{
    // The product comes from the template argument and not from the processor, so the caller must
    // pass a processor of the same edition E.
    explicit EditionEditor (QuillmereOstinProcessor& p) : HeadlessEditor (p, OstinWebEditor::product (E)) {}
};
using FullEditor = EditionEditor<seq::Edition::full>;
using FreeEditor = EditionEditor<seq::Edition::free>;

int count (const std::vector<EditorEvent>& events, const char* name)
{
    int n = 0;
    for (const auto& e : events)
        n += e.name == name ? 1 : 0;
    return n;
}

// A reply that is null or has no "undo" property reads as 0, so a count of 0 alone does not prove
// that the action answered.
int undoCount (const juce::var& actionReply) { return (int) actionReply["undo"]; }

class OstinEditorTest : public OstinTest
{
protected:
    void TearDown() override
    {
        // These hooks belong to the process and not to one editor. Clearing them here also covers
        // a test that an ASSERT ended early, so that a forced host or a file drag hook does not
        // reach the next test.
        plugin::environment::setHostTypeForTesting ({});
        plugin::filedrag::setForTesting ({}, {});
        OstinTest::TearDown();
    }
};

TEST_F (OstinEditorTest, BothEditionsListTheirNativesDataAndSizes)
{
    struct Case
    {
        seq::Edition edition;
        const char* slug;
        int height;
    };
    // The editions differ here in slug and height alone; the native names, the width and the
    // answers checked below are the same for both.
    for (const auto& c : { Case { seq::Edition::full, "ostin", 698 }, Case { seq::Edition::free, "ostin-free", 657 } })
    {
        SCOPED_TRACE (c.slug);
        OstinHost h (c.edition);
        EXPECT_TRUE (h.p->hasEditor());
        // The lambda is generic because the two editors are separate template types with no common
        // name to take here. An ASSERT inside it leaves the lambda and not the whole test.
        const auto check = [&] (auto& editor)
        {
            juce::StringArray natives;
            for (const auto& [name, fn] : editor.options.getNativeFunctions())
                natives.add (name.toString());
            for (const char* name : { "reportContentSize", "formatKnobValue", "ostinGet", "ostinSet", "ostinAction", "ostinMidiExport",
                                      "paletteGet", "paletteSet", "followGet", "followSet", "synthGet", "synthSelect", "ccLearn",
                                      "synthSaveCustom", "hostNoticeStatus", "hostNoticeShown", "hostNoticeDismiss", "cornerResizeStart",
                                      "cornerResizeDrag", "cornerResizeEnd", "cornerResizeInset", "presetList", "presetLoad",
                                      "presetSave", "presetStep", "presetDelete", "presetUpdateFactory", "presetDeleteFactory",
                                      "presetRandomize", "rememberFaceTheme", "updateCheck", "updateSetAutomatic", "updateAnnounced" })
                EXPECT_TRUE (natives.contains (name)) << name;
            for (const char* name : { "tunerSetOpen", "eqSpectrumSetOpen" })
                EXPECT_FALSE (natives.contains (name)) << name;
            // The page receives initialisation data as a list of values per name. This one must
            // hold a real bool: the type is checked first, since a void value would also convert
            // to false.
            const auto chords = test::initData (editor.options, "ostinChords");
            ASSERT_EQ (chords.size(), 1u);
            EXPECT_TRUE (chords[0].isBool());
            EXPECT_FALSE ((bool) chords[0]);
            EXPECT_TRUE (editor.options.getUserScripts().contains (plugin::WebEditorCore::kContextMenuScript));
            EXPECT_EQ (editor.core.product.slug, c.slug);
            EXPECT_EQ (editor.getWidth(), 1223);
            EXPECT_EQ (editor.getHeight(), c.height);

            // The notice is for a host that does not run here: it shows only when forced.
            EXPECT_TRUE (callNative (editor.options, "hostNoticeStatus")["notice"].toString().isEmpty());
            plugin::environment::setHostTypeForTesting ([] { return juce::PluginHostType::AbletonLive11; });
            EXPECT_EQ (callNative (editor.options, "hostNoticeStatus")["notice"].toString(), OstinWebEditor::kNoticeId);
            plugin::environment::setHostTypeForTesting ({});

            // The text is made from the parameter's present value, which is still the default on a
            // new host. An id that names no parameter gives an empty text and not an error.
            EXPECT_EQ (callNative (editor.options, "formatKnobValue", { "swing" }).toString(), "50 %");
            EXPECT_EQ (callNative (editor.options, "formatKnobValue", { "nothing" }).toString(), "");
        };
        if (c.edition == seq::Edition::full)
        {
            FullEditor editor (*h.p);
            check (editor);
        }
        else
        {
            FreeEditor editor (*h.p);
            check (editor);
        }
    }
}

TEST_F (OstinEditorTest, TheFirstReportFixesTheDesignAndTheStoredSizeScalesIt)
{
    struct Case
    {
        const char* what;
        int savedWidth, savedHeight, baseWidth, baseHeight;
        int reportWidth, reportHeight;
        int width, height;
    };
    // The scale is stored size over stored base size, limited to 1.6, and then applied to the
    // reported design. In the third row 1500 / 1000 = 1.5 turns 1200 x 700 into 1800 x 1050; in
    // the fourth 3000 / 1000 = 3 is held at 1.6 and gives 1920 x 1120. In the first row 80 x 60 is
    // raised to the least design size, 100 x 100, at scale 1.
    const Case cases[] = {
        { "nothing stored, below the least design size", 0, 0, 0, 0, 80, 60, 100, 100 },
        { "stored on this design", 1500, 900, 1000, 600, 1000, 600, 1500, 900 },
        { "stored on another design keeps its scale", 1500, 900, 1000, 600, 1200, 700, 1800, 1050 },
        { "a scale beyond the largest", 3000, 1800, 1000, 600, 1200, 700, 1920, 1120 },
        { "stored beyond the largest on this design", 3000, 1800, 1000, 600, 1000, 600, 1600, 960 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OstinHost h;
        // The face state must be filled in before the editor is built, because the editor takes
        // its opening size from it.
        auto& face = h.p->getFaceState();
        face.faceWidth = c.savedWidth;
        face.faceHeight = c.savedHeight;
        face.faceBaseWidth = c.baseWidth;
        face.faceBaseHeight = c.baseHeight;
        FullEditor editor (*h.p);
        // Until the page reports its size there is no design to measure against, so the stored
        // width is used as it is, even 3000, and the corner cannot be dragged yet.
        EXPECT_EQ (editor.getWidth(), c.savedWidth > 0 ? c.savedWidth : 1223);
        EXPECT_FALSE (editor.isResizable());

        EXPECT_EQ (callNative (editor.options, "reportContentSize", { c.reportWidth, c.reportHeight }), juce::var (true));
        EXPECT_TRUE (editor.isResizable());
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        const int designWidth = std::max (c.reportWidth, 100), designHeight = std::max (c.reportHeight, 100);
        const auto& limits = editor.core.corner.constrainer;
        // The corner allows 0.6 to 1.6 times the design on both axes. For a design of 1000 x 600
        // the least width is 600 and the greatest height 960.
        EXPECT_EQ (limits.getMinimumWidth(), juce::roundToInt (0.6 * designWidth));
        EXPECT_EQ (limits.getMaximumHeight(), juce::roundToInt (1.6 * designHeight));

        // A later report, of any size, changes nothing.
        const int width = editor.getWidth(), height = editor.getHeight();
        callNative (editor.options, "reportContentSize", { 700, 700 });
        EXPECT_EQ (editor.core.designWidth, designWidth);
        EXPECT_EQ (editor.core.designHeight, designHeight);
        EXPECT_EQ (editor.getWidth(), width);
        EXPECT_EQ (editor.getHeight(), height);
        // The design size is written back next to the face size, so the next opening can work out
        // the scale from the two.
        EXPECT_EQ (face.faceBaseWidth, designWidth);
    }
}

TEST_F (OstinEditorTest, SetEditsWithoutEchoAndPushesTheUndoStepFirst)
{
    OstinHost h;
    FullEditor editor (*h.p);
    const auto& o = editor.options;
    const auto history = [&] { return callNative (o, "ostinAction", { "history" }); };
    ASSERT_EQ (undoCount (history()), 0);
    editor.tick();

    seq::Song edited;
    // The song and the scale name both differ from a new host's, so the checks below can tell that
    // the text was really read.
    edited.patterns[0].on[1] = true;
    edited.patterns[0].lengths[seq::notesLane] = 7;
    const auto text = ostin_state::songText (edited, "Dorian");
    const int revision = h.p->songRevision.load();

    // The second argument says whether an undo step is pushed before the edit. With false the song
    // is replaced, yet the history stays empty.
    EXPECT_EQ (callNative (o, "ostinSet", { text, false }), juce::var (true));
    EXPECT_EQ (undoCount (history()), 0);
    EXPECT_TRUE (h.p->getParameterTree().state.getProperty ("ostinSong").toString() == text);
    EXPECT_EQ (h.p->scaleName, "Dorian");
    // The revision stays as it was after an edit from the page. The page already holds this song,
    // and an event sent back to it could overwrite what the user has changed since.
    EXPECT_EQ (h.p->songRevision.load(), revision);
    EXPECT_EQ (count (editor.tick(), "ostinSong"), 0);

    // The first change of a gesture is undoable, even when the page's text does not read.
    EXPECT_EQ (callNative (o, "ostinSet", { juce::var ("{not json"), true }), juce::var (true));
    EXPECT_EQ (undoCount (history()), 1);
    EXPECT_TRUE (h.p->getParameterTree().state.getProperty ("ostinSong").toString() == text);
    // JSON that is not a song, and a call with no arguments, also answer true. Neither carries the
    // flag, so neither pushes an undo step, and the count stays at 1.
    EXPECT_EQ (callNative (o, "ostinSet", { juce::var ("[1, 2]") }), juce::var (true));
    EXPECT_EQ (callNative (o, "ostinSet"), juce::var (true));
    EXPECT_EQ (undoCount (history()), 1);
    EXPECT_EQ (h.p->songRevision.load(), revision);

    // Undo takes the song before the invalid text back: the edited one.
    const auto undone = callNative (o, "ostinAction", { "undo" });
    EXPECT_TRUE (undone["song"].toString() == text);
    EXPECT_EQ (count (editor.tick(), "ostinSong"), 0);
}

TEST_F (OstinEditorTest, SongEventsWaitForThePageAndFollowEveryOtherChange)
{
    OstinHost h;
    // A fixed seed makes the mutation the same on each run, so the check further down for a flash
    // list that is not empty cannot depend on chance.
    h.p->seedSource = [] { return 7u; };
    FullEditor editor (*h.p);
    const auto& o = editor.options;

    // Before the page asks, a change of any kind sends nothing.
    h.p->runAction ("mutate", 1);
    EXPECT_EQ (count (editor.tick(), "ostinSong"), 0);
    // This call is what opens the way for song events. The mutation made before it is already in
    // the reply, so the next tick has nothing to send.
    const auto songText = callNative (o, "ostinGet");
    EXPECT_TRUE (songText.toString() == ostin_state::songText (h.p->song, h.p->scaleName));
    EXPECT_EQ (count (editor.tick(), "ostinSong"), 0);

    // The processor timer's mutation: one event with its flash list.
    h.p->runAction ("mutate", 1);
    auto events = editor.tick();
    ASSERT_EQ (count (events, "ostinSong"), 1);
    const auto* song = test::findEvent (events, "ostinSong");
    EXPECT_TRUE ((*song)["song"].toString() == ostin_state::songText (h.p->song, h.p->scaleName));
    ASSERT_TRUE ((*song)["flash"].isArray());
    // The flash list is compared with the processor's own right after the tick, before another
    // action can replace it.
    EXPECT_EQ ((*song)["flash"].size(), h.p->flashList().size());
    EXPECT_GT ((*song)["flash"].size(), 0);
    EXPECT_EQ (count (editor.tick(), "ostinSong"), 0);

    // The page's own action answers with the song: no event for it.
    const auto diced = callNative (o, "ostinAction", { juce::var ("dice"), -1 });
    EXPECT_TRUE (diced["song"].toString() == ostin_state::songText (h.p->song, h.p->scaleName));
    EXPECT_EQ (count (editor.tick(), "ostinSong"), 0);

    // A preset read back from the tree: one event.
    const auto& factory = h.p->getPresetStore().getFactoryNames();
    // The second factory preset is loaded below, so a shorter list has to end the test here.
    ASSERT_GE (factory.size(), 2);
    ASSERT_TRUE (h.p->getPresetStore().load (plugin::PresetStore::Kind::factory, factory[1]));
    EXPECT_EQ (count (editor.tick(), "ostinSong"), 1);
    EXPECT_EQ (count (editor.tick(), "ostinSong"), 0);
}

TEST_F (OstinEditorTest, PositionOnChangeAndOnEveryTwentySecondTickWhileIdle)
{
    OstinHost h;
    FullEditor editor (*h.p);
    auto first = editor.tick();
    ASSERT_EQ (count (first, "ostinPos"), 1);
    const auto pos = *test::findEvent (first, "ostinPos");
    // The whole text is compared, so the names, their order and the number types are all fixed.
    // With nothing playing the step is -1, while the clip length is 1 bar and not 0.
    EXPECT_EQ (juce::JSON::toString (pos, true),
               R"({"step": -1, "playing": false, "host": false, "pattern": 0, "keys": 0, "held": 0, "clipBars": 1})");

    // Ticks are counted from the one after the first event, so 22 means 21 silent ticks between
    // two sends. The repeat gives a page that missed an event the position again.
    std::vector<int> sentAt;
    for (int t = 1; t <= 66; ++t)
        if (count (editor.tick(), "ostinPos") == 1)
            sentAt.push_back (t);
    EXPECT_EQ (sentAt, (std::vector<int> { 22, 44, 66 }));

    // A change is sent on the next tick and does not wait for the idle count, and one change gives
    // one event. The processor's atomics are written directly, so no audio has to run.
    h.p->uiStep.store (5);
    EXPECT_EQ (count (editor.tick(), "ostinPos"), 1);
    EXPECT_EQ (count (editor.tick(), "ostinPos"), 0);
    h.p->uiHeldCount.store (2);
    const auto held = editor.tick();
    ASSERT_EQ (count (held, "ostinPos"), 1);
    EXPECT_EQ ((int) (*test::findEvent (held, "ostinPos"))["held"], 2);
    EXPECT_EQ ((juce::int64) (*test::findEvent (held, "ostinPos"))["step"], 5);
}

TEST_F (OstinEditorTest, SelectionOnlyWhileTheBrowserShows)
{
    OstinHost h;
    FullEditor editor (*h.p);
    // The argument says whether the browser shows. A hidden tick must neither send the selection
    // nor mark it as sent, or the page would stay out of date once shown; the change of swing
    // below checks the same for a later edit.
    EXPECT_EQ (count (editor.tick (false), "presetSelection"), 0);
    EXPECT_EQ (count (editor.tick(), "presetSelection"), 1);
    EXPECT_EQ (count (editor.tick(), "presetSelection"), 0);
    h.setRaw ("swing", 0.8f);
    EXPECT_EQ (count (editor.tick (false), "presetSelection"), 0);
    EXPECT_EQ (count (editor.tick(), "presetSelection"), 1);
}

TEST_F (OstinEditorTest, LearnTakesTheNextControllerOnceAndEndsWithTheEditor)
{
    OstinHost h;
    h.prepare();
    HostEars ears;
    h.p->addListener (&ears);
    {
        FullEditor editor (*h.p);
        const auto& o = editor.options;
        EXPECT_EQ ((int) callNative (o, "ccLearn", { 1 }), 1);
        // Two controllers arrive in one block and the earlier one wins: 74 at sample 10, not 75 at
        // sample 20. Its status 0xB4 is channel 5, so learning is not tied to channel 1.
        h.block1 (256, incoming ({ { 10, 0xB4, 74, 90 }, { 20, 0xB0, 75, 3 } }));
        const auto events = editor.tick();
        ASSERT_EQ (count (events, "ostinLearn"), 1);
        EXPECT_EQ (juce::JSON::toString (*test::findEvent (events, "ostinLearn"), true), R"({"lane": 1, "cc": 74})");
        EXPECT_EQ (h.raw ("cc2"), 74.0f);
        // The new controller number reaches the host as one complete gesture, so a host that
        // records automation sees a begin with its matching end.
        EXPECT_EQ (ears.gestureBegins, 1);
        EXPECT_EQ (ears.gestureEnds, 1);
        // Both atomics are back at -1 after the tick. Were one left set, controller 20 in the next
        // block could be learned as well.
        EXPECT_EQ (h.p->learnLane.load(), -1);
        EXPECT_EQ (h.p->learnedController.load(), -1);
        h.block1 (256, incoming ({ { 10, 0xB0, 20, 1 } }));
        EXPECT_EQ (count (editor.tick(), "ostinLearn"), 0);
        EXPECT_EQ (h.raw ("cc2"), 74.0f);

        // Lane 0 is CC 1; anything but 0 or 1 cancels.
        EXPECT_EQ ((int) callNative (o, "ccLearn", { 0 }), 0);
        EXPECT_EQ ((int) callNative (o, "ccLearn", { -1 }), -1);
        EXPECT_EQ ((int) callNative (o, "ccLearn", { 0 }), 0);
        EXPECT_EQ ((int) callNative (o, "ccLearn", { 2 }), -1);
        EXPECT_EQ ((int) callNative (o, "ccLearn", { 0 }), 0);
        EXPECT_EQ ((int) callNative (o, "ccLearn"), -1);
        // A juce::var holding the text "1" would convert to the int 1, so the native has to look
        // at the type. The number 1.0e300 does not fit an int, so its range has to be judged
        // before it is converted.
        EXPECT_EQ ((int) callNative (o, "ccLearn", { juce::var ("1") }), -1);
        EXPECT_EQ ((int) callNative (o, "ccLearn", { 1.0e300 }), -1);
        EXPECT_EQ ((int) callNative (o, "ccLearn", { 0 }), 0);
        h.block1 (256, incoming ({ { 0, 0xB0, 11, 64 } }));
        EXPECT_EQ (count (editor.tick(), "ostinLearn"), 1);
        EXPECT_EQ (h.raw ("cc1"), 11.0f);

        EXPECT_EQ ((int) callNative (o, "ccLearn", { 0 }), 0);
    }
    // The editor closed while armed: the next controller is the instrument's again.
    EXPECT_EQ (h.p->learnLane.load(), -1);
    h.block1 (256, incoming ({ { 0, 0xB0, 12, 64 } }));
    EXPECT_EQ (h.p->learnedController.load(), -1);
    EXPECT_EQ (h.raw ("cc1"), 11.0f);
    // ears is declared after h and is destroyed before it, so the processor must let go of the
    // pointer first.
    h.p->removeListener (&ears);
}

TEST_F (OstinEditorTest, FollowSetStoresTheNormalisedRecordAndTellsTheHost)
{
    struct Case
    {
        const char* what;
        juce::String text;
        juce::String stored;
    };
    const juce::String longId (juce::String::repeatedString ("a", 70)), longName (juce::String::repeatedString ("n", 90));
    // Each row gives the text sent and the exact record stored. A field of the wrong type takes
    // its default (off, mode 1, empty text) while the others are kept, numbers are held to modes 1
    // to 5, and text that cannot be read gives the full default record. The long texts, 70 and 90
    // characters, are cut to 64 and 80.
    const Case cases[] = {
        { "a number is not on, a mode beyond the last is the last", R"({"on": 1, "mode": 9, "id": "abc", "name": "Drums"})",
          R"({"on": false, "mode": 5, "id": "abc", "name": "Drums"})" },
        { "fractions go down, texts are cut", "{\"on\": true, \"mode\": 2.7, \"id\": \"" + longId + "\", \"name\": \"" + longName + "\"}",
          "{\"on\": true, \"mode\": 2, \"id\": \"" + longId.substring (0, 64) + "\", \"name\": \"" + longName.substring (0, 80) + "\"}" },
        { "a mode below the first, a text mode", R"({"on": true, "mode": 0})", R"({"on": true, "mode": 1, "id": "", "name": ""})" },
        { "a text mode", R"({"on": true, "mode": "3"})", R"({"on": true, "mode": 1, "id": "", "name": ""})" },
        { "unreadable", "{\"on\": true", R"({"on": false, "mode": 1, "id": "", "name": ""})" },
        { "too deep", juce::String::repeatedString ("[", 80) + juce::String::repeatedString ("]", 80),
          R"({"on": false, "mode": 1, "id": "", "name": ""})" },
        { "missing", {}, R"({"on": false, "mode": 1, "id": "", "name": ""})" },
    };
    OstinHost h;
    HostEars ears;
    h.p->addListener (&ears);
    FullEditor editor (*h.p);
    int nudges = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The row with no text calls the native with no argument at all, which is a different case
        // from an empty string.
        const auto reply = c.text.isEmpty() ? callNative (editor.options, "followSet")
                                            : callNative (editor.options, "followSet", { c.text });
        EXPECT_EQ (h.p->getParameterTree().state.getProperty ("drumFollow").toString(), c.stored);
        EXPECT_EQ (juce::JSON::toString (reply["follow"], true), juce::JSON::toString (h.p->followState()["follow"], true));
        // Each call tells the host once, even when the record stays the same: the last three rows
        // all store the default record and still raise the count by one each.
        EXPECT_EQ (ears.nudges, ++nudges);
    }
    h.p->removeListener (&ears);
}

TEST_F (OstinEditorTest, SynthNativesAnswerWhatTheProcessorAndTheFileHold)
{
    OstinHost h;
    FullEditor editor (*h.p);
    const auto& o = editor.options;
    const auto empty = callNative (o, "synthGet");
    EXPECT_EQ (empty["selected"].toString(), "");
    EXPECT_EQ (empty["custom"].toString(), "[]");

    // The name is trimmed and the target on 200 is dropped, as MIDI controllers end at 127. The
    // reply is the cleaned profile, so the page can show what was really kept.
    const auto chosen = callNative (o, "synthSelect", { R"({"name": " Bass Station ", "targets": [[74, "Cutoff"], [200, "Bad"]]})" });
    EXPECT_EQ (chosen.toString(), R"({"name": "Bass Station", "targets": [[74, "Cutoff"]]})");
    EXPECT_EQ (callNative (o, "synthGet")["selected"].toString(), chosen.toString());

    // The first of each name and only valid profiles, written as the file keeps them.
    const auto saved = callNative (o, "synthSaveCustom",
                                   { R"([{"name": "Mine", "targets": [[1, "Mod"]]}, {"name": "Mine", "targets": [[2, "Two"]]}, {"name": " "}])" });
    EXPECT_EQ (saved.toString(), R"([{"name": "Mine", "targets": [[1, "Mod"]]}])");
    const auto file = customSynthsFile ("Quillmere Ostin");
    ASSERT_TRUE (file.existsAsFile());
    const auto written = file.loadFileAsString();
    // The file uses Windows line ends and has no byte order mark, whose first byte in UTF-8 would
    // be 0xEF.
    EXPECT_TRUE (written.contains ("\r\n"));
    EXPECT_NE ((juce::uint8) written.toRawUTF8()[0], 0xEF);
    EXPECT_EQ (callNative (o, "synthGet")["custom"].toString(), saved.toString());

    // A write that fails is not reported: the reply is what the file still holds.
    {
        const ScopedWriteFailure failing;
        const auto kept = callNative (o, "synthSaveCustom", { R"([{"name": "Other", "targets": [[3, "Three"]]}])" });
        EXPECT_EQ (kept.toString(), saved.toString());
    }
    // Text that does not read counts as an empty list, so this call clears the stored profiles;
    // the write failure ended with the block above.
    EXPECT_EQ (callNative (o, "synthSaveCustom", { "not json" }).toString(), "[]");
}

TEST_F (OstinEditorTest, PaletteExportAndFollowOfTheFullEdition)
{
    OstinHost h;
    FullEditor editor (*h.p);
    const auto& o = editor.options;
    EXPECT_EQ ((int) callNative (o, "paletteGet"), 0);
    // The palette index is held to 0 to 11, so 40 becomes 11, and a call with no argument sets 0.
    // The reply is the value in force after the call.
    EXPECT_EQ ((int) callNative (o, "paletteSet", { 5 }), 5);
    EXPECT_EQ ((int) callNative (o, "paletteSet", { 40 }), 11);
    EXPECT_EQ ((int) callNative (o, "paletteSet"), 0);
    EXPECT_EQ ((int) callNative (o, "paletteGet"), 0);

    // A drag when it starts; else, and for any other mode, the written file is shown.
    juce::Array<juce::File> dragged, revealed;
    bool dragStarts = true;
    // The first hook's result says whether the drag began; the second stands for showing the file
    // in its folder. Both record the file, so the counts below show which path each export took.
    plugin::filedrag::setForTesting ([&] (const juce::File& f) { dragged.add (f); return dragStarts; },
                                     [&] (const juce::File& f) { revealed.add (f); });
    EXPECT_EQ (callNative (o, "ostinMidiExport", { "drag" }), juce::var (true));
    ASSERT_EQ (dragged.size(), 1);
    EXPECT_TRUE (dragged[0].existsAsFile());
    EXPECT_EQ (dragged[0].getParentDirectory(), h.p->midiFolder());
    EXPECT_TRUE (revealed.isEmpty());
    dragStarts = false;
    EXPECT_EQ (callNative (o, "ostinMidiExport", { "drag" }), juce::var (true));
    EXPECT_EQ (dragged.size(), 2);
    ASSERT_EQ (revealed.size(), 1);
    EXPECT_TRUE (revealed[0].existsAsFile());
    EXPECT_EQ (callNative (o, "ostinMidiExport", { "reveal" }), juce::var (true));
    EXPECT_EQ (callNative (o, "ostinMidiExport"), juce::var (true));
    EXPECT_EQ (dragged.size(), 2);
    // Three files were shown: one after the drag that did not start, one for "reveal" and one for
    // the call with no mode.
    EXPECT_EQ (revealed.size(), 3);

    const auto follow = callNative (o, "followGet");
    EXPECT_TRUE (follow.hasProperty ("follow"));
    EXPECT_TRUE (follow.hasProperty ("drums"));
}

TEST_F (OstinEditorTest, TheFreeEditionsAnswers)
{
    OstinHost h (seq::Edition::free);
    FreeEditor editor (*h.p);
    const auto& o = editor.options;

    // The palette is fixed, the export writes nothing, nothing is followed.
    EXPECT_EQ ((int) callNative (o, "paletteSet", { 5 }), 0);
    EXPECT_EQ ((int) callNative (o, "paletteGet"), 0);
    // The refused palette leaves no trace in the state, so it is not saved with the host's project
    // either.
    EXPECT_FALSE (h.p->getParameterTree().state.hasProperty ("lanePalette"));
    bool handedOver = false;
    // Either hook sets the flag, so one check covers dragging and showing.
    plugin::filedrag::setForTesting ([&] (const juce::File&) { return handedOver = true; },
                                     [&] (const juce::File&) { handedOver = true; });
    EXPECT_EQ (callNative (o, "ostinMidiExport", { "drag" }), juce::var (false));
    EXPECT_EQ (callNative (o, "ostinMidiExport", { "reveal" }), juce::var (false));
    EXPECT_FALSE (handedOver);
    EXPECT_FALSE (h.p->midiFolder().exists());
    // What the free edition lacks answers null, which the page can read.
    for (const char* action : { "mutate", "recall" })
    {
        const auto reply = callNative (o, "ostinAction", { juce::var (action), 0 });
        EXPECT_TRUE (reply.isVoid()) << action;
        EXPECT_EQ (juce::JSON::toString (reply), "null");
    }
    callNative (o, "followSet", { R"({"on": true, "mode": 2, "id": "abc", "name": "Drums"})" });
    // The call to followSet is accepted without an error, yet nothing is followed afterwards.
    EXPECT_TRUE (callNative (o, "followGet")["following"].isVoid());

    // Clip bars: pattern 1 alone, whatever the chain says.
    seq::Song song;
    // With 16 steps to a bar, pattern 1 is 1 bar long and the others 2. The full edition's chain
    // up to pattern 3 is then 1 + 2 + 2 = 5 bars, while the free edition stays at 1.
    for (int p = 0; p < seq::kPatterns; ++p)
        song.patterns[p].lengths[seq::notesLane] = 32;
    song.patterns[0].lengths[seq::notesLane] = 16;
    h.setSong (song);
    h.setRaw ("chain", 1.0f);
    h.setRaw ("chainEnd", 3.0f);
    EXPECT_EQ ((int) (*test::findEvent (editor.tick(), "ostinPos"))["clipBars"], 1);

    OstinHost full;
    full.setSong (song);
    full.setRaw ("chain", 1.0f);
    full.setRaw ("chainEnd", 3.0f);
    FullEditor fullEditor (*full.p);
    EXPECT_EQ ((int) (*test::findEvent (fullEditor.tick(), "ostinPos"))["clipBars"], 5);
}

// The step page's tests answer it with these replies, each what the real native or event gave,
// so a shape changed on either side breaks a page test. Written as ostin-native-replies.json
// beside QUILLMERE_NATIVE_REPLIES: one object per edition.
class OstinNativeRepliesTest : public OstinEditorTest
{
};

// The juce::var takes shared ownership of the new object. Properties keep the order given, so the
// written JSON has a steady order of keys.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

// Runs one fixed script of calls and keeps each reply. It needs a fresh host, a fresh editor and
// an empty data folder, since the replies named "empty", "idle" and "history" are those of a first
// start. Checks inside it must be EXPECT, because ASSERT returns without a value and this function
// has to return one.
template <typename Editor>
juce::var recordEdition (OstinHost& h, Editor& editor)
{
    const auto& o = editor.options;
    const auto call = [&] (const char* name, juce::Array<juce::var> args = {}) { return callNative (o, name, std::move (args)); };
    const auto event = [] (const std::vector<EditorEvent>& events, const char* name)
    {
        const auto* found = test::findEvent (events, name);
        // An event that did not come is a failure, but the script goes on with a void value in its
        // place.
        EXPECT_NE (found, nullptr) << name;
        return found != nullptr ? *found : juce::var();
    };
    const bool full = h.p->getEdition() == seq::Edition::full;
    h.p->seedSource = [] { return 1234u; };

    juce::Array<juce::var> functions;
    for (const auto& [name, fn] : o.getNativeFunctions())
        functions.add (name.toString());

    // The raw object gets its owner when it is wrapped in a juce::var in the result, and nothing
    // returns before that.
    auto* texts = new juce::DynamicObject();
    for (auto* parameter : h.p->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            texts->setProperty (ranged->getParameterID(), call ("formatKnobValue", { ranged->getParameterID() }));

    // The page starts with the history; the first tick sends the idle position.
    const auto history = call ("ostinAction", { juce::var ("history"), -1 });
    const auto idle = event (editor.tick(), "ostinPos");
    const auto get = call ("ostinGet");
    const auto dice = call ("ostinAction", { juce::var ("dice"), -1 });
    const auto diceLane = call ("ostinAction", { juce::var ("dice"), 1 });
    const auto mutate = call ("ostinAction", { juce::var ("mutate"), -1 });
    const auto undo = call ("ostinAction", { juce::var ("undo"), -1 });
    const auto redo = call ("ostinAction", { juce::var ("redo"), -1 });
    // The id to recall is taken from the last history entry in the dice reply. Should there be
    // none, 0 is sent so that the call is still made.
    const auto lastHistory = dice["history"].size() > 0 ? dice["history"][dice["history"].size() - 1] : juce::var();
    const auto recall = call ("ostinAction", { juce::var ("recall"), lastHistory.isObject() ? lastHistory["id"] : juce::var (0) });
    // This sends back the song read before the dice, with the flag that pushes an undo step first.
    const auto set = call ("ostinSet", { get, true });

    // What a preset load, the timer's own mutation (full edition) and learn send.
    EXPECT_GE (h.p->getPresetStore().getFactoryNames().size(), 2);
    h.p->getPresetStore().load (plugin::PresetStore::Kind::factory, h.p->getPresetStore().getFactoryNames()[1]);
    const auto presetSong = event (editor.tick(), "ostinSong");
    // This stays void for the free edition, whose mutate action answers null, and is then written
    // as null.
    juce::var mutatedSong;
    if (full)
    {
        h.p->runAction ("mutate", 1);
        mutatedSong = event (editor.tick(), "ostinSong");
    }
    const auto learnCc2 = call ("ccLearn", { 1 });
    // The processor has to be prepared before the first block. The lane is armed before that, so
    // the controller sent next is the one learned, and the tick after it sends the event.
    h.prepare();
    h.block1 (256, incoming ({ { 0, 0xB0, 74, 1 } }));
    const auto learnt = event (editor.tick(), "ostinLearn");
    const auto learnCc1 = call ("ccLearn", { 0 });
    // Ends the learning that the call before it armed, so the blocks played next cannot set cc1.
    const auto learnCancel = call ("ccLearn", { -1 });

    // Playing: the host's position, with the chain's length in the clip bars where it counts.
    h.setRaw ("chain", 1.0f);
    h.setRaw ("chainEnd", 3.0f);
    h.head.playing = true;
    h.head.tempo = 120.0;
    // One second at 120 BPM is two beats, run as 93 blocks of 512 and a last one of 384. elapsed
    // already stands at 256, so the last block starts at sample 47872, just under beat 2. One tick
    // follows them all and records the position left by the last block.
    h.play (48000, 512);
    const auto playing = event (editor.tick(), "ostinPos");

    // Two drum sequencer instances running, one followed.
    const auto links = plugin::drumlink::folder();
    links.createDirectory();
    for (const auto& [id, name] : { std::pair { "a1", "Tambrel 1" }, std::pair { "b2", "Tambrel 2" } })
    {
        const auto file = links.getChildFile (juce::String (id) + ".json");
        file.replaceWithText (juce::JSON::toString (object ({ { "id", id }, { "name", name } }), true));
        // The files are stamped by the plugin's clock, which the fixture holds at a fixed time.
        // Their real time of writing would lie far from that clock, and their age could not be
        // judged by it.
        file.setLastModificationTime (juce::Time (plugin::environment::nowMs()));
    }
    // The order goes from nothing followed, to on, to another mode, to off, so each reply shows
    // one step and following is off again for the rest of the script.
    const auto followNone = call ("followGet");
    const auto followOn = call ("followSet", { R"({"on": true, "mode": 1, "id": "b2", "name": "Tambrel 2"})" });
    const auto followMode = call ("followSet", { R"({"on": true, "mode": 4, "id": "b2", "name": "Tambrel 2"})" });
    const auto followOff = call ("followSet", { R"({"on": false, "mode": 4, "id": "b2", "name": "Tambrel 2"})" });

    const auto synthEmpty = call ("synthGet");
    const auto select = call ("synthSelect", { R"({"name": "Mine", "targets": [[74, "Cutoff"], [71, "Resonance"]]})" });
    const auto saved = call ("synthSaveCustom", { R"([{"name": "Mine", "targets": [[74, "Cutoff"], [71, "Resonance"]]}])" });
    const auto synthChosen = call ("synthGet");

    juce::var exported;
    {
        // The drag is made to fail so that both modes end by showing the file, which the second
        // hook ignores. The reply is still true, as the file was written.
        plugin::filedrag::setForTesting ([] (const juce::File&) { return false; }, [] (const juce::File&) {});
        const auto drag = call ("ostinMidiExport", { "drag" });
        const auto reveal = call ("ostinMidiExport", { "reveal" });
        juce::var failed;
        {
            // The failure lasts for this one export. A longer scope would also hit the writes that
            // come after it.
            const ScopedWriteFailure failing;
            failed = call ("ostinMidiExport", { "reveal" });
        }
        plugin::filedrag::setForTesting ({}, {});
        exported = object ({ { "drag", drag }, { "reveal", reveal }, { "notSaved", failed } });
    }

    plugin::environment::setHostTypeForTesting ([] { return juce::PluginHostType::AbletonLive11; });
    const auto noticeDue = call ("hostNoticeStatus");
    plugin::environment::setHostTypeForTesting ({});

    // The elements of a braced list are evaluated from left to right, so the calls made in here
    // have an order too: paletteGet reads the palette before paletteSet changes it to 5 and back
    // to 0. The "none" notice is asked for here, after the forced host was cleared, and the size
    // reported is that edition's own design.
    return object ({
        { "functions", functions },
        { "initialisationData", object ({ { "ostinChords", test::initData (o, "ostinChords").front() } }) },
        { "formatKnobValue", juce::var (texts) },
        { "ostinGet", get },
        { "ostinSet", set },
        { "ostinAction", object ({ { "history", history }, { "dice", dice }, { "diceLane", diceLane }, { "mutate", mutate },
                                   { "undo", undo }, { "redo", redo }, { "recall", recall } }) },
        { "ostinMidiExport", exported },
        { "paletteGet", call ("paletteGet") },
        { "paletteSet", object ({ { "5", call ("paletteSet", { 5 }) }, { "0", call ("paletteSet", { 0 }) } }) },
        { "followGet", followNone },
        { "followSet", object ({ { "on", followOn }, { "mode", followMode }, { "off", followOff } }) },
        { "synthGet", object ({ { "empty", synthEmpty }, { "chosen", synthChosen } }) },
        { "synthSelect", select },
        { "synthSaveCustom", saved },
        { "ccLearn", object ({ { "cc1", learnCc1 }, { "cc2", learnCc2 }, { "cancel", learnCancel } }) },
        { "reportContentSize", call ("reportContentSize", { 1223, full ? 698 : 657 }) },
        { "hostNoticeStatus", object ({ { "none", call ("hostNoticeStatus") }, { "due", noticeDue } }) },
        { "cornerResizeInset", call ("cornerResizeInset") },
        { "events", object ({ { "ostinPos", object ({ { "idle", idle }, { "playing", playing } }) },
                              { "ostinSong", object ({ { "preset", presetSong }, { "autoMutate", mutatedSong } }) },
                              { "ostinLearn", learnt } }) },
    });
}

TEST_F (OstinNativeRepliesTest, RecordsWhatBothEditionsNativesAndEventsGive)
{
    OstinHost full (seq::Edition::full);
    FullEditor fullEditor (*full.p);
    const auto fullReplies = recordEdition (full, fullEditor);
    // These few checks tie the recording to the editions' known differences, so a script that ran
    // but got empty or wrong answers fails here and is not just written out.
    EXPECT_EQ ((int) fullReplies["paletteSet"]["5"], 5);
    EXPECT_TRUE ((bool) fullReplies["ostinMidiExport"]["drag"]);
    EXPECT_FALSE ((bool) fullReplies["ostinMidiExport"]["notSaved"]);
    EXPECT_EQ (fullReplies["followSet"]["on"]["following"].toString(), "b2");
    EXPECT_EQ ((int) fullReplies["events"]["ostinPos"]["playing"]["clipBars"], 3);

    // The drum sequencer records, synth profiles and exported files of the first run are removed,
    // so that the free edition's script also starts from an empty folder.
    root.deleteRecursively();
    root.createDirectory();
    OstinHost free (seq::Edition::free);
    FreeEditor freeEditor (*free.p);
    const auto freeReplies = recordEdition (free, freeEditor);
    EXPECT_EQ ((int) freeReplies["paletteSet"]["5"], 0);
    EXPECT_FALSE ((bool) freeReplies["ostinMidiExport"]["drag"]);
    EXPECT_TRUE (freeReplies["followSet"]["on"]["following"].isVoid());
    EXPECT_EQ ((int) freeReplies["events"]["ostinPos"]["playing"]["clipBars"], 1);

    const auto recorded = object ({ { "full", fullReplies }, { "free", freeReplies } });
    // Without the variable the test still runs all its checks and writes nothing. Its value is a
    // file path, and the replies go to a file of their own in the same folder, not into the file
    // it names.
    if (const auto* target = std::getenv ("QUILLMERE_NATIVE_REPLIES"))
    {
        const auto file = juce::File (target).getSiblingFile ("ostin-native-replies.json");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (recorded)));
    }
}
} // namespace
} // namespace vx::ostin::testing
