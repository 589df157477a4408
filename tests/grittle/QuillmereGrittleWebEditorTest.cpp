/*
 * Runs the web editor in a headless wrapper and checks what it offers the page and what each tick
 * sends. The module counts meter points as audio is rendered; a tick with the Comp engine selected
 * sends the points between the editor's read count and that write count as a compMeter event, at
 * most the newest 64, and moves the read count up. Both counts are unsigned and may wrap. A new
 * preset selection goes out before the meter. The last test can also save real replies to a file.
 */
#include "dsp/RenderHarness.h"
#include "plugin/HeadlessEditor.h"
#include "plugins/grittle/QuillmereGrittleWebEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
using vx::test::callNative;
using vx::grittle::QuillmereGrittleProcessor;
using Editor = vx::grittle::QuillmereGrittleWebEditor;
using HeadlessEditor = vx::test::HeadlessEditor<Editor, QuillmereGrittleProcessor>;

class GrittleEditorTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuillmereGrittleProcessor> p = std::make_unique<QuillmereGrittleProcessor>();
    juce::MidiBuffer midi;

    void setRaw (const char* id, float raw)
    {
        auto* parameter = p->getParameterTree().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
    }

    void prepare (double rate = 48000.0, int block = 480)
    {
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
    }

    /** Renders until the meter holds at least the given number of new points. */
    std::uint32_t renderPoints (std::uint32_t points)
    {
        // Renders whole passes of 4800 samples, which at 240 samples a point are 20 points each,
        // so asking for 5 gives 20 and asking for 30 gives 40. This counts on a prepare at 48 kHz.
        // The unsigned difference stays right when the count wraps.
        const auto from = p->module.meterWriteCount();
        const auto input = vx::test::sine (2, 4800, 220.0, 48000.0, 0.5f);
        while (p->module.meterWriteCount() - from < points)
            vx::test::renderInBlocks (input, 480, [&] (juce::AudioBuffer<float>& b) { p->processBlock (b, midi); });
        return p->module.meterWriteCount();
    }

    // Null when the tick sent no meter. The pointer leads into the given events, so callers either
    // keep the events or copy the value within the same statement.
    static const juce::var* meter (const std::vector<vx::test::EditorEvent>& events) { return vx::test::findEvent (events, "compMeter"); }
};

juce::StringArray initList (const HeadlessEditor& editor, const char* name)
{
    juce::StringArray ids;
    for (const auto& v : vx::test::initData (editor.options, name))
        ids.add (v.toString());
    return ids;
}
} // namespace

TEST_F (GrittleEditorTest, NativesRelaysAndSize)
{
    EXPECT_TRUE (p->hasEditor());
    HeadlessEditor editor (*p);
    juce::StringArray natives;
    for (const auto& [name, fn] : editor.options.getNativeFunctions())
        natives.add (name.toString());
    for (const char* name : { "hostNoticeStatus", "cornerResizeStart", "reportContentSize", "formatKnobValue", "presetList",
                              "presetSave", "rememberFaceTheme", "updateCheck", "updateAnnounced" })
        EXPECT_TRUE (natives.contains (name)) << name;
    for (const char* name : { "getPitchWaves", "getDelayTimesMs", "tunerSetOpen", "eqSpectrumSetOpen" })
        EXPECT_FALSE (natives.contains (name)) << name;

    EXPECT_EQ (initList (editor, "__juce__toggles").joinIntoString (","), "on,cmp.scfilter,cmp.automakeup");
    EXPECT_EQ (initList (editor, "__juce__comboBoxes").joinIntoString (","), "engine,ring.mode,rust.mode");
    const auto sliders = initList (editor, "__juce__sliders");
    // The 6 are the three toggles and three combo boxes above, which leaves 46 sliders out of 52
    // parameters.
    EXPECT_EQ (sliders.size(), p->getParameters().size() - 6);
    EXPECT_TRUE (sliders.contains ("cmp.gain") && sliders.contains ("crush.split.hi") && sliders.contains ("level"));

    EXPECT_EQ (editor.getWidth(), 206);
    EXPECT_EQ (editor.getHeight(), 624);
    EXPECT_FALSE (editor.isResizable());
    EXPECT_EQ (editor.core.relays.controlIndex.getControlParameterIndex(), -1);
}

TEST_F (GrittleEditorTest, FormatKnobValueIsTheParametersOwnText)
{
    HeadlessEditor editor (*p);
    // Taken from the parameter itself, so the test holds whatever wording the text has.
    const auto ratio = p->getParameterTree().getParameter ("cmp.ratio")->getCurrentValueAsText();
    ASSERT_TRUE (ratio.isNotEmpty());
    struct Case
    {
        juce::Array<juce::var> args;
        juce::String text;
    };
    const Case cases[] = {
        { { "cmp.ratio" }, ratio },
        { { "crush.bits" }, "10 bit" },
        // Ids carry their engine prefix; the multi-effect's prefix is not this product's.
        { { "ratio" }, "" },
        { { "art.cmp.ratio" }, "" },
        { { "" }, "" },
        { {}, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::JSON::toString (c.args));
        const auto reply = callNative (editor.options, "formatKnobValue", c.args);
        // An empty var would also turn into an empty string, so the type is checked first: an
        // unknown id must still be answered with text.
        EXPECT_TRUE (reply.isString());
        EXPECT_EQ (reply.toString(), c.text);
    }
}

TEST_F (GrittleEditorTest, TickSendsTheSelectionThenTheMeterOnlyOnComp)
{
    prepare();
    HeadlessEditor editor (*p);
    // One pass gives 20 points. At three numbers each the Comp tick below sends 60 numbers, and 20
    // points are within the limit of 64, so all of them can be expected.
    renderPoints (20);
    // Ring Mod: no meter, and the points wait.
    EXPECT_EQ (vx::test::eventNames (editor.tick()).joinIntoString (","), "presetSelection");
    EXPECT_EQ (editor.bridge.comp.readCount, 0u);
    for (const float engine : { 1.0f, 2.0f, 3.0f })
    {
        setRaw ("engine", engine);
        EXPECT_EQ (meter (editor.tick()), nullptr) << engine;
    }
    EXPECT_EQ (editor.bridge.comp.readCount, 0u);

    // Only the parameter changes and no block runs, so the editor has to go by the parameter, not
    // by the engine the module last ran.
    setRaw ("engine", 4.0f);
    setRaw ("cmp.sensitivity", 24.0f);
    const auto write = p->module.meterWriteCount();
    const auto events = editor.tick();
    EXPECT_EQ (vx::test::eventNames (events).joinIntoString (","), "compMeter");
    const auto& m = *meter (events);
    EXPECT_EQ (m["pts"].size(), (int) (3 * write));
    // The threshold is the sensitivity with its sign turned.
    EXPECT_DOUBLE_EQ ((double) m["thr"], -24.0);
    const auto first = p->module.meterPoint (0);
    EXPECT_FLOAT_EQ ((float) (double) m["pts"][0], first.inputPeak);
    EXPECT_FLOAT_EQ ((float) (double) m["pts"][1], first.outputPeak);
    EXPECT_FLOAT_EQ ((float) (double) m["pts"][2], first.gainDb);

    // A preset load is a new selection, sent before the meter.
    ASSERT_TRUE (p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, p->getPresetStore().getFactoryNames()[1]));
    // The loaded preset may bring its own engine, so the Comp is selected again.
    setRaw ("engine", 4.0f);
    EXPECT_EQ (vx::test::eventNames (editor.tick()).joinIntoString (","), "presetSelection,compMeter");
}

TEST_F (GrittleEditorTest, MeterPeriodThresholdAndAStoppedAudio)
{
    // Before any prepare, and at the two rates.
    {
        HeadlessEditor editor (*p);
        setRaw ("engine", 4.0f);
        const auto m = *meter (editor.tick());
        // 44100 / 200 is 220.5: before a prepare a point takes 220 samples, after one at this rate
        // 221. The expected periods are worked out in float and then widened, because 0.005 as a
        // double would not equal 0.005f.
        EXPECT_DOUBLE_EQ ((double) m["period"], (double) (220.0f / 44100.0f));
        EXPECT_TRUE (m["pts"].isArray());
        EXPECT_EQ (m["pts"].size(), 0);
    }
    struct Rate
    {
        double rate, period;
    };
    for (const auto& r : { Rate { 44100.0, (double) (221.0f / 44100.0f) }, Rate { 48000.0, (double) 0.005f } })
    {
        prepare (r.rate);
        HeadlessEditor editor (*p);
        const auto m = *meter (editor.tick());
        EXPECT_DOUBLE_EQ ((double) m["period"], r.period) << r.rate;
    }

    // The sensitivity's own threshold, and an empty batch on every tick while nothing plays.
    HeadlessEditor editor (*p);
    struct Case
    {
        float sensitivity;
        double thr;
    };
    for (const auto& c : { Case { 0.0f, 0.0 }, Case { 20.0f, -20.0 }, Case { 60.0f, -60.0 } })
    {
        setRaw ("cmp.sensitivity", c.sensitivity);
        // The second tick finds nothing changed and must still send the threshold with an empty
        // batch.
        for (int i = 0; i < 2; ++i)
        {
            const auto m = *meter (editor.tick());
            EXPECT_DOUBLE_EQ ((double) m["thr"], c.thr);
            EXPECT_EQ (m["pts"].size(), 0);
        }
    }
}

TEST_F (GrittleEditorTest, ABacklogGivesTheNewest64AcrossTheWrapAndAHiddenEditorSkips)
{
    prepare();
    setRaw ("engine", 4.0f);
    HeadlessEditor editor (*p);
    const auto newest64 = [&] (const juce::var& m, std::uint32_t write)
    {
        // 64 points of three numbers: input peak, output peak and gain. Index 189 is 63 * 3, where
        // the newest point starts.
        ASSERT_EQ (m["pts"].size(), 192);
        const auto oldest = p->module.meterPoint (write - 64);
        const auto newest = p->module.meterPoint (write - 1);
        EXPECT_FLOAT_EQ ((float) (double) m["pts"][0], oldest.inputPeak);
        EXPECT_FLOAT_EQ ((float) (double) m["pts"][2], oldest.gainDb);
        EXPECT_FLOAT_EQ ((float) (double) m["pts"][189], newest.inputPeak);
        EXPECT_FLOAT_EQ ((float) (double) m["pts"][191], newest.gainDb);
        EXPECT_EQ (editor.bridge.comp.readCount, write);
    };

    // 1000 behind across the wrap of the count (the reader sits below 2^32, the writer past it).
    auto write = renderPoints (100);
    ASSERT_LT (write, 1000u);
    // With 100 points written this is 2^32 - 900, or 4294966396. The unsigned difference to the
    // writer is still 1000, while a plain less-than would take the reader to be ahead.
    editor.bridge.comp.readCount = write - 1000u;
    ASSERT_GT (editor.bridge.comp.readCount, write);
    newest64 (*meter (editor.tick()), write);

    // 1000 behind in the ring, which has wrapped past its 1024 slots.
    write = renderPoints (1100);
    editor.bridge.comp.readCount = write - 1000u;
    newest64 (*meter (editor.tick()), write);
    // The tick before moved the reader up to the writer, so nothing is left to send.
    EXPECT_EQ (meter (editor.tick())->getProperty ("pts", {}).size(), 0);

    // Hidden: nothing sent and every point skipped; then only what came after.
    renderPoints (30);
    EXPECT_EQ (meter (editor.tick (true, false)), nullptr);
    const auto hiddenAt = p->module.meterWriteCount();
    EXPECT_EQ (editor.bridge.comp.readCount, hiddenAt);
    // This pass adds 20 points, few enough that none is dropped from the batch.
    write = renderPoints (5);
    const auto m = *meter (editor.tick());
    EXPECT_EQ (m["pts"].size(), (int) (3 * (write - hiddenAt)));
    EXPECT_FLOAT_EQ ((float) (double) m["pts"][0], p->module.meterPoint (hiddenAt).inputPeak);
}

// The page test answers with these: a meter batch and the makeup texts as the real natives
// gave them, into grittle-native-replies.json beside QUILLMERE_NATIVE_REPLIES.
TEST (GrittleNativeRepliesTest, RecordsAMeterBatchAndTheMakeupText)
{
    auto processor = std::make_unique<QuillmereGrittleProcessor>();
    processor->setRateAndBufferSizeDetails (48000.0, 480);
    processor->prepareToPlay (48000.0, 480);
    auto* engine = processor->getParameterTree().getParameter ("engine");
    engine->setValueNotifyingHost (engine->convertTo0to1 (4.0f));
    HeadlessEditor editor (*processor);
    juce::MidiBuffer midi;
    // 100 points, loud then quiet, so the batch shows the gain reduction and its release.
    auto input = vx::test::sine (2, 24000, 220.0, 48000.0, 0.9f);
    // The quiet half starts after 50 of the 100 points. The batch holds the newest 64, points 36
    // to 99, so 14 loud ones come first and 50 quiet ones follow.
    for (int i = 12000; i < 24000; ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, input.getSample (c, i) * 0.05f);
    vx::test::renderInBlocks (input, 480, [&] (juce::AudioBuffer<float>& b) { processor->processBlock (b, midi); });
    const auto batch = *vx::test::findEvent (editor.tick(), "compMeter");
    ASSERT_EQ (batch["pts"].size(), 192);

    // The var holds a counted reference to the object, so nothing here has to delete it.
    const juce::var recorded (new juce::DynamicObject());
    recorded.getDynamicObject()->setProperty ("compMeter", batch);
    recorded.getDynamicObject()->setProperty ("makeupText", callNative (editor.options, "formatKnobValue", { "cmp.gain" }));
    // Without the variable nothing is written and the test ends with the checks above. The
    // variable names a file, not a folder, and the replies go next to it.
    if (const auto* target = std::getenv ("QUILLMERE_NATIVE_REPLIES"))
    {
        const auto file = juce::File (target).getSiblingFile ("grittle-native-replies.json");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (recorded)));
    }
}
