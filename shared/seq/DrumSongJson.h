#pragma once

#include "shared/seq/DrumSong.h"
#include "shared/seq/FlatJson.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** The drum song's one stored and exchanged JSON form: state, presets, undo texts and the
    page. The writer leaves out defaults; the reader starts from a default song and clamps. */
namespace tambrel_state
{
juce::var songToVar (const vx::seq::drums::DrumSong& song);

/** Void (written as null) for a pattern that is default in every field. */
juce::var patternToVar (const vx::seq::drums::DrumPattern& pattern);

/** False for a root that is not an object: the song is untouched. Otherwise the song is
    replaced whole by what was read. */
bool songFromVar (const juce::var& json, vx::seq::drums::DrumSong& song);

/** Writes the 8 values only when json is an array of 8 distinct integers 0..7. */
void readPermutation (const juce::var& json, std::uint8_t (&values)[vx::seq::drums::kRowsPerPattern]);

/** Tells a song apart from a preset's song by its pattern content alone: kit, notes, mutes,
    solos, row order, voices and locks play no part. Stable within one build. */
std::int64_t songFingerprint (const vx::seq::drums::DrumSong& song);

/** The song's one-line text. */
juce::String songText (const vx::seq::drums::DrumSong& song);

/** Text behind the size and nesting guards, then songFromVar; false when nothing was read. */
bool songFromJson (const juce::String& text, vx::seq::drums::DrumSong& song);
/** The same with a reader kept by the caller, whose table is then made only once. */
bool songFromJson (const juce::String& text, vx::seq::drums::DrumSong& song, vx::seq::FlatJson& reader);
} // namespace tambrel_state
