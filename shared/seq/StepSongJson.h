#pragma once

#include "shared/seq/JsonText.h"
#include "shared/seq/StepSong.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** The step song's one stored and exchanged JSON form: state, presets, undo texts and the page. */
namespace ostin_state
{
juce::var songToVar (const vx::seq::Song& song, const juce::String& scaleName);
juce::var patternToVar (const vx::seq::Pattern& pattern);
juce::var harmonyToVar (const vx::seq::Harmony& harmony);

template <typename T, typename Convert>
juce::var arrayToVar (const T (&values)[vx::seq::kSteps], Convert convert)
{
    juce::Array<juce::var> out;
    out.ensureStorageAllocated (vx::seq::kSteps);
    for (const auto& v : values)
        out.add (convert (v));
    return out;
}

using vx::seq::threeDecimals;

/** False for a root that is not an object: song and name untouched. Otherwise the song is
    replaced whole by what was read (the song passed in only lends its scale as fallback). */
bool songFromVar (const juce::var& json, vx::seq::Song& song, juce::String& scaleName);

/** Unit lanes: numbers present replace the value, others keep it; then clamped to 0..1. */
void varToArray (const juce::var& json, float (&values)[vx::seq::kSteps]);

/** Text behind the size and nesting guards, then songFromVar. */
void songFromJson (const juce::String& text, vx::seq::Song& song, juce::String& scaleName);

using vx::seq::oneLineJson;

/** The song's one-line text. */
juce::String songText (const vx::seq::Song& song, const juce::String& scaleName);

/** Tells a song apart from a preset's song by what sounds, not by locks or view. */
std::int64_t songFingerprint (const vx::seq::Song& song);
} // namespace ostin_state
