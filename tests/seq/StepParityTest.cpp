// The step page mirrors two engine rules: where each lane stands at a step counter, and what a
// lift does to a lane. Both sides check themselves against one committed table,
// tests/seq/fixtures/step-parity.json, which this test writes from the engine: a change on
// either side that breaks the mirror fails here or in the page's own test.
// QUILLMERE_WRITE_PARITY=1 rewrites the table after a deliberate engine change.

#include "shared/seq/StepSequencer.h"
#include "shared/seq/StepSong.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace vx::seq
{
namespace
{
    juce::File parityFile() { return juce::File (QUILLMERE_STEP_PARITY); }

    // Single precision values with enough digits that Math.fround of the text gives them back.
    std::string single (float v)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", (double) v);
        return text;
    }

    std::string threeDecimalText (float v)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.3f", (double) v);
        std::string s = text;
        // "0.500" reads as 0.5 either way; keep it short like the song's own texts.
        while (s.find ('.') != std::string::npos && (s.back() == '0' || s.back() == '.'))
        {
            const bool dot = s.back() == '.';
            s.pop_back();
            if (dot)
                break;
        }
        return s == "-0" ? "0" : s;
    }

    template <typename T, typename Write>
    std::string array (const T* values, int count, Write write)
    {
        std::string s = "[";
        for (int i = 0; i < count; ++i)
            s += (i > 0 ? "," : "") + write (values[i]);
        return s + "]";
    }

    std::string integer (int v) { return std::to_string (v); }

    /** Lanes as the page holds them: unit values of three decimals, lifts of three decimals. */
    std::string patternText (const Pattern& p, bool lifted)
    {
        const auto unit = [lifted] (float v) { return lifted ? single (v) : threeDecimalText (v); };
        std::string s = "{";
        s += "\"on\":" + array (p.on, kSteps, [] (bool v) { return std::string (v ? "1" : "0"); });
        s += ",\"degree\":" + array (p.degree, kSteps, [] (std::uint8_t v) { return integer (v); });
        s += ",\"velocity\":" + array (p.velocity, kSteps, unit);
        s += ",\"length\":" + array (p.length, kSteps, unit);
        s += ",\"chance\":" + array (p.chance, kSteps, unit);
        s += ",\"octave\":" + array (p.octave, kSteps, [] (std::int8_t v) { return integer (v); });
        s += ",\"ratchet\":" + array (p.ratchet, kSteps, [] (std::int8_t v) { return integer (v); });
        s += ",\"cc1\":" + array (p.cc1, kSteps, unit);
        s += ",\"cc2\":" + array (p.cc2, kSteps, unit);
        s += ",\"lengths\":" + array (p.lengths, kLanes, [] (std::int32_t v) { return integer (v); });
        if (! lifted)
            s += ",\"lift\":" + array (p.lift, kLanes, [] (float v) { return threeDecimalText (v); });
        return s + "}";
    }

    struct Lcg
    {
        std::uint32_t state;
        std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
        int below (int n) { return (int) ((next() >> 8) % (std::uint32_t) n); }
        float unit() { return (float) (below (1001) / 1000.0); }
    };

    /** A pattern with every lane busy, its values in the ranges the song allows. */
    Pattern patternFor (std::uint32_t seed, int toneCount)
    {
        Lcg r { seed };
        Pattern p;
        for (int s = 0; s < kSteps; ++s)
        {
            p.on[s] = r.below (3) != 0;
            // A few degrees above the scale's top, which a lift brings back into it.
            p.degree[s] = (std::uint8_t) r.below (toneCount + 3);
            p.velocity[s] = r.unit();
            p.length[s] = r.unit();
            p.chance[s] = r.unit();
            p.octave[s] = (std::int8_t) (r.below (5) - 2);
            p.ratchet[s] = (std::int8_t) (1 + r.below (4));
            p.cc1[s] = r.unit();
            p.cc2[s] = r.unit();
        }
        for (int l = 0; l < kLanes; ++l)
            p.lengths[l] = 1 + r.below (64);
        return p;
    }

    std::string parityText()
    {
        std::string s = "{\n\"laneIndex\": [\n";
        const int lengths[] { 1, 2, 3, 5, 7, 16, 33, 64 };
        const std::int64_t steps[] { -5,
                                     0,
                                     1,
                                     2,
                                     15,
                                     16,
                                     17,
                                     63,
                                     64,
                                     65,
                                     1000,
                                     123456789,
                                     2147483647,
                                     2147483648,
                                     4294967299,
                                     9007199254740991,
                                     9007199254740992,
                                     9007199254740993,
                                     4611686018427400000,
                                     std::numeric_limits<std::int64_t>::max() };
        bool first = true;
        for (int direction = 0; direction < 4; ++direction)
            for (int L : lengths)
                for (auto k : steps)
                {
                    char line[160];
                    std::snprintf (line, sizeof (line), "%s{\"length\":%d,\"step\":\"%" PRId64 "\",\"direction\":%d,\"index\":%d}",
                                   first ? "" : ",\n", L, k, direction, StepSequencer::laneIndex (L, k, direction));
                    s += line;
                    first = false;
                }

        s += "\n],\n\"lift\": [\n";
        // Halves (±0.5 over odd spans), the ends, tiny and near-full lifts, one lane each.
        const float lifts[][kLanes] {
            { 0.5f, -0.5f, 0.25f, -0.25f, 0.5f, -0.5f, 0.333f, -0.667f },
            { -0.5f, 0.5f, 1.0f, -1.0f, -0.5f, 0.5f, 0.001f, -0.001f },
            { 1.0f, 0.999f, -0.999f, 0.1f, 1.0f, -1.0f, 0.3f, -0.3f },
            { -1.0f, 0.0f, 0.7f, -0.7f, 0.3f, 0.3f, 0.125f, 0.875f },
            { 0.167f, -0.167f, 0.0f, 0.0f, -0.3f, -0.7f, 0.6f, -0.6f },
            { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
        };
        const int toneCounts[] { 7, 5, 12, 2, 7, 6 };
        for (int c = 0; c < (int) std::size (lifts); ++c)
        {
            auto p = patternFor (0x51u + 977u * (std::uint32_t) c, toneCounts[c]);
            std::copy (std::begin (lifts[c]), std::end (lifts[c]), p.lift);
            s += c > 0 ? ",\n" : "";
            s += "{\"toneCount\":" + integer (toneCounts[c]) + ",\n \"pattern\":" + patternText (p, false)
                 + ",\n \"lifted\":" + patternText (p.lifted (toneCounts[c]), true) + "}";
        }
        return s + "\n]\n}\n";
    }

    TEST (StepParity, TheCommittedTableIsWhatTheEngineDoes)
    {
        const auto text = parityText();
        const auto file = parityFile();
        if (const auto* write = std::getenv ("QUILLMERE_WRITE_PARITY"); write != nullptr && *write == '1')
        {
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText (juce::String (text), false, false, "\n"));
        }
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        EXPECT_TRUE (file.loadFileAsString().toStdString() == text)
            << "the engine no longer matches " << file.getFullPathName() << "; rewrite it with QUILLMERE_WRITE_PARITY=1 "
            << "and run the page's tests";
    }

    TEST (StepParity, TheTableIsReadableJsonWithEveryCase)
    {
        const auto json = juce::JSON::parse (parityFile().loadFileAsString());
        ASSERT_EQ (json["laneIndex"].size(), 4 * 8 * 20);
        ASSERT_EQ (json["lift"].size(), 6);
        // The step counter travels as text: the largest ones are beyond what a double holds.
        EXPECT_EQ (json["laneIndex"][19]["step"].toString(), "9223372036854775807");
    }
} // namespace
} // namespace vx::seq
