#pragma once

// The drum sequencer's preset songs from their recipes: "p<pattern>.<voice>" settings hold a
// voice's steps in the grooves' grammar; pattern 1 of a "Style - Name" preset is that groove.

#include "shared/seq/DrumGrooves.h"
#include "shared/seq/DrumSongJson.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <utility>
#include <vector>

namespace vx::tools::drumpresets
{
inline constexpr const char* kVoiceKeys[vx::seq::drums::kRowsPerPattern] { "kick", "snare", "clap", "clhat",
                                                                            "ophat", "tom", "perc", "ride" };

/** A setting of the song ("p2.snare"), not of a parameter. */
inline bool isSongSetting (const juce::String& id)
{
    return id.length() > 3 && id[0] == 'p' && id[1] >= '1' && id[1] <= '8' && id[2] == '.';
}

/** The groove a "Style - Name" preset is named after, or nullptr. */
inline const vx::seq::drums::Groove* grooveNamed (const juce::String& presetName)
{
    for (const auto& g : vx::seq::drums::kGrooves)
        if (presetName == juce::String (g.style) + " - " + g.name)
            return &g;
    return nullptr;
}

/** The preset's song: its groove in pattern 1, every named voice text in its pattern, the
    rest default. False with what is wrong in error. */
inline bool presetSong (const juce::String& presetName, const std::vector<std::pair<juce::String, juce::String>>& settings,
                        vx::seq::drums::DrumSong& song, juce::String& error)
{
    using namespace vx::seq::drums;
    const auto* groove = grooveNamed (presetName);

    juce::String texts[kPatternsPerSong][kRowsPerPattern];
    bool named[kPatternsPerSong] {};
    for (const auto& [id, value] : settings)
    {
        if (! isSongSetting (id))
            continue;
        const int p = id[1] - '1';
        const auto voice = id.substring (3);
        int v = 0;
        while (v < kRowsPerPattern && voice != kVoiceKeys[v])
            ++v;
        if (v == kRowsPerPattern)
        {
            error = id + ": no voice " + voice;
            return false;
        }
        if (p == 0 && groove != nullptr)
        {
            error = id + ": pattern 1 is the groove's";
            return false;
        }
        const int steps = grooveSteps (value.toRawUTF8());
        if (steps <= 0 || steps > kStepsPerRow || texts[p][v].isNotEmpty())
        {
            error = id + "=" + value + (steps > 0 && steps <= kStepsPerRow ? " set twice" : " is not a step text of 1 to 64 steps");
            return false;
        }
        texts[p][v] = value;
        named[p] = true;
    }

    DrumSong s;
    if (groove != nullptr)
        s.patterns[0] = groovePattern (*groove);
    for (int p = 0; p < kPatternsPerSong; ++p)
        if (named[p])
        {
            // The same rows the dice builds from a groove: an unnamed voice is silent and as
            // long as the longest named one.
            Groove written { "", "", 0, 0.0f, false, {} };
            for (int v = 0; v < kRowsPerPattern; ++v)
                written.rows[v] = texts[p][v].toRawUTF8();
            s.patterns[p] = groovePattern (written);
        }
    song = s;
    return true;
}
} // namespace vx::tools::drumpresets
