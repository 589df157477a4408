/*
 * Exercises the Wavern plugin's web editor through a headless wrapper, from the side the page
 * would see: the options handed to the browser, the replies of native functions and the events a
 * tick sends. Parameters or saved face state are set on a processor, an editor is built over it,
 * and the tests compare names, texts and JSON with fixed expectations. Face state has to be in
 * place before the editor is built, since the opening size and initialisation data are checked
 * straight after. Parameter values may change later, because the knob texts follow them on the
 * next call. The last test can also write the replies to a JSON file.
 */
#include "plugin/HeadlessEditor.h"
#include "plugins/wavern/QuillmereWavernWebEditor.h"
#include "shared/plugin/SinglePageBrowser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
using vx::test::callNative;
using vx::wavern::QuillmereWavernProcessor;
using Editor = vx::wavern::QuillmereWavernWebEditor;
using HeadlessEditor = vx::test::HeadlessEditor<Editor, QuillmereWavernProcessor>;

// Takes the value in the parameter's own range and normalises it, as setValueNotifyingHost expects
// 0 to 1. A fatal assertion leaves only this helper, so on an unknown id the calling test records
// the failure and carries on.
void setRaw (QuillmereWavernProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

// One-line JSON lets a whole list be compared as text: two numbers give "[206, 624]" and an empty
// list gives "[]".
juce::String json (const std::vector<juce::var>& values)
{
    return juce::JSON::toString (juce::Array<juce::var> (values.data(), (int) values.size()), true);
}

class WavernEditorTest : public ::testing::Test
{
protected:
    // googletest builds a new fixture for each test, so no settings carry over. An editor declared
    // in a test body is destroyed before this member, so the processor outlives it.
    std::unique_ptr<QuillmereWavernProcessor> p = std::make_unique<QuillmereWavernProcessor>();
};
} // namespace

TEST_F (WavernEditorTest, NativesAndRelaysInTheirOrder)
{
    HeadlessEditor editor (*p);
    juce::StringArray natives;
    for (const auto& [name, fn] : editor.options.getNativeFunctions())
        natives.add (name.toString());
    // The shared ones and the product's three, and nothing of the header tools.
    for (const char* name : { "hostNoticeStatus", "hostNoticeShown", "hostNoticeDismiss", "cornerResizeStart", "cornerResizeDrag",
                              "cornerResizeEnd", "cornerResizeInset", "reportContentSize", "getPitchWaves", "formatKnobValue",
                              "presetList", "presetLoad", "presetSave", "presetStep", "presetDelete", "presetUpdateFactory",
                              "presetDeleteFactory", "presetRandomize", "rememberFaceTheme", "updateCheck", "updateSetAutomatic",
                              "updateAnnounced" })
        EXPECT_TRUE (natives.contains (name)) << name;
    for (const char* name : { "tunerSetOpen", "eqSpectrumSetOpen", "getDelayTimesMs" })
        EXPECT_FALSE (natives.contains (name)) << name;

    // Reads one of the id lists in the initialisation data, keeping its order, since the toggles
    // and combos below are compared as joined text.
    const auto relayNames = [&] (const char* list)
    {
        juce::StringArray ids;
        for (const auto& v : vx::test::initData (editor.options, list))
            ids.add (v.toString());
        return ids;
    };
    const auto toggles = relayNames ("__juce__toggles");
    const auto combos = relayNames ("__juce__comboBoxes");
    const auto sliders = relayNames ("__juce__sliders");
    EXPECT_EQ (toggles.joinIntoString (","), "on,tape.stereo,trem.sync,filter.sync,filter.stereo,pitch.link");
    EXPECT_EQ (combos.joinIntoString (","), "engine,filter.wave,pitch.wave,pitch.rate");
    ASSERT_EQ (sliders.size(), 53);
    EXPECT_EQ (sliders[0], "mix");
    EXPECT_TRUE (sliders.contains ("tape.band.lo") && sliders.contains ("pitch.split.hi") && sliders.contains ("level"));

    // Bare ids: the page listens for "__juce__slider" + id.
    std::set<juce::String> events;
    // Listener names go into a set, so each count below is 0 or 1 and tells a missing listener
    // from a present one.
    for (const auto& [id, fn] : editor.options.getEventListeners())
        events.insert (id.toString());
    for (const auto& id : sliders)
        EXPECT_EQ (events.count ("__juce__slider" + id), 1u) << id;
    for (const auto& id : toggles)
        EXPECT_EQ (events.count ("__juce__toggle" + id), 1u) << id;
    for (const auto& id : combos)
        EXPECT_EQ (events.count ("__juce__comboBox" + id), 1u) << id;
    EXPECT_EQ (editor.core.relays.controlIndex.getControlParameterIndex(), -1);
}

TEST_F (WavernEditorTest, FaceRecordSizesTheEditorAndFillsTheInitialisationData)
{
    // The first four numbers and the theme are the saved state; the fields from openWidth on are
    // what the editor must make of it.
    struct Case
    {
        const char* what;
        int width, height, baseWidth, baseHeight;
        const char* theme;
        int openWidth, openHeight;
        const char* faceTheme;
        const char* faceDesignSize;
    };
    // A saved size reopens as it was: 309 by 936 is the 206 by 624 default at 1.5 times. One zero
    // in the base size is enough to leave the page's design size empty, yet the saved window size
    // still applies. Without a saved size the editor opens at the default, whatever the theme.
    const Case cases[] = {
        { "fresh", 0, 0, 0, 0, "", 206, 624, "[]", "[]" },
        { "resized before", 309, 936, 206, 624, "light", 309, 936, "[\"light\"]", "[206, 624]" },
        { "no design size saved", 309, 936, 0, 624, "onyx", 309, 936, "[\"onyx\"]", "[]" },
        { "theme alone", 0, 0, 206, 624, "grey", 206, 624, "[\"grey\"]", "[]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = std::make_unique<QuillmereWavernProcessor>();
        auto& face = processor->getFaceState();
        face.faceWidth = c.width;
        face.faceHeight = c.height;
        face.faceBaseWidth = c.baseWidth;
        face.faceBaseHeight = c.baseHeight;
        face.faceTheme = c.theme;
        HeadlessEditor editor (*processor);
        EXPECT_EQ (editor.getWidth(), c.openWidth);
        EXPECT_EQ (editor.getHeight(), c.openHeight);
        // Holds even for the case with a saved design size: resizing is only enabled once the page
        // has reported its own, as shown below.
        EXPECT_FALSE (editor.isResizable());
        EXPECT_EQ (json (vx::test::initData (editor.options, "faceTheme")), c.faceTheme);
        EXPECT_EQ (json (vx::test::initData (editor.options, "faceDesignSize")), c.faceDesignSize);
    }

    // A resize before the page reports its design size stores nothing; after it, all four.
    HeadlessEditor editor (*p);
    editor.setSize (300, 900);
    EXPECT_EQ (p->getFaceState().faceWidth, 0);
    EXPECT_EQ (callNative (editor.options, "reportContentSize", { 206, 624 }), juce::var (true));
    EXPECT_TRUE (editor.isResizable());
    editor.setSize (309, 936);
    EXPECT_EQ (p->getFaceState().faceWidth, 309);
    EXPECT_EQ (p->getFaceState().faceHeight, 936);
    EXPECT_EQ (p->getFaceState().faceBaseWidth, 206);
    EXPECT_EQ (p->getFaceState().faceBaseHeight, 624);

    // The browser stays on the zip's root page.
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    // Only the exact root address passes; a query string or another page on the same root is
    // refused just like another host.
    EXPECT_TRUE (vx::plugin::SinglePageBrowser::isAllowedPage (root, {}));
    for (const auto& url : { root + "?x=1", root + "other.html", juce::String ("https://example.com/") })
        EXPECT_FALSE (vx::plugin::SinglePageBrowser::isAllowedPage (url, {})) << url;
}

TEST_F (WavernEditorTest, FormatKnobValueReadsThePeriodsAndTheParametersOwnTexts)
{
    struct Case
    {
        const char* id;
        std::vector<std::pair<const char*, float>> settings;
        const char* text;
    };
    // The sync toggle picks between a time and a note length for the same knob position:
    // filter.time at 0.5 reads "450 ms" free and "1/4T" synced. The free scales are not linear, as
    // halfway between 30 and 3000 ms would be 1515. trem.rate runs the other way, with a higher
    // value giving a shorter period. Unknown ids give an empty text.
    const Case cases[] = {
        { "trem.rate", { { "trem.sync", 0.0f }, { "trem.rate", 0.5f } }, "300 ms" },
        { "trem.rate", { { "trem.sync", 1.0f }, { "trem.rate", 0.5f } }, "1/4T" },
        { "trem.rate", { { "trem.sync", 0.0f }, { "trem.rate", 1.0f } }, "10.0 ms" },
        { "filter.time", { { "filter.sync", 0.0f }, { "filter.time", 0.0f } }, "30.0 ms" },
        { "filter.time", { { "filter.sync", 0.0f }, { "filter.time", 0.5f } }, "450 ms" },
        { "filter.time", { { "filter.sync", 1.0f }, { "filter.time", 0.5f } }, "1/4T" },
        { "filter.time", { { "filter.sync", 0.0f }, { "filter.time", 1.0f } }, "3000 ms" },
        { "filter.time", { { "filter.sync", 1.0f }, { "filter.time", 0.3571f } }, "1/8" },
        { "mix", {}, "40 %" },
        // Ids carry their engine prefix; the multi-effect's prefix is not this product's.
        { "rate", {}, "" },
        { "mod.trem.rate", {}, "" },
        { "", {}, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.text);
        auto processor = std::make_unique<QuillmereWavernProcessor>();
        for (const auto& [id, value] : c.settings)
            setRaw (*processor, id, value);
        HeadlessEditor editor (*processor);
        EXPECT_EQ (callNative (editor.options, "formatKnobValue", { c.id }).toString(), c.text);
    }

    HeadlessEditor editor (*p);
    const auto reply = callNative (editor.options, "formatKnobValue");
    // A void reply would also turn into an empty string, so the type is checked before the text.
    EXPECT_TRUE (reply.isString());
    EXPECT_EQ (reply.toString(), "");
    EXPECT_EQ (callNative (editor.options, "getPitchWaves")["waves"].size(), 24);
}

TEST_F (WavernEditorTest, TickSendsTheSelectionWhenDueAndTheModulationAlways)
{
    HeadlessEditor editor (*p);
    // Behind another window: nothing of the selection, and the memory stays unsent.
    EXPECT_EQ (vx::test::eventNames (editor.tick (false)).joinIntoString (","), "filterMod,pitchMod");
    auto events = editor.tick();
    EXPECT_EQ (vx::test::eventNames (events).joinIntoString (","), "presetSelection,filterMod,pitchMod");
    EXPECT_TRUE (events[0].payload.isVoid());
    // No audio yet: zeros.
    EXPECT_EQ (juce::JSON::toString (events[1].payload, true), "{\"modL\": 0.0, \"modR\": 0.0}");
    EXPECT_EQ (juce::JSON::toString (events[2].payload, true), "{\"semitones\": 0.0, \"phase\": 0.0}");
    EXPECT_EQ (vx::test::eventNames (editor.tick()).joinIntoString (","), "filterMod,pitchMod");

    // The published floats, whatever engine runs.
    setRaw (*p, "engine", 0.0f);
    p->modL = 0.25f;
    p->modR = -0.5f;
    p->semitones = -7.0f;
    p->phase = 0.75f;
    events = editor.tick();
    // -0.5 and 0.75 are exact in binary, so the floats survive widening to double and can be
    // compared without a tolerance.
    EXPECT_DOUBLE_EQ ((double) (*vx::test::findEvent (events, "filterMod"))["modR"], -0.5);
    EXPECT_DOUBLE_EQ ((double) (*vx::test::findEvent (events, "pitchMod"))["phase"], 0.75);

    // Each call runs one tick and so uses up a selection that is due. The order of the calls below
    // is part of the test.
    const auto selections = [&] (bool showing = true)
    {
        int count = 0;
        for (const auto& e : editor.tick (showing))
            count += e.name == "presetSelection" ? 1 : 0;
        return count;
    };
    const auto& factory = p->getPresetStore().getFactoryNames();
    // The second factory preset is loaded below, so the list needs two entries.
    ASSERT_GE (factory.size(), 2);
    ASSERT_TRUE (p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, factory[1]));
    EXPECT_EQ (selections (false), 0);
    EXPECT_EQ (selections(), 1);
    EXPECT_EQ (selections(), 0);
    auto* mix = p->getParameterTree().getParameter ("mix");
    const auto was = mix->getValue();
    // Jumps to the far side of the middle, at least 0.4 from the current value, so the edit is a
    // real change whatever the preset holds: 0.4 goes to 0.9, 0.8 goes to 0.1.
    mix->setValueNotifyingHost (was > 0.5f ? 0.1f : 0.9f);
    EXPECT_EQ (selections(), 1);
    EXPECT_EQ (selections(), 0);
    // Going back to the preset's value is a change too, and is announced once more.
    mix->setValueNotifyingHost (was);
    EXPECT_EQ (selections(), 1);
}

// The page test answers with these: the wave table and the Time knob's two texts, as the
// real natives gave them, into wavern-native-replies.json beside QUILLMERE_NATIVE_REPLIES.
TEST (WavernNativeRepliesTest, RecordsTheWavesAndTheTimeTexts)
{
    auto processor = std::make_unique<QuillmereWavernProcessor>();
    HeadlessEditor editor (*processor);
    setRaw (*processor, "filter.time", 0.5f);
    setRaw (*processor, "filter.sync", 0.0f);
    const auto free = callNative (editor.options, "formatKnobValue", { "filter.time" });
    setRaw (*processor, "filter.sync", 1.0f);
    const auto synced = callNative (editor.options, "formatKnobValue", { "filter.time" });
    // Fatal checks come before the recording, so wrong texts end the test before a file is
    // written.
    ASSERT_EQ (free.toString(), "450 ms");
    ASSERT_EQ (synced.toString(), "1/4T");

    // Builds {"filter.time": {"toggle": "filter.sync", "on": "1/4T", "off": "450 ms"}} under
    // knobTexts. Each var holds a counted reference to its DynamicObject, so nesting them needs no
    // manual delete.
    const juce::var time (new juce::DynamicObject());
    time.getDynamicObject()->setProperty ("toggle", "filter.sync");
    time.getDynamicObject()->setProperty ("on", synced);
    time.getDynamicObject()->setProperty ("off", free);
    const juce::var texts (new juce::DynamicObject());
    texts.getDynamicObject()->setProperty ("filter.time", time);
    const juce::var recorded (new juce::DynamicObject());
    recorded.getDynamicObject()->setProperty ("getPitchWaves", callNative (editor.options, "getPitchWaves"));
    recorded.getDynamicObject()->setProperty ("knobTexts", texts);

    // With the variable unset the test still checks the two texts but writes nothing.
    if (const auto* target = std::getenv ("QUILLMERE_NATIVE_REPLIES"))
    {
        // The variable names a file, not a folder: /out/replies.json puts the recording at
        // /out/wavern-native-replies.json.
        const auto file = juce::File (target).getSiblingFile ("wavern-native-replies.json");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (recorded)));
    }
}
