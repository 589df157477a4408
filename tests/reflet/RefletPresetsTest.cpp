/*
 * Holds the factory presets of Reflet to a table written out here, so that neither a changed
 * preset file nor a changed parameter layout goes unnoticed. A parameter host with the plugin's
 * real layout and a preset store over the embedded files are built for each test. The tests
 * compare the store's names with the table, then each file's parsed XML with the table's values,
 * then the parameters after a load. The ids, the table's columns, the layout and the files'
 * children share one order, and the comparisons go by index.
 */
#include "RefletFactoryPresets.h"
#include "plugins/reflet/RefletParameters.h"
#include "shared/dsp/DelayTimeMap.h"
#include "shared/plugin/ParameterHost.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/PresetStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using vx::plugin::PresetStore;

// Column i of a preset's values belongs to id i. In "Cross Rhythm" that reads ltime 0.357 and
// rtime 0.5 with sync 0, so the two sides may differ, then timeunit 0, dtype 2, fb 60 and so on. A
// parameter added to the layout needs its id here and a value in every row.
const char* const kIds[] = { "ltime", "rtime", "sync", "timeunit", "dtype", "fb", "mix", "tape",
                             "flutter", "mod", "phaser", "locut", "hicut", "ingain", "outgain", "on" };

// Values are in each parameter's own units, as the files store them, not normalised to 0 to 1;
// only ltime and rtime are positions by nature. The rows must stay in the order of the store's
// names.
struct Preset
{
    const char* name;
    // In layout order.
    float values[16];
};

// clang-format off
const Preset kPresets[] = {
    { "Chorus Tape",        { 0.14285714f, 0.14285714f, 1, 0, 0, 32, 45, 20, 30, 58, 0, 60, 11000, 0, 0, 1 } },
    { "Clean Quarters",     { 0.57142857f, 0.57142857f, 1, 0, 0, 40, 35, 0, 0, 0, 0, 20, 20000, 0, 0, 1 } },
    { "Cross Rhythm",       { 0.35714286f, 0.5f, 0, 0, 2, 60, 42, 12, 6, 20, 0, 75, 7000, 0, 0, 1 } },
    { "Crystal Triplets",   { 0.28571429f, 0.28571429f, 1, 0, 1, 44, 36, 0, 0, 0, 0, 80, 20000, 0, 0, 1 } },
    { "Deep Wow",           { 0.78571429f, 0.78571429f, 1, 0, 1, 62, 42, 35, 55, 88, 0, 70, 5200, 0, 0, 1 } },
    { "Detune Drift",       { 0.58009536f, 0.62382033f, 0, 1, 1, 68, 46, 25, 20, 100, 0, 80, 7200, 0, 0, 1 } },
    { "Dotted Wide",        { 0.42857143f, 0.42857143f, 1, 0, 1, 52, 40, 18, 12, 22, 0, 45, 7500, 0, 0, 1 } },
    { "Dub Chamber",        { 0.64285714f, 0.64285714f, 1, 0, 1, 74, 50, 45, 18, 10, 0, 220, 2200, 0, -1.5f, 1 } },
    { "Flutter Machine",    { 0.28571429f, 0.28571429f, 1, 0, 0, 56, 40, 68, 100, 8, 0, 100, 4000, 0, 0, 1 } },
    { "Glass Halves",       { 0.85714286f, 0.85714286f, 1, 0, 1, 80, 44, 0, 0, 4, 0, 60, 14000, 0, 0, 1 } },
    { "Init",               { 0.5802873969078064f, 0.5802873969078064f, 1, 0, 1, 35, 29.39999961853027f, 0, 0, 0, 0, 20, 8744.181640625f, 0, 0, 1 } },
    { "Phase Trails",       { 0.42857143f, 0.42857143f, 1, 0, 1, 58, 40, 10, 5, 28, 78, 55, 10000, 0, 0, 1 } },
    { "Ping Pong Eighths",  { 0.35714286f, 0.35714286f, 1, 0, 2, 55, 40, 0, 0, 6, 0, 70, 12000, 0, 0, 1 } },
    { "Ping Pong Quarters", { 0.57142857f, 0.57142857f, 1, 0, 2, 58, 42, 0, 0, 12, 0, 60, 9000, 0, 0, 1 } },
    { "Precision Slap",     { 0.22137542f, 0.22137542f, 1, 1, 0, 8, 26, 0, 0, 0, 0, 150, 12000, 0, 0, 1 } },
    { "Shimmer Phase",      { 0.21428571f, 0.21428571f, 1, 0, 0, 48, 36, 0, 0, 0, 100, 40, 16000, 0, 0, 1 } },
    { "Slapback",           { 0.25136532f, 0.25136532f, 1, 1, 0, 10, 30, 28, 8, 0, 0, 140, 9000, 0, 0, 1 } },
    { "Tape Bounce",        { 0.64285714f, 0.64285714f, 1, 0, 2, 72, 48, 60, 35, 30, 15, 130, 4800, 0, 0, 1 } },
    { "Tape Wash",          { 0.35714287f, 0.35714287f, 1, 0, 2, 100, 46, 100, 40, 20, 0, 90, 4200, 0, 0, 1 } },
    { "Triplet Bounce",     { 0.28571429f, 0.28571429f, 1, 0, 2, 64, 44, 22, 10, 14, 0, 90, 8000, 0, 0, 1 } },
    { "Vibrato Echo",       { 0, 0, 1, 0, 0, 42, 50, 15, 18, 72, 34, 50, 9500, 0, 0, 1 } },
    { "Warble Slap",        { 0.33548143f, 0.33548143f, 1, 1, 0, 24, 38, 42, 82, 26, 0, 110, 6500, 0, 0, 1 } },
};
// clang-format on

class RefletPresetsTest : public ::testing::Test
{
protected:
    // Declared before the store, which is given the host's parameters and so has to be built after
    // them and destroyed before them.
    vx::plugin::ParameterHost host { vx::reflet::createParameterLayout(), "Quillmere Reflet" };
    PresetStore store { host.parameters, "Quillmere Reflet",
                        { RefletFactoryPresets::originalFilenames, RefletFactoryPresets::namedResourceListSize,
                          &RefletFactoryPresets::getNamedResource, RefletFactoryPresets::namedResourceList } };

    // The store scans again before each test body, so the names and loads below work on a filled
    // list.
    void SetUp() override { store.rescan(); }
};

TEST_F (RefletPresetsTest, TwentyTwoNamesInAscendingOrder)
{
    const auto& names = store.getFactoryNames();
    // An ASSERT, because the loop indexes the table by the store's count and would run past its
    // end if the store had more names.
    ASSERT_EQ (names.size(), (int) std::size (kPresets));
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (names[i], kPresets[i].name);
        if (i > 0)
        {
            // Strictly less than zero, so two equal names fail as well as two in the wrong order.
            EXPECT_LT (names[i - 1].compare (names[i]), 0) << names[i];
        }
    }
}

TEST_F (RefletPresetsTest, EveryFileHoldsTheTablesValuesInLayoutOrderAndLoads)
{
    // Ties the id list to the real layout: a parameter added or removed stops the test here,
    // before any file is compared.
    ASSERT_EQ (host.getParameters().size(), (int) std::size (kIds));
    for (const auto& preset : kPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto file = store.readFactory (preset.name);
        ASSERT_NE (file, nullptr);
        // Through the same parse a restored state takes.
        const auto xml = vx::plugin::parseXmlText (file->toString());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
        // stateVersion has to be the only attribute on the root, so anything else saved along with
        // a preset shows up.
        EXPECT_EQ (xml->getNumAttributes(), 1);
        EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 1);
        // The loop below indexes ids and values by child, so the count has to match first.
        ASSERT_EQ (xml->getNumChildElements(), (int) std::size (kIds));
        for (int i = 0; i < xml->getNumChildElements(); ++i)
        {
            const auto* child = xml->getChildElement (i);
            EXPECT_TRUE (child->hasTagName ("PARAM"));
            EXPECT_EQ (child->getStringAttribute ("id"), kIds[i]);
            // Compared exactly: the file's decimal text, narrowed to float, must be the very float
            // of the table's literal. A tolerance would let a rounded or re-saved value pass.
            EXPECT_EQ ((float) child->getDoubleAttribute ("value"), preset.values[i]) << kIds[i];
        }

        // Loaded, each value is the nearest the parameter holds.
        ASSERT_TRUE (store.load (PresetStore::Kind::factory, preset.name));
        EXPECT_EQ (store.selection().name, preset.name);
        // Rounding to what a parameter can hold must not make a freshly loaded preset look edited.
        EXPECT_EQ (store.modifiedParameter(), juce::String());
        for (int i = 0; i < (int) std::size (kIds); ++i)
        {
            auto* parameter = host.parameters.getParameter (kIds[i]);
            // Sends the table's value to 0 to 1 and back, as a load does, so the expected value
            // has the same limits, steps and float rounding as the stored one. That is what allows
            // the exact comparison.
            const float held = parameter->convertFrom0to1 (parameter->convertTo0to1 (preset.values[i]));
            EXPECT_EQ (host.parameters.getRawParameterValue (kIds[i])->load(), held) << kIds[i];
        }
    }
}

TEST_F (RefletPresetsTest, FreeTimesReadAsTheirMilliseconds)
{
    struct Case
    {
        const char* name;
        int side;
        int ms;
    };
    // Side 0 is the left time and 1 the right. "Detune Drift" has both: position 0.58009536 must
    // read as 640 ms and 0.62382033 as 780 ms, so the map from position to time is not a straight
    // line up to 3000 ms.
    const Case cases[] = { { "Precision Slap", 0, 95 }, { "Slapback", 0, 110 }, { "Warble Slap", 0, 175 },
                           { "Detune Drift", 0, 640 }, { "Detune Drift", 1, 780 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + juce::String (c.side));
        ASSERT_TRUE (store.load (PresetStore::Kind::factory, c.name));
        // Only with timeunit at 1 do the positions stand for free times; at 0 the same numbers
        // would select note lengths.
        EXPECT_EQ (host.parameters.getRawParameterValue ("timeunit")->load(), 1.0f);
        const float position = host.parameters.getRawParameterValue (c.side == 1 ? "rtime" : "ltime")->load();
        // The small tolerance takes up the float rounding of the stored position; a shift in the
        // time map itself would move the result much further.
        EXPECT_NEAR (vx::quillmerereflet::timeMap().range.convertFrom0to1 (position), (float) c.ms, 0.01f);
    }
}
} // namespace
