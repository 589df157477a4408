/*
 * Runs the Pollex editor headless on a real processor and checks what passes between it and the
 * page: the native functions the page calls, and the events a timer tick sends back. A test calls
 * a native or changes the processor, then calls tick and reads that tick's events, so an event
 * that goes out once is gone from the next tick. Grains are either logged straight into the
 * engine's ring or come from processed audio. One test records replies and payloads to a file when
 * an environment variable is set; the last ticks the editor while another thread processes audio.
 */
#include "plugin/HeadlessEditor.h"
#include "plugin/TestPlayHead.h"
#include "plugin/TestProcessor.h"
#include "plugins/pollex/QuillmerePollexWebEditor.h"
#include "pollex/ProcessorAccess.h"
#include "shared/plugin/FileDrag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

namespace
{
using vx::test::callNative;
using vx::pollex::QuillmerePollexProcessor;
using Editor = vx::pollex::QuillmerePollexWebEditor;
using HeadlessEditor = vx::test::HeadlessEditor<Editor, QuillmerePollexProcessor>;
using Events = std::vector<vx::test::EditorEvent>;

// raw is in the parameter's own units, for a choice its index. An unknown id ends this helper but
// not the calling test.
void setRaw (QuillmerePollexProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

juce::String names (const Events& events) { return vx::test::eventNames (events).joinIntoString (","); }

/** Logs grains as the engine does, each carrying its own number as its octaves. */
void logGrains (vx::dsp::Grainer& engine, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // The fields go in first and the count last, with release order, so a reader that sees the
        // new count also sees the whole grain. The number stays below 100000, which a float holds
        // exactly: grain 300 has octaves 300 and, being even, is not reversed.
        const auto n = engine.eventCount.load();
        auto& e = engine.events[n % vx::dsp::Grainer::kEvents];
        e.octaves.store ((float) (n % 100000u));
        e.pan.store (-0.5f);
        e.gain.store (0.75f);
        e.seconds.store (0.125f);
        e.position.store (0.25f);
        e.reversed.store (n % 2 == 1);
        engine.eventCount.store (n + 1, std::memory_order_release);
    }
}

/** The octaves of every grain of a tick's "grainCosmos", or -1 for a tick without one. */
std::vector<int> grainNumbers (const Events& events)
{
    const auto* cosmos = vx::test::findEvent (events, "grainCosmos");
    // A tick without the event and a tick with an empty cloud differ: { -1 } for the first, an
    // empty list for the second.
    if (cosmos == nullptr)
        return { -1 };
    std::vector<int> numbers;
    for (const auto& g : *(*cosmos)["grains"].getArray())
        numbers.push_back ((int) g[0]);
    return numbers;
}

juce::String json (const std::vector<juce::var>& values)
{
    return juce::JSON::toString (juce::Array<juce::var> (values.data(), (int) values.size()), true);
}

class PollexEditorTest : public vx::test::UserDataTest
{
protected:
    // The processor is made after the base has set up and, in TearDown, destroyed before the base
    // cleans up, so it lives wholly within what the base arranges.
    void SetUp() override
    {
        vx::test::UserDataTest::SetUp();
        p = std::make_unique<QuillmerePollexProcessor>();
    }
    void TearDown() override
    {
        p.reset();
        vx::test::UserDataTest::TearDown();
    }

    std::unique_ptr<QuillmerePollexProcessor> p;
};
} // namespace

TEST_F (PollexEditorTest, NativesSizesAndDesignSize)
{
    EXPECT_TRUE (p->hasEditor());
    {
        HeadlessEditor editor (*p);
        std::set<juce::String> natives;
        for (const auto& [name, fn] : editor.options.getNativeFunctions())
            natives.insert (name.toString());
        // Every one the page may call, and nothing else: with the kit's update status, 30.
        const std::set<juce::String> expected {
            "hostNoticeStatus", "hostNoticeShown", "hostNoticeDismiss", "cornerResizeStart", "cornerResizeDrag", "cornerResizeEnd",
            "cornerResizeInset", "tunerSetOpen", "eqSpectrumSetOpen", "tunerSetMute", "reportContentSize", "formatKnobValue",
            "lfoGetBreakpoints", "lfoSetBreakpoints", "lfoRoutingGet", "lfoRoutingSet", "loopExport", "presetList", "presetLoad",
            "presetSave", "presetStep", "presetDelete", "presetUpdateFactory", "presetDeleteFactory", "presetRandomize",
            "rememberFaceTheme", "updateCheck", "updateSetAutomatic", "updateAnnounced", "updateStatus",
        };
        // A name entered twice would vanish in the set, so the count is checked before the
        // comparison.
        ASSERT_EQ (expected.size(), 30u);
        EXPECT_EQ (natives, expected);
        EXPECT_TRUE (callNative (editor.options, "hostNoticeStatus")["notice"].toString().isEmpty());

        // One relay per parameter, each of its kind.
        int relays = 0;
        for (const char* list : { "__juce__sliders", "__juce__toggles", "__juce__comboBoxes" })
            relays += (int) vx::test::initData (editor.options, list).size();
        EXPECT_EQ (relays, p->getParameters().size());
        EXPECT_EQ (editor.core.product.timerIntervalMs, 33);
        EXPECT_EQ (editor.core.product.background, juce::Colour (0xff0f1315));
    }

    struct Case
    {
        const char* what;
        int width, height, baseWidth, baseHeight;
        int openWidth, openHeight;
        const char* faceDesignSize;
    };
    // The design size counts when both of its sides are set: with 990 by 0 the saved 1200 by 686
    // still opens, but the page gets an empty faceDesignSize. With no saved size the editor opens
    // at 990 by 563.
    const Case cases[] = {
        { "fresh", 0, 0, 0, 0, 990, 563, "[]" },
        { "reopened after a resize", 1200, 686, 990, 563, 1200, 686, "[990, 563]" },
        { "a size without its design", 1200, 686, 990, 0, 1200, 686, "[]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = std::make_unique<QuillmerePollexProcessor>();
        auto& face = processor->getFaceState();
        face.faceWidth = c.width;
        face.faceHeight = c.height;
        face.faceBaseWidth = c.baseWidth;
        face.faceBaseHeight = c.baseHeight;
        HeadlessEditor editor (*processor);
        EXPECT_EQ (editor.getWidth(), c.openWidth);
        EXPECT_EQ (editor.getHeight(), c.openHeight);
        EXPECT_EQ (json (vx::test::initData (editor.options, "faceDesignSize")), c.faceDesignSize);
    }
}

TEST_F (PollexEditorTest, TickSendsItsEventsInOrder)
{
    HeadlessEditor editor (*p);
    // First tick: the selection once the browser shows, the LFO state always.
    EXPECT_EQ (names (editor.tick (false)), "grainTempo,lfoPhase,grainCosmos,lfoBreakpoints,lfoRouting");
    // The selection was held back on the first tick, when the browser did not show, and goes out
    // now. The LFO state has already gone and is not repeated.
    auto events = editor.tick();
    EXPECT_EQ (names (events), "presetSelection,grainTempo,lfoPhase,grainCosmos");
    // presetSelection carries no payload; the event itself is the message.
    EXPECT_TRUE (events[0].payload.isVoid());
    const auto tempo = *vx::test::findEvent (events, "grainTempo");
    EXPECT_DOUBLE_EQ ((double) tempo["bpm"], 120.0);
    EXPECT_FALSE ((bool) tempo["loopWaiting"]);
    // A bare number, not an object.
    const auto phase = *vx::test::findEvent (events, "lfoPhase");
    EXPECT_TRUE (phase.isDouble());

    // The header tools only while open; hidden, no cosmos.
    callNative (editor.options, "tunerSetOpen", { true });
    callNative (editor.options, "eqSpectrumSetOpen", { true });
    EXPECT_EQ (names (editor.tick()), "grainTempo,lfoPhase,tuner,eqSpectrum,grainCosmos");
    // The second argument false hides the editor: the open tools go on sending and just the cosmos
    // stops.
    EXPECT_EQ (names (editor.tick (true, false)), "grainTempo,lfoPhase,tuner,eqSpectrum");
    callNative (editor.options, "tunerSetOpen", { false });
    EXPECT_EQ (names (editor.tick()), "grainTempo,lfoPhase,eqSpectrum,grainCosmos");
    callNative (editor.options, "eqSpectrumSetOpen", { false });
    EXPECT_EQ (names (editor.tick()), "grainTempo,lfoPhase,grainCosmos");

    // An empty cloud still sends its meters.
    const auto cosmos = *vx::test::findEvent (editor.tick(), "grainCosmos");
    EXPECT_EQ (cosmos["grains"].size(), 0);
    EXPECT_TRUE (cosmos["grains"].isArray());
    EXPECT_DOUBLE_EQ ((double) cosmos["level"], 0.0);
    EXPECT_DOUBLE_EQ ((double) cosmos["dry"], 0.0);
}

TEST_F (PollexEditorTest, GrainCosmosDeliversTheLatestGrainsInOrder)
{
    HeadlessEditor editor (*p);
    auto& engine = p->getEngine();
    editor.tick();

    // 300 logged: the first showing tick starts 256 behind, 48 a tick until caught up.
    logGrains (engine, 300);
    // Grains 0 to 299 are logged, and the reader starts at 300 - 256 = 44. Five ticks of 48 make
    // 240, the sixth sends the remaining 16, and the seventh finds nothing.
    std::vector<int> sent, perTick;
    for (int i = 0; i < 7; ++i)
    {
        const auto numbers = grainNumbers (editor.tick());
        perTick.push_back ((int) numbers.size());
        sent.insert (sent.end(), numbers.begin(), numbers.end());
    }
    EXPECT_EQ (perTick, (std::vector<int> { 48, 48, 48, 48, 48, 16, 0 }));
    ASSERT_EQ (sent.size(), 256u);
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ (sent[i], 44 + (int) i);

    // A grain's fields in their order, reversed as 0 or 1.
    logGrains (engine, 2);
    // The numbering goes on from 300. The payload is copied out here because the list that tick
    // returned ends with this statement, and a kept pointer into it would dangle. In the text
    // below, position comes last, behind the reversed flag, though logGrains stores it earlier.
    const auto cosmos = *vx::test::findEvent (editor.tick(), "grainCosmos");
    EXPECT_EQ (juce::JSON::toString (cosmos["grains"], true), "[[300.0, -0.5, 0.75, 0.125, 0, 0.25], [301.0, -0.5, 0.75, 0.125, 1, 0.25]]");

    // Hidden: the reader skips to the writer, and only what comes after is sent.
    logGrains (engine, 100);
    // The grains just logged are 302 to 401. This hidden tick passes over them, so the next three
    // are 402 to 404.
    EXPECT_EQ (grainNumbers (editor.tick (true, false)), std::vector<int> { -1 });
    logGrains (engine, 3);
    EXPECT_EQ (grainNumbers (editor.tick()), (std::vector<int> { 402, 403, 404 }));

    // The counter wraps at 2^32 without a skip or a repeat.
    engine.eventCount.store (0xfffffff8u);
    // The count now stands 8 short of 2^32. This hidden tick brings the reader to the same place,
    // so the 16 grains logged next cross the wrap and leave the count at 8.
    editor.tick (true, false);
    logGrains (engine, 16);
    EXPECT_EQ (engine.eventCount.load(), 8u);
    const auto wrapped = grainNumbers (editor.tick());
    ASSERT_EQ (wrapped.size(), 16u);
    EXPECT_EQ (wrapped.front(), (int) (0xfffffff8u % 100000u));

    // The meters, as the audio path leaves them.
    setRaw (*p, "freeze", 0.0f);
    p->setRateAndBufferSizeDetails (48000.0, 512);
    p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
                buffer.setSample (c, s, 0.5f * std::sin (0.05f * (float) (b * 512 + s)));
        p->processBlock (buffer, midi);
    }
    // No block runs between the tick and the getters, so both read the same meter values and can
    // be compared exactly.
    const auto metered = *vx::test::findEvent (editor.tick(), "grainCosmos");
    EXPECT_DOUBLE_EQ ((double) metered["dry"], (double) p->getDryLevelMeter());
    EXPECT_GT ((double) metered["dry"], 0.1);
    EXPECT_DOUBLE_EQ ((double) metered["level"], (double) p->getGrainLevelMeter());
}

TEST_F (PollexEditorTest, LfoStateGoesOutFirstAndAfterLoadsButNotAfterThePagesOwnEdits)
{
    HeadlessEditor editor (*p);
    // Each call runs a tick and uses up its events, so calling it twice asks about two ticks.
    // lfoPhase is left out because it goes out on a tick whether or not the LFO state changed.
    const auto lfoEvents = [&]
    {
        juce::StringArray out;
        for (const auto& e : editor.tick())
            if (e.name.startsWith ("lfo") && e.name != "lfoPhase")
                out.add (e.name);
        return out.joinIntoString (",");
    };
    auto events = editor.tick();
    ASSERT_EQ (names (events).fromLastOccurrenceOf ("grainCosmos,", false, false), "lfoBreakpoints,lfoRouting");
    // Texts, not parsed objects.
    const auto shape = *vx::test::findEvent (events, "lfoBreakpoints");
    EXPECT_TRUE (shape.isString());
    EXPECT_EQ (shape.toString(), p->lfoGetBreakpoints ({}).toString());
    EXPECT_FALSE (vx::plugin::lfoBreakpointsFromJson (shape.toString()).empty());
    EXPECT_TRUE (vx::test::findEvent (events, "lfoRouting")->isString());
    EXPECT_EQ (lfoEvents(), "");

    // The page's own edits are not echoed.
    const juce::String edited = R"({"version":1,"points":[{"x":0,"y":1,"curve":0,"hold":false},{"x":0.5,"y":-1,"curve":0,"hold":false}]})";
    EXPECT_EQ (callNative (editor.options, "lfoSetBreakpoints", { edited }), juce::var (true));
    EXPECT_EQ (callNative (editor.options, "lfoRoutingSet", { R"([{"paramId":"filter","amount":0.5}])" }), juce::var (true));
    EXPECT_EQ (lfoEvents(), "");
    // The text comes back as the page sent it, so it can be compared as a string here and again
    // after the restore.
    EXPECT_EQ (callNative (editor.options, "lfoGetBreakpoints").toString(), edited);

    // A preset load and a state restore are.
    const auto saved = [&]
    {
        // The state is taken now, while it holds the page's edits; the preset load below replaces
        // them.
        juce::MemoryBlock data;
        p->getStateInformation (data);
        return data;
    }();
    const auto& factory = p->getPresetStore().getFactoryNames();
    ASSERT_GE (factory.size(), 2);
    ASSERT_TRUE (p->getPresetStore().load (vx::plugin::PresetStore::Kind::factory, factory[1]));
    events = editor.tick();
    EXPECT_EQ (names (events), "presetSelection,grainTempo,lfoPhase,grainCosmos,lfoBreakpoints,lfoRouting");
    EXPECT_EQ (vx::test::findEvent (events, "lfoRouting")->toString(), p->lfoRoutingGet ({}).toString());
    EXPECT_EQ (lfoEvents(), "");

    p->setStateInformation (saved.getData(), (int) saved.getSize());
    events = editor.tick();
    // The restore brings back the page's own edit, and this time it is sent, since the page was
    // given the preset's shape in between.
    EXPECT_EQ (vx::test::findEvent (events, "lfoBreakpoints")->toString(), edited);
    EXPECT_EQ (vx::test::findEvent (events, "lfoRouting")->toString(), p->lfoRoutingGet ({}).toString());
    EXPECT_TRUE (vx::plugin::modRoutingFromJson (vx::test::findEvent (events, "lfoRouting")->toString()).size() == 1);
}

TEST_F (PollexEditorTest, TunerFollowsTheInputThroughTheGrainDetector)
{
    TestPlayHead head;
    p->setPlayHead (&head);
    p->setRateAndBufferSizeDetails (48000.0, 480);
    p->prepareToPlay (48000.0, 480);
    HeadlessEditor editor (*p);
    // With the tuner closed a tick has no tuner event, and the dereference in the loop below would
    // meet a null pointer.
    callNative (editor.options, "tunerSetOpen", { true });

    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    double phase = 0.0;
    juce::var reading;
    // Three blocks of 480 are 30 ms, close to the timer's 33 ms, and 30 ticks make 0.9 s of tone.
    // phase runs on across blocks, so the detector gets an unbroken sine.
    for (int tick = 0; tick < 30; ++tick)
    {
        // About one tick's worth of a steady 220 Hz.
        for (int b = 0; b < 3; ++b)
        {
            for (int s = 0; s < 480; ++s)
            {
                const auto v = 0.4f * (float) std::sin (phase);
                phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
                buffer.setSample (0, s, v);
                buffer.setSample (1, s, v);
            }
            p->processBlock (buffer, midi);
        }
        reading = *vx::test::findEvent (editor.tick(), "tuner");
    }
    EXPECT_TRUE ((bool) reading["signal"]);
    EXPECT_EQ (reading["note"].toString(), "A");
    EXPECT_EQ ((int) reading["octave"], 3);
    EXPECT_NEAR ((double) reading["hz"], 220.0, 1.0);
    EXPECT_FALSE ((bool) reading["mute"]);
}

// The page test answers with these, as the real natives and the timer gave them, into
// pollex-native-replies.json beside QUILLMERE_NATIVE_REPLIES: the natives' replies (the
// shared ones too, at Pollex's sizes), every knob's text at Init (with the texts that follow
// a sync switch), the loop export's answers, and one payload of every timer event.
class PollexNativeRepliesTest : public vx::test::UserDataTest
{
protected:
    void TearDown() override
    {
        // The test's callbacks refer to its local variables, so they are taken out before another
        // test can call them. TearDown runs after a failed ASSERT too.
        vx::plugin::filedrag::setForTesting ({}, {});
        vx::test::UserDataTest::TearDown();
    }
};

TEST_F (PollexNativeRepliesTest, RecordsWhatTheEditorsNativesAndTimerSend)
{
    const auto object = [] (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o);
    };

    // Made under a wrapper type, the processor starts on Init, and the recorded texts are those of
    // that preset. The type is reset so that processors built later are not affected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<QuillmerePollexProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    HeadlessEditor editor (*p);
    const auto& o = editor.options;
    const auto call = [&] (const char* name, juce::Array<juce::var> args = {}) { return callNative (o, name, std::move (args)); };

    juce::Array<juce::var> functions;
    for (const auto& [name, fn] : o.getNativeFunctions())
        functions.add (name.toString());

    // Every parameter's text at Init, and those that follow a sync switch both ways.
    auto* texts = new juce::DynamicObject();
    // The texts are taken before switched turns the sync toggles, which would change those of the
    // time knobs. A parameter that is not a RangedAudioParameter is skipped.
    for (auto* parameter : p->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            texts->setProperty (ranged->getParameterID(), call ("formatKnobValue", { ranged->getParameterID() }));
    const auto switched = [&] (const char* id, const char* toggle)
    {
        // The toggle ends at 0, so lfosync and dtsync are both off for the rest of the test.
        setRaw (*p, toggle, 1.0f);
        const auto on = call ("formatKnobValue", { id });
        setRaw (*p, toggle, 0.0f);
        const auto off = call ("formatKnobValue", { id });
        return object ({ { "toggle", toggle }, { "on", on }, { "off", off } });
    };
    const auto knobTexts = object ({ { "lforate", switched ("lforate", "lfosync") },
                                     { "ltime", switched ("ltime", "dtsync") },
                                     { "rtime", switched ("rtime", "dtsync") } });
    ASSERT_EQ (call ("formatKnobValue", { "size" }).toString(), texts->getProperty ("size").toString());

    // Loop export: nothing written yet, then a loop dragged out, or revealed when no drag starts.
    bool dragStarts = true;
    int reveals = 0;
    // The first callback says whether a drag began and the second counts reveals. They refer to
    // the locals above, so setting dragStarts to false later changes the answer without a new
    // registration.
    vx::plugin::filedrag::setForTesting ([&] (const juce::File&) { return dragStarts; }, [&] (const juce::File&) { ++reveals; });
    // Asked before any audio has been processed, so there is no loop to export and the answer is
    // false.
    const auto nothing = call ("loopExport", { "drag" });
    ASSERT_FALSE ((bool) nothing);

    TestPlayHead head;
    head.tempo = 120.0;
    head.playing = true;
    head.ppq = 0.0;
    p->setPlayHead (&head);
    p->setRateAndBufferSizeDetails (44100.0, 512);
    p->prepareToPlay (44100.0, 512);
    setRaw (*p, "stretchlen", 3.0f); // "1/2"
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    long long rendered = 0;
    QuillmerePollexProcessor::TestAccess access (*p);
    // Runs until the export ring reports a loop span and the engine has logged 8 grains. The
    // ASSERT_LT at the end of the body stops the test after 20 s of audio, 882000 samples, instead
    // of looping for good.
    while (access.exportRing.lastLoopSpan.load() == 0 || p->getEngine().eventCount.load() < 8)
    {
        // rendered is the block's start, so a whole block is either noise or silence: the blocks
        // from 0 to 3584 are noise, those from 4096 to 7680 are silence, and 8192 starts noise
        // again.
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
                buffer.setSample (c, s, (rendered / 4000) % 2 == 0 ? 0.4f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
        head.ppq = (double) rendered * 120.0 / (60.0 * 44100.0);
        p->processBlock (buffer, midi);
        rendered += 512;
        ASSERT_LT (rendered, 44100 * 20);
    }
    const auto dragged = call ("loopExport", { "drag" });
    dragStarts = false;
    const auto dragRevealed = call ("loopExport", { "drag" });
    const auto revealed = call ("loopExport", { "reveal" });
    ASSERT_TRUE ((bool) dragged);
    ASSERT_TRUE ((bool) dragRevealed);
    ASSERT_TRUE ((bool) revealed);
    // The drag that did not start and the plain reveal make two; the drag that started adds none.
    ASSERT_EQ (reveals, 2);

    // One of every event, the cosmos with what the engine played.
    call ("tunerSetOpen", { true });
    call ("eqSpectrumSetOpen", { true });
    juce::var cosmos, emptyCosmos;
    juce::DynamicObject::Ptr events = new juce::DynamicObject();
    // The first tick, hidden, sends the LFO state; the cosmos starts after it.
    for (const auto& e : editor.tick (false, false))
        events->setProperty (e.name, e.payload);
    // The hidden tick above also moved the grain reader past what the export loop logged, so this
    // cosmos comes from new blocks. One block and one tick alternate until a tick carries grains.
    // Other events keep their first payload, and an empty cosmos is passed over.
    for (int i = 0; i < 200 && cosmos.isVoid(); ++i)
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
                buffer.setSample (c, s, 0.4f * (random.nextFloat() * 2.0f - 1.0f));
        p->processBlock (buffer, midi);
        for (const auto& e : editor.tick())
        {
            if (e.name == "grainCosmos" && e.payload["grains"].size() > 0)
                cosmos = e.payload;
            else if (e.name != "grainCosmos" && ! events->hasProperty (e.name))
                events->setProperty (e.name, e.payload);
        }
    }
    ASSERT_FALSE (cosmos.isVoid());
    events->setProperty ("grainCosmos", cosmos);
    for (const auto& e : editor.tick())
        if (e.name == "grainCosmos")
            emptyCosmos = e.payload;
    events->setProperty ("grainCosmosEmpty", emptyCosmos);
    ASSERT_EQ (emptyCosmos["grains"].size(), 0);
    for (const char* name : { "presetSelection", "grainTempo", "lfoPhase", "tuner", "eqSpectrum", "lfoBreakpoints", "lfoRouting" })
        ASSERT_TRUE (events->hasProperty (name)) << name;
    events->setProperty ("presetSelection", juce::var()); // void: the page takes any payload

    // Elements of a braced list are evaluated from left to right, so the calls happen in the order
    // written: the tuner opens and then closes, and the mute goes on and then off. The LFO setters
    // are given what the getters return, so the recording does not alter the shape or the routes.
    const auto recorded = object ({
        { "functions", functions },
        { "formatKnobValue", juce::var (texts) },
        { "knobTexts", knobTexts },
        { "lfoGetBreakpoints", call ("lfoGetBreakpoints") },
        { "lfoSetBreakpoints", call ("lfoSetBreakpoints", { call ("lfoGetBreakpoints") }) },
        { "lfoRoutingGet", call ("lfoRoutingGet") },
        { "lfoRoutingSet", call ("lfoRoutingSet", { call ("lfoRoutingGet") }) },
        { "loopExport", object ({ { "nothing", nothing }, { "drag", dragged }, { "dragRevealed", dragRevealed }, { "reveal", revealed } }) },
        { "reportContentSize", call ("reportContentSize", { 990, 563 }) },
        { "rememberFaceTheme", call ("rememberFaceTheme", { "onyx" }) },
        { "hostNoticeStatus", object ({ { "none", call ("hostNoticeStatus") } }) },
        { "cornerResizeStart", call ("cornerResizeStart") },
        { "cornerResizeDrag", call ("cornerResizeDrag", { 0, 0 }) },
        { "cornerResizeEnd", call ("cornerResizeEnd") },
        { "cornerResizeInset", call ("cornerResizeInset") },
        { "tunerSetOpen", object ({ { "open", call ("tunerSetOpen", { true }) }, { "closed", call ("tunerSetOpen", { false }) } }) },
        { "tunerSetMute", object ({ { "muted", call ("tunerSetMute", { true }) }, { "unmuted", call ("tunerSetMute", { false }) } }) },
        { "eqSpectrumSetOpen", object ({ { "open", call ("eqSpectrumSetOpen", { true }) }, { "closed", call ("eqSpectrumSetOpen", { false }) } }) },
        { "events", juce::var (events.get()) },
    });
    // head was declared after p and is destroyed before it, so the processor lets go of the
    // pointer first.
    p->setPlayHead (nullptr);

    // Without the variable the test still makes its checks and writes no file. The variable names
    // a neighbouring file, of which just the folder is used.
    if (const auto* target = std::getenv ("QUILLMERE_NATIVE_REPLIES"))
    {
        const auto file = juce::File (target).getSiblingFile ("pollex-native-replies.json");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (recorded)));
    }
}

// The editor timer reads the tempo, the LFO phase, the meters and the grain ring while the
// audio thread writes them; a thread-sanitizer build of this test shows any access that is
// not an atomic or a ring.
TEST_F (PollexEditorTest, TimerReadsTheEngineWhileAudioRuns)
{
    TestPlayHead head;
    head.tempo = 96.0;
    head.playing = true;
    head.ppq = 0.0;
    p->setPlayHead (&head);
    p->setRateAndBufferSizeDetails (48000.0, 480);
    p->prepareToPlay (48000.0, 480);
    HeadlessEditor editor (*p);
    callNative (editor.options, "tunerSetOpen", { true });
    callNative (editor.options, "eqSpectrumSetOpen", { true });

    std::atomic<bool> stop { false };
    // Once the thread runs, head and block belong to it alone; the test thread reaches the
    // processor through the editor's tick.
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer m;
        juce::Random random (11);
        for (int k = 0; ! stop.load(); ++k)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 480; ++i)
                    block.setSample (c, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f));
            head.ppq = k * 480 * 96.0 / (60.0 * 48000.0);
            p->processBlock (block, m);
        }
    });

    int grains = 0;
    for (int tick = 0; tick < 200; ++tick)
    {
        const auto events = editor.tick();
        if (const auto* cosmos = vx::test::findEvent (events, "grainCosmos"))
            grains += (*cosmos)["grains"].size();
    }
    // stop comes before join, or join would wait for good, and join comes before the locals the
    // thread uses are destroyed.
    stop = true;
    audio.join();
    // Grains can reach a tick just from the audio thread, so a count above 0 shows that the two
    // ran side by side.
    EXPECT_GT (grains, 0);
}
