/*
 * Works on the preset store directly: listing and loading presets, telling whether the live sound
 * still equals the selected one, and finding a preset that equals it. The selection is a kind plus
 * a name and can be set without loading. modifiedParameter() compares the sound with that
 * selection, while reconcileSelection() searches the presets and moves the selection if one
 * matches. Both work from remembered data, so files changed on disk need rescan() and newly set
 * stamp hooks need invalidateSnapshot(). The hooks are plain members that a test assigns before
 * the call they affect.
 */
#include "plugin/TestProcessor.h"
#include "shared/plugin/PluginState.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vx;
using Kind = plugin::PresetStore::Kind;

namespace
{
class PresetStoreTest : public test::ProcessorTest
{
protected:
    // Takes the raw 0 to 1 value as a host would send it, so a switch or choice can be left
    // between its steps.
    void setNormalised (const char* id, float v) { processor->parameters.getParameter (id)->setValueNotifyingHost (v); }
};
} // namespace

TEST_F (PresetStoreTest, FactoryPresetsLoadByExactName)
{
    EXPECT_EQ (store().getFactoryNames(), juce::StringArray ({ "Bright", "Broken", "Init", "Warm" }));
    EXPECT_EQ (store().userDirectory(), userPresets());

    ASSERT_TRUE (store().load (Kind::factory, "Warm"));
    EXPECT_FLOAT_EQ (processor->plain ("gain"), 0.25f);
    EXPECT_FLOAT_EQ (processor->plain ("freq"), 20.0f); // below the range: clamped
    EXPECT_EQ (processor->plain ("on"), 0.0f);
    EXPECT_EQ (store().selection().name, "Warm");

    // Names match by exact case and within one kind only. Each failed load must leave both the
    // selection and the sound as they were.
    EXPECT_FALSE (store().load (Kind::factory, "init"));
    EXPECT_FALSE (store().load (Kind::factory, "Broken")); // foreign root tag
    EXPECT_FALSE (store().load (Kind::user, "Warm"));
    EXPECT_EQ (store().selection().name, "Warm");
    EXPECT_FLOAT_EQ (processor->plain ("gain"), 0.25f);
}

TEST_F (PresetStoreTest, LoadGoesThroughTheApplyHook)
{
    int applied = 0;
    // The hook receives the preset's tree and puts it into the parameters itself; the count shows
    // that one load calls it once.
    store().applyState = [&] (juce::ValueTree tree)
    {
        ++applied;
        processor->parameters.replaceState (tree);
    };
    ASSERT_TRUE (store().load (Kind::factory, "Bright"));
    EXPECT_EQ (applied, 1);
    EXPECT_FLOAT_EQ (processor->plain ("gain"), 0.9f);
}

TEST_F (PresetStoreTest, UserFolderListing)
{
    writeUserPreset (userPresets(), "beta.xml", "");
    writeUserPreset (userPresets(), "Alpha.xml", "");
    writeUserPreset (userPresets(), "My.Song.xml", "");
    writeUserPreset (userPresets(), "Notes.txt", "");
    // A folder with the right extension must not be listed as a preset.
    userPresets().getChildFile ("Folder.xml").createDirectory();
    store().rescan();

    // Sorted without regard to case, or "My.Song" would come before "beta". Only the last
    // extension is removed, so the inner dot stays.
    EXPECT_EQ (store().getUserNames(), juce::StringArray ({ "Alpha", "beta", "My.Song" }));

    const auto all = store().flattened();
    // Four factory presets come first, then the three user ones, so index 3 is the last factory
    // name and index 4 the first user name.
    ASSERT_EQ (all.size(), 7u);
    EXPECT_EQ (all[3].kind, Kind::factory);
    EXPECT_EQ (all[3].name, "Warm");
    EXPECT_EQ (all[4].kind, Kind::user);
    EXPECT_EQ (all[4].name, "Alpha");
}

TEST_F (PresetStoreTest, UserReadsGuardTheFile)
{
    writeUserPreset (userPresets(), "AB.xml", "<PARAM id=\"gain\" value=\"0.1\"/>");
    // Well-formed XML that is refused for its 64 nested levels.
    writeUserPreset (userPresets(), "Deep.xml", juce::String::repeatedString ("<e>", 64) + juce::String::repeatedString ("</e>", 64));
    store().rescan();

    // The colon is dropped before the file is looked up.
    ASSERT_TRUE (store().load (Kind::user, "A:B"));
    EXPECT_FLOAT_EQ (processor->plain ("gain"), 0.1f);
    // The selection keeps the name as it was asked for, although the file read was AB.xml.
    EXPECT_EQ (store().selection().name, "A:B");

    EXPECT_EQ (store().readUser ("Deep"), nullptr);
    EXPECT_EQ (store().readUser ("Missing"), nullptr);

    // Broken UTF-8 once drove the parser past the end of the file's text.
    const std::string broken = "<PARAMETERS stateVersion=\"1\"></PARAMETERS" + std::string (40, '\xcd') + ">";
    // Written as raw bytes, so that the malformed sequence reaches the file unchanged.
    ASSERT_TRUE (userPresets().getChildFile ("Broken.xml").replaceWithData (broken.data(), broken.size()));
    EXPECT_FALSE (store().load (Kind::user, "Broken"));
    EXPECT_EQ (store().selection().name, "A:B");
}

TEST_F (PresetStoreTest, ModifiedToleranceIsInclusive)
{
    // The preset value is 0, so the difference equals the live value exactly and no rounding blurs
    // the limit.
    writeUserPreset (userPresets(), "Zero.xml", "<PARAM id=\"gain\" value=\"0\"/>");
    store().rescan();
    ASSERT_TRUE (store().load (Kind::user, "Zero"));
    EXPECT_EQ (store().modifiedParameter(), "");

    setNormalised ("gain", 5.0e-4f);
    EXPECT_EQ (store().modifiedParameter(), "");
    // The very next float above the tolerance already counts as a change.
    setNormalised ("gain", std::nextafter (5.0e-4f, 1.0f));
    EXPECT_EQ (store().modifiedParameter(), "gain");

    // A parameter the preset does not set is not compared.
    setNormalised ("gain", 0.0f);
    setNormalised ("mix", 0.9f);
    EXPECT_EQ (store().modifiedParameter(), "");
}

TEST_F (PresetStoreTest, OffGridSwitchesAndChoicesDoNotMarkALoadedPresetModified)
{
    writeUserPreset (userPresets(), "Set.xml", "<PARAM id=\"on\" value=\"0\"/><PARAM id=\"mode\" value=\"1\"/>");
    store().rescan();
    setNormalised ("on", 0.3f);
    setNormalised ("mode", 0.6f);
    ASSERT_TRUE (store().load (Kind::user, "Set"));
    // 0.3 already plays as off, but loading must still move the raw value onto the grid.
    EXPECT_EQ (processor->parameters.getParameter ("on")->getValue(), 0.0f);
    EXPECT_EQ (store().modifiedParameter(), "");

    // A host nudging the switch without passing its midpoint changes nothing that plays.
    setNormalised ("on", 0.4f);
    EXPECT_EQ (store().modifiedParameter(), "");
    // 0.6 is past the midpoint, so the switch now plays as on while the preset says off.
    setNormalised ("on", 0.6f);
    EXPECT_EQ (store().modifiedParameter(), "on");

    // Saved as it stands, off the grid: the file holds what plays, and the sound is that preset.
    setNormalised ("on", 0.3f);
    auto xml = plugin::copyVersionedState (processor->parameters).createXml();
    ASSERT_NE (xml, nullptr);
    // Only the children of the root are passed on, because the helper supplies the root element
    // itself.
    writeUserPreset (userPresets(), "Saved.xml", xml->toString().fromFirstOccurrenceOf ("stateVersion=\"1\">", false, false)
                                                     .upToLastOccurrenceOf ("</PARAMETERS>", false, false));
    store().rescan();
    // Selected and not loaded: a load would snap the switch back to 0 and hide what is checked
    // here.
    store().select (Kind::user, "Saved");
    EXPECT_EQ (store().modifiedParameter(), "");
}

TEST_F (PresetStoreTest, ModifiedNamesTheFirstDifferenceAndTheStamp)
{
    ASSERT_TRUE (store().load (Kind::factory, "Bright"));
    EXPECT_EQ (store().modifiedParameter(), "");
    setNormalised ("mode", 0.0f);
    setNormalised ("freq", 0.1f);
    // Mode was changed first, but freq comes earlier in the preset, and that order decides which
    // one is named.
    EXPECT_EQ (store().modifiedParameter(), "freq"); // in document order

    ASSERT_TRUE (store().load (Kind::factory, "Bright"));
    juce::int64 live = 7;
    store().presetStamp = [] (const juce::XmlElement&) { return juce::int64 (7); };
    store().currentStamp = [&] { return live; };
    // The preset was loaded before the hooks were set, so any snapshot has to be taken again for
    // its stamp to count.
    store().invalidateSnapshot();
    EXPECT_EQ (store().modifiedParameter(), "");
    live = 8;
    // The parameters all still agree; 8 against 7 is the only difference, and it is reported by
    // this fixed text in place of an id.
    EXPECT_EQ (store().modifiedParameter(), "(state)");

    store().select (Kind::factory, "");
    // An empty name means that nothing is selected, so there is nothing to differ from, even with
    // the stamps apart.
    EXPECT_EQ (store().modifiedParameter(), "");
}

TEST_F (PresetStoreTest, ExcludedParametersAreNotCompared)
{
    store().excludeFromCompare = [] (const juce::String& id) { return id == "mode"; };
    ASSERT_TRUE (store().load (Kind::factory, "Bright"));
    // The live value moves, but its id is filtered out before the comparison.
    setNormalised ("mode", 0.0f);
    EXPECT_EQ (store().modifiedParameter(), "");
}

TEST_F (PresetStoreTest, ReconcileFindsTheFirstEqualPreset)
{
    // A user copy of Warm: the factory preset wins.
    writeUserPreset (userPresets(), "Warm Copy.xml",
                     "<PARAM id=\"gain\" value=\"0.25\"/><PARAM id=\"freq\" value=\"20\"/><PARAM id=\"mix\" value=\"20\"/>"
                     "<PARAM id=\"on\" value=\"0\"/><PARAM id=\"mode\" value=\"1\"/>");
    writeUserPreset (userPresets(), "Empty.xml", "<PARAM id=\"stranger\" value=\"1\"/>");
    store().rescan();

    ASSERT_TRUE (store().load (Kind::factory, "Init"));
    // Recreates Warm by hand while Init is still selected. Frequency is 20 because that is what
    // Warm's value is clamped to on loading.
    for (auto [id, value] : { std::pair { "gain", 0.25f }, { "freq", 20.0f }, { "mix", 20.0f }, { "on", 0.0f }, { "mode", 1.0f } })
        processor->setPlain (id, value);

    EXPECT_FALSE (store().modifiedParameter().isEmpty());
    store().reconcileSelection();
    EXPECT_EQ (store().selection().kind, Kind::factory);
    EXPECT_EQ (store().selection().name, "Warm");
    EXPECT_EQ (store().modifiedParameter(), "");

    // Nothing equal: the modified selection stands.
    processor->setPlain ("gain", 0.77f);
    // A search without a match must not clear the selection, or the user would lose the name of
    // the preset being edited.
    store().reconcileSelection();
    EXPECT_EQ (store().selection().name, "Warm");
}

TEST_F (PresetStoreTest, PresetWithoutKnownParametersNeverMatchesNorReportsChanges)
{
    writeUserPreset (userPresets(), "Empty.xml", "<PARAM id=\"stranger\" value=\"1\"/><OTHER/>");
    store().rescan();
    ASSERT_TRUE (store().load (Kind::user, "Empty"));
    // Loading works, but no known parameter is set, so there is nothing to compare and nothing can
    // be reported.
    EXPECT_EQ (store().modifiedParameter(), "");

    store().select (Kind::factory, "");
    store().reconcileSelection();
    // A comparison over no parameters would be true for any sound, so such a preset has to be
    // ruled out as a match.
    EXPECT_NE (store().selection().name, "Empty");
}

TEST_F (PresetStoreTest, CandidateCacheLastsUntilRescan)
{
    writeUserPreset (userPresets(), "Soft.xml", "<PARAM id=\"gain\" value=\"0.11\"/>");
    store().rescan();
    store().reconcileSelection(); // builds the cache
    userPresets().getChildFile ("Soft.xml").deleteFile();

    processor->setPlain ("gain", 0.11f);
    store().select (Kind::factory, "");
    store().reconcileSelection();
    // The file is already deleted, so the match can come only from what the first reconcile read.
    EXPECT_EQ (store().selection().name, "Soft"); // from the cache

    // Cleared first, since a search that finds nothing would leave "Soft" selected and hide the
    // result.
    store().select (Kind::factory, "");
    store().rescan();
    store().reconcileSelection();
    EXPECT_EQ (store().selection().name, "");
}

TEST_F (PresetStoreTest, StampedCandidatesMustMatchTheLiveStamp)
{
    // A root without the attribute gives 0.
    store().presetStamp = [] (const juce::XmlElement& root) { return (juce::int64) root.getIntAttribute ("song"); };
    juce::int64 live = 0;
    store().currentStamp = [&] { return live; };
    writeUserPreset (userPresets(), "Song.xml", "<PARAM id=\"gain\" value=\"0.5\"/>");
    // Same values as the preset, but its stamp (song="3") is the one that matches.
    userPresets().getChildFile ("Song.xml").replaceWithText ("<PARAMETERS song=\"3\"><PARAM id=\"gain\" value=\"0.5\"/></PARAMETERS>");
    store().rescan();

    live = 3;
    store().reconcileSelection();
    // Init equals the default sound too and is searched earlier, so Song can win only because the
    // stamp is compared as well as the values.
    EXPECT_EQ (store().selection().name, "Song");
}
