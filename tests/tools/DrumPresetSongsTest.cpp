/*
 * Checks that the drum preset recipes on disk build the songs they promise. factoryRecipes parses
 * the recipe file anew for each test that needs it; the names are compared with the tables here,
 * and presetSong then turns each recipe into a song that is held against the groove of the same
 * name. By that contract pattern 0 is the groove, pattern 1 a fill and the later patterns are
 * empty, with Init as the one preset that has no groove. The last test feeds presetSong settings
 * it must refuse.
 */
#include "tests/seq/DrumTestPatterns.h"
#include "tools/DrumPresetSongs.h"
#include "tools/PresetRecipes.h"

#include <gtest/gtest.h>

#include <set>

namespace vx::tools::drumpresets
{
namespace
{
    using namespace vx::seq::drums;
    using vx::seq::drums::testing::samePattern;

    // The order counts: recipe i must carry name i, so a recipe added, dropped or moved needs the
    // same change here.
    const char* const kFactoryNames[] {
        "Breaks - Big Beat", "Breaks - Electro Break", "Breaks - Funky Break", "Breaks - Ghost Notes", "Breaks - Jungle Chop",
        "Breaks - Nu Skool", "Breaks - Rolling Toms", "Breaks - Shuffle Break", "D&B - Dancefloor", "D&B - Halftime",
        "D&B - Jump Up", "D&B - Liquid Glide", "D&B - Minimal Pressure", "D&B - Neuro Step", "D&B - Roller", "D&B - Two Step",
        "Electro - Breaking Grid", "Electro - Cold Wave", "Electro - Cosmic Funk", "Electro - Detroit Funk",
        "Electro - Freestyle", "Electro - Laser Toms", "Electro - Miami Bass", "Electro - Robot Walk",
        "Garage - Bassline Bump", "Garage - Breakstep", "Garage - Grime Bar", "Garage - Late Shuffle", "Garage - Skippy",
        "Garage - Speed Garage", "Garage - Sunday Two Step", "Garage - Two Step", "Hip-Hop - Boom Bap",
        "Hip-Hop - Drunk Feel", "Hip-Hop - Dusty Rim", "Hip-Hop - Golden Era", "Hip-Hop - Head Nod", "Hip-Hop - Lazy Kick",
        "Hip-Hop - Study Beat", "Hip-Hop - West Coast", "House - Afro Sunset", "House - Chicago Box", "House - Classic Jack",
        "House - Deep Shuffle", "House - Disco Lift", "House - Late Night Deep", "House - Lo-Fi Tape", "House - Tribal Floor",
        "Init", "Techno - Berlin Ride", "Techno - Dub Chamber", "Techno - Hypnotic Twelve", "Techno - Industrial Stomp",
        "Techno - Minimal Tick", "Techno - Peak Time Roll", "Techno - Rumble Room", "Techno - Warehouse Floor",
        "Trap - Bounce", "Trap - Classic Trap", "Trap - Cloud Rap", "Trap - Dark Low End", "Trap - Drill Slide",
        "Trap - Rolling Hats", "Trap - Stutter", "Trap - Triplet Flow",
    };

    // Only membership is checked: each of these must be among the factory names, wherever it
    // stands there.
    const char* const kFreeNames[] {
        "Breaks - Big Beat", "Breaks - Funky Break", "Breaks - Ghost Notes", "D&B - Halftime", "D&B - Liquid Glide",
        "D&B - Roller", "Electro - Detroit Funk", "Electro - Miami Bass", "Electro - Robot Walk", "Garage - Skippy",
        "Garage - Speed Garage", "Garage - Two Step", "Hip-Hop - Boom Bap", "Hip-Hop - Golden Era", "Hip-Hop - Head Nod",
        "House - Chicago Box", "House - Classic Jack", "House - Deep Shuffle", "Init", "Techno - Minimal Tick",
        "Techno - Peak Time Roll", "Techno - Warehouse Floor", "Trap - Bounce", "Trap - Classic Trap", "Trap - Rolling Hats",
    };

    // A parse failure is reported with the reader's own message but does not stop the caller,
    // which goes on with the vector as readRecipes left it. ASSERT cannot be used in a function
    // that returns a value.
    std::vector<Recipe> factoryRecipes()
    {
        std::vector<Recipe> recipes;
        juce::String error;
        EXPECT_TRUE (readRecipes (juce::File (QUILLMERE_TAMBREL_RECIPES), recipes, error)) << error;
        return recipes;
    }

    // Returns the first value stored under the id, or an empty string if there is none, so a
    // setting left out and one stored empty look the same to the caller.
    juce::String setting (const Recipe& r, const juce::String& id)
    {
        for (const auto& [key, value] : r.settings)
            if (key == id)
                return value;
        return {};
    }

    // Compares the steps from "from" up to but not including "to". Velocity and ratchet count only
    // where b.on is true, so a difference in them on a step that is off in both rows is ignored.
    bool hitsDiffer (const Row& a, const Row& b, int from, int to)
    {
        for (int s = from; s < to; ++s)
            if (a.on[s] != b.on[s] || (b.on[s] && (a.velocity[s] != b.velocity[s] || a.ratchet[s] != b.ratchet[s])))
                return true;
        return false;
    }

    TEST (DrumPresetSongs, NamesAreTheFactoryListInItsOrder)
    {
        const auto recipes = factoryRecipes();
        // Stops on a count mismatch, since the loop below indexes the name table by the recipe's
        // position.
        ASSERT_EQ (recipes.size(), std::size (kFactoryNames));
        std::set<juce::String> names;
        for (size_t i = 0; i < recipes.size(); ++i)
        {
            EXPECT_EQ (recipes[i].name, kFactoryNames[i]);
            names.insert (recipes[i].name);
        }
        for (const char* name : kFreeNames)
            EXPECT_EQ (names.count (name), 1u) << name;
    }

    TEST (DrumPresetSongs, EachSongIsItsGrooveThenAFill)
    {
        // Kept across the loop, so a song whose fingerprint equals that of an earlier preset
        // fails.
        std::set<std::int64_t> fingerprints;
        for (const auto& recipe : factoryRecipes())
        {
            SCOPED_TRACE (recipe.name);
            DrumSong song;
            juce::String error;
            ASSERT_TRUE (presetSong (recipe.name, recipe.settings, song, error)) << error;
            for (int p = 2; p < kPatternsPerSong; ++p)
                EXPECT_TRUE (samePattern (song.patterns[p], DrumPattern())) << p;

            // Writing a song as text and reading it back must lose nothing in any pattern, the
            // empty ones included.
            DrumSong back;
            ASSERT_TRUE (tambrel_state::songFromJson (tambrel_state::songText (song), back));
            for (int p = 0; p < kPatternsPerSong; ++p)
                EXPECT_TRUE (samePattern (back.patterns[p], song.patterns[p]));
            EXPECT_TRUE (fingerprints.insert (tambrel_state::songFingerprint (song)).second);

            const auto* groove = grooveNamed (recipe.name);
            if (groove == nullptr)
            {
                // A misspelt recipe name also ends up here, and the assert then stops the test.
                ASSERT_EQ (recipe.name, "Init");
                // Init hits row 0 on steps 0, 4, 8 and 12 and has an empty second pattern. The
                // continue is needed because the checks below dereference the groove.
                DrumPattern init;
                for (int s = 0; s < 16; s += 4)
                    init.rows[0].on[s] = true;
                EXPECT_TRUE (samePattern (song.patterns[0], init));
                EXPECT_TRUE (samePattern (song.patterns[1], DrumPattern()));
                EXPECT_EQ (recipe.settings.size(), 1u);
                continue;
            }

            EXPECT_TRUE (samePattern (song.patterns[0], groovePattern (*groove)));
            // Techno, straight timing and zero swing are expected as empty settings; any other
            // style, a triplet rate or a swing above zero has to be spelled out in the recipe.
            EXPECT_EQ (setting (recipe, "style"), juce::String (groove->style) == "Techno" ? "" : groove->style);
            EXPECT_EQ (setting (recipe, "rate"), groove->triplet ? "1/16T" : "");
            const auto swing = setting (recipe, "swing");
            if (groove->swing > 0.0f)
                EXPECT_EQ (swing, juce::String (groove->swing) + "/0.75");
            else
                EXPECT_TRUE (swing.isEmpty());

            // The fill: the last beat of the longest row brings a snare, open hat or tom of its own.
            int longest = 1;
            // Rows may differ in length, so the end of the fill is taken from the longest. With 16
            // straight steps the last beat is steps 12 to 15; with 24 triplet steps it is 18 to
            // 23.
            for (const auto& r : song.patterns[1].rows)
                longest = std::max (longest, (int) r.length);
            const int beat = groove->triplet ? 6 : 4;
            bool fill = false;
            // A change in one of the three rows is enough. A fill that only alters other rows, or
            // only earlier beats, does not count.
            for (int v : { 1, 4, 5 })
                fill = fill || hitsDiffer (song.patterns[0].rows[v], song.patterns[1].rows[v], longest - beat, longest);
            EXPECT_TRUE (fill);
        }
    }

    TEST (DrumPresetSongs, BadSongSettingsAreRefused)
    {
        // In order: an unknown row name, a bad step character, an empty row, a row of 65 steps,
        // the same id twice, and a pattern 1 row for a preset that already takes that pattern from
        // its groove.
        const std::pair<const char*, std::vector<std::pair<juce::String, juce::String>>> cases[] {
            { "Init", { { "p2.cowbell", "x..." } } },
            { "Init", { { "p2.kick", "x..y" } } },
            { "Init", { { "p2.kick", "" } } },
            { "Init", { { "p3.kick", juce::String::repeatedString ("x", 65) } } },
            { "Init", { { "p2.kick", "x..." }, { "p2.kick", "...x" } } },
            { "House - Chicago Box", { { "p1.kick", "x..." } } },
        };
        for (const auto& [name, settings] : cases)
        {
            DrumSong song;
            juce::String error;
            EXPECT_FALSE (presetSong (name, settings, song, error)) << settings[0].first;
            // A refusal must also say why, so an empty message fails even when the result is
            // false.
            EXPECT_TRUE (error.isNotEmpty());
        }
        // Pattern number 8 is still accepted and 9 no longer is; an id without a pattern number
        // and row is not a song setting.
        EXPECT_TRUE (isSongSetting ("p8.ride"));
        EXPECT_FALSE (isSongSetting ("pattern"));
        EXPECT_FALSE (isSongSetting ("p9.kick"));
    }
} // namespace
} // namespace vx::tools::drumpresets
