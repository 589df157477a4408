/*
 * Builds the web editor without a window and talks to it the way its page would: through the
 * native functions, the relay lists in the initial data and the event listeners. Values are
 * changed on the processor, and callNative then shows what the page would be told. The editor
 * refers to the processor, so each test makes the editor as a local and the fixture's processor
 * outlives it.
 */
#include "plugin/HeadlessEditor.h"
#include "plugins/vaulta/QuillmereVaultaWebEditor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using vx::test::callNative;
using vx::vaulta::QuillmereVaultaProcessor;
using Editor = vx::vaulta::QuillmereVaultaWebEditor;
using HeadlessEditor = vx::test::HeadlessEditor<Editor, QuillmereVaultaProcessor>;

// Sends a plain value in normalised form, as a host would. A failed assert returns from this
// function only, and the calling test goes on.
void setRaw (QuillmereVaultaProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

class VaultaEditorTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuillmereVaultaProcessor> p = std::make_unique<QuillmereVaultaProcessor>();
};
} // namespace

TEST_F (VaultaEditorTest, NativesRelaysAndNoTimer)
{
    HeadlessEditor editor (*p);
    std::set<juce::String> natives;
    // The names go into a set and are compared as a whole, so an extra function fails the test
    // just as a missing one does.
    for (const auto& [name, fn] : editor.options.getNativeFunctions())
        natives.insert (name.toString());
    // The shared ones and the product's two: no feed, no header tools, no delay times.
    const std::set<juce::String> expected { "hostNoticeStatus", "hostNoticeShown", "hostNoticeDismiss", "cornerResizeStart",
                                            "cornerResizeDrag", "cornerResizeEnd", "cornerResizeInset", "reportContentSize",
                                            "formatKnobValue", "presetList", "presetLoad", "presetSave", "presetStep",
                                            "presetDelete", "presetUpdateFactory", "presetDeleteFactory", "presetRandomize",
                                            "rememberFaceTheme", "updateStatus", "updateCheck", "updateSetAutomatic",
                                            "updateAnnounced" };
    EXPECT_EQ (natives, expected);

    // Reads one of the lists the page receives at start and keeps its order, which the joined
    // comparisons below depend on.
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
    // The 42 parameters are split by kind: 2 toggles, 2 combo boxes and 38 sliders. A new
    // parameter changes one of these three expectations.
    EXPECT_EQ (toggles.joinIntoString (","), "on,spring.amp");
    EXPECT_EQ (combos.joinIntoString (","), "engine,space.octave");
    ASSERT_EQ (sliders.size(), 38);
    for (const char* id : { "mix", "tone", "level", "simple.amount", "spring.band.lo", "space.split.hi", "studio.predelay" })
        EXPECT_TRUE (sliders.contains (id)) << id;
    // The page addresses a relay by an event name made of a prefix for its kind and the parameter
    // id, such as __juce__slidermix. A relay that is listed but has no listener would leave its
    // control dead, so each id is looked up under its own prefix.
    std::set<juce::String> events;
    for (const auto& [id, fn] : editor.options.getEventListeners())
        events.insert (id.toString());
    for (const auto& id : sliders)
        EXPECT_EQ (events.count ("__juce__slider" + id), 1u) << id;
    for (const auto& id : toggles)
        EXPECT_EQ (events.count ("__juce__toggle" + id), 1u) << id;
    for (const auto& id : combos)
        EXPECT_EQ (events.count ("__juce__comboBox" + id), 1u) << id;

    // Nothing of the audio thread to show and no selection to announce: no timer.
    EXPECT_EQ (Editor::product().timerIntervalMs, 0);
    EXPECT_EQ (editor.getWidth(), 206);
    EXPECT_EQ (editor.getHeight(), 624);
    EXPECT_FALSE (editor.isResizable());
    EXPECT_EQ (juce::JSON::toString (callNative (editor.options, "hostNoticeStatus"), true), "{\"notice\": \"\"}");
    // No control is under the mouse in an editor without a page, and -1 stands for none.
    EXPECT_EQ (editor.core.relays.controlIndex.getControlParameterIndex(), -1);
}

TEST_F (VaultaEditorTest, FormatKnobValueAnswersTheParametersOwnTexts)
{
    // These two are set before the editor exists and mix is changed after, so both a value found
    // at the start and a later one are covered.
    setRaw (*p, "spring.decay", 0.4f);
    setRaw (*p, "studio.hicut", 20000.0f);
    HeadlessEditor editor (*p);
    // Unknown ids must answer with an empty text and not with an error. The lookup is case
    // sensitive: "mix" has a text, "Mix" has none.
    const std::map<juce::String, juce::String> cases {
        { "spring.decay", "400 ms" }, { "studio.hicut", "20.0 kHz" }, { "mix", "30 %" }, { "space.octave", "+1 Oct" },
        // The ids carry their engine prefix, and the multi-effect's module prefix is not this product's.
        { "decay", "" }, { "rev.mix", "" }, { "Mix", "" }, { "", "" },
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ (callNative (editor.options, "formatKnobValue", { id }).toString(), text) << id;
    // A call without arguments must still give a string, because an undefined result would also
    // turn into an empty text in the second check.
    const auto none = callNative (editor.options, "formatKnobValue");
    EXPECT_TRUE (none.isString());
    EXPECT_EQ (none.toString(), "");

    // The text follows the value at the moment of the call.
    setRaw (*p, "mix", 55.0f);
    EXPECT_EQ (callNative (editor.options, "formatKnobValue", { "mix" }).toString(), "55 %");
}

TEST_F (VaultaEditorTest, PresetListReconcilesTheSelectionAfterKnobMoves)
{
    HeadlessEditor editor (*p);
    auto& store = p->getPresetStore();
    // Calls the native function anew each time. The call itself compares the selection with the
    // current values, so shows tests the reply at that very moment.
    const auto list = [&] { return callNative (editor.options, "presetList"); };
    const auto shows = [&] (const char* name, bool modified)
    {
        const auto reply = list();
        EXPECT_EQ (reply["currentName"].toString(), name);
        EXPECT_EQ ((bool) reply["modified"], modified) << name;
    };
    const juce::String other = "Dark Hall";
    ASSERT_TRUE (store.getFactoryNames().contains (other));

    // The values of another preset, set knob by knob as a host or the page would.
    ASSERT_TRUE (store.load (vx::plugin::PresetStore::Kind::factory, other));
    // Keeps the normalised values of the whole preset, so that writing them back later gives the
    // same settings without going through the store.
    std::map<juce::String, float> values;
    for (auto* parameter : p->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = ranged->getValue();

    // Loading Init makes it the selection again, so the later change of name can only come from
    // the values.
    ASSERT_TRUE (store.load (vx::plugin::PresetStore::Kind::factory, "Init"));
    shows ("Init", false);
    // The mark depends on the values and not on whether a knob was touched: 77 sets it and a
    // return to 30 clears it.
    setRaw (*p, "mix", 77.0f);
    shows ("Init", true);
    // Back to the preset's own value: nothing left to show.
    setRaw (*p, "mix", 30.0f);
    shows ("Init", false);

    // The values pass through one by one, and the list is asked only after the last. In between
    // they match neither preset in full.
    for (const auto& [id, value] : values)
        p->getParameterTree().getParameter (id)->setValueNotifyingHost (value);
    // No event told the page; the next list names the preset the values are.
    shows ("Dark Hall", false);
    // The reply to a load already carries the new name and state, so the page needs no second
    // call.
    const auto loaded = callNative (editor.options, "presetLoad", { "factory", "Init" });
    EXPECT_EQ (loaded["currentName"].toString(), "Init");
    EXPECT_FALSE ((bool) loaded["modified"]);
}
