/*
 * Tests how the processor saves and restores its state, what a preset load leaves alone, and what
 * its timer does with link files, learned notes and automatic mutation. The song exists both as
 * the processor's song member and as text under "tambrelSong" in the parameter tree, so a test
 * that edits the member calls publish before it goes on. State blocks come from saved, or from
 * recordOf when a test needs XML of its own making, and go back in through restore. In the timer
 * tests time moves only through tick.
 */
#include "tambrel/TambrelTestHost.h"
#include "tests/plugin/DrumLinkFiles.h"
#include "tests/seq/DrumTestPatterns.h"

#include "shared/plugin/PluginState.h"
#include "shared/seq/DrumSongJson.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using vx::plugin::PresetStore;
using vx::seq::Edition;
using vx::seq::drums::DrumSong;
using vx::tambrel::QuillmereTambrelProcessor;
namespace drumlink = vx::plugin::drumlink;

juce::MemoryBlock saved (QuillmereTambrelProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (QuillmereTambrelProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Wraps any XML in the host's binary record, so a test can hand restore a state that it has
// altered by hand.
juce::MemoryBlock recordOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    vx::plugin::writeHostRecord (xml, block);
    return block;
}

// Takes the value in the parameter's own units, such as channel 4, and converts it because
// setValueNotifyingHost expects 0..1.
void setRaw (QuillmereTambrelProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

// The tree's raw value is already in the parameter's own units, so it compares directly with what
// setRaw was given.
float raw (QuillmereTambrelProcessor& p, const char* id)
{
    return p.getParameterTree().getRawParameterValue (id)->load();
}

// The seed fixes the generator, so a failing song can be made again. Mutes, voices and notes also
// leave their defaults, so a round trip that kept the patterns alone would fail.
DrumSong randomSong (unsigned seed)
{
    std::mt19937 g (seed);
    DrumSong s;
    for (auto& pattern : s.patterns)
        pattern = vx::seq::drums::testing::randomPattern (g);
    s.muted[2] = true;
    // Notes follow the voices, as a reader keeps them for a built-in kit.
    s.part[0] = 1;
    s.part[1] = 0;
    std::swap (s.notes[0], s.notes[1]);
    return s;
}

/** Instances made as a plug-in client makes them: they load "Init" and write link files. */
std::unique_ptr<QuillmereTambrelProcessor> clientInstance (Edition edition = Edition::full)
{
    // JUCE's AudioProcessor constructor reads this type, so it must be set before the instance is
    // made. It is put back straight after, or processors built later would count as plug-in
    // clients too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<QuillmereTambrelProcessor> (edition);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// Counts the notices that tell a host its saved state has changed without a parameter moving.
// Parameter changes are ignored, so they cannot hide or fake one.
struct HostCalls : juce::AudioProcessorListener
{
    int stateChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        stateChanges += details.nonParameterStateChanged ? 1 : 0;
    }
};

using TambrelState = vx::plugin::linktest::LinkFolderTest;

TEST_F (TambrelState, ASessionRestoresSongParametersAndIdInAFreshInstance)
{
    QuillmereTambrelProcessor a (Edition::full);
    a.song = randomSong (3);
    a.publish();
    setRaw (a, "channel", 4.0f);
    setRaw (a, "pattern", 2.0f);
    a.getParameterTree().state.setProperty ("voicePalette", 5, nullptr);
    const auto text = tambrel_state::songText (a.song);

    QuillmereTambrelProcessor b (Edition::full);
    // Read before the restore, because a restored song must raise the revision just as an edit
    // does.
    const int revision = b.songRevision().load();
    restore (b, saved (a));
    EXPECT_EQ (tambrel_state::songText (b.song), text);
    // Both places that hold the song must agree after a restore, the member and the tree's text.
    EXPECT_EQ (b.getParameterTree().state["tambrelSong"].toString(), text);
    EXPECT_EQ (raw (b, "channel"), 4.0f);
    EXPECT_EQ (raw (b, "pattern"), 2.0f);
    EXPECT_EQ (b.voicePalette(), 5);
    EXPECT_EQ (b.getLinkId(), a.getLinkId()); // no live file under it
    EXPECT_GT (b.songRevision().load(), revision);
    EXPECT_EQ (b.currentStamp(), a.currentStamp());
}

TEST_F (TambrelState, ARefusedBlockChangesNothing)
{
    QuillmereTambrelProcessor p (Edition::full);
    p.song = randomSong (4);
    p.publish();
    // A chosen preset is part of the state, so it is set here to show whether a refused block
    // disturbs it.
    p.getPresetStore().select (PresetStore::Kind::user, "Mine");
    const auto before = saved (p);
    const auto text = tambrel_state::songText (p.song);
    const auto id = p.getLinkId();

    // The record has 8 bytes in front of the XML and one closing zero byte behind it, which makes
    // the 9 taken off the size.
    auto state = juce::parseXML (juce::String::fromUTF8 ((const char*) before.getData() + 8, (int) before.getSize() - 9));
    ASSERT_NE (state, nullptr);
    // Differs from the processor's own id, so the plain XML and wrong root cases would show up in
    // getLinkId if they were let in.
    state->setAttribute ("linkId", "00000000000000aa");
    // The state of another new processor is valid but has its own song and id, so records built
    // from it would leave a trace if accepted.
    auto other = QuillmereTambrelProcessor (Edition::full).getParameterTree().copyState().createXml();

    juce::String deep = "<PARAMETERS>";
    // 64 nested elements inside PARAMETERS make 65 levels in all.
    for (int i = 0; i < 64; ++i)
        deep << "<a>";
    for (int i = 0; i < 64; ++i)
        deep << "</a>";
    deep << "</PARAMETERS>";
    auto wrongRoot = std::make_unique<juce::XmlElement> (*state);
    wrongRoot->setTagName ("STATE");
    // 32 MiB is 33554432 bytes, so this block is one byte longer. It begins with the right magic,
    // so that cannot be the reason for refusing it.
    juce::MemoryBlock huge (33554433, true);
    huge.copyFrom ("VC2!", 0, 4);
    auto badMagic = recordOf (*other);
    // Changes one byte of the magic and leaves the rest of the record valid.
    static_cast<char*> (badMagic.getData())[0] = 'X';
    const auto plain = state->toString();

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    const Case cases[] {
        { "plain XML", juce::MemoryBlock (plain.toRawUTF8(), plain.getNumBytesAsUTF8()) },
        { "8 bytes", juce::MemoryBlock (recordOf (*other).getData(), 8) },
        { "bad magic", badMagic },
        { "65 levels", recordOf (*juce::parseXML (deep)) },
        { "over 32 MiB", huge },
        { "wrong root", recordOf (*wrongRoot) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restore (p, c.block);
        EXPECT_EQ (tambrel_state::songText (p.song), text);
        EXPECT_EQ (p.getLinkId(), id);
        EXPECT_EQ (p.getPresetStore().selection().name, "Mine");
    }
    // Compares the whole state byte for byte, which also covers the parameters and properties that
    // the loop does not look at.
    EXPECT_EQ (saved (p), before);
}

TEST_F (TambrelState, SelectionAndAnUnreadableSongOnRestore)
{
    QuillmereTambrelProcessor p (Edition::full);
    p.song = randomSong (5);
    p.publish();
    auto xml = p.getParameterTree().copyState().createXml();
    xml->setAttribute ("presetKind", "user");
    // The outer spaces and the characters / and ? are dropped on restore, which leaves "MyBeat".
    xml->setAttribute ("presetName", "  My/Beat?  ");

    // An empty text, text that is not JSON, JSON of the wrong kind, and 70 brackets that are never
    // closed. Unlike a refused block, such a state is still taken: the selection is restored and
    // the song becomes the default one.
    for (const juce::String song : { juce::String(), juce::String ("not json"), juce::String ("[1, 2]"), juce::String::repeatedString ("[", 70) })
    {
        SCOPED_TRACE (song);
        xml->setAttribute ("tambrelSong", song);
        restore (p, recordOf (*xml));
        EXPECT_EQ (p.getPresetStore().selection().kind, PresetStore::Kind::user);
        EXPECT_EQ (p.getPresetStore().selection().name, "MyBeat");
        EXPECT_EQ (tambrel_state::songText (p.song), tambrel_state::songText (DrumSong()));
    }
}

TEST_F (TambrelState, TheLinkIdRule)
{
    struct Case
    {
        const char* name;
        juce::String stored;
        juce::int64 fileAgeMs; // -1: no file
        bool keepsOwn;
        juce::String adopted;
    };
    const juce::String other = "00000000000000ab";
    // A stored id is adopted unless a link file under it is fresh: at 2 s old it still counts as
    // in use, at 6 s it does not. The text is first reduced to its hex characters, so "../../ab"
    // gives "ab" while "../x" leaves nothing. With nothing left, or with more than 64 characters,
    // the instance keeps its own id.
    const Case cases[] {
        { "file 2 s old", other, 2000, true, {} },
        { "file 6 s old", other, 6000, false, other },
        { "no file", other, -1, false, other },
        { "non-hex characters removed", "0000-0000:0000 00ab", -1, false, other },
        { "a path", "../x", -1, true, {} },
        { "a path with hex", "../../ab", -1, false, "ab" },
        { "over 64 characters", juce::String::repeatedString ("a", 65), -1, true, {} },
        { "absent", {}, -1, true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuillmereTambrelProcessor p (Edition::full);
        const auto own = p.getLinkId();
        // The link folder lasts for the whole test, so a file from an earlier case has to go
        // before this one starts.
        const auto stamped = drumlink::folder().getChildFile (other + ".json");
        stamped.deleteFile();
        if (c.fileAgeMs >= 0)
            vx::plugin::linktest::writeLinkFile (other + ".json", "{}", c.fileAgeMs);

        // Every tree the restore builds is watched: none may hold anything but a link id.
        struct Watch : juce::ValueTree::Listener
        {
            juce::StringArray seen;
            void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id) override
            {
                if (id.toString() == "linkId")
                    seen.add (t["linkId"].toString());
            }
            // Called when the watched tree is replaced by another one, as a restore may do. Edits
            // made in place arrive through valueTreePropertyChanged instead, so both are needed to
            // see each id the state ever shows.
            void valueTreeRedirected (juce::ValueTree& t) override { seen.add (t["linkId"].toString()); }
        } watch;
        p.getParameterTree().state.addListener (&watch);

        auto xml = p.getParameterTree().copyState().createXml();
        if (c.stored.isEmpty())
            xml->removeAttribute ("linkId");
        else
            xml->setAttribute ("linkId", c.stored);
        restore (p, recordOf (*xml));
        EXPECT_EQ (p.getLinkId(), c.keepsOwn ? own : c.adopted);
        for (const auto& id : watch.seen)
            EXPECT_TRUE (drumlink::isLinkId (id)) << id;
        // The watch is declared after the processor and so destroyed before it, which means the
        // tree has to let go of it first.
        p.getParameterTree().state.removeListener (&watch);
    }
    // The "../x" case must not have led to a file in the root folder.
    EXPECT_FALSE (root.getChildFile ("x.json").exists());
}

TEST_F (TambrelState, APresetKeepsTheInstrumentSetupAndMovesRowsByVoice)
{
    QuillmereTambrelProcessor p (Edition::full);
    setRaw (p, "channel", 3.0f);
    p.getParameterTree().state.setProperty ("voicePalette", 4, nullptr);
    const auto id = p.getLinkId();
    // Kit, notes, mutes, solos, row order and voices make up the instrument setup. Each gets a
    // value off its default, so a preset load that reset one would be seen.
    DrumSong setup;
    setup.kit = 2;
    setup.notes[0] = 50;
    setup.muted[2] = true;
    setup.soloed[5] = true;
    setup.order[0] = 7;
    setup.order[7] = 0;
    // Row 0 now plays voice 1 and row 1 plays voice 0.
    setup.part[0] = 1;
    setup.part[1] = 0;
    p.song = setup;
    p.publish();

    const juce::String name = "Breaks - Big Beat";
    auto& store = p.getPresetStore();
    ASSERT_TRUE (store.load (PresetStore::Kind::factory, name));
    DrumSong preset;
    ASSERT_TRUE (tambrel_state::songFromJson (store.readFactory (name)->getStringAttribute ("tambrelSong"), preset));

    EXPECT_EQ (raw (p, "channel"), 3.0f);
    EXPECT_EQ (p.getLinkId(), id);
    EXPECT_EQ (p.voicePalette(), 4);
    EXPECT_EQ (raw (p, "style"), 3.0f); // Breaks
    EXPECT_EQ (p.song.kit, 2);
    EXPECT_EQ (p.song.notes[0], 50);
    EXPECT_TRUE (p.song.muted[2] && p.song.soloed[5]);
    EXPECT_EQ (p.song.order[0], 7);
    EXPECT_EQ (p.song.part[0], 1);
    using vx::seq::drums::testing::sameRow;
    // Rows are placed by voice, not by index: row 0 plays voice 1 here and so receives the
    // preset's row 1, and the other way round. Row 2 still plays its own voice and matches
    // directly.
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_TRUE (sameRow (p.song.patterns[k].rows[0], preset.patterns[k].rows[1]));
        EXPECT_TRUE (sameRow (p.song.patterns[k].rows[1], preset.patterns[k].rows[0]));
        EXPECT_TRUE (sameRow (p.song.patterns[k].rows[2], preset.patterns[k].rows[2]));
    }
    EXPECT_EQ (p.getParameterTree().state["tambrelSong"].toString(), tambrel_state::songText (p.song));

    // Only pattern content counts as a change of the preset.
    EXPECT_EQ (store.modifiedParameter(), juce::String());
    p.song.muted[4] = true;
    p.song.kit = 5;
    p.publish();
    EXPECT_EQ (store.modifiedParameter(), juce::String());
    // The reference stays bound to the processor's own song across publish, so the same step can
    // be flipped and flipped back.
    auto& step = p.song.patterns[0].rows[3].on[1];
    step = ! step;
    p.publish();
    EXPECT_EQ (store.modifiedParameter(), "(state)");
    step = ! step;
    p.publish();
    // The check goes by content, so undoing the edit by hand clears the mark again.
    EXPECT_EQ (store.modifiedParameter(), juce::String());
}

TEST_F (TambrelState, ActionsGoThroughTheProcessorAndTheFreeEditionEditsPatternOne)
{
    for (auto edition : { Edition::full, Edition::free })
    {
        SCOPED_TRACE ((int) edition);
        QuillmereTambrelProcessor p (edition);
        setRaw (p, "pattern", 2.0f);
        const int revision = p.songRevision().load();
        const auto result = p.runAction ("dice", -1);
        // The pattern parameter counts from 0, so 2 means the third pattern. The free edition
        // works on the first one whatever it says.
        const int diced = edition == Edition::free ? 0 : 2;
        EXPECT_EQ (result["song"].toString(), tambrel_state::songText (p.song));
        EXPECT_EQ (p.getParameterTree().state["tambrelSong"].toString(), result["song"].toString());
        // One action raises the revision by exactly one, although it changes both the song and the
        // tree.
        EXPECT_EQ (p.songRevision().load(), revision + 1);
        EXPECT_EQ ((int) result["undo"], 1);
        for (int k = 0; k < 8; ++k)
        {
            // Steps past a row's length do not count. The default song is empty, so only the
            // pattern that was diced may contain a step.
            bool any = false;
            for (const auto& row : p.song.patterns[k].rows)
                for (int s = 0; s < row.length; ++s)
                    any = any || row.on[s];
            EXPECT_EQ (any, k == diced) << k;
        }
        // Copying leaves the song as it is and therefore adds no undo entry.
        EXPECT_EQ (p.runAction ("copy", -1)["undo"], result["undo"]);
        p.runAction ("undo", 0);
        EXPECT_EQ (tambrel_state::songText (p.song), tambrel_state::songText (DrumSong()));
    }
}

// Drives the processor's timer by hand on two fake clocks, the wall clock and the millisecond
// counter. A processor has to go through use before its first tick, or it would read the real
// counter.
class TambrelTimer : public vx::plugin::linktest::LinkFolderTest
{
protected:
    juce::int64 wall = 1767000000000;
    juce::uint32 counter = 1000;

    void SetUp() override
    {
        LinkFolderTest::SetUp();
        // The lambda captures the fixture and not the value, so each later change to wall is seen
        // at once.
        vx::plugin::environment::setClockForTesting ([this] { return wall; });
    }

    void use (QuillmereTambrelProcessor& p)
    {
        p.setMillisecondCounterForTesting ([this] { return counter; });
    }

    /** One tick 50 ms after the last. */
    void tick (QuillmereTambrelProcessor& p)
    {
        // Both clocks move by the same amount and before the callback, so the callback already
        // sees the new time.
        wall += 50;
        counter += 50;
        p.timerCallback();
    }

    juce::File fileOf (const juce::String& id) const { return drumlink::folder().getChildFile (id + ".json"); }
};

TEST_F (TambrelTimer, TheDefaultSongsLinkFileThenItsPlayingPattern)
{
    auto p = clientInstance();
    use (*p);
    // A known id gives the link file a known name.
    p->getParameterTree().state.setProperty ("linkId", "0123456789abcdef", nullptr);
    // A client instance starts with "Init" loaded, so the default song has to be put back for the
    // comparison with DrumSong below.
    p->song = DrumSong();
    p->publish();
    tick (*p);
    const auto file = fileOf ("0123456789abcdef");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.loadFileAsString(), drumlink::linkText ("0123456789abcdef", "", 0.25, 0.0f, DrumSong().patterns[0], DrumSong().part));
    // Without a track name, the file uses "Tambrel" and the first four characters of the id.
    EXPECT_TRUE (file.loadFileAsString().contains ("\"name\": \"Tambrel 0123\""));

    // The track name, the pattern shown, the rate and the voices through "part".
    juce::AudioProcessor::TrackProperties props;
    props.name = "Drums";
    p->updateTrackProperties (props);
    // The step goes into row 0 of the third pattern, and row 0 is then given voice 3. The file
    // lists rows by voice, so the step must appear under index 3 and index 0 must stay empty.
    p->song.patterns[2].rows[0].on[1] = true;
    p->song.part[0] = 3;
    p->song.part[3] = 0;
    p->publish();
    setRaw (*p, "pattern", 2.0f);
    setRaw (*p, "rate", 9.0f);
    tick (*p);
    const auto json = juce::JSON::parse (file.loadFileAsString());
    EXPECT_EQ (json["name"].toString(), "Drums");
    // Rate 9 is 1/32, which the file gives in beats: 0.125.
    EXPECT_EQ ((double) json["rate"], 0.125);
    EXPECT_EQ (json["rows"][3]["on"].toString(), ".x..............");
    EXPECT_EQ (json["rows"][0]["on"].toString(), "................");

    // The free edition publishes pattern 1 whatever the pattern parameter says.
    auto f = clientInstance (Edition::free);
    use (*f);
    f->getParameterTree().state.setProperty ("linkId", "00000000000000ff", nullptr);
    setRaw (*f, "pattern", 2.0f);
    tick (*f);
    // These are the steps of "Init", which the instance loaded when it was made.
    EXPECT_EQ (juce::JSON::parse (fileOf ("00000000000000ff").loadFileAsString())["rows"][0]["on"].toString(), "x...x...x...x...");
}

TEST_F (TambrelTimer, AnIdChangeMovesTheFileAndADeletedFileComesBack)
{
    auto p = clientInstance();
    use (*p);
    p->getParameterTree().state.setProperty ("linkId", "aa", nullptr);
    tick (*p);
    ASSERT_TRUE (fileOf ("aa").existsAsFile());
    // The next tick must remove the file under the old id as well as write the new one, so that
    // one instance never leaves two files.
    p->getParameterTree().state.setProperty ("linkId", "bb", nullptr);
    tick (*p);
    EXPECT_FALSE (fileOf ("aa").exists());
    ASSERT_TRUE (fileOf ("bb").existsAsFile());

    fileOf ("bb").deleteFile();
    // 21 ticks make 1050 ms, so a lost file has to be back within about a second even though the
    // song has not changed.
    for (int i = 0; i < 21; ++i)
        tick (*p);
    EXPECT_TRUE (fileOf ("bb").existsAsFile());

    p.reset();
    EXPECT_FALSE (fileOf ("bb").exists()); // withdrawn with the instance
}

TEST_F (TambrelTimer, OutsideAPluginClientNoFileButLearnDisplayAndMutationWork)
{
    // Built without the plug-in wrapper type that clientInstance sets, so this instance must not
    // create the link folder.
    QuillmereTambrelProcessor p (Edition::full);
    use (p);
    HostCalls host;
    p.addListener (&host);
    std::mt19937 g (9);
    p.song.patterns[0] = vx::seq::drums::testing::randomPattern (g);
    p.publish();
    tick (p);
    EXPECT_FALSE (drumlink::folder().exists());

    // A learned note: one undo entry, and the host hears of it 300 to 350 ms later.
    const int depth = p.getActions().stacks().undoDepth();
    // Row and note travel in one number, row * 128 + note, so this means note 40 for row 3. The
    // tick that picks it up also moves the kit to 7.
    p.learnResult.store (3 * 128 + 40);
    tick (p);
    const auto learnedAt = counter;
    EXPECT_EQ (p.song.notes[3], 40);
    EXPECT_EQ (p.song.kit, 7);
    EXPECT_EQ (p.getActions().stacks().undoDepth(), depth + 1);
    // The limit of 1000 ms ends the loop if the notice never comes, and the checks below then
    // fail.
    while (host.stateChanges == 0 && counter - learnedAt < 1000)
        tick (p);
    EXPECT_GE (counter - learnedAt, 300u);
    EXPECT_LE (counter - learnedAt, 350u);
    // Another 500 ms show that the notice is sent once and not repeated on later ticks.
    for (int i = 0; i < 10; ++i)
        tick (p);
    EXPECT_EQ (host.stateChanges, 1);

    // Periods counted while "auto" is off are used up; three counted with it on give one mutation.
    const auto before = tambrel_state::songText (p.song);
    p.autoCounter += 2;
    // This tick has to run while "auto" is still off, so that the two periods are used up before
    // it is turned on.
    tick (p);
    EXPECT_EQ (tambrel_state::songText (p.song), before);
    setRaw (p, "auto", 1.0f);
    p.autoCounter += 3;
    tick (p);
    EXPECT_NE (tambrel_state::songText (p.song), before);
    EXPECT_GT (p.getActions().flash().size(), 0);
    // The depth still counts only the learned note: an automatic mutation adds no undo entry.
    EXPECT_EQ (p.getActions().stacks().undoDepth(), depth + 1);
    const auto once = tambrel_state::songText (p.song);
    // No new period has been counted, so the song must stay put. The three periods are not worked
    // off one per tick.
    tick (p);
    EXPECT_EQ (tambrel_state::songText (p.song), once);
    // The listener is destroyed before the processor, so it is taken off first.
    p.removeListener (&host);
}

TEST_F (TambrelTimer, TheFreeEditionNeverMutatesByItself)
{
    QuillmereTambrelProcessor p (Edition::free);
    use (p);
    setRaw (p, "auto", 1.0f);
    std::mt19937 g (2);
    p.song.patterns[0] = vx::seq::drums::testing::randomPattern (g);
    p.publish();
    const auto before = tambrel_state::songText (p.song);
    // A period is counted with "auto" on and steps in the pattern, the setting in which the full
    // edition mutates.
    p.autoCounter += 1;
    tick (p);
    EXPECT_EQ (tambrel_state::songText (p.song), before);
}
} // namespace
