// The page and the plug-in share fixture files: a song as the page writes it, the compact
// text the plug-in writes back, and lane vectors with their lifted values. The page's own
// tests read the same files (plugins/tambrel/jsui/test).
#include "shared/seq/DrumSong.h"
#include "shared/seq/DrumSongJson.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
using vx::seq::drums::DrumSong;
using vx::seq::drums::Row;

juce::File fixture (const char* name)
{
    return juce::File (QUILLMERE_TAMBREL_PAGE_FIXTURES).getChildFile (name);
}

// QUILLMERE_WRITE_PAGE_FIXTURES=1 writes what the plug-in makes instead of comparing it.
bool writing()
{
    return juce::SystemStats::getEnvironmentVariable ("QUILLMERE_WRITE_PAGE_FIXTURES", {}) == "1";
}

// Trimming removes the line break that writing mode puts at the end. A file that can't be read
// gives an empty string.
juce::String readText (const char* name)
{
    return fixture (name).loadFileAsString().trim();
}

// The position in this list is the lane number that laneValue, rowFor and Row::lift use, so the
// order must match them. An unknown name gives -1.
int laneOf (const juce::String& name)
{
    return juce::StringArray { "velocity", "chance", "ratchet", "nudge" }.indexOf (name);
}

float laneValue (const Row& row, int lane, int step)
{
    switch (lane)
    {
        case 0: return row.velocity[step];
        case 1: return row.chance[step];
        case 2: return (float) row.ratchet[step];
        default: return row.nudge[step];
    }
}

// Needs a known lane, since the number indexes lift, and a values array with at least 64 entries.
// The test checks the lane before calling this.
Row rowFor (const juce::var& c)
{
    Row row;
    const int lane = laneOf (c["lane"].toString());
    row.length = (int) c["length"];
    row.lift[lane] = (float) (double) c["lift"];
    const auto* values = c["values"].getArray();
    for (int s = 0; s < 64; ++s)
    {
        const auto v = (float) (double) values->getReference (s);
        switch (lane)
        {
            case 0: row.velocity[s] = v; break;
            case 1: row.chance[s] = v; break;
            // The cast drops any fraction, so ratchet values in the fixture should be whole.
            case 2: row.ratchet[s] = (std::uint8_t) v; break;
            default: row.nudge[s] = v; break;
        }
    }
    return row;
}

juce::String number (float v)
{
    char text[32];
    // Nine significant digits are enough to bring any float back unchanged, which the exact
    // comparison of the lifted values relies on.
    std::snprintf (text, sizeof (text), "%.9g", (double) v);
    return text;
}
} // namespace

TEST (TambrelPageContract, PageTextReadsAndWritesBackAsTheCompactFixture)
{
    DrumSong fromPage;
    ASSERT_TRUE (tambrel_state::songFromJson (readText ("page-song-full.json"), fromPage));
    const auto compact = tambrel_state::songText (fromPage);
    // Written before the comparison, so the checks below then read the new file.
    if (writing())
        fixture ("page-song-compact.json").replaceWithText (compact + "\n");
    EXPECT_EQ (compact, readText ("page-song-compact.json"));

    // The compact form is the same song as the full one.
    DrumSong fromCompact;
    ASSERT_TRUE (tambrel_state::songFromJson (readText ("page-song-compact.json"), fromCompact));
    // Reading the compact text and writing it again must give the same text, so nothing is lost on
    // a second pass.
    EXPECT_EQ (tambrel_state::songText (fromCompact), compact);
}

TEST (TambrelPageContract, LaneVectorsLiftAsThePageShowsThem)
{
    const auto file = fixture ("lift-cases.json");
    auto cases = juce::JSON::parse (file.loadFileAsString());
    ASSERT_TRUE (cases.isArray());
    // An empty list would otherwise pass without testing a lane.
    ASSERT_GT (cases.size(), 0);
    juce::StringArray lines;
    for (int i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const int lane = laneOf (c["lane"].toString());
        // Stops on a misspelt lane before it is used as an index. In writing mode this also leaves
        // the file untouched, as it is replaced only after the loop.
        ASSERT_GE (lane, 0);
        const auto lifted = rowFor (c).lifted();
        // Rebuilds the whole case: the inputs are copied from the parsed file and only the
        // expected values are computed anew. A case can therefore be added with just its inputs
        // and filled in by a writing run.
        if (writing())
        {
            juce::StringArray values, expected;
            for (int s = 0; s < 64; ++s)
            {
                values.add (juce::String ((double) c["values"][s]));
                expected.add (number (laneValue (lifted, lane, s)));
            }
            lines.add ("{\"lane\": \"" + c["lane"].toString() + "\", \"lift\": " + juce::String ((double) c["lift"]) + ", \"length\": "
                       + juce::String ((int) c["length"]) + ", \"values\": [" + values.joinIntoString (", ") + "], \"expected\": ["
                       + expected.joinIntoString (", ") + "]}");
            continue;
        }
        const auto* expected = c["expected"].getArray();
        ASSERT_NE (expected, nullptr) << "case " << i << " has no expected values";
        // Compares all 64 steps, including those past the row's length.
        for (int s = 0; s < 64; ++s)
            ASSERT_EQ (laneValue (lifted, lane, s), (float) (double) expected->getReference (s)) << "case " << i << " step " << s;
    }
    // One write at the end, once every case has been turned into a line.
    if (writing())
        file.replaceWithText ("[\n" + lines.joinIntoString (",\n") + "\n]\n");
}
