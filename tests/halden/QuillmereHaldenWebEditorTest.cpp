/*
 * Drives the Halden web editor from the page's side: natives are called by name through the
 * editor's options, and tick() stands for one turn of the editor timer and returns the events it
 * sent. State goes in through the parameter tree, the face record or the processor's internals,
 * and comes back as replies, event payloads or the window size. Where the opening state matters it
 * is set before the editor is built. The last test collects real replies into one JSON record that
 * can be written to disk.
 */
#include "dsp/RenderHarness.h"
#include "halden/ProcessorAccess.h"
#include "plugin/HeadlessEditor.h"
#include "plugin/LoopbackServer.h"
#include "plugin/TestProcessor.h"
#include "plugins/halden/QuillmereHaldenWebEditor.h"
#include "shared/dsp/PitchWaves.h"
#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/HostNotices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using vx::halden::QuillmereHaldenProcessor;
using vx::test::inside;
using Editor = vx::halden::QuillmereHaldenWebEditor;
using Options = juce::WebBrowserComponent::Options;

using vx::test::callNative;
using vx::test::initData;
using HeadlessEditor = vx::test::HeadlessEditor<Editor, QuillmereHaldenProcessor>;

// Takes the value in the parameter's own units, so 6.0 on "ingain" means 6 dB, and converts it to
// the normalised value the host interface expects. A wrong id fails the test, but the assertion
// returns only from this helper: the calling test carries on.
void setRaw (QuillmereHaldenProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

// Gives null when no event has that name, which the tests use to show that an event was not sent.
// When the list is a temporary, as in find (editor.tick(), ...), the result has to be used or
// copied within the same statement.
const juce::var* find (const std::vector<vx::test::EditorEvent>& events, const char* name) { return vx::test::findEvent (events, name); }
juce::StringArray names (const std::vector<vx::test::EditorEvent>& events) { return vx::test::eventNames (events); }

// GoogleTest builds a new fixture for every test, so each starts with a fresh processor. The table
// tests go further and make a processor per case, so that no setting leaks from one row into the
// next.
class HaldenEditorTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuillmereHaldenProcessor> p = std::make_unique<QuillmereHaldenProcessor>();
    juce::MidiBuffer midi;

    void prepare (double sr = 48000.0, int block = 480)
    {
        // The rate and block size are stored first because prepareToPlay may ask the processor for
        // them. Only tests that render audio need this call.
        p->setRateAndBufferSizeDetails (sr, block);
        p->prepareToPlay (sr, block);
    }

    // The default block is the one prepare() announces: 480 samples, or 10 ms at 48 kHz. A larger
    // block here would exceed what the processor was prepared for.
    void render (const juce::AudioBuffer<float>& input, int block = 480)
    {
        vx::test::renderInBlocks (input, block, [&] (juce::AudioBuffer<float>& b) { p->processBlock (b, midi); });
    }
};
} // namespace

TEST_F (HaldenEditorTest, OptionsCarryTheProductNativesBesideTheShared)
{
    HeadlessEditor editor (*p);
    const auto& natives = editor.options.getNativeFunctions();
    // Natives are looked up by name, so a renamed one fails here instead of leaving the page with
    // a call that nothing answers.
    for (const char* name : { "reportContentSize", "getPitchWaves", "formatKnobValue", "getDelayTimesMs", "tunerSetOpen",
                              "eqSpectrumSetOpen", "tunerSetMute", "presetList", "cornerResizeStart", "hostNoticeStatus",
                              "rememberFaceTheme", "updateStatus" })
        EXPECT_EQ (natives.count (juce::Identifier (name)), 1u) << name;

    // One relay per parameter, each kind in its own list.
    const auto& relays = editor.core.relays;
    // The sum catches a parameter left without a relay, and also one that landed in two lists. The
    // two checks below make sure that toggles and choices were not all filed as sliders.
    EXPECT_EQ ((int) (relays.sliders.size() + relays.toggles.size() + relays.comboBoxes.size()), p->getParameters().size());
    EXPECT_FALSE (relays.toggles.empty());
    EXPECT_FALSE (relays.comboBoxes.empty());
}

// The page gets its theme and design size with the initialisation data, before it can call any
// native. A value that is not usable is left out altogether, not sent as zero or as empty text.
TEST_F (HaldenEditorTest, InitialisationDataFollowsTheFaceRecord)
{
    struct Case
    {
        int width, height, baseWidth, baseHeight;
        const char* theme;
        const char* faceTheme;      // JSON of the values under the name; "[]" when left out
        const char* faceDesignSize;
    };
    // The second row has a design size but no stored window size, and the last has a window size
    // but a base width of 0: both leave faceDesignSize out. The theme is independent of them and
    // is missing only where it is empty.
    const Case cases[] = {
        { 1200, 858, 910, 651, "onyx", "[\"onyx\"]", "[910, 651]" },
        { 0, 0, 910, 651, "onyx", "[\"onyx\"]", "[]" },
        { 1200, 858, 910, 651, "", "[]", "[910, 651]" },
        { 1200, 858, 0, 651, "", "[]", "[]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " " + juce::String (c.baseWidth) + " " + c.theme);
        // Declared before the editor, so it is destroyed after it: the editor holds a reference to
        // this processor. The face record is filled in between, because the editor reads it while
        // it is being built.
        auto processor = std::make_unique<QuillmereHaldenProcessor>();
        processor->getFaceState().faceWidth = c.width;
        processor->getFaceState().faceHeight = c.height;
        processor->getFaceState().faceBaseWidth = c.baseWidth;
        processor->getFaceState().faceBaseHeight = c.baseHeight;
        processor->getFaceState().faceTheme = c.theme;
        HeadlessEditor editor (*processor);
        // Puts the values found under a name into one array and prints it on a single line, so an
        // absent name reads "[]" and a present one can be compared as plain text.
        const auto json = [&] (const char* name)
        {
            const auto values = initData (editor.options, name);
            return juce::JSON::toString (juce::Array<juce::var> (values.data(), (int) values.size()), true);
        };
        EXPECT_EQ (json ("faceTheme"), c.faceTheme);
        EXPECT_EQ (json ("faceDesignSize"), c.faceDesignSize);
    }
}

// Follows the window through its two stages. It opens at the stored size, or at 910 x 651 without
// one, and cannot be resized; the page's first report of its design size then sets the scale, the
// limits and the aspect ratio, and only after that may the user resize it.
TEST_F (HaldenEditorTest, SizingFromTheStoredFaceAndTheReportedDesign)
{
    struct Case
    {
        const char* what;
        int width, height, baseWidth, baseHeight; // the stored face
        juce::Array<juce::var> report;
        int openWidth, openHeight, finalWidth, finalHeight;
    };
    // In the rescale row the stored width is 1200 / 800 = 1.5 times its design, so the new width
    // is 1.5 x 910 = 1365 and the height 1.5 x 651 = 976.5, kept as 976. Scaling the height by its
    // own ratio, 858 / 600, would give 931. The limits are 0.6 and 2 times the design, so 300 x
    // 200 grows to 546 x 391. A report of 50 x 20, or none, ends at 100 x 100.
    const Case cases[] = {
        { "fresh", 0, 0, 0, 0, { 910, 651 }, 910, 651, 910, 651 },
        { "same design", 1200, 858, 910, 651, { 910, 651 }, 1200, 858, 1200, 858 },
        { "other design rescales", 1200, 858, 800, 600, { 910, 651 }, 1200, 858, 1365, 976 },
        { "below the limits", 300, 200, 910, 651, { 910, 651 }, 300, 200, 546, 391 },
        { "above the limits", 4000, 3000, 910, 651, { 910, 651 }, 4000, 3000, 1820, 1302 },
        { "tiny report", 0, 0, 0, 0, { 50, 20 }, 910, 651, 100, 100 },
        { "no arguments", 0, 0, 0, 0, {}, 910, 651, 100, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = std::make_unique<QuillmereHaldenProcessor>();
        // A reference, not a copy: the checks after the report read through it what the editor has
        // written back to the processor.
        auto& face = processor->getFaceState();
        face.faceWidth = c.width;
        face.faceHeight = c.height;
        face.faceBaseWidth = c.baseWidth;
        face.faceBaseHeight = c.baseHeight;
        HeadlessEditor editor (*processor);
        // The stored size is used as it stands at this point, even 300 x 200 or 4000 x 3000, since
        // the limits depend on a design size that the page has not reported yet.
        EXPECT_EQ (editor.getWidth(), c.openWidth);
        EXPECT_EQ (editor.getHeight(), c.openHeight);
        EXPECT_FALSE (editor.isResizable());

        EXPECT_EQ (callNative (editor.options, "reportContentSize", c.report), juce::var (true));
        EXPECT_EQ (editor.getWidth(), c.finalWidth);
        EXPECT_EQ (editor.getHeight(), c.finalHeight);
        EXPECT_TRUE (editor.isResizable());
        // A changed size is stored with the design size it belongs to; an unchanged one
        // leaves the record as it was.
        const bool moved = c.finalWidth != c.openWidth || c.finalHeight != c.openHeight;
        // The fresh case shows the unchanged side: it opens at 910 x 651, the report asks for the
        // same, and the record stays at 0 x 0. The base size is compared with the editor's own
        // design size because the row without arguments has no reported one.
        EXPECT_EQ (face.faceWidth, moved ? c.finalWidth : c.width);
        EXPECT_EQ (face.faceHeight, moved ? c.finalHeight : c.height);
        EXPECT_EQ (face.faceBaseWidth, moved ? editor.core.designWidth : c.baseWidth);
        EXPECT_EQ (face.faceBaseHeight, moved ? editor.core.designHeight : c.baseHeight);
    }

    // The design size of the fresh case fixes limits and aspect until the page reports another.
    HeadlessEditor editor (*p);
    callNative (editor.options, "reportContentSize", { 910, 651 });
    // Held by reference so that the last check sees the aspect ratio set by the later report. The
    // numbers are 0.6 x 910 = 546, 2 x 910 = 1820, 0.6 x 651 = 390.6 rounded to 391, and 2 x 651 =
    // 1302.
    const auto& limits = editor.core.corner.constrainer;
    EXPECT_EQ (limits.getMinimumWidth(), 546);
    EXPECT_EQ (limits.getMaximumWidth(), 1820);
    EXPECT_EQ (limits.getMinimumHeight(), 391);
    EXPECT_EQ (limits.getMaximumHeight(), 1302);
    EXPECT_DOUBLE_EQ (limits.getFixedAspectRatio(), 910.0 / 651.0);
    // Repeating the same report must not move the window, or a page that measures itself more than
    // once would make it drift.
    callNative (editor.options, "reportContentSize", { 910, 651 });
    EXPECT_EQ (editor.getWidth(), 910);
    EXPECT_EQ (editor.getHeight(), 651);
    // The card measured again at 1044 x 520: the window takes it at the same scale.
    callNative (editor.options, "reportContentSize", { 1044, 520 });
    EXPECT_EQ (editor.getWidth(), 1044);
    EXPECT_EQ (editor.getHeight(), 520);
    EXPECT_DOUBLE_EQ (limits.getFixedAspectRatio(), 1044.0 / 520.0);
}

// One native formats the text for all knobs, and the id decides how. Delay times depend on the
// unit, the link and the leading side, modulation times on their sync switch, and other ids use
// the parameter's own text.
TEST_F (HaldenEditorTest, FormatKnobValueRoutesEveryKindOfId)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        // 0 makes the left delay side the leading one, 1 the right. It counts only while
        // "dly.sync" is on; the "unlinked" row sets it to 1 and still reads the left time.
        int masterSide;
        juce::String id;
        const char* text;
    };
    // Position 5 of 14 is the division 1/8, which lasts 250 ms at 120 BPM: "dly.ltime" shows the
    // first, kLeftTimeMs the second. The bottom of the free range is 62.5 ms and reads "62 ms".
    // The filter time is neither linear nor logarithmic: its middle is 450 ms, where those would
    // give 1515 and 300. 3000 ms reads "3.00 s" on the delay but "3000 ms" on the filter.
    const Case cases[] = {
        { "left time as a division", { { "dly.sync", 0.0f }, { "dly.timeunit", 0.0f }, { "dly.ltime", 5.0f / 14.0f } }, 0, "dly.ltime", "1/8" },
        { "right time as a time", { { "dly.sync", 0.0f }, { "dly.timeunit", 1.0f }, { "dly.rtime", 1.0f } }, 0, "dly.rtime", "3.00 s" },
        { "linked, left touched last: right reads left",
          { { "dly.sync", 1.0f }, { "dly.timeunit", 1.0f }, { "dly.ltime", 0.0f }, { "dly.rtime", 1.0f } }, 0, "dly.rtime", "62 ms" },
        { "linked, right touched last: left reads right",
          { { "dly.sync", 1.0f }, { "dly.timeunit", 1.0f }, { "dly.ltime", 0.0f }, { "dly.rtime", 1.0f } }, 1, "dly.ltime", "3.00 s" },
        { "unlinked ignores the last side",
          { { "dly.sync", 0.0f }, { "dly.timeunit", 1.0f }, { "dly.ltime", 0.0f }, { "dly.rtime", 1.0f } }, 1, "dly.ltime", "62 ms" },
        { "left ms of a division is the time it plays, not the free time's",
          { { "dly.sync", 0.0f }, { "dly.timeunit", 0.0f }, { "dly.ltime", 5.0f / 14.0f } }, 0, Editor::kLeftTimeMs, "250 ms" },
        { "right ms of a division", { { "dly.sync", 0.0f }, { "dly.timeunit", 0.0f }, { "dly.rtime", 1.0f } }, 0, Editor::kRightTimeMs, "3.00 s" },
        { "linked right ms reads the leading side",
          { { "dly.sync", 1.0f }, { "dly.timeunit", 0.0f }, { "dly.ltime", 5.0f / 14.0f }, { "dly.rtime", 1.0f } }, 0, Editor::kRightTimeMs,
          "250 ms" },
        { "left ms of a free time", { { "dly.sync", 0.0f }, { "dly.timeunit", 1.0f }, { "dly.ltime", 0.0f } }, 0, Editor::kLeftTimeMs, "62 ms" },
        { "filter time bottom", { { "mod.filter.sync", 0.0f }, { "mod.filter.time", 0.0f } }, 0, "mod.filter.time", "30.0 ms" },
        { "filter time middle", { { "mod.filter.sync", 0.0f }, { "mod.filter.time", 0.5f } }, 0, "mod.filter.time", "450 ms" },
        { "filter time top", { { "mod.filter.sync", 0.0f }, { "mod.filter.time", 1.0f } }, 0, "mod.filter.time", "3000 ms" },
        { "filter time synced", { { "mod.filter.sync", 1.0f }, { "mod.filter.time", 1.0f } }, 0, "mod.filter.time", "1/1." },
        { "tremolo free", { { "mod.trem.sync", 0.0f }, { "mod.trem.rate", 0.0f } }, 0, "mod.trem.rate", "2000 ms" },
        { "tremolo synced", { { "mod.trem.sync", 1.0f }, { "mod.trem.rate", 1.0f } }, 0, "mod.trem.rate", "1/32" },
        { "other parameter", { { "ingain", 6.0f } }, 0, "ingain", "+6.0 dB" },
        { "choice parameter", { { "art.cmp.ratio", 4.0f } }, 0, "art.cmp.ratio", "4 : 1" },
        { "unknown id", {}, 0, "dly.nothing", "" },
        { "empty id", {}, 0, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = std::make_unique<QuillmereHaldenProcessor>();
        for (const auto& [id, value] : c.settings)
            setRaw (*processor, id, value);
        // Set after the parameters, so that the case's side holds whatever writing the two delay
        // times may have done to it.
        inside (processor).delayMasterSide = c.masterSide;
        HeadlessEditor editor (*processor);
        EXPECT_EQ (callNative (editor.options, "formatKnobValue", { c.id }).toString(), c.text);
    }

    HeadlessEditor editor (*p);
    // Called without an id. The table compares through toString(), which turns a void reply into
    // empty text as well, so isString() is what shows that the page gets a real string here.
    const auto reply = callNative (editor.options, "formatKnobValue");
    EXPECT_TRUE (reply.isString());
    EXPECT_EQ (reply.toString(), "");
}

// The page gets both times in milliseconds as a pair, left then right, with the link and the tempo
// already applied. While linked, both entries hold the leading side's time.
TEST_F (HaldenEditorTest, DelayTimesFollowTheLinkAndTheTempo)
{
    struct Case
    {
        const char* what;
        float sync, unit, left, right;
        int masterSide;
        double bpm;
        double leftMs, rightMs;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At 120 BPM position 5 of 14 lasts 250 ms and position 8 lasts 500 ms. The tempo is held at
    // 300 at most, so 400 BPM gives 500 x 120 / 300 = 200 ms and not 150. Without a tempo 120 is
    // assumed, which brings back 500 ms.
    const Case cases[] = {
        { "divisions at 120", 0, 0, 5.0f / 14.0f, 8.0f / 14.0f, 0, 120.0, 250.0, 500.0 },
        { "free range ends", 0, 1, 0.0f, 1.0f, 0, 120.0, 62.5, 3000.0 },
        { "linked to the left", 1, 1, 0.0f, 1.0f, 0, 120.0, 62.5, 62.5 },
        { "linked to the right", 1, 1, 0.0f, 1.0f, 1, 120.0, 3000.0, 3000.0 },
        { "tempo above the range", 0, 0, 8.0f / 14.0f, 8.0f / 14.0f, 0, 400.0, 200.0, 200.0 },
        { "no tempo", 0, 0, 8.0f / 14.0f, 8.0f / 14.0f, 0, nan, 500.0, 500.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = std::make_unique<QuillmereHaldenProcessor>();
        setRaw (*processor, "dly.sync", c.sync);
        setRaw (*processor, "dly.timeunit", c.unit);
        setRaw (*processor, "dly.ltime", c.left);
        setRaw (*processor, "dly.rtime", c.right);
        inside (processor).delayMasterSide = c.masterSide;
        inside (processor).bpm = c.bpm;
        HeadlessEditor editor (*processor);
        const auto times = callNative (editor.options, "getDelayTimesMs");
        ASSERT_TRUE (times.isArray());
        // The size is asserted before the entries are read, so a reply of another shape ends the
        // test with a message.
        ASSERT_EQ (times.size(), 2);
        EXPECT_NEAR ((double) times[0], c.leftMs, 1.0e-3);
        EXPECT_NEAR ((double) times[1], c.rightMs, 1.0e-3);
    }
}

// The page draws the wave pictures from this reply, so the points are compared with the function
// in PitchWaves.h itself. Changing a wave there needs no change here, but adding or reordering
// waves does: the count, the names and the stepped list go by index.
TEST_F (HaldenEditorTest, PitchWavesDescribeEveryWave)
{
    HeadlessEditor editor (*p);
    const auto reply = callNative (editor.options, "getPitchWaves");
    EXPECT_EQ (juce::JSON::toString (reply["categories"], true), "[\"Basic\", \"Glide\", \"Random\", \"Experimental\"]");
    const auto* waves = reply["waves"].getArray();
    ASSERT_NE (waves, nullptr);
    ASSERT_EQ (waves->size(), 24);
    for (int i = 0; i < 24; ++i)
    {
        SCOPED_TRACE (i);
        const auto& wave = waves->getReference (i);
        ASSERT_EQ (wave["points"].size(), 96);
        // Points sit in the middle of 96 equal slices, from 0.5 / 96 to 95.5 / 96 of a cycle. None
        // falls on the cycle's ends, where a wave may jump.
        for (int k = 0; k < 96; ++k)
            EXPECT_DOUBLE_EQ ((double) wave["points"][k], vx::dsp::pitch::waveValue (i, (k + 0.5) / 96.0));
        const bool stepped = i == 4 || i == 5 || (i >= 12 && i <= 20);
        EXPECT_EQ ((bool) wave["stepped"], stepped);
    }
    EXPECT_EQ (waves->getReference (0)["name"].toString(), "Sine");
    EXPECT_EQ (waves->getReference (6)["name"].toString(), "Rise & Hold");
    EXPECT_EQ (waves->getReference (6)["category"].toString(), "Glide");
    EXPECT_EQ (waves->getReference (23)["category"].toString(), "Experimental");
}

// The order of names is part of what is tested. The preset selection goes out on the first tick,
// so that a new page learns it, and after that only when it has changed, while the meters go out
// on every tick.
TEST_F (HaldenEditorTest, TickSendsItsEventsInOrderAndTheSelectionOncePerChange)
{
    HeadlessEditor editor (*p);
    auto events = editor.tick();
    EXPECT_EQ (names (events).joinIntoString (","), "presetSelection,delayMeter,filterMod,pitchMod");
    EXPECT_TRUE (events[0].payload.isVoid());
    EXPECT_EQ (names (editor.tick()).joinIntoString (","), "delayMeter,filterMod,pitchMod");

    // Planted directly, with no audio running. 0.25 and -7 are exact as floats, so they can be
    // compared as doubles without a tolerance.
    inside (p).modL = 0.25f;
    inside (p).semitones = -7.0f;
    inside (p).inputMeter.strikes = 3;
    events = editor.tick();
    EXPECT_DOUBLE_EQ ((double) (*find (events, "filterMod"))["modL"], 0.25);
    EXPECT_DOUBLE_EQ ((double) (*find (events, "pitchMod"))["semitones"], -7.0);
    EXPECT_EQ ((int) (*find (events, "delayMeter"))["strikes"], 3);
    // The leading delay side, for the page's linked knobs.
    EXPECT_EQ ((int) (*find (events, "delayMeter"))["side"], 0);
    inside (p).delayMasterSide = 1;
    EXPECT_EQ ((int) (*find (editor.tick(), "delayMeter"))["side"], 1);

    // Each call runs one tick and counts its selection events. Calling it twice in a row therefore
    // shows both that the change was sent and that sending it used it up.
    const auto selections = [&] (bool browserShowing = true)
    {
        int count = 0;
        for (const auto& e : editor.tick (browserShowing))
            count += e.name == "presetSelection" ? 1 : 0;
        return count;
    };
    ASSERT_TRUE (p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, "Big Picture"));
    EXPECT_EQ (selections(), 1);
    EXPECT_EQ (selections(), 0);
    const auto mix = p->getParameterTree().getParameter ("rev.mix")->getValue();
    // Jumps at least 0.4 away from the preset's value, wherever that lies: 0.3 goes to 0.9, and
    // 0.7 to 0.1. The edit can thus not be lost by landing on the stored value. Putting the old
    // value back below counts as a change too, as the preset is then unmodified again.
    p->getParameterTree().getParameter ("rev.mix")->setValueNotifyingHost (mix > 0.5f ? 0.1f : 0.9f);
    EXPECT_EQ (selections(), 1);
    EXPECT_EQ (selections(), 0);
    p->getParameterTree().getParameter ("rev.mix")->setValueNotifyingHost (mix);
    EXPECT_EQ (selections(), 1);

    // Behind another window: nothing, then one on the first tick on screen.
    ASSERT_TRUE (p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, "Demo Chain"));
    // A change seen by a hidden tick has to stay pending. Marking it as sent here would leave the
    // page showing the old preset once it is visible again.
    EXPECT_EQ (selections (false), 0);
    EXPECT_EQ (selections (false), 0);
    EXPECT_EQ (selections(), 1);
    EXPECT_EQ (selections(), 0);
}

TEST_F (HaldenEditorTest, DelayMeterTempoIsClamped)
{
    struct Case
    {
        double bpm, sent;
    };
    // The tempo sent is held between 20 and 300. NaN and infinity both become 120, so infinity is
    // treated as no tempo and not as one above the range.
    const Case cases[] = {
        { 400.0, 300.0 }, { 10.0, 20.0 }, { std::numeric_limits<double>::quiet_NaN(), 120.0 },
        { std::numeric_limits<double>::infinity(), 120.0 }, { 133.5, 133.5 },
    };
    HeadlessEditor editor (*p);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        inside (p).bpm = c.bpm;
        const auto events = editor.tick();
        EXPECT_DOUBLE_EQ ((double) (*find (events, "delayMeter"))["bpm"], c.sent);
    }
}

// The compressor writes meter points on the audio side and counts them; the editor keeps its own
// read count and sends what lies between. A batch holds at most 64 points of three numbers each:
// input peak, output peak and gain.
TEST_F (HaldenEditorTest, CompMeterSendsTheNewestPointsInBatches)
{
    prepare();
    setRaw (*p, "art.engine", 4.0f);
    setRaw (*p, "art.mix", 100.0f);
    setRaw (*p, "art.cmp.sensitivity", 24.0f);
    HeadlessEditor editor (*p);
    const auto input = vx::test::sine (2, 24000, 220.0, 48000.0, 0.5f); // 100 points of 5 ms

    // Counts are compared as a difference, so points written earlier do not matter. At least 100
    // new ones are needed to overrun a batch of 64 and show that the oldest are dropped.
    const auto before = p->getArtifactModule().meterWriteCount();
    render (input);
    const auto write = p->getArtifactModule().meterWriteCount();
    ASSERT_GE (write - before, 100u);

    auto events = editor.tick();
    ASSERT_NE (find (events, "compMeter"), nullptr);
    EXPECT_EQ (names (events).indexOf ("compMeter"), names (events).indexOf ("pitchMod") + 1);
    auto meter = *find (events, "compMeter");
    // 64 points x 3 numbers = 192. The newest point fills entries 189 to 191, and the first entry
    // belongs to the point 64 places before the write count.
    ASSERT_EQ (meter["pts"].size(), 192);
    const auto newest = p->getArtifactModule().meterPoint (write - 1);
    EXPECT_FLOAT_EQ ((float) (double) meter["pts"][189], newest.inputPeak);
    EXPECT_FLOAT_EQ ((float) (double) meter["pts"][190], newest.outputPeak);
    EXPECT_FLOAT_EQ ((float) (double) meter["pts"][191], newest.gainDb);
    const auto oldest = p->getArtifactModule().meterPoint (write - 64);
    EXPECT_FLOAT_EQ ((float) (double) meter["pts"][0], oldest.inputPeak);
    EXPECT_NEAR ((double) meter["period"], 0.005, 1.0e-6);
    EXPECT_DOUBLE_EQ ((double) meter["thr"], -24.0);

    // No new point: an empty batch with period and threshold.
    meter = *find (editor.tick(), "compMeter");
    EXPECT_TRUE (meter["pts"].isArray());
    EXPECT_EQ (meter["pts"].size(), 0);

    struct Case
    {
        float sensitivity;
        double thr;
    };
    for (const auto& c : { Case { 60.0f, -60.0 }, Case { 0.0f, 0.0 } })
    {
        setRaw (*p, "art.cmp.sensitivity", c.sensitivity);
        // No audio is rendered between setting the sensitivity and the tick, so the threshold has
        // to come from the parameter and not from a meter point. It is the sensitivity with its
        // sign turned: 60 gives -60 dB.
        EXPECT_DOUBLE_EQ ((double) (*find (editor.tick(), "compMeter"))["thr"], c.thr);
    }

    // Hidden: points are dropped, and the next batch on screen holds only what came after.
    render (input);
    EXPECT_EQ (find (editor.tick (true, false), "compMeter"), nullptr);
    const auto hiddenAt = p->getArtifactModule().meterWriteCount();
    // 2400 samples are 50 ms, or about 10 points. That stays well under the 64 of a full batch, so
    // the size can be compared with the plain difference of the counts.
    render (vx::test::sine (2, 2400, 220.0, 48000.0, 0.5f));
    meter = *find (editor.tick(), "compMeter");
    EXPECT_EQ (meter["pts"].size(), (int) (3 * (p->getArtifactModule().meterWriteCount() - hiddenAt)));
    EXPECT_GT (meter["pts"].size(), 0);

    // Another engine: no event, and the read position stays.
    setRaw (*p, "art.engine", 3.0f);
    const auto kept = editor.bridge.comp.readCount;
    EXPECT_EQ (find (editor.tick(), "compMeter"), nullptr);
    EXPECT_EQ (editor.bridge.comp.readCount, kept);
}

TEST_F (HaldenEditorTest, TunerAndSpectrumEventsOnlyWhileOpen)
{
    prepare();
    HeadlessEditor editor (*p);
    // Uses up the preset selection of the first tick, which would otherwise stand at the head of
    // the event lists compared below.
    editor.tick();
    const auto tone = vx::test::sine (2, 2400, 440.0, 48000.0, 0.5f);

    callNative (editor.options, "tunerSetOpen", { true });
    callNative (editor.options, "eqSpectrumSetOpen", { true });
    auto events = editor.tick();
    EXPECT_EQ (names (events).joinIntoString (","), "delayMeter,filterMod,pitchMod,tuner,eqSpectrum");
    EXPECT_FALSE ((bool) (*find (events, "tuner"))["signal"]);
    EXPECT_EQ ((*find (events, "eqSpectrum"))["db"].size(), 160);

    // The processor fills the rings; a steady A settles within a few ticks.
    juce::var tuner;
    // Runs for at most 40 x 50 ms = 2 s of audio. The tuner value is void on the first pass, and
    // looking up a property in it reads as false. One tone buffer holds exactly 22 cycles of 440
    // Hz, so playing it repeatedly gives a steady sine without clicks.
    for (int i = 0; i < 40 && ! (bool) tuner["signal"]; ++i)
    {
        render (tone);
        tuner = *find (editor.tick(), "tuner");
    }
    ASSERT_TRUE ((bool) tuner["signal"]);
    EXPECT_EQ (tuner["note"].toString(), "A");
    EXPECT_EQ ((int) tuner["octave"], 4);
    EXPECT_NEAR ((double) tuner["hz"], 440.0, 3.0);
    EXPECT_FALSE ((bool) tuner["mute"]);
    callNative (editor.options, "tunerSetMute", { true });
    EXPECT_TRUE ((bool) (*find (editor.tick(), "tuner"))["mute"]);

    // The band around 1 kHz of a full-scale 1 kHz sine.
    render (vx::test::sine (2, 9600, 1000.0, 48000.0, 1.0f));
    const auto db = (*find (editor.tick(), "eqSpectrum"))["db"];
    // Takes the loudest of the 160 bands, so the test does not depend on which one 1 kHz falls
    // into.
    double peak = -200.0;
    for (int i = 0; i < db.size(); ++i)
        peak = std::max (peak, (double) db[i]);
    EXPECT_GT (peak, -12.0);

    callNative (editor.options, "tunerSetOpen", { false });
    callNative (editor.options, "eqSpectrumSetOpen", { false });
    EXPECT_EQ (names (editor.tick()).joinIntoString (","), "delayMeter,filterMod,pitchMod");
}

// The editor timer reads the readouts, meters and rings while the audio thread writes them;
// a thread-sanitizer build of this test shows any access that is not an atomic or a ring.
TEST_F (HaldenEditorTest, TimerReadsTheReadoutsWhileAudioRuns)
{
    prepare();
    setRaw (*p, "art.engine", 4.0f); // the compressor publishes meter points
    HeadlessEditor editor (*p);
    callNative (editor.options, "tunerSetOpen", { true });
    callNative (editor.options, "eqSpectrumSetOpen", { true });

    std::atomic<bool> stop { false };
    // Uses its own buffer and MIDI list, so the threads share only the processor and the stop
    // flag. The sine's phase runs on from block to block through k * 480 + i.
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer m;
        for (int k = 0; ! stop.load(); ++k)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 480; ++i)
                    block.setSample (c, i, 0.5f * std::sin (0.0576f * (float) (k * 480 + i)));
            p->processBlock (block, m);
        }
    });

    int ticks = 0;
    for (; ticks < 200; ++ticks)
        for (const auto& e : editor.tick())
            ASSERT_FALSE (e.name.isEmpty());
    // The thread has to be joined before the editor and the processor go away, as it may still be
    // inside processBlock when the flag is set.
    stop = true;
    audio.join();
    EXPECT_EQ (ticks, 200);
}

namespace
{
/** The replies of one native, keyed by what the call was (e.g. "open", "closed"). */
juce::var replies (std::initializer_list<std::pair<const char*, juce::var>> entries)
{
    // The var takes shared ownership of the object on the next line, so nothing has to delete it.
    // Results can be nested, which is how a native with several outcomes gets one entry for each.
    auto* object = new juce::DynamicObject();
    juce::var result (object);
    for (const auto& [key, value] : entries)
        object->setProperty (key, value);
    return result;
}
} // namespace

// The page tests answer the page with these replies: each is what the real native sent, so a
// reply shape changed on either side breaks a page test. QUILLMERE_NATIVE_REPLIES names the
// file they are written to.
class NativeRepliesTest : public vx::test::UserDataTest
{
protected:
    // Runs after a failed assertion too. The server address and the host type apply to the whole
    // process, so leaving them set would change the tests that follow.
    void TearDown() override
    {
        ::unsetenv ("QUILLMERE_UPDATE_SERVER");
        vx::plugin::environment::setHostTypeForTesting ({});
        vx::test::UserDataTest::TearDown();
    }
};

TEST_F (NativeRepliesTest, RecordsWhatTheEditorsNativesReply)
{
    vx::test::LoopbackServer server;
    // Offers exactly the product's own version, so the first check reaches the server and finds
    // nothing newer. The route and the variable have to be in place before the editor is built,
    // because it checks straight away.
    server.route ("/updates.json", { 200, R"({"halden": {"version": ")" + Editor::product().version + R"("}})" });
    ::setenv ("QUILLMERE_UPDATE_SERVER", server.url ("").toRawUTF8(), 1);

    auto processor = std::make_unique<QuillmereHaldenProcessor>();
    HeadlessEditor editor (*processor);
    const auto& o = editor.options;
    // Waits by running the message loop until the status no longer says "checking". Reading the
    // status any earlier would record a reply from the middle of a check.
    const auto checked = [&]
    {
        return vx::test::pumpUntil ([&] { return ! (bool) callNative (o, "updateStatus")["updates"]["checking"]; });
    };
    // No updates.json yet: the editor checks at once; the server knows no newer version.
    ASSERT_TRUE (checked());
    const auto checksOn = callNative (o, "updateStatus");
    ASSERT_TRUE ((bool) checksOn["updates"]["reached"]);
    ASSERT_FALSE ((bool) checksOn["updates"]["available"]);

    server.route ("/updates.json", { 200, R"({"halden": {"version": "9.1"}})" });
    callNative (o, "updateCheck");
    ASSERT_TRUE (checked());
    const auto available = callNative (o, "updateStatus");
    ASSERT_TRUE ((bool) available["updates"]["announce"]);
    // Tells the editor that the page has shown the news about 9.1. The announce flag has to drop,
    // so that the same version is not announced again.
    const auto announced = callNative (o, "updateAnnounced", { "9.1" });
    ASSERT_FALSE ((bool) announced["updates"]["announce"]);

    // Halden has no host notice; a product with one, inside Live, gets it named.
    static constexpr const char* kNotice = "live-setup";
    vx::plugin::environment::setHostTypeForTesting ([] { return juce::PluginHostType::AbletonLive11; });
    // Built on empty options, so this notice stays out of the editor's own natives. The "none"
    // reply below is then taken from Halden itself while the host still counts as Live.
    const auto withNotice = vx::plugin::hostNoticeBridge (editor, Options {}, kNotice);
    const auto due = callNative (withNotice, "hostNoticeStatus");
    ASSERT_EQ (due["notice"].toString(), kNotice);

    // A braced list is evaluated from left to right, so these calls run in the order written: the
    // design size is reported before the corner is dragged, start comes before drag and end, and
    // open before closed. Moving an entry can change the reply that is recorded.
    const auto recorded = replies ({
        { "updateStatus", replies ({ { "checksOn", checksOn }, { "available", available } }) },
        { "updateAnnounced", replies ({ { "available", announced } }) },
        { "hostNoticeStatus", replies ({ { "none", callNative (o, "hostNoticeStatus") }, { "due", due } }) },
        { "reportContentSize", callNative (o, "reportContentSize", { 910, 651 }) },
        { "rememberFaceTheme", callNative (o, "rememberFaceTheme", { "onyx" }) },
        { "cornerResizeStart", callNative (o, "cornerResizeStart") },
        { "cornerResizeDrag", callNative (o, "cornerResizeDrag", { 0, 0 }) },
        { "cornerResizeEnd", callNative (o, "cornerResizeEnd") },
        { "cornerResizeInset", callNative (o, "cornerResizeInset") },
        { "tunerSetOpen", replies ({ { "open", callNative (o, "tunerSetOpen", { true }) }, { "closed", callNative (o, "tunerSetOpen", { false }) } }) },
        { "tunerSetMute", replies ({ { "muted", callNative (o, "tunerSetMute", { true }) }, { "unmuted", callNative (o, "tunerSetMute", { false }) } }) },
        { "eqSpectrumSetOpen", replies ({ { "open", callNative (o, "eqSpectrumSetOpen", { true }) }, { "closed", callNative (o, "eqSpectrumSetOpen", { false }) } }) },
        { "getDelayTimesMs", callNative (o, "getDelayTimesMs") },
    });

    // Without the variable the test still makes all its checks and just writes nothing. The file
    // is written last, so a run that fails an assertion above leaves an earlier recording as it
    // was.
    if (const auto* target = std::getenv ("QUILLMERE_NATIVE_REPLIES"))
    {
        const juce::File file (target);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (recorded))) << target;
    }
}
