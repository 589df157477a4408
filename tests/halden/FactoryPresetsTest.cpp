/*
 * Holds the embedded factory presets to the parameter layout they drive. A fixture pairs a
 * ParameterHost with a PresetStore that is built on the host's parameters and on the embedded
 * resource tables. Some tests read preset XML through the store without loading it, to check form,
 * ranges and element order; another loads the presets in turn and reads the host back, to compare
 * them with each other and with the defaults.
 */
#include "HaldenFactoryPresets.h"
#include "plugins/halden/ParameterHost.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/PresetStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{
using vx::plugin::PresetStore;

class FactoryPresetsTest : public ::testing::Test
{
protected:
    // Declared before the store, which is built from host.parameters: members are destroyed in
    // reverse order, so the parameters outlive it.
    vx::halden::ParameterHost host;
    PresetStore store { host.parameters, "Quillmere Halden",
                        { HaldenFactoryPresets::originalFilenames, HaldenFactoryPresets::namedResourceListSize, &HaldenFactoryPresets::getNamedResource,
                          HaldenFactoryPresets::namedResourceList } };

    void SetUp() override { store.rescan(); }
};

TEST_F (FactoryPresetsTest, NamesAreSortedUniqueAndCountedByCategory)
{
    ASSERT_EQ (store.getFactoryNames().size(), 224);
    std::map<juce::String, int> categories;
    for (int i = 0; i < store.getFactoryNames().size(); ++i)
    {
        const auto& name = store.getFactoryNames()[i];
        if (i > 0)
        {
            // Strictly below its predecessor means no name can repeat anywhere in the list; the
            // second comparison also rules out names that differ only in case.
            EXPECT_LT (store.getFactoryNames()[i - 1].compare (name), 0) << name;
            EXPECT_LT (store.getFactoryNames()[i - 1].compareIgnoreCase (name), 0) << name;
        }
        // The category is the text before the first spaced hyphen: "Ambient - Aurora Choir" counts
        // under "Ambient", "Init" under the empty string. The hyphen in "Lo-Fi" has no spaces, so
        // it does not split.
        ++categories[name.contains (" - ") ? name.upToFirstOccurrenceOf (" - ", false, false) : juce::String()];
    }
    const std::map<juce::String, int> expected = { { "", 8 },         { "Ambient", 35 }, { "Experimental", 47 }, { "Lo-Fi", 32 },
                                                   { "Rhythmic", 31 }, { "Studio", 34 }, { "Vintage", 37 } };
    EXPECT_EQ (categories, expected);
    EXPECT_TRUE (store.getFactoryNames().contains ("Init"));
    EXPECT_TRUE (store.getFactoryNames().contains ("Ambient - Aurora Choir"));
}

TEST_F (FactoryPresetsTest, EveryFileHasTheStateFormWithValuesInRange)
{
    for (const auto& name : store.getFactoryNames())
    {
        SCOPED_TRACE (name);
        const auto xml = store.readFactory (name);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
        EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 1);
        EXPECT_EQ (xml->getNumAttributes(), 1);

        std::set<juce::String> ids;
        for (auto* child : xml->getChildIterator())
        {
            ASSERT_TRUE (child->hasTagName ("PARAM"));
            const auto id = child->getStringAttribute ("id");
            auto* p = host.parameters.getParameter (id);
            ASSERT_NE (p, nullptr) << id;
            EXPECT_TRUE (ids.insert (id).second) << id;
            // A missing value reads as NaN and fails the finite check, where a default of 0 could
            // pass as a real setting.
            const double value = child->getDoubleAttribute ("value", std::nan (""));
            const auto& range = p->getNormalisableRange();
            EXPECT_TRUE (std::isfinite (value)) << id;
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            // A stored value must already sit on a legal step. The tolerance scales with the
            // range, so a span of 100 allows 0.01.
            EXPECT_NEAR (range.snapToLegalValue ((float) value), value, 1.0e-4 * (range.end - range.start)) << id;
        }
        // Ids are known to the host and do not repeat, so 222, the size of the layout, means the
        // file names every parameter.
        EXPECT_EQ (ids.size(), 222u);
    }
}

TEST_F (FactoryPresetsTest, EachLoadsAsItsOwnSoundAndInitIsTheDefaults)
{
    std::vector<std::vector<float>> sounds;
    for (const auto& name : store.getFactoryNames())
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (store.load (PresetStore::Kind::factory, name));
        EXPECT_EQ (store.selection().name, name);
        EXPECT_TRUE (store.modifiedParameter().isEmpty()) << store.modifiedParameter();
        std::vector<float> values;
        for (auto* p : host.getParameters())
            values.push_back (p->getValue());
        sounds.push_back (values);
    }

    const int init = store.getFactoryNames().indexOf ("Init");
    ASSERT_GE (init, 0);
    const auto& all = host.getParameters();
    for (int i = 0; i < all.size(); ++i)
        EXPECT_NEAR (sounds[(size_t) init][(size_t) i], all[i]->getDefaultValue(), 1.0e-6f)
            << dynamic_cast<juce::RangedAudioParameter*> (all[i])->getParameterID();

    // The editor tells presets apart with this tolerance; two presets closer than it everywhere would be one sound.
    for (size_t a = 0; a < sounds.size(); ++a)
        for (size_t b = a + 1; b < sounds.size(); ++b)
        {
            // Stays true only while all values agree; one control further apart than 0.0005 on the
            // 0..1 scale ends the scan. 0.5000 and 0.5004 count as equal, 0.5000 and 0.5006 do
            // not.
            bool same = true;
            for (size_t i = 0; i < sounds[a].size() && same; ++i)
                same = std::abs (sounds[a][i] - sounds[b][i]) <= 5.0e-4f;
            EXPECT_FALSE (same) << store.getFactoryNames()[(int) a] << " and " << store.getFactoryNames()[(int) b];
        }
}

TEST_F (FactoryPresetsTest, FilesKeepTheFactoryOrder)
{
    // The files move a few controls next to their neighbours on the page; loading goes by
    // id, which the load test above shows.
    const auto xml = store.readFactory ("Init");
    ASSERT_NE (xml, nullptr);
    // Gives the id that follows the named one, or an empty string when that id is absent or last,
    // so a changed order shows as a failed comparison.
    const auto idAfter = [&] (const char* id) {
        for (int i = 0; i + 1 < xml->getNumChildElements(); ++i)
            if (xml->getChildElement (i)->getStringAttribute ("id") == id)
                return xml->getChildElement (i + 1)->getStringAttribute ("id");
        return juce::String();
    };
    // File and host order differ here: the layout has mod.filter.stereo at 48 and mod.pitch.high
    // at 141, yet they are adjacent in the file.
    EXPECT_EQ (idAfter ("mod.filter.stereo"), "mod.pitch.high");
    EXPECT_EQ (idAfter ("mod.pitch.rate"), "dly.on");
    EXPECT_EQ (idAfter ("rev.spring.hicut"), "rev.spring.amp");
    EXPECT_EQ (idAfter ("eq.b8.q"), "eq.pos");
}
} // namespace
