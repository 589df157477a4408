/*
 * Drives the Ostin processor through a test host and checks what comes out: MIDI events, atomics
 * shown to the interface, saved state, files on disk and notices to the host. Most tests set raw
 * parameters or edit the song, call prepare, then run blocks whose events carry sample positions
 * counted from the start of the run. Work outside the audio block, such as settings writes, host
 * nudges and the move of the pattern parameter, happens only when a test calls timerCallback by
 * hand. Song edits reach the stored state through publish, so tests of that state call it first.
 * Time for retries and pauses comes from a clock the tests advance themselves.
 */
#include "OstinTestHost.h"
#include "plugin/ScopedWriteFailure.h"

#include "shared/plugin/PluginState.h"
#include "shared/seq/StepSongJson.h"

#include <set>

namespace vx::ostin::testing
{
namespace
{
using juce::AudioProcessor;
using vx::test::ScopedWriteFailure;

TEST_F (OstinTest, LayoutOrderAndValueTexts)
{
    OstinHost h;
    // Order matters here as well as the names, because the two lists are compared element by
    // element. Bypass is filtered out below, so its place in the layout is left open.
    const juce::StringArray expected { "run",   "rate",     "swing",   "gate",     "transpose", "pattern", "style",
                                       "variation", "density", "jitter", "auto",   "autoRate",  "channel", "cc1",
                                       "cc2",   "direction", "keys",   "chain",    "chainEnd" };
    juce::StringArray ids;
    for (auto* p : h.p->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() != "bypass")
                ids.add (ranged->getParameterID());
    EXPECT_EQ (ids, expected);

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Texts are percentages derived from a 0 to 1 value. Swing runs from 50 to 75, so 0.5 gives
    // 62.5 and shows as 62. Density and jitter are centred on 0.5: 0.75 is (0.75 - 0.5) * 200 =
    // +50, and 0 is -100. The centre of density has a word instead of a number.
    for (const Case c : { Case { "swing", 0.5f, "62 %" }, Case { "swing", 1.0f, "75 %" }, Case { "gate", 1.0f, "100 %" },
                          Case { "density", 0.5f, "Style" }, Case { "density", 0.75f, "+50 %" }, Case { "jitter", 0.0f, "-100 %" },
                          Case { "variation", 0.35f, "35 %" } })
    {
        auto* p = h.p->getParameterTree().getParameter (c.id);
        // getText expects the normalised value, hence the conversion. The 3 is a length hint; the
        // expected texts are longer than that, so the formatters must not cut to it.
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.value), 3), c.text) << c.id << " " << c.value;
    }
    EXPECT_EQ (h.p->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (h.p->getNumPrograms(), 1);
    EXPECT_TRUE (h.p->isMidiEffect());
    EXPECT_EQ (OstinHost (seq::Edition::free).p->getName(), "Quillmere Ostin Free");
}

TEST_F (OstinTest, NonFiniteParametersReadAsTheirDefaults)
{
    OstinHost h;
    // The NaN goes straight into the raw atomic, past the range conversion of the parameter, so
    // readSettings itself has to catch it before a choice is turned into an index.
    for (const char* id : { "rate", "gate", "channel", "pattern", "direction", "chainEnd", "transpose" })
        *h.p->getParameterTree().getRawParameterValue (id) = std::numeric_limits<float>::quiet_NaN();
    const auto s = h.p->readSettings();
    // A quarter of a beat is a sixteenth note, the step length of the default rate.
    EXPECT_EQ (s.stepBeats, 0.25);
    EXPECT_EQ (s.gate, 1.0f);
    EXPECT_EQ (s.channel, 1);
    EXPECT_EQ (s.pattern, 0);
    EXPECT_EQ (s.direction, 0);
    EXPECT_EQ (s.transpose, 0);
}

TEST_F (OstinTest, OwnClockFromBeatZeroResetByRunOff)
{
    OstinHost h;
    h.prepare (48000.0, 512, false);
    // The default song: one note a beat at 120 bpm, from sample 0.
    const auto ons = onsOf (h.play (48000 * 2, 512));
    ASSERT_EQ (ons.size(), 4u);
    // At 120 bpm a beat lasts half a second, or 24000 samples at 48 kHz, so two seconds hold beats
    // 0 to 3 at samples 0, 24000, 48000 and 72000.
    for (size_t i = 0; i < ons.size(); ++i)
        EXPECT_EQ (ons[i].sample, (juce::int64) i * 24000);

    h.setRaw ("run", 0.0f);
    // One block has to pass while run is off, since the processor only sees the parameter when it
    // renders. Switching off and on between two blocks would go unnoticed.
    const auto stopped = h.block1 (512);
    h.setRaw ("run", 1.0f);
    const auto restarted = onsOf (h.block1 (512));
    ASSERT_EQ (restarted.size(), 1u);
    // The elapsed count already includes the block just played, so subtracting 512 gives that
    // block's first sample.
    EXPECT_EQ (restarted[0].sample, h.elapsed - 512); // beat 0 again
    EXPECT_FALSE (h.p->uiHost.load());
    juce::ignoreUnused (stopped);
}

TEST_F (OstinTest, StartupFlushAndHostTempoClamps)
{
    OstinHost h;
    h.p->setPlayHead (&h.head);
    h.p->prepareToPlay (48000.0, 512);
    // Set before the first block, so that the startup flush must already go to the chosen channel.
    h.setRaw ("channel", 3.0f);
    const auto first = h.block1 (64);
    // The flush is one All Notes Off controller (123) followed by a note-off for each of the 128
    // keys, which makes 129 events before anything else. Status 0xB2 is a controller on channel 3,
    // as the low four bits count from 0.
    ASSERT_GE (first.size(), 129u);
    EXPECT_EQ (first[0].status, 0xB2);
    EXPECT_EQ (first[0].data1, 123);
    for (int note = 0; note < 128; ++note)
        EXPECT_TRUE (first[1 + (size_t) note].isNoteOff() && first[1 + (size_t) note].data1 == note && first[1 + (size_t) note].channel() == 3);

    struct Case
    {
        double tempo, shown;
    };
    // Finite tempos are clamped to 20 and 400. Infinity is not treated as a very high tempo: it
    // falls back to 120 instead of 400.
    for (const Case c : { Case { 10.0, 20.0 }, Case { 500.0, 400.0 }, Case { std::numeric_limits<double>::infinity(), 120.0 } })
    {
        h.head.tempo = c.tempo;
        h.head.playing = true;
        h.block1 (64);
        EXPECT_EQ (h.p->uiBpm.load(), c.shown) << c.tempo;
    }
    // A position that is not a number counts as none: the own clock runs.
    h.follow = false;
    h.head.ppq = std::numeric_limits<double>::quiet_NaN();
    h.block1 (64);
    EXPECT_FALSE (h.p->uiHost.load());
}

TEST_F (OstinTest, HeldKeysTransposeAndGate)
{
    // Transpose on root C: key 62 is +2 and stays after the release.
    {
        OstinHost h;
        h.prepare (48000.0, 512, false);
        h.block1 (512, incoming ({ { 0, 0x90, 62, 100 } }));
        h.block1 (512, incoming ({ { 0, 0x80, 62, 0 } }));
        // The home key for root C is 60, so 62 gives +2. The default song plays note 36, which the
        // offset turns into 38 below.
        EXPECT_EQ (h.p->uiKeysOffset.load(), 2);
        const auto ons = onsOf (h.play (24000, 512));
        ASSERT_FALSE (ons.empty());
        EXPECT_EQ (ons[0].data1, 38);
    }
    // A key struck 0.5 ms after a step's time still transposes that step.
    {
        OstinHost h;
        h.prepare (48000.0, 512, false);
        h.play (23552, 512); // up to the block that holds beat 1 (sample 24000)
        // The block covers samples 23552 to 24063. The key lands at offset 472, which is sample
        // 24024, 24 samples or 0.5 ms after the step. The note must keep its time of 24000 and
        // still sound as 36 + 3 = 39.
        const auto ons = onsOf (h.block1 (512, incoming ({ { 24000 + 24 - 23552, 0x90, 63, 100 } })));
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_EQ (ons[0].sample, 24000);
        EXPECT_EQ (ons[0].data1, 39);
    }
    // Root G: the home key is 55.
    {
        OstinHost h;
        auto s = seq::Song();
        // The root moves the key that means no transposition: 7 is G, and the G below middle C
        // (55) is used, not the one above (67).
        s.scale.root = 7;
        h.setSong (s);
        h.prepare (48000.0, 512, false);
        h.block1 (512, incoming ({ { 0, 0x90, 55, 100 } }));
        EXPECT_EQ (h.p->uiKeysOffset.load(), 0);
        h.block1 (512, incoming ({ { 0, 0x90, 57, 100 } }));
        // Key 55 is still down here. Key 57 is both the later and the higher one, so either rule
        // for choosing among held keys would give +2.
        EXPECT_EQ (h.p->uiKeysOffset.load(), 2);
    }
    // Seventeen keys: the first is dropped.
    {
        OstinHost h;
        h.prepare (48000.0, 512, false);
        juce::MidiBuffer keys;
        // Keys 40 to 56 go down one sample apart and none is released, so the count of 16 can only
        // come from the limit on held keys.
        for (int k = 0; k < 17; ++k)
        {
            const juce::uint8 on[3] { 0x90, (juce::uint8) (40 + k), 100 };
            keys.addEvent (on, 3, k);
        }
        h.block1 (512, keys);
        EXPECT_EQ (h.p->uiHeldCount.load(), 16);
    }
    // Gate: nothing sounds without a key, the release closes the gate once, controllers go on.
    {
        OstinHost h;
        // Value 2 of keys is the gate mode; 1, the default, transposes, and 0 ignores the keys.
        h.setRaw ("keys", 2.0f);
        auto s = seq::Song();
        s.shown[seq::cc1Lane] = true;
        // Steps alternate between 0 and 0.5, so the lane keeps moving and the test does not depend
        // on whether an unchanged controller value is sent again.
        for (int i = 0; i < seq::kSteps; ++i)
            s.patterns[0].cc1[i] = (float) (i % 2) * 0.5f;
        h.setSong (s);
        h.prepare (48000.0, 512, false);
        const auto closed = h.play (24000, 512);
        EXPECT_TRUE (onsOf (closed).empty());
        int controllers = 0;
        // Controller 74 is the default of cc1. The boolean adds 1 for each match.
        for (const auto& m : closed)
            controllers += m.isController() && m.data1 == 74;
        EXPECT_GT (controllers, 1);
        const auto opened = h.block1 (512, incoming ({ { 0, 0x90, 60, 100 } }));
        juce::ignoreUnused (opened);
        // Half a second is one beat at 120 bpm, long enough to meet one of the notes that the
        // default song plays on each beat.
        const auto ons = onsOf (h.play (24000, 512));
        EXPECT_FALSE (ons.empty());
    }
}

TEST_F (OstinTest, PatternChoiceByNoteOnlyWithKeysOnAndInTheFullEdition)
{
    struct Case
    {
        seq::Edition edition;
        float keys;
        int chosen;
    };
    // Key 27 chooses pattern index 3, and -1 means that no choice was made. The second and third
    // cases each change one condition, so each is shown to block the choice by itself.
    for (const Case c : { Case { seq::Edition::full, 1.0f, 3 }, Case { seq::Edition::full, 0.0f, -1 }, Case { seq::Edition::free, 1.0f, -1 } })
    {
        OstinHost h (c.edition);
        h.setRaw ("keys", c.keys);
        h.prepare (48000.0, 512, false);
        h.block1 (512, incoming ({ { 10, 0x90, 27, 100 } }));
        EXPECT_EQ (h.p->midiPatternForTimer.load(), c.chosen);
        // Without a MIDI choice the pattern parameter decides, and its default is 0, hence the
        // max.
        EXPECT_EQ (h.p->uiPattern.load(), std::max (c.chosen, 0));
    }
}

TEST_F (OstinTest, LearnTakesTheFirstControllerAndNever120)
{
    OstinHost h;
    h.prepare (48000.0, 512, false);
    h.block1 (512, incoming ({ { 0, 0xB0, 74, 1 } }));
    EXPECT_EQ (h.p->learnedController.load(), -1); // not armed
    // Storing a lane arms the learning; the controller sent before this line must leave no trace.
    h.p->learnLane = 6;
    // Numbers from 120 up are channel mode messages, so the first event is passed over. Controller
    // 71 then wins although it arrives on channel 4, and 74 comes too late.
    h.block1 (512, incoming ({ { 0, 0xB0, 120, 1 }, { 5, 0xB3, 71, 1 }, { 9, 0xB0, 74, 1 } }));
    EXPECT_EQ (h.p->learnedController.load(), 71);
}

TEST_F (OstinTest, AutoCountsBarLinesNotTheFirstBlock)
{
    OstinHost h;
    h.setRaw ("auto", 1.0f);
    h.setRaw ("autoRate", 1.0f); // every bar
    h.head.tempo = 120.0;
    h.head.playing = true;
    // A block of 480 samples is 10 ms, or 0.02 beats at 120 bpm. Starting at 3.99, the first block
    // ends at 4.01 and so holds the bar line at beat 4.
    h.startBeat = 3.99;
    h.prepare (48000.0, 480, true);
    h.block1 (480); // crosses beat 4 but only arms the counter
    EXPECT_EQ (h.p->autoCount.load(), 0);
    // Eight beats from 4.01 lead to 12.01, which crosses the bar lines at beats 8 and 12.
    h.play (24000 * 8, 480); // two more bar lines
    EXPECT_EQ (h.p->autoCount.load(), 2);

    OstinHost freeOne (seq::Edition::free);
    freeOne.setRaw ("auto", 1.0f);
    freeOne.head.tempo = 120.0;
    freeOne.head.playing = true;
    freeOne.prepare (48000.0, 480, true);
    // Sixteen beats cross several bar lines, so a count of 0 shows that the free edition does not
    // count at all, not that the run was too short.
    freeOne.play (24000 * 16, 480);
    EXPECT_EQ (freeOne.p->autoCount.load(), 0);
}

TEST_F (OstinTest, FreeEditionPlaysPatternOneOnly)
{
    OstinHost h (seq::Edition::free);
    auto s = seq::Song();
    s.patterns[2].on[0] = true;
    // Another degree gives the third pattern a pitch other than 36, so it would be heard if the
    // pattern choice or the chain got through.
    s.patterns[2].degree[0] = 2;
    h.setSong (s);
    h.setRaw ("pattern", 2.0f);
    h.setRaw ("chain", 1.0f);
    h.setRaw ("chainEnd", 3.0f);
    h.prepare (48000.0, 512, false);
    // Twelve beats are three bars of sixteen sixteenths, long enough for a chain to reach the
    // third pattern.
    const auto ons = onsOf (h.play (24000 * 12, 512));
    ASSERT_FALSE (ons.empty());
    for (const auto& m : ons)
        EXPECT_EQ (m.data1, 36);
}

TEST_F (OstinTest, BypassReleasesAndDropsInput)
{
    OstinHost h;
    h.prepare (48000.0, 512, false);
    h.block1 (512);
    // The default note started at sample 0 lasts an eighth of a beat, 3000 samples, so it still
    // sounds after one block of 512. Bypass has to end it at once, at the first sample of the
    // block, and the incoming key must not appear in the output.
    const auto out = h.block1 (512, incoming ({ { 3, 0x90, 60, 100 } }), true);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_EQ (out[0].sample, h.elapsed - 512);
    EXPECT_FALSE (h.p->uiPlaying.load());
}

TEST_F (OstinTest, KeysOffIncomingNotesSplitNothingAtTheSeams)
{
    // Incoming notes under keys Off render the block in pieces; the events stay where one render puts them.
    const auto run = [] (bool withNotes) {
        OstinHost h;
        h.setRaw ("keys", 0.0f);
        h.setRaw ("swing", 0.4f);
        // This tempo makes a beat exactly 32768 samples (48000 * 60 / 87.890625). Sample positions
        // divided by a power of two are exact in binary, so the beat positions of block starts and
        // seams carry no rounding of their own.
        h.head.tempo = 87.890625;
        h.head.playing = true;
        auto song = seq::Song();
        for (int s = 0; s < 16; ++s)
        {
            song.patterns[0].on[s] = true;
            // Lengths run from 0.3 to 0.7 of a step and steps 1, 6 and 11 are ratcheted, so
            // note-ons and note-offs fall at many different places relative to the seams.
            song.patterns[0].length[s] = 0.3f + 0.05f * (float) (s % 9);
            song.patterns[0].ratchet[s] = (std::int8_t) (s % 5 == 1 ? 2 : 1);
        }
        song.shown[seq::ratchetLane] = true;
        h.setSong (song);
        h.prepare (48000.0, 777, true);
        std::vector<Message> all;
        for (int b = 0; b < 1000; ++b)
        {
            // The multipliers move the two seams to new offsets from block to block. In some
            // blocks the release comes before the press, and in the first both fall on sample 0.
            const auto in = withNotes ? incoming ({ { (b * 37) % 777, 0x90, 60, 90 }, { (b * 91) % 777, 0x80, 60, 0 } }) : juce::MidiBuffer();
            for (const auto& m : h.block1 (777, in))
                all.push_back (m);
        }
        return all;
    };
    const auto plain = run (false), split = run (true);
    // Guards against two empty runs comparing as equal. The equal sizes below also show that the
    // incoming notes are not passed on.
    ASSERT_GT (onsOf (plain).size(), 20u);
    ASSERT_EQ (plain.size(), split.size());
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_TRUE (plain[i].sample == split[i].sample && plain[i].status == split[i].status && plain[i].data1 == split[i].data1);
}

//==============================================================================
TEST_F (OstinTest, StateRoundTripAndRefusals)
{
    OstinHost a;
    a.setRaw ("rate", 3.0f);
    a.setRaw ("channel", 7.0f);
    a.p->song.patterns[0].degree[4] = 5;
    a.p->scaleName = "Dorian";
    // The song and the scale name are edited in place; publish carries them into the parameter
    // tree that getStateInformation saves.
    a.p->publish();
    a.p->setLanePalette (4);
    a.p->setSynthProfile (R"({"name": "Mono", "targets": [[74, "Cutoff"]]})");
    a.p->getParameterTree().state.setProperty ("drumFollow", R"({"on": true, "mode": 2, "id": "x", "name": "y"})", nullptr);
    auto& face = a.p->getFaceState();
    face.faceWidth = 900;
    face.faceHeight = 600;
    face.faceBaseWidth = 800;
    face.faceBaseHeight = 500;
    face.faceTheme = "dark";
    juce::MemoryBlock saved;
    a.p->getStateInformation (saved);

    OstinHost b;
    // Read before the restore, so the later comparison shows that loading a state moves the
    // revision and readers of the song can notice it.
    const int revision = b.p->songRevision.load();
    b.p->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (b.raw ("rate"), 3.0f);
    EXPECT_EQ (b.raw ("channel"), 7.0f);
    EXPECT_EQ (b.p->song.patterns[0].degree[4], 5);
    EXPECT_EQ (b.p->scaleName, "Dorian");
    EXPECT_EQ (b.p->lanePalette(), 4);
    EXPECT_EQ (b.p->synthProfile(), a.p->synthProfile());
    EXPECT_EQ (b.p->getParameterTree().state["drumFollow"], a.p->getParameterTree().state["drumFollow"]);
    EXPECT_GT (b.p->songRevision.load(), revision);
    EXPECT_EQ (b.p->getFaceState().faceBaseWidth, 800);
    EXPECT_EQ (b.p->getFaceState().faceTheme, "dark");

    // Plain XML is refused whole.
    OstinHost c;
    // The bytes lack the record that writeHostRecord puts around the XML. If they were accepted,
    // rate would become 1; it has to stay at its default of 6.
    const auto xml = juce::String (R"(<PARAMETERS stateVersion="1"><PARAM id="rate" value="1"/></PARAMETERS>)");
    c.p->setStateInformation (xml.toRawUTF8(), (int) xml.getNumBytesAsUTF8());
    EXPECT_EQ (c.raw ("rate"), 6.0f);

    // An empty song gives the default song and moves the revision.
    auto state = plugin::copyVersionedState (a.p->getParameterTree()).createXml();
    state->setAttribute ("ostinSong", "");
    juce::MemoryBlock emptySong;
    plugin::writeHostRecord (*state, emptySong);
    const int before = c.p->songRevision.load();
    // This edit is not published, so the single step in the revision checked below belongs to the
    // restore alone. It also makes the song differ from the default, so a restore that left it
    // untouched would fail.
    c.p->song.patterns[0].degree[0] = 3;
    c.p->setStateInformation (emptySong.getData(), (int) emptySong.getSize());
    EXPECT_EQ (ostin_state::songFingerprint (c.p->song), ostin_state::songFingerprint (seq::Song()));
    EXPECT_EQ (c.p->scaleName, "Minor");
    EXPECT_EQ (c.p->songRevision.load(), before + 1);
}

TEST_F (OstinTest, PublishedSongsHaveNoChords)
{
    OstinHost h;
    h.p->song.harmonyMode = true;
    h.p->publish();
    EXPECT_FALSE (h.p->song.harmonyMode);
    seq::Song stored;
    // Preset to true so that reading the stored song has to clear it. A reader that left the field
    // alone would fail the check below.
    stored.harmonyMode = true;
    juce::String scale;
    ASSERT_TRUE (ostin_state::songFromVar (juce::JSON::parse (h.p->getParameterTree().state["ostinSong"].toString()), stored, scale));
    EXPECT_FALSE (stored.harmonyMode);
}

TEST_F (OstinTest, RestoreFromAnotherThreadTakesTurnsWithTheTimer)
{
    OstinHost a;
    a.setRaw ("auto", 1.0f);
    a.p->song.patterns[0].degree[0] = 4;
    a.p->publish();
    juce::MemoryBlock saved;
    a.p->getStateInformation (saved);

    // Auto-mutation on every tick while a loader thread restores again and again.
    OstinHost b;
    // A fixed seed keeps the mutations themselves from adding chance; only the interleaving of the
    // two threads varies.
    b.p->seedSource = [] { return 99u; };
    b.setRaw ("auto", 1.0f);
    std::atomic<bool> done { false };
    std::thread loader ([&] {
        for (int i = 0; i < 50; ++i)
            b.p->setStateInformation (saved.getData(), (int) saved.getSize());
        done = true;
    });
    while (! done)
    {
        // Raising the count stands in for a bar line met by the audio thread, so the tick that
        // follows has a mutation to do while the loader may be replacing the same song.
        b.p->autoCount.fetch_add (1);
        b.p->timerCallback();
    }
    loader.join();
    // A tick may have mutated the song after the loader's last restore. One more restore with no
    // other thread running gives a known end, and the song and its stored text must then match the
    // source exactly.
    b.p->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (b.p->song.patterns[0].degree[0], 4);
    EXPECT_EQ (b.p->getParameterTree().state["ostinSong"].toString(), a.p->getParameterTree().state["ostinSong"].toString());
}

TEST_F (OstinTest, FactoryLoadKeepsTheMachineAndTheKey)
{
    OstinHost h;
    // Everything set from here to publish belongs to the player's setup and not to the preset:
    // channel, controller numbers, key mode, palette, drum follow and the root of the scale.
    h.setRaw ("channel", 9.0f);
    h.setRaw ("cc1", 20.0f);
    h.setRaw ("keys", 2.0f);
    h.p->setLanePalette (3);
    h.p->getParameterTree().state.setProperty ("drumFollow", "{\"on\": true}", nullptr);
    h.p->song.scale.root = 5;
    h.p->publish();

    auto& store = h.p->getPresetStore();
    const auto name = store.getFactoryNames()[1];
    ASSERT_TRUE (store.load (plugin::PresetStore::Kind::factory, name));
    EXPECT_EQ (h.raw ("channel"), 9.0f);
    EXPECT_EQ (h.raw ("cc1"), 20.0f);
    EXPECT_EQ (h.raw ("keys"), 2.0f);
    EXPECT_EQ (h.p->lanePalette(), 3);
    EXPECT_EQ (h.p->getParameterTree().state["drumFollow"].toString(), "{\"on\": true}");
    EXPECT_EQ (h.p->song.scale.root, 5);
    // An empty name means unmodified. The kept root may differ from the one in the preset, and
    // that must not count as a change either.
    EXPECT_EQ (store.modifiedParameter(), "");

    // The machine does not make it modified; a step of the song does.
    h.setRaw ("channel", 2.0f);
    EXPECT_EQ (store.modifiedParameter(), "");
    // Flipping the step guarantees a difference whatever the preset holds there. The answer is
    // "(state)" because the song is no parameter and has no id to report.
    h.p->song.patterns[0].on[1] = ! h.p->song.patterns[0].on[1];
    h.p->publish();
    EXPECT_EQ (store.modifiedParameter(), "(state)");
}

TEST_F (OstinTest, ExtraAttributesOfAPresetFileAreIgnored)
{
    OstinHost h;
    h.p->setSynthProfile (R"({"name": "Mine"})");
    const auto dir = h.p->getPresetStore().userDirectory();
    dir.createDirectory();
    // Only rate should come from this file. The profile and the palette are given values unlike
    // the current ones, so taking either would show.
    dir.getChildFile ("Extra.xml").replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS stateVersion="1" synthProfile="{&quot;name&quot;: &quot;Generic&quot;}" lanePalette="7"><PARAM id="rate" value="3"/></PARAMETERS>)");
    // The file was put in the folder without the store's knowledge, so the store must scan again
    // before it can load it by name.
    h.p->getPresetStore().rescan();
    ASSERT_TRUE (h.p->getPresetStore().load (plugin::PresetStore::Kind::user, "Extra"));
    EXPECT_EQ (h.raw ("rate"), 3.0f);
    // The profile set above had no targets; it is stored in a normal form that adds an empty list.
    EXPECT_EQ (h.p->synthProfile(), R"({"name": "Mine", "targets": []})");
    EXPECT_EQ (h.p->lanePalette(), 0);
}

//==============================================================================
TEST_F (OstinTest, NoSettingsFileGivesDefaultsAndWritesNothing)
{
    // Naming a wrapper makes the constructor act as it does inside a plug-in host: it reads the
    // settings file if there is one and loads the first preset.
    OstinHost h (seq::Edition::full, AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (h.raw ("channel"), 1.0f);
    EXPECT_EQ (h.raw ("cc1"), 74.0f);
    EXPECT_EQ (h.raw ("keys"), 1.0f);
    EXPECT_EQ (h.p->synthProfile(), "");
    h.p->timerCallback();
    EXPECT_FALSE (productFolder().getChildFile ("Settings.json").exists());
    // "Init" was loaded under the wrapper.
    EXPECT_EQ (h.p->getPresetStore().selection().name, "Init");
}

TEST_F (OstinTest, ASettingChangeIsWrittenWithinATickAndTheHostToldOnce)
{
    OstinHost h (seq::Edition::full, AudioProcessor::wrapperType_VST3);
    HostEars ears;
    h.p->addListener (&ears);
    h.setRaw ("channel", 10.0f);
    h.p->timerCallback();
    // The second tick has nothing new to write and must not notify the host again.
    h.p->timerCallback();
    const auto file = productFolder().getChildFile ("Settings.json");
    const auto json = juce::JSON::parse (file);
    EXPECT_EQ ((int) json["channel"], 10);
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    EXPECT_EQ (ears.nudges, 1);
    // The listener was declared after the host and is destroyed first, so it has to be
    // unregistered while both exist.
    h.p->removeListener (&ears);

    // The next instance starts with it.
    OstinHost next (seq::Edition::full, AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (next.raw ("channel"), 10.0f);
}

TEST_F (OstinTest, SettingsFileValuesAreClampedAndWrongTypesIgnored)
{
    struct Case
    {
        seq::Edition edition;
        const char* json;
        float cc1, keys;
        int palette;
    };
    // Controller numbers stop at 119, below the channel mode messages, and palettes at 11.
    // Fractions are cut, not rounded: 2.9 gives 2. A boolean for keys leaves the default of 1, a
    // bare string is no synth profile, and the free edition stays on palette 0.
    for (const Case c : { Case { seq::Edition::full, R"({"cc1": 127, "keys": true, "palette": 15})", 119.0f, 1.0f, 11 },
                          Case { seq::Edition::full, R"({"cc1": 3.4, "keys": 2, "palette": 2.9, "synth": "Generic"})", 3.0f, 2.0f, 2 },
                          Case { seq::Edition::free, R"({"palette": 5})", 74.0f, 1.0f, 0 } })
    {
        SCOPED_TRACE (c.json);
        const auto folder = productFolder (c.edition == seq::Edition::free ? "Quillmere Ostin Free" : "Quillmere Ostin");
        folder.createDirectory();
        // The file has to exist before the host is built, because the settings are read during
        // construction. Each edition has a folder of its own.
        folder.getChildFile ("Settings.json").replaceWithText (c.json);
        OstinHost h (c.edition, AudioProcessor::wrapperType_VST3);
        EXPECT_EQ (h.raw ("cc1"), c.cc1);
        EXPECT_EQ (h.raw ("keys"), c.keys);
        EXPECT_EQ (h.p->lanePalette(), c.palette);
        EXPECT_EQ (h.p->synthProfile(), "");
    }
}

TEST_F (OstinTest, AFailedSettingsWriteIsRetriedOnceASecond)
{
    OstinHost h (seq::Edition::full, AudioProcessor::wrapperType_VST3);
    const auto file = productFolder().getChildFile ("Settings.json");
    h.setRaw ("channel", 4.0f);
    {
        // Writes fail only inside this scope. The file still missing half a second later therefore
        // shows that the retry is waiting, not that writing is still impossible.
        const ScopedWriteFailure failing;
        h.p->timerCallback();
    }
    EXPECT_FALSE (file.exists());
    now += 500;
    h.p->timerCallback();
    EXPECT_FALSE (file.exists()); // not before a second has passed
    // 500 + 600 = 1100 ms since the failed attempt, just past the one second wait.
    now += 600;
    h.p->timerCallback();
    EXPECT_EQ ((int) juce::JSON::parse (file)["channel"], 4);
}

TEST_F (OstinTest, SynthProfilesAreKeptCleanAndCustomOnesRead)
{
    OstinHost h;
    // A name of blanks only makes the whole profile empty.
    h.p->setSynthProfile (R"({"name": "  ", "targets": []})");
    EXPECT_EQ (h.p->synthProfile(), "");
    // Entries are dropped one by one: 130 is no MIDI controller number and 20 has no label. The
    // valid third target survives, and so does the profile.
    h.p->setSynthProfile (R"({"name": "Bass", "targets": [[130, "x"], [20, ""], [21, "Res"]]})");
    EXPECT_EQ (h.p->synthProfile(), R"({"name": "Bass", "targets": [[21, "Res"]]})");

    EXPECT_EQ (h.p->customSynths(), "[]");
    productFolder().getChildFile ("Synths.json").replaceWithText (R"([{"name": "A", "targets": []}, {"name": "A", "targets": [[1, "x"]]}])");
    // The file appeared after the first call, so it is read on demand and not kept from before. Of
    // two synths with the same name the first one stays.
    EXPECT_EQ (h.p->customSynths(), R"([{"name": "A", "targets": []}])");
}

TEST_F (OstinTest, EditsNudgeTheHostOnceAfterTheyPause)
{
    OstinHost h;
    HostEars ears;
    h.p->addListener (&ears);
    h.p->markEdited();
    now += 100;
    h.p->markEdited();
    int nudgedAt = -1;
    // Here t counts from the second edit. A wait measured from the first edit would nudge at t =
    // 200, so the window of 300 to 350 shows that each edit starts the wait afresh. Running on to
    // 500 shows that no second nudge follows.
    for (int t = 0; t <= 500; t += 50)
    {
        h.p->timerCallback();
        if (ears.nudges == 1 && nudgedAt < 0)
            nudgedAt = t;
        now += 50;
    }
    EXPECT_EQ (ears.nudges, 1);
    EXPECT_GE (nudgedAt, 300);
    EXPECT_LE (nudgedAt, 350);
    h.p->removeListener (&ears);
}

TEST_F (OstinTest, AMidiPatternChoiceMovesTheParameterInOneGesture)
{
    OstinHost h;
    HostEars ears;
    h.p->addListener (&ears);
    h.prepare (48000.0, 512, false);
    h.block1 (512, incoming ({ { 0, 0x90, 27, 100 } }));
    // The audio block only leaves a note of the choice; the tick moves the parameter, wrapped in
    // one gesture so the host sees a single change.
    h.p->timerCallback();
    EXPECT_EQ (h.raw ("pattern"), 3.0f);
    EXPECT_EQ (ears.gestureBegins, 1);
    EXPECT_EQ (ears.gestureEnds, 1);
    // The parameter now moved because of the MIDI choice. The engine must not take that for a
    // choice by hand.
    h.block1 (512);
    EXPECT_EQ (h.p->uiPattern.load(), 3); // the engine keeps its choice

    // A choice by hand afterwards drops the MIDI one.
    h.setRaw ("pattern", 1.0f);
    h.block1 (512, incoming ({ { 0, 0x90, 27, 100 } }));
    // No tick runs between the key and this change, so the MIDI choice is still pending when the
    // hand moves the parameter, and the later one has to win.
    h.setRaw ("pattern", 5.0f);
    h.block1 (512);
    EXPECT_EQ (h.p->uiPattern.load(), 5);
    h.p->removeListener (&ears);
}

TEST_F (OstinTest, FollowStateAnswersNullWhenNotFollowing)
{
    for (auto edition : { seq::Edition::full, seq::Edition::free })
    {
        OstinHost h (edition);
        h.p->getParameterTree().state.setProperty ("drumFollow", "{\"on\": true, \"mode\": 3}", nullptr);
        const auto state = h.p->followState();
        // The property must be present with a void value, which JSON writes as null. A missing
        // property would also read as void, so both checks are needed.
        EXPECT_TRUE (state.hasProperty ("following"));
        EXPECT_TRUE (state["following"].isVoid());
        EXPECT_EQ (h.p->followedDrums().mode, 0);
    }
}

//==============================================================================
TEST_F (OstinTest, ClipBars)
{
    struct Case
    {
        const char* what;
        std::function<void (OstinHost&)> set;
        int bars;
    };
    // Plain is 16 steps of a quarter beat, 4 beats or 1 bar; 12 steps of a third of a beat also
    // make 4 beats. Twelve note steps against 16 in the other lanes meet only after 48 steps, or 3
    // bars, and get the longest clip, 16. The random case gets 4, and the chain one bar for each
    // of its three patterns despite lanes of 12 and 5 steps.
    const std::vector<Case> cases {
        { "plain", [] (OstinHost&) {}, 1 },
        { "notes 12", [] (OstinHost& h) { h.p->song.patterns[0].lengths[0] = 12; }, 16 },
        { "12 at 1/8T",
          [] (OstinHost& h) {
              h.setRaw ("rate", 5.0f);
              for (auto& l : h.p->song.patterns[0].lengths)
                  l = 12;
          },
          1 },
        { "random", [] (OstinHost& h) { h.setRaw ("direction", 3.0f); h.p->song.patterns[0].lengths[0] = 7; }, 4 },
        { "ping-pong 8",
          [] (OstinHost& h) {
              h.setRaw ("direction", 2.0f);
              for (auto& l : h.p->song.patterns[0].lengths)
                  l = 8;
          },
          16 },
        { "chain 3",
          [] (OstinHost& h) {
              h.setRaw ("chain", 1.0f);
              h.setRaw ("chainEnd", 3.0f);
              h.p->song.patterns[1].lengths[0] = 12;
              h.p->song.patterns[2].lengths[0] = 5;
          },
          3 },
    };
    for (const auto& c : cases)
    {
        // A fresh host for each case keeps settings from leaking into the next. The songs are not
        // published, so clipBars has to work from the song being edited.
        OstinHost h;
        c.set (h);
        EXPECT_EQ (h.p->clipBars(), c.bars) << c.what;
    }
    OstinHost chained;
    chained.setRaw ("chain", 1.0f);
    chained.setRaw ("chainEnd", 3.0f);
    EXPECT_EQ (chained.p->exportTitle(), "Ostin - patterns 1-3");
    chained.setRaw ("chainEnd", 1.0f);
    // With the chain on, the title follows the chain, which starts at pattern 1, and not the
    // pattern parameter. A chain of one is named in the singular.
    chained.setRaw ("pattern", 4.0f);
    EXPECT_EQ (chained.p->exportTitle(), "Ostin - pattern 1");
}

TEST_F (OstinTest, ExportOfAChanceFreeSongIsByteExact)
{
    OstinHost h;
    // Export takes its tempo from the value shown in the interface. 60000000 / 90 rounds to 666667
    // microseconds a beat, the bytes 0A 2C 2B below.
    h.p->uiBpm = 90.0;
    const auto file = h.p->exportMidi();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileName(), "Ostin - pattern 1.mid");
    EXPECT_EQ (file.getParentDirectory(), productFolder().getChildFile ("MIDI"));

    // The header says format 1, one track and 0x03C0 = 960 ticks a beat. The track length of 76 is
    // 21 bytes for the name, 7 for the tempo, 8 for the meter, 8 for the first note, 3 * 9 for the
    // others and 5 for the end. Changing the title changes both the 17 and the 76.
    std::vector<juce::uint8> expected { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0, 0, 76,
                                        0, 0xFF, 0x03, 17 };
    for (char ch : juce::String ("Ostin - pattern 1"))
        expected.push_back ((juce::uint8) ch);
    for (int b : { 0, 0xFF, 0x51, 3, 0x0A, 0x2C, 0x2B, 0, 0xFF, 0x58, 4, 4, 2, 1, 0x60, 0, 0x90, 36, 95, 0x78, 0x80, 36, 0 })
        expected.push_back ((juce::uint8) b);
    // Each later note starts 960 - 120 = 840 ticks after the previous note-off. As a variable
    // length number that is 0x86 0x48: 6 * 128 + 72.
    for (int note = 1; note < 4; ++note)
        for (int b : { 0x86, 0x48, 0x90, 36, 95, 0x78, 0x80, 36, 0 })
            expected.push_back ((juce::uint8) b);
    // Another 840 ticks put the end of the track at 3840, so the clip fills its whole bar and
    // loops in time.
    for (int b : { 0x86, 0x48, 0xFF, 0x2F, 0 })
        expected.push_back ((juce::uint8) b);

    juce::MemoryBlock written;
    file.loadFileAsData (written);
    EXPECT_EQ (std::vector<juce::uint8> ((const juce::uint8*) written.getData(), (const juce::uint8*) written.getData() + written.getSize()),
               expected);
}

TEST_F (OstinTest, ExportEndsSoundingNotesAtTheEndAndKeepsTheOldFileOnFailure)
{
    OstinHost h;
    for (int s = 0; s < seq::kSteps; ++s)
    {
        h.p->song.patterns[0].on[s] = true;
        h.p->song.patterns[0].length[s] = 1.0f; // tied through the clip
    }
    h.p->publish();
    const auto track = h.p->renderMidi (7u);
    const auto& last = track.getEventPointer (track.getNumEvents() - 1)->message;
    const auto& beforeLast = track.getEventPointer (track.getNumEvents() - 2)->message;
    EXPECT_TRUE (last.isEndOfTrackMetaEvent());
    EXPECT_TRUE (beforeLast.isNoteOff());
    // Four beats of 960 ticks. The tied note has no release of its own inside the clip, so the
    // export must add one at the end, before the end marker.
    EXPECT_EQ (beforeLast.getTimeStamp(), 3840.0);

    const auto first = h.p->exportMidi();
    ASSERT_TRUE (first.existsAsFile());
    const auto old = first.loadFileAsString();
    // Changes the song so that a successful second export would write other bytes. The unchanged
    // file then proves that nothing was overwritten.
    h.p->song.patterns[0].degree[0] = 3;
    h.p->publish();
    juce::File second;
    {
        const ScopedWriteFailure failing;
        second = h.p->exportMidi();
    }
    EXPECT_EQ (second, juce::File());
    EXPECT_EQ (first.loadFileAsString(), old);
    // One entry in the folder means that the failed write left no partial or temporary file beside
    // the old one.
    EXPECT_EQ (first.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);

    EXPECT_EQ (OstinHost (seq::Edition::free).p->exportMidi(), juce::File());
}

//==============================================================================
TEST_F (OstinTest, FactoryPresetsHaveTheirShape)
{
    struct Edition
    {
        seq::Edition edition;
        std::vector<std::pair<juce::String, int>> categories;
    };
    // The order is part of the check: the names are walked once from the front, so each category
    // must form one unbroken run with exactly this many presets, 182 in the full edition and 31 in
    // the free one.
    const Edition editions[] {
        { seq::Edition::full, { { "Acid", 39 }, { "Acid 2", 39 }, { "Arp", 23 }, { "Bass", 40 }, { "Init", 1 }, { "Techno", 40 } } },
        { seq::Edition::free, { { "Acid", 7 }, { "Acid 2", 6 }, { "Arp", 6 }, { "Bass", 6 }, { "Init", 1 }, { "Techno", 5 } } },
    };
    for (const auto& e : editions)
    {
        OstinHost h (e.edition);
        auto& store = h.p->getPresetStore();
        const auto names = store.getFactoryNames();
        int at = 0;
        for (const auto& [category, count] : e.categories)
            for (int i = 0; i < count; ++i, ++at)
            {
                ASSERT_LT (at, names.size());
                EXPECT_TRUE (names[at] == category || names[at].startsWith (category + " - ")) << names[at];
            }
        EXPECT_EQ (names.size(), at);
        if (e.edition == seq::Edition::full)
            EXPECT_EQ (names.indexOf ("Techno - Tessel Loop"), names.indexOf ("Techno - Echo Chamber") + 1);
        else
            EXPECT_TRUE (names.contains ("Acid - Acidek"));

        std::set<juce::int64> songs;
        for (const auto& name : names)
        {
            SCOPED_TRACE (name);
            const auto xml = store.readFactory (name);
            ASSERT_NE (xml, nullptr);
            // One element for each of the 19 parameters in the layout test; bypass is not part of
            // a preset.
            EXPECT_EQ (xml->getNumChildElements(), 19);
            EXPECT_EQ (xml->getNumAttributes(), 2); // stateVersion and ostinSong
            // Loading a factory preset keeps these four as the player has them, so the files have
            // to carry plain defaults.
            for (const char* id : { "channel", "cc1", "cc2", "keys" })
            {
                auto* param = h.p->getParameterTree().getParameter (id);
                EXPECT_EQ ((float) xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value"),
                           param->convertFrom0to1 (param->getDefaultValue()));
            }
            seq::Song song;
            juce::String scale;
            ASSERT_TRUE (ostin_state::songFromVar (juce::JSON::parse (xml->getStringAttribute ("ostinSong")), song, scale));
            // At least one step must be on in the first pattern, or the preset would be silent
            // when chosen.
            EXPECT_TRUE (std::any_of (std::begin (song.patterns[0].on), std::end (song.patterns[0].on), [] (bool b) { return b; }));
            // The insert fails if an earlier preset has the same fingerprint, so two presets with
            // the same song are caught even when their names or parameters differ.
            EXPECT_TRUE (songs.insert (ostin_state::songFingerprint (song)).second) << "two alike";
            // One host loads all the presets in turn, so anything left over from the one before
            // would show up as a modification.
            ASSERT_TRUE (store.load (plugin::PresetStore::Kind::factory, name));
            EXPECT_EQ (store.modifiedParameter(), "");
            for (auto* p : h.p->getParameters())
                EXPECT_TRUE (std::isfinite (p->getValue()) && p->getValue() >= 0.0f && p->getValue() <= 1.0f);
        }
    }
}
} // namespace
} // namespace vx::ostin::testing
