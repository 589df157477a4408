/*
 * Checks what the Reflet web editor offers its page: the native functions, the relays, the
 * initialisation data and the events of each tick. The tests put state into a processor through
 * its parameters, its face record, a played block or its public members, build a headless editor
 * over it, then call the natives by name or tick the editor and compare the replies. State that
 * the editor reads while it opens has to be in place before the editor is built. The last test
 * goes further and can write the replies to a JSON file for the page's own test.
 */
#include "plugin/HeadlessEditor.h"
#include "plugin/TestPlayHead.h"
#include "plugins/reflet/QuillmereRefletWebEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
using vx::test::callNative;
using vx::reflet::QuillmereRefletProcessor;
using Editor = vx::reflet::QuillmereRefletWebEditor;
using HeadlessEditor = vx::test::HeadlessEditor<Editor, QuillmereRefletProcessor>;

// Takes a value in the parameter's own units and normalises it before setting it, as
// setValueNotifyingHost expects 0 to 1. The ASSERT leaves only this helper, so after an unknown id
// the calling test runs on with the failure recorded.
void setRaw (QuillmereRefletProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

juce::String json (const std::vector<juce::var>& values)
{
    // The true asks for everything on one line, which is why the expected texts can be written as
    // "[382, 624]", and an empty list gives "[]".
    return juce::JSON::toString (juce::Array<juce::var> (values.data(), (int) values.size()), true);
}

// Each test gets its own processor and play head, so no parameter, preset or face size carries
// over from one test to the next.
class RefletEditorTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuillmereRefletProcessor> p = std::make_unique<QuillmereRefletProcessor>();
    TestPlayHead head;

    /** One block at a host tempo, which the readouts then use. */
    void playAt (double bpm)
    {
        // The tempo and the play head have to be in place before processBlock, since that one
        // block is what brings the host tempo into the processor.
        head.tempo = bpm;
        p->setPlayHead (&head);
        p->setRateAndBufferSizeDetails (48000.0, 256);
        p->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        // A new AudioBuffer holds unset samples, so it is cleared to feed the block silence.
        buffer.clear();
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi);
    }
};
} // namespace

TEST_F (RefletEditorTest, NativesAndRelaysOfTheDelay)
{
    // The editor refers to the processor and is declared after it, so it is destroyed first.
    HeadlessEditor editor (*p);
    juce::StringArray natives;
    for (const auto& [name, fn] : editor.options.getNativeFunctions())
        natives.add (name.toString());
    for (const char* name : { "hostNoticeStatus", "cornerResizeStart", "cornerResizeInset", "reportContentSize", "formatKnobValue",
                              "getDelayTimesMs", "presetList", "presetLoad", "presetSave", "presetStep", "presetDelete",
                              "presetRandomize", "rememberFaceTheme", "updateCheck", "updateAnnounced" })
        EXPECT_TRUE (natives.contains (name)) << name;
    // These natives must be absent, so a shared list that registers them for this editor too would
    // fail here.
    for (const char* name : { "tunerSetOpen", "eqSpectrumSetOpen", "getPitchWaves" })
        EXPECT_FALSE (natives.contains (name)) << name;
    // No notice of its own: an empty one in any host.
    EXPECT_TRUE (callNative (editor.options, "hostNoticeStatus")["notice"].toString().isEmpty());

    // Collecting the names in a set makes the comparison independent of the relays' order, but not
    // of a missing or extra name.
    const auto relayNames = [&] (const char* list)
    {
        std::set<juce::String> ids;
        for (const auto& v : vx::test::initData (editor.options, list))
            ids.insert (v.toString());
        return ids;
    };
    const std::set<juce::String> sliders { "ltime", "rtime", "fb", "mix", "tape", "flutter", "mod", "phaser", "locut", "hicut", "ingain", "outgain" };
    EXPECT_EQ (relayNames ("__juce__sliders"), sliders);
    EXPECT_EQ (relayNames ("__juce__comboBoxes"), std::set<juce::String> { "dtype" });
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments; the one-name set above has none to protect.
    EXPECT_EQ (relayNames ("__juce__toggles"), (std::set<juce::String> { "sync", "timeunit", "on" }));
    EXPECT_EQ (editor.core.relays.controlIndex.getControlParameterIndex(), -1);
}

// Covers both directions: a saved face record decides how the editor opens, and a later resize
// writes the record back.
TEST_F (RefletEditorTest, FaceRecordSizesTheEditorAndFillsTheInitialisationData)
{
    struct Case
    {
        // The first four numbers are the saved record, the next two the size the editor must open
        // at. With nothing saved it opens at 382 by 624; a saved 573 by 936 is 1.5 times that
        // design. When one design side is 0 the whole design size is withheld as "[]", yet the
        // saved face size still counts.
        const char* what;
        int width, height, baseWidth, baseHeight;
        int openWidth, openHeight;
        const char* faceDesignSize;
    };
    const Case cases[] = {
        { "fresh", 0, 0, 0, 0, 382, 624, "[]" },
        { "reopened after a resize", 573, 936, 382, 624, 573, 936, "[382, 624]" },
        { "no design size saved", 573, 936, 382, 0, 573, 936, "[]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new processor for each case keeps one case's face record out of the next.
        auto processor = std::make_unique<QuillmereRefletProcessor>();
        auto& face = processor->getFaceState();
        // The record is filled before the editor exists, because the editor takes its opening size
        // and its initialisation data from it.
        face.faceWidth = c.width;
        face.faceHeight = c.height;
        face.faceBaseWidth = c.baseWidth;
        face.faceBaseHeight = c.baseHeight;
        HeadlessEditor editor (*processor);
        EXPECT_EQ (editor.getWidth(), c.openWidth);
        EXPECT_EQ (editor.getHeight(), c.openHeight);
        EXPECT_EQ (json (vx::test::initData (editor.options, "faceDesignSize")), c.faceDesignSize);
    }

    // The first resize after the page reports its design stores all four.
    HeadlessEditor editor (*p);
    EXPECT_EQ (callNative (editor.options, "reportContentSize", { 382, 624 }), juce::var (true));
    // The size has to differ from the opening 382 by 624, as JUCE calls resized only when the size
    // really changes.
    editor.setSize (573, 936);
    const auto& face = p->getFaceState();
    EXPECT_EQ (juce::Array<int> ({ face.faceWidth, face.faceHeight, face.faceBaseWidth, face.faceBaseHeight }),
               juce::Array<int> ({ 573, 936, 382, 624 }));
}

// The suffix Ms on a time's id asks for the same time in milliseconds. Ids that are neither a
// parameter nor one of these pseudo ids must give an empty text instead of failing.
TEST_F (RefletEditorTest, FormatKnobValueReadsTheEffectiveTimesAndTheParametersOwnTexts)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        int masterSide;
        const char* id;
        const char* text;
    };
    // The time parameters are positions from 0 to 1. Synced, 5/14 is the note "1/8", which lasts
    // 250 ms at 120 bpm, the tempo that holds here without a played block. Free, 0 is 62.5 ms and
    // 1 is 3000 ms. With sync on, both sides show the side named by masterSide: 0 takes the left's
    // 62 ms, 1 the right's 3.00 s.
    const Case cases[] = {
        { "synced left", { { "timeunit", 0.0f }, { "ltime", 5.0f / 14.0f } }, 0, "ltime", "1/8" },
        { "synced left in ms", { { "timeunit", 0.0f }, { "ltime", 5.0f / 14.0f } }, 0, "ltimeMs", "250 ms" },
        { "linked right reads the leading left",
          { { "sync", 1.0f }, { "timeunit", 1.0f }, { "ltime", 0.0f }, { "rtime", 1.0f } }, 0, "rtime", "62 ms" },
        { "linked left reads the leading right",
          { { "sync", 1.0f }, { "timeunit", 1.0f }, { "ltime", 0.0f }, { "rtime", 1.0f } }, 1, "ltime", "3.00 s" },
        { "linked left ms reads the leading right",
          { { "sync", 1.0f }, { "timeunit", 1.0f }, { "ltime", 0.0f }, { "rtime", 1.0f } }, 1, "ltimeMs", "3000 ms" },
        { "unlinked right is its own", { { "sync", 0.0f }, { "timeunit", 1.0f }, { "ltime", 0.0f }, { "rtime", 1.0f } }, 0, "rtime", "3.00 s" },
        { "synced right in whole ms past the lines", { { "sync", 0.0f }, { "timeunit", 0.0f }, { "rtime", 1.0f } }, 0, "rtimeMs", "3000 ms" },
        { "input gain", {}, 0, "ingain", "0.0 dB" },
        { "unknown id", {}, 0, "dly.ltime", "" },
        { "no such pseudo id", {}, 0, "mixMs", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = std::make_unique<QuillmereRefletProcessor>();
        for (const auto& [id, value] : c.settings)
            setRaw (*processor, id, value);
        // masterSide is no parameter, so it is written directly; 0 lets the left lead and 1 the
        // right.
        processor->linkedDelay.masterSide = c.masterSide;
        HeadlessEditor editor (*processor);
        EXPECT_EQ (callNative (editor.options, "formatKnobValue", { c.id }).toString(), c.text);
    }

    HeadlessEditor editor (*p);
    const auto reply = callNative (editor.options, "formatKnobValue");
    // A void var also turns into an empty string, so the type is checked apart from the text: a
    // call without an id must still answer with a string.
    EXPECT_TRUE (reply.isString());
    EXPECT_EQ (reply.toString(), "");
}

// Unlike the knob texts, this native gives both effective times as numbers, left first, after the
// link and the tempo have been applied.
TEST_F (RefletEditorTest, DelayTimesFollowTheLinkAndTheTempo)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        int masterSide;
        double bpm;
        double left, right;
    };
    // A quarter lasts 60000 / bpm ms. At 120 bpm "1/8" is 500 / 2 = 250 ms; at 60 bpm it is 500
    // ms, and the dotted whole note is six quarters, 6000 ms. The first case leaves sync alone,
    // since equal positions give the same result linked or not.
    const Case cases[] = {
        { "both 1/8 at 120", { { "timeunit", 0.0f }, { "ltime", 5.0f / 14.0f }, { "rtime", 5.0f / 14.0f } }, 0, 120.0, 250.0, 250.0 },
        { "1/8 and 1/1. at 60", { { "sync", 0.0f }, { "timeunit", 0.0f }, { "ltime", 5.0f / 14.0f }, { "rtime", 1.0f } }, 0, 60.0, 500.0, 6000.0 },
        { "linked, the right leads", { { "sync", 1.0f }, { "timeunit", 1.0f }, { "ltime", 0.0f }, { "rtime", 1.0f } }, 1, 120.0, 3000.0, 3000.0 },
        { "free times ignore the tempo", { { "sync", 0.0f }, { "timeunit", 1.0f }, { "ltime", 0.0f }, { "rtime", 1.0f } }, 0, 60.0, 62.5, 3000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The fixture's own processor is replaced, because playAt works on that one. The previous
        // round's editor is already gone by then, as it lives only inside the loop body.
        p = std::make_unique<QuillmereRefletProcessor>();
        for (const auto& [id, value] : c.settings)
            setRaw (*p, id, value);
        playAt (c.bpm);
        p->linkedDelay.masterSide = c.masterSide;
        HeadlessEditor editor (*p);
        const auto times = callNative (editor.options, "getDelayTimesMs");
        // Stops the test before times[0] and times[1] are read from a reply of another size.
        ASSERT_EQ (times.size(), 2);
        EXPECT_NEAR ((double) times[0], c.left, 0.01);
        EXPECT_NEAR ((double) times[1], c.right, 0.01);
    }
}

TEST_F (RefletEditorTest, TickSendsTheSelectionWhenDueAndTheMeterAlways)
{
    HeadlessEditor editor (*p);
    // A tick while the editor is not showing sends the meter but holds the selection back. It
    // stays due, so the next showing tick sends it once, ahead of the meter, and the tick after
    // that has nothing more to send.
    EXPECT_EQ (vx::test::eventNames (editor.tick (false)).joinIntoString (","), "delayMeter");
    auto events = editor.tick();
    EXPECT_EQ (vx::test::eventNames (events).joinIntoString (","), "presetSelection,delayMeter");
    // With no preset chosen yet, the selection is still announced, with a void payload.
    EXPECT_TRUE (events[0].payload.isVoid());
    EXPECT_EQ (vx::test::eventNames (editor.tick()).joinIntoString (","), "delayMeter");

    playAt (90.0);
    p->inputMeter.level = 0.5f;
    p->inputMeter.strikes = 7;
    p->linkedDelay.masterSide = 1;
    const auto meter = *vx::test::findEvent (editor.tick(), "delayMeter");
    EXPECT_DOUBLE_EQ ((double) meter["level"], 0.5);
    EXPECT_EQ ((int) meter["strikes"], 7);
    EXPECT_DOUBLE_EQ ((double) meter["bpm"], 90.0);
    EXPECT_EQ ((int) meter["side"], 1);

    // Every call runs a real tick and so uses up a selection that was due; the order of the calls
    // below is part of the test.
    const auto selections = [&] (bool showing = true)
    {
        int count = 0;
        for (const auto& e : editor.tick (showing))
            count += e.name == "presetSelection" ? 1 : 0;
        return count;
    };
    const auto& factory = p->getPresetStore().getFactoryNames();
    // The second name is used below, so the list must hold at least two.
    ASSERT_GE (factory.size(), 2);
    ASSERT_TRUE (p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, factory[1]));
    // The hidden tick must not swallow the change made by the load: 0 while hidden, 1 on the first
    // showing tick, 0 after it.
    EXPECT_EQ (selections (false), 0);
    EXPECT_EQ (selections(), 1);
    EXPECT_EQ (selections(), 0);
    auto* fb = p->getParameterTree().getParameter ("fb");
    // Picks a value far from the current one, 0.1 for a high setting and 0.9 for a low one, so the
    // parameter surely changes and the loaded preset counts as edited.
    fb->setValueNotifyingHost (fb->getValue() > 0.5f ? 0.1f : 0.9f);
    EXPECT_EQ (selections(), 1);
    EXPECT_EQ (selections(), 0);
}

// The page test answers with these, as the real natives gave them, into
// reflet-native-replies.json beside QUILLMERE_NATIVE_REPLIES: the times at "1/8" and 120 bpm,
// and the left time's texts synced and free.
TEST (RefletNativeRepliesTest, RecordsTheTimesAndTheirTexts)
{
    auto processor = std::make_unique<QuillmereRefletProcessor>();
    setRaw (*processor, "ltime", 5.0f / 14.0f);
    setRaw (*processor, "rtime", 5.0f / 14.0f);
    setRaw (*processor, "timeunit", 0.0f);
    HeadlessEditor editor (*processor);
    const auto text = [&] (const char* id) { return callNative (editor.options, "formatKnobValue", { id }); };
    const auto times = callNative (editor.options, "getDelayTimesMs");
    const auto synced = text ("ltime"), syncedMs = text ("ltimeMs");
    // The synced texts are already taken, so switching the unit now gives the free texts of the
    // same position from the same open editor.
    setRaw (*processor, "timeunit", 1.0f);
    const auto free = text ("ltime"), freeMs = text ("ltimeMs");
    // The checks come before the writing, and as ASSERTs they end the test, so unexpected replies
    // never reach the file.
    ASSERT_EQ (juce::JSON::toString (times, true), "[250.0, 250.0]");
    ASSERT_EQ (synced.toString() + "|" + syncedMs.toString(), "1/8|250 ms");

    const auto object = [] (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // The DynamicObject is reference counted; the returned var takes hold of it, so nothing
        // here deletes it.
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o);
    };
    // Both sides read alike: linked at "1/8".
    const auto texts = object ({ { "ltime", object ({ { "toggle", "timeunit" }, { "on", free }, { "off", synced } }) },
                                 { "rtime", object ({ { "toggle", "timeunit" }, { "on", free }, { "off", synced } }) },
                                 { "ltimeMs", object ({ { "toggle", "timeunit" }, { "on", freeMs }, { "off", syncedMs } }) },
                                 { "rtimeMs", object ({ { "toggle", "timeunit" }, { "on", freeMs }, { "off", syncedMs } }) } });
    const auto recorded = object ({ { "getDelayTimesMs", times }, { "knobTexts", texts } });

    // Without the variable the test only checks the replies and writes nothing.
    if (const auto* target = std::getenv ("QUILLMERE_NATIVE_REPLIES"))
    {
        const auto file = juce::File (target).getSiblingFile ("reflet-native-replies.json");
        // The folder may not exist yet on a first run, and replaceWithText needs it.
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (recorded)));
    }
}
