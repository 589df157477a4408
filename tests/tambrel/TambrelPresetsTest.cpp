/*
 * Checks that the factory presets are listed in order and that each file holds a full, in-range
 * state whose song fits the groove and style in its name. Each file is looked at twice: first as
 * XML, to judge what is stored, then through the store's load, to judge what the processor makes
 * of it. The name ties the two together, since grooveOf uses it to find the groove the song must
 * equal.
 */
#include "tests/seq/DrumTestPatterns.h"
#include "tests/tambrel/TambrelPresetNames.h"

#include "plugins/tambrel/QuillmereTambrelProcessor.h"
#include "shared/plugin/PluginState.h"
#include "shared/seq/DrumGrooves.h"
#include "shared/seq/DrumSongJson.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using vx::plugin::PresetStore;
using vx::seq::Edition;
using vx::tambrel::QuillmereTambrelProcessor;
using namespace vx::seq::drums;

// Rebuilds "style - name" for each groove and returns a pointer into kGrooves, or null if none
// matches. The caller accepts null for "Init" alone.
const Groove* grooveOf (const juce::String& presetName)
{
    for (const auto& g : kGrooves)
        if (presetName == juce::String (g.style) + " - " + g.name)
            return &g;
    return nullptr;
}

TEST (TambrelPresets, BothEditionsListTheirNamesInOrder)
{
    QuillmereTambrelProcessor full (Edition::full), free (Edition::free);
    juce::StringArray fullNames, freeNames;
    for (const char* n : vx::tambrel::testing::kFactoryNames)
        fullNames.add (n);
    for (const char* n : vx::tambrel::testing::kFreeNames)
        freeNames.add (n);
    // StringArray compares entry by entry, so a wrong order fails as well as a wrong name.
    EXPECT_EQ (full.getPresetStore().getFactoryNames(), fullNames);
    EXPECT_EQ (free.getPresetStore().getFactoryNames(), freeNames);
    EXPECT_TRUE (free.getPresetStore().userDirectory().getFullPathName().contains ("Quillmere Tambrel Free"));
    // The free edition reads the same files.
    for (const auto& name : freeNames)
        EXPECT_EQ (free.getPresetStore().readFactory (name)->toString(), full.getPresetStore().readFactory (name)->toString()) << name;
}

TEST (TambrelPresets, EveryFileHasTheStateShapeItsGrooveAndItsStyle)
{
    QuillmereTambrelProcessor p (Edition::full);
    auto& store = p.getPresetStore();
    auto& tree = p.getParameterTree();
    // Gathered over all presets, so two files with the same song content make the later insert
    // fail.
    std::set<std::int64_t> fingerprints;
    for (const auto& name : store.getFactoryNames())
    {
        SCOPED_TRACE (name);
        const auto file = store.readFactory (name);
        ASSERT_NE (file, nullptr);
        const auto xml = vx::plugin::parseXmlText (file->toString());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
        EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 1);
        EXPECT_FALSE (xml->hasAttribute ("linkId"));
        std::set<juce::String> ids;
        for (auto* child : xml->getChildIterator())
        {
            EXPECT_TRUE (child->hasTagName ("PARAM"));
            const auto id = child->getStringAttribute ("id");
            auto* parameter = tree.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            // Files store raw values, so they are held against the parameter's own range and not
            // against 0..1.
            const auto& range = parameter->getNormalisableRange();
            const double value = child->getDoubleAttribute ("value");
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            EXPECT_TRUE (ids.insert (id).second) << id;
        }
        // Unknown ids and repeated ids have already failed above, so 13 entries mean that every
        // parameter is present.
        EXPECT_EQ (ids.size(), 13u);

        DrumSong song;
        ASSERT_TRUE (tambrel_state::songFromJson (xml->getStringAttribute ("tambrelSong"), song));
        EXPECT_TRUE (fingerprints.insert (tambrel_state::songFingerprint (song)).second);

        ASSERT_TRUE (store.load (PresetStore::Kind::factory, name));
        // An empty text means that nothing differs from the preset just loaded.
        EXPECT_EQ (store.modifiedParameter(), juce::String());
        const auto* groove = grooveOf (name);
        if (groove == nullptr)
        {
            ASSERT_EQ (name, "Init");
            DrumPattern init;
            // "Init" is a kick on steps 0, 4, 8 and 12 of the first row, with all else at the
            // pattern's defaults.
            for (int s = 0; s < 16; s += 4)
                init.rows[0].on[s] = true;
            EXPECT_TRUE (vx::seq::drums::testing::samePattern (song.patterns[0], init));
            EXPECT_EQ (tree.getParameter ("style")->getCurrentValueAsText(), "Techno");
            continue;
        }
        EXPECT_TRUE (vx::seq::drums::testing::samePattern (song.patterns[0], groovePattern (*groove)));
        EXPECT_TRUE (name.startsWith (tree.getParameter ("style")->getCurrentValueAsText() + " - "));
        // Style and rate are read from the processor after the load, while the song compared above
        // was read from the file itself.
        EXPECT_EQ (tree.getParameter ("rate")->getCurrentValueAsText(), groove->triplet ? "1/16T" : "1/16");
    }
}
} // namespace
