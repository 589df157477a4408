/*
 * Feeds JSON text through the profile readers and checks what survives: one profile through
 * synthProfileFromVar, a list through synthProfilesFromVar. Bad entries are expected to vanish
 * without spoiling their neighbours, and both the targets of a profile and the profiles of a list
 * stop at 32.
 */
#include "shared/seq/SynthProfiles.h"

#include <gtest/gtest.h>

namespace ostin_state
{
namespace
{
    // Expected and actual values both pass through this, so spacing in the expected text does not
    // matter, but property order does.
    juce::String line (const juce::var& v) { return juce::JSON::toString (v, true); }

    // manyTargets (2) gives [[0,"T0"],[1,"T1"]]. With 40 the numbers stay valid controllers, so
    // only the cap can remove any.
    juce::String manyTargets (int count)
    {
        juce::StringArray t;
        for (int i = 0; i < count; ++i)
            t.add ("[" + juce::String (i) + ",\"T" + juce::String (i) + "\"]");
        return "[" + t.joinIntoString (",") + "]";
    }

    TEST (SynthProfiles, OneProfileIsCleaned)
    {
        struct Case
        {
            juce::String json;
            juce::String expected; // one-line JSON, empty for no profile
        };
        // Names and labels are trimmed, then cut to 40 and 24 characters. Target numbers round, so
        // 71.5 becomes 72, and those outside the controller range go. A bool counts as a number,
        // while null and the string "5" do not. Without a usable name there is no profile.
        const Case cases[] {
            { R"({"name":"  Mono  ","targets":[[74,"  Cutoff "],[120,"X"],[-1,"Y"],[7,"  "],[71.5,"Res"]]})",
              R"({"name": "Mono", "targets": [[74, "Cutoff"], [72, "Res"]]})" },
            { R"({"name":"A","targets":[[1],"text",[null,"N"],[true,"Mod"],["5","Five"],[1e300,"Huge"],[-1e300,"Tiny"]],"extra":1})",
              R"({"name": "A", "targets": [[1, "Mod"]]})" },
            { R"({"name":"A","targets":[[0,"123456789012345678901234567890"]]})",
              R"({"name": "A", "targets": [[0, "123456789012345678901234"]]})" },
            { R"({"name":"12345678901234567890123456789012345678901234567890"})",
              R"({"name": "1234567890123456789012345678901234567890", "targets": []})" },
            { R"({"name":"A","targets":{"0":[1,"x"]}})", R"({"name": "A", "targets": []})" },
            { R"({"name":"   "})", "" },
            { R"({"targets":[[1,"x"]]})", "" },
            { R"(["name"])", "" },
            { R"("A")", "" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.json);
            const auto profile = synthProfileFromVar (juce::JSON::parse (c.json));
            if (c.expected.isEmpty())
                EXPECT_TRUE (profile.isVoid());
            else
                EXPECT_EQ (line (profile), line (juce::JSON::parse (c.expected)));
        }

        const auto full = synthProfileFromVar (juce::JSON::parse (R"({"name":"A","targets":)" + manyTargets (40) + "}"));
        ASSERT_EQ (full["targets"].size(), 32);
        EXPECT_EQ (full["targets"][31][1].toString(), "T31");
    }

    TEST (SynthProfiles, ListKeepsFirstOfEachNameUpTo32)
    {
        // " A " trims to a repeat of "A" and is dropped, while "a" stays because names are
        // case-sensitive. The 7 and the empty name are skipped.
        const auto list = synthProfilesFromVar (juce::JSON::parse (
            R"([{"name":"A","targets":[[1,"x"]]},{"name":"B"},{"name":" A "},{"name":"a"},7,{"name":""},{"name":"C"}])"));
        ASSERT_EQ (list.size(), 4);
        const char* names[] { "A", "B", "a", "C" };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (list[i]["name"].toString(), names[i]);
        // The second "A" has no targets, so one target here shows that the first was kept.
        EXPECT_EQ (list[0]["targets"].size(), 1);

        // The nameless entry in front must not use up a slot: if it did, the last name kept would
        // be P30.
        juce::StringArray many { "{\"name\":\"\"}" };
        for (int i = 0; i < 40; ++i)
            many.add ("{\"name\":\"P" + juce::String (i) + "\"}");
        const auto capped = synthProfilesFromVar (juce::JSON::parse ("[" + many.joinIntoString (",") + "]"));
        ASSERT_EQ (capped.size(), 32);
        EXPECT_EQ (capped[31]["name"].toString(), "P31");

        // A lone profile is not taken as a list of one, and void input still gives an array.
        EXPECT_EQ (synthProfilesFromVar (juce::JSON::parse (R"({"name":"A"})")).size(), 0);
        EXPECT_TRUE (synthProfilesFromVar ({}).isArray());
    }
} // namespace
} // namespace ostin_state
