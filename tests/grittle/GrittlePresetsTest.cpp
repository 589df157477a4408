/*
 * Checks the factory presets built into the plug-in against its parameter layout. The fixture
 * makes a host with that layout and a preset store over the host's parameters, and rescans the
 * store before each test. The tests read a preset's XML directly to compare ids and values, or
 * load it through the store and then look at the selection.
 */
#include "GrittleFactoryPresets.h"
#include "plugins/grittle/GrittleParameters.h"
#include "shared/plugin/ParameterHost.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/PresetStore.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using vx::plugin::PresetStore;

class GrittlePresetsTest : public ::testing::Test
{
protected:
    vx::plugin::ParameterHost host { vx::grittle::createParameterLayout(), "Quillmere Grittle" };
    // Declared after the host because it is built on the host's parameters, and members are made
    // in the order of their declaration.
    PresetStore store { host.parameters, "Quillmere Grittle",
                        { GrittleFactoryPresets::originalFilenames, GrittleFactoryPresets::namedResourceListSize,
                          &GrittleFactoryPresets::getNamedResource, GrittleFactoryPresets::namedResourceList } };

    void SetUp() override { store.rescan(); }

    /** The plain values a preset file holds, by id. */
    std::map<juce::String, double> valuesOf (const juce::String& name) const
    {
        // A preset that cannot be read leaves the map empty, and an id that occurs twice keeps its
        // last value.
        std::map<juce::String, double> values;
        if (auto xml = store.readFactory (name))
            for (auto* child : xml->getChildIterator())
                values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
        return values;
    }
};

TEST_F (GrittlePresetsTest, TwentyOneNamesInAscendingOrder)
{
    const auto& names = store.getFactoryNames();
    ASSERT_EQ (names.size(), 21);
    // The strict comparison of neighbours rules out duplicate names too.
    for (int i = 1; i < names.size(); ++i)
        EXPECT_LT (names[i - 1].compare (names[i]), 0) << names[i];
    EXPECT_EQ (names[0], "Bell Ring");
    EXPECT_EQ (names[10], "Init");
    EXPECT_EQ (names[20], "Wobble Tremor");
}

TEST_F (GrittlePresetsTest, EveryFilePassesTheGuardsWithEveryParameterInRangeAndLoads)
{
    for (const auto& name : store.getFactoryNames())
    {
        SCOPED_TRACE (name);
        const auto file = store.readFactory (name);
        ASSERT_NE (file, nullptr);
        const auto text = file->toString();
        // Through the same parse a restored state takes.
        const auto xml = vx::plugin::parseXmlText (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
        EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 1);

        std::set<juce::String> ids;
        int index = 0;
        for (auto* child : xml->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");
            // In the layout's order, which is the host's.
            auto* inOrder = dynamic_cast<juce::AudioProcessorParameterWithID*> (host.getParameters()[index++]);
            ASSERT_NE (inOrder, nullptr);
            EXPECT_EQ (inOrder->paramID, id);
            auto* parameter = host.parameters.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            const auto& range = parameter->getNormalisableRange();
            // The range ends are floats. The double 0.1 lies below the float 0.1, so a value
            // sitting on such an end could fail without this cast.
            const float value = (float) child->getDoubleAttribute ("value");
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            EXPECT_TRUE (ids.insert (id).second) << id;
        }
        EXPECT_EQ (ids.size(), 52u);
        EXPECT_EQ ((int) ids.size(), host.getParameters().size());

        EXPECT_TRUE (store.load (PresetStore::Kind::factory, name));
        EXPECT_EQ (store.selection().name, name);
        // Empty right after a load: no parameter may count as modified yet.
        EXPECT_EQ (store.modifiedParameter(), juce::String());
    }
}

TEST_F (GrittlePresetsTest, InitHoldsTheDefaultsAndNoTwoPresetsAreTheSame)
{
    for (const auto& [id, value] : valuesOf ("Init"))
    {
        auto* parameter = host.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // The files hold plain values while the default is kept as 0 to 1, so it is converted
        // before the comparison.
        EXPECT_NEAR (value, parameter->convertFrom0to1 (parameter->getDefaultValue()), 1.0e-4) << id;
    }

    std::map<std::map<juce::String, double>, juce::String> seen;
    for (const auto& name : store.getFactoryNames())
    {
        const auto values = valuesOf (name);
        // Every band stays at 1, 1, 1, 250 Hz and 2500 Hz.
        for (const auto& [id, value] : values)
        {
            if (id.contains ("band."))
            {
                EXPECT_EQ (value, 1.0) << name << " " << id;
            }
            else if (id.endsWith ("split.lo"))
            {
                EXPECT_NEAR (value, 250.0, 1.0e-3) << name << " " << id;
            }
            else if (id.endsWith ("split.hi"))
            {
                EXPECT_NEAR (value, 2500.0, 1.0e-2) << name << " " << id;
            }
        }
        // The whole map of ids and values is the key, so one differing value is enough to make a
        // preset distinct. On a clash emplace returns the entry already there, which names the
        // other preset.
        const auto [at, fresh] = seen.emplace (values, name);
        EXPECT_TRUE (fresh) << name << " equals " << at->second;
    }
}
} // namespace
