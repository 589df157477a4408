/*
 * Checks the factory presets the processor carries: the order and grouping of their names, the XML
 * behind each name, and the sound that Init leaves after loading. Each test gets its own processor
 * from the fixture and works through that processor's store. The second test reads a preset as
 * plain XML and holds it against the live parameter tree before loading it, so both the stored
 * values and the load path are covered. The Init test goes the other way: it loads first, then
 * reads the results back from the tree and the router.
 */
#include "plugins/pollex/QuillmerePollexProcessor.h"
#include "shared/grain/ModRouting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{
using vx::plugin::PresetStore;
using vx::pollex::QuillmerePollexProcessor;

// The store's compiled order, as the product lists it (not sorted by name).
const char* const kNames[] = {
    "Clouds - Cotton Drift", "Clouds - Fog Bank", "Clouds - Gentle and Polite", "Clouds - Glass Mist", "Clouds - Ice Veil",
    "Clouds - Low Overcast", "Clouds - Pale Nebula", "Clouds - Plucking Around", "Clouds - Silk Cloud", "Clouds - Tape Cloud",
    "Experimental - Backwards Universe", "Experimental - Bitcrushed Swarm", "Experimental - Broken Transmission",
    "Experimental - Chromatic Chaos", "Experimental - Electrostatics", "Experimental - Feedback Cathedral",
    "Experimental - Granite Storm", "Experimental - Insect Choir", "Experimental - Melting Tape", "Experimental - Resonant Machine",
    "Experimental - Reversed Train", "Experimental - Shattered Octaves", "Experimental - Static Prayer",
    "Experimental - Sub Rumble Drone", "Experimental - Time Crystal", "Harmonic - Bright Cascade", "Harmonic - Chromatic Glass",
    "Harmonic - Dorian Drift", "Harmonic - Magic Drops", "Harmonic - Major Bloom", "Harmonic - Minor Sparkle", "Harmonic - Ladderish",
    "Harmonic - Shimmering", "Init", "Lo-Fi - Bit Octaves", "Lo-Fi - Distorted Pieces", "Lo-Fi - Komputronik", "Lo-Fi - Pump the Bit",
    "Lo-Fi - Resonator", "Rhythmic - Backspin Loop", "Rhythmic - Broken Clock", "Rhythmic - Crazy Drummer", "Rhythmic - Crushed Beat",
    "Rhythmic - Dotted Echo Grains", "Rhythmic - Driving Around", "Rhythmic - Dub Grains", "Rhythmic - Eighth Repeater",
    "Rhythmic - Filter Sweep", "Rhythmic - Justified Grains", "Rhythmic - Long Repeats", "Rhythmic - Percussive Delay",
    "Rhythmic - Ping Pong Steps", "Rhythmic - Quarter Pulse", "Rhythmic - Random Steps", "Rhythmic - Rhythm Machine",
    "Rhythmic - Rhythmatic", "Rhythmic - Sixteenth Stutter", "Rhythmic - Space Cowboy", "Rhythmic - Triplet Skip",
};

class PollexPresetsTest : public ::testing::Test
{
protected:
    QuillmerePollexProcessor p;
    // Refers to an object reached through p, so p must stay declared above it: members are built
    // in declaration order.
    PresetStore& store = p.getPresetStore();
};
} // namespace

TEST_F (PollexPresetsTest, NamesKeepTheirOrderAndCategories)
{
    const auto& names = store.getFactoryNames();
    // Stops the test on a different count, because the loop below indexes kNames by the store's
    // size.
    ASSERT_EQ (names.size(), (int) std::size (kNames));
    std::map<juce::String, int> categories;
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (names[i], juce::String (kNames[i])) << i;
        // The category is the text before the first " - ", so "Clouds - Fog Bank" counts under
        // "Clouds" and "Init", which has no separator, under the empty string. The hyphen in
        // "Lo-Fi" has no spaces around it and does not split the name.
        ++categories[names[i].contains (" - ") ? names[i].upToFirstOccurrenceOf (" - ", false, false) : juce::String()];
    }
    const std::map<juce::String, int> expected = { { "", 1 },         { "Clouds", 10 }, { "Experimental", 15 },
                                                   { "Harmonic", 8 }, { "Lo-Fi", 5 },   { "Rhythmic", 20 } };
    EXPECT_EQ (categories, expected);
}

TEST_F (PollexPresetsTest, EveryFileHoldsAllParametersInRangeWithRealRoutesAndLoads)
{
    // Holds one text per preset, built from its values, LFO shape and routes. It lives outside the
    // loop so that a preset can be compared with those before it.
    std::set<juce::String> sounds;
    for (const auto& name : store.getFactoryNames())
    {
        SCOPED_TRACE (name);
        const auto xml = store.readFactory (name);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PARAMETERS");
        std::set<juce::String> ids;
        juce::String sound;
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = child->getStringAttribute ("id");
            auto* parameter = p.getParameterTree().getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            // A repeated id makes insert() return false. Together with the count of 94 below, this
            // catches a parameter written twice as well as one left out.
            EXPECT_TRUE (ids.insert (id).second) << id;
            // A missing value becomes NaN and fails the finite check; a default of 0 could pass as
            // a real setting.
            const float v = (float) child->getDoubleAttribute ("value", std::nan (""));
            const auto& range = parameter->getNormalisableRange();
            ASSERT_TRUE (std::isfinite (v)) << id;
            EXPECT_GE (v, range.start) << id;
            EXPECT_LE (v, range.end) << id;
            if (range.interval > 0.0f)
            {
                // The value must sit on the parameter's step grid. With start 0 and interval 0.1,
                // a value of 0.25 gives 2.5 steps and fails; the tolerance of a thousandth of a
                // step only absorbs float rounding.
                const float steps = (v - range.start) / range.interval;
                EXPECT_NEAR (steps, std::round (steps), 1e-3f) << id;
            }
            // Four decimals go into the comparison text, so presets that differ by less than that
            // count as the same sound. The text follows file order, so it matches only between
            // presets that list their parameters in the same order.
            sound << id << "=" << juce::String (v, 4) << " ";
        }
        EXPECT_EQ (ids.size(), 94u);

        // The LFO texts parse to something, and every route names a parameter it modulates.
        if (xml->hasAttribute ("lfoBreakpoints"))
        {
            EXPECT_FALSE (vx::plugin::lfoBreakpointsFromJson (xml->getStringAttribute ("lfoBreakpoints")).empty());
        }
        if (xml->hasAttribute ("lfoRouting"))
        {
            const auto text = xml->getStringAttribute ("lfoRouting");
            const auto routes = vx::plugin::modRoutingFromJson (text);
            EXPECT_FALSE (routes.empty());
            // Compares with the raw JSON array, so an entry that the route parser left out shows
            // up as a lower count.
            EXPECT_EQ ((int) routes.size(), juce::JSON::parse (text).getArray()->size());
            for (const auto& route : routes)
            {
                EXPECT_NE (route.amount, 0.0f);
                bool modulated = false;
                for (int cell = 0; cell < vx::pollex::cellCount; ++cell)
                    modulated = modulated || route.paramId == vx::pollex::kCellIds[cell];
                EXPECT_TRUE (modulated) << route.paramId;
            }
        }
        // An absent attribute adds nothing, while presets with equal parameters but different LFO
        // shapes or routes still count as different sounds.
        sound << xml->getStringAttribute ("lfoBreakpoints") << xml->getStringAttribute ("lfoRouting");
        EXPECT_TRUE (sounds.insert (sound).second) << "sounds like another preset";

        // The presets load one after another into the same processor, so each load starts from the
        // state the previous one left.
        EXPECT_TRUE (store.load (PresetStore::Kind::factory, name));
        EXPECT_EQ (store.selection().name, name);
    }
}

TEST_F (PollexPresetsTest, InitIsTheProductsStartingPoint)
{
    ASSERT_TRUE (store.load (PresetStore::Kind::factory, "Init"));
    // Values are in the parameters' own units, not 0 to 1. These 54 entries and the 8 bands of
    // five parameters below make up the 94 parameters that the preset files must hold.
    const std::map<juce::String, float> own = {
        { "size", 0.5f },    { "density", 2.0f / 3.0f }, { "feedback", 0.0f }, { "stretch", 0.0f },   { "freeze", 0.0f },
        { "shape", 55.0f },  { "scatter", 0.0f },        { "reverse", 0.0f },  { "stereo", 50.0f },   { "mod", 0.0f },
        { "bit", 0.0f },     { "scale", 1.0f },          { "root", 4.0f },     { "plow", 0.0f },      { "puni", 100.0f },
        { "phigh", 0.0f },   { "pmix", 100.0f },         { "ltime", 0.5981327891349792f }, { "rtime", 0.5981327891349792f },
        { "dlink", 1.0f },   { "dtsync", 1.0f },         { "dtype", 0.0f },    { "dfb", 30.0f },      { "dmix", 30.0f },
        { "decay", 2.4f },   { "rlocut", 70.0f },        { "rmix", 11.7f },    { "dry", 71.5f },      { "grains", 75.9f },
        { "mlink", 0.0f },   { "filter", 100.0f },       { "reso", 0.0f },     { "drive", 0.0f },     { "on", 1.0f },
        { "lforate", 0.3f }, { "lfosync", 1.0f },        { "lfoon", 1.0f },    { "scaleon", 0.0f },   { "delon", 0.0f },
        { "revon", 0.0f },   { "level", 0.0f },          { "shapefamily", 1.0f }, { "offset", 0.0f }, { "chance", 100.0f },
        { "droute", 1.0f },  { "rroute", 0.0f },         { "stretchlen", 4.0f }, { "eq.pos", 0.0f }, { "loopsync", 1.0f },
        { "eq.on", 1.0f },   { "eq.mode", 0.0f },        { "eq.low", 0.0f },   { "eq.mid", 0.0f },    { "eq.high", 0.0f },
    };
    // The id must exist in the tree, as the pointer is dereferenced at once.
    auto raw = [&] (const juce::String& id) { return p.getParameterTree().getRawParameterValue (id)->load(); };
    for (const auto& [id, v] : own)
        EXPECT_NEAR (raw (id), v, 1e-5f) << id;
    struct Band
    {
        float on, type, freq;
    };
    // One row per band index, as on, type and frequency. Gain and q are the same for all eight, so
    // they are checked in the loop instead.
    const Band bands[] = { { 0, 0, 40 }, { 1, 2, 100 }, { 1, 3, 250 }, { 1, 3, 600 }, { 1, 3, 1500 }, { 1, 3, 3500 }, { 1, 5, 8000 }, { 0, 7, 16000 } };
    for (int b = 0; b < 8; ++b)
    {
        SCOPED_TRACE (b);
        EXPECT_EQ (raw (vx::plugin::header_eq::bandId (b, "on")), bands[b].on);
        EXPECT_EQ (raw (vx::plugin::header_eq::bandId (b, "type")), bands[b].type);
        EXPECT_NEAR (raw (vx::plugin::header_eq::bandId (b, "freq")), bands[b].freq, 0.01f);
        EXPECT_EQ (raw (vx::plugin::header_eq::bandId (b, "gain")), 0.0f);
        EXPECT_NEAR (raw (vx::plugin::header_eq::bandId (b, "q")), 0.71f, 1e-4f);
    }
    // The LFO shape is a text property of the tree's state and not a parameter, so it has to be
    // parsed before it can be compared.
    const auto points = vx::plugin::lfoBreakpointsFromJson (p.getParameterTree().state.getProperty ("lfoBreakpoints").toString());
    const auto expected = vx::plugin::defaultLfoCycle();
    ASSERT_EQ (points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_EQ (points[i].x, expected[i].x);
        EXPECT_EQ (points[i].y, expected[i].y);
        EXPECT_EQ (points[i].curve, expected[i].curve);
        EXPECT_EQ (points[i].hold, expected[i].hold);
    }
    EXPECT_TRUE (p.getRouter().assignments.empty());
}
