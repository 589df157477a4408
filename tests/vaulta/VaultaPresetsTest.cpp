/*
 * Checks the factory preset files built into the reverb against its parameter layout, without
 * making the processor. The fixture joins a bare parameter host to a preset store that reads the
 * embedded files. The tests then go from the list of names to the files themselves, to loading
 * them, and at last to what each preset may change compared with the defaults.
 */
#include "VaultaFactoryPresets.h"
#include "plugins/vaulta/VaultaParameters.h"
#include "shared/plugin/ParameterHost.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/PresetStore.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using vx::plugin::PresetStore;

class VaultaPresetsTest : public ::testing::Test
{
protected:
    // The host has to be declared before the store: members are built in this order, and the store
    // is given the host's parameters.
    vx::plugin::ParameterHost host { vx::vaulta::createParameterLayout(), "Quillmere Vaulta" };
    PresetStore store { host.parameters, "Quillmere Vaulta",
                        { VaultaFactoryPresets::originalFilenames, VaultaFactoryPresets::namedResourceListSize,
                          &VaultaFactoryPresets::getNamedResource, VaultaFactoryPresets::namedResourceList } };

    // Runs before each test body, so all of them work on a list scanned after construction.
    void SetUp() override { store.rescan(); }

    /** The plain values a preset file holds, by id. */
    std::map<juce::String, double> valuesOf (const juce::String& name) const
    {
        std::map<juce::String, double> values;
        if (auto xml = store.readFactory (name))
            for (auto* child : xml->getChildIterator())
                values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
        return values;
    }

    // An unknown id gives a number far outside any range, so the comparison fails and names the id
    // without a null pointer being used.
    double defaultOf (const juce::String& id) const
    {
        auto* parameter = host.parameters.getParameter (id);
        return parameter == nullptr ? -1.0e9 : parameter->convertFrom0to1 (parameter->getDefaultValue());
    }
};

TEST_F (VaultaPresetsTest, TwentyOneNamesInOrder)
{
    // The store's own order is part of the check, and here it is alphabetical.
    const juce::StringArray expected { "Big and Simple", "Blackface Spring", "Bright Space", "Cathedral", "Concert Hall",
                                       "Dark Hall", "Dim Shimmer", "Drum Chamber", "Dub Spring", "Easy Room",
                                       "Frozen Choir", "Init", "Just a Touch", "Loose Coil", "Octave Heaven",
                                       "Short Tank", "Small Room", "Sub Bloom", "Surf Drip", "Unison Halo", "Vocal Plate" };
    EXPECT_EQ (store.getFactoryNames(), expected);
}

TEST_F (VaultaPresetsTest, EveryFilePassesTheGuardsWithEveryParameterInRangeAndLoads)
{
    for (const auto& name : store.getFactoryNames())
    {
        SCOPED_TRACE (name);
        const auto file = store.readFactory (name);
        ASSERT_NE (file, nullptr);
        // Through the same parse a restored state takes.
        const auto xml = vx::plugin::parseXmlText (file->toString());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
        EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 1);

        // Known ids, no duplicates and a count of 42 together mean that the file sets every
        // parameter, so nothing is left over from the preset loaded before.
        std::set<juce::String> ids;
        for (auto* child : xml->getChildIterator())
        {
            EXPECT_TRUE (child->hasTagName ("PARAM"));
            const auto id = child->getStringAttribute ("id");
            auto* parameter = host.parameters.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            const auto& range = parameter->getNormalisableRange();
            // Compared as float because the range limits are floats. A value exactly on a limit is
            // allowed.
            const float value = (float) child->getDoubleAttribute ("value");
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            EXPECT_TRUE (ids.insert (id).second) << id;
        }
        EXPECT_EQ (ids.size(), 42u);

        // Loading must select the preset, and no parameter may then count as modified. That would
        // fail if a stored value did not survive its way into the tree.
        EXPECT_TRUE (store.load (PresetStore::Kind::factory, name));
        EXPECT_EQ (store.selection().name, name);
        EXPECT_EQ (store.modifiedParameter(), juce::String());
    }
}

TEST_F (VaultaPresetsTest, InitIsTheDefaultsAndEachOtherPresetMovesOnlyItsOwnEngine)
{
    const auto init = valuesOf ("Init");
    ASSERT_EQ (init.size(), 42u);
    for (const auto& [id, value] : init)
        EXPECT_NEAR (value, defaultOf (id), 1.0e-4) << id;
    // Choices are stored as whole indices, so these two are compared exactly.
    EXPECT_EQ (init.at ("engine"), 2.0);
    EXPECT_EQ (init.at ("space.octave"), 2.0);

    // The prefix of each engine's own controls; a preset sets its engine, the mix and those.
    const char* const ownPrefix[] = { "spring.", "space.", "studio.", "simple." };
    // Keyed by the complete set of values, so two presets with the same settings collide and the
    // message can name the earlier one.
    std::map<std::map<juce::String, double>, juce::String> seen;
    for (const auto& name : store.getFactoryNames())
    {
        SCOPED_TRACE (name);
        const auto values = valuesOf (name);
        const int engine = (int) values.at ("engine");
        // Guards the prefix table, which is indexed with this number next.
        ASSERT_GE (engine, 0);
        ASSERT_LT (engine, 4);
        for (const auto& [id, value] : values)
        {
            // Bands and splits share the prefix but do not count as the engine's own. With engine
            // 0, spring.decay is free, while spring.band.lo and studio.decay must be at their
            // defaults.
            const bool own = id.startsWith (ownPrefix[engine]) && ! id.contains ("band.") && ! id.contains ("split.");
            // The one exception: this preset also sets the shared tone, and to exactly -15.
            const bool dubTone = name == "Dub Spring" && id == "tone";
            if (id == "engine" || id == "mix" || own)
                continue;
            if (dubTone)
                EXPECT_EQ (value, -15.0);
            else
                EXPECT_NEAR (value, defaultOf (id), 1.0e-2) << id;
        }
        const auto [at, fresh] = seen.emplace (values, name);
        EXPECT_TRUE (fresh) << name << " equals " << at->second;
    }
}
} // namespace
