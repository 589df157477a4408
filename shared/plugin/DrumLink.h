#pragma once

#include "shared/seq/DrumSong.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vx::plugin::drumlink
{
/** The folder every drum sequencer instance publishes its link file in: "Link/Drums" in the
    maker's user-data folder (so QUILLMERE_USER_DATA redirects it). Neither made nor examined. */
juce::File folder();

/** One running drum sequencer, as its link file tells it. Only on, velocity and length of the
    rows come from the file; entry v of rows is drum voice v. */
struct Drums
{
    juce::String id;
    juce::String name;
    double rate = 0.25; // beats per drum step
    float swing = 0.0f;
    vx::seq::drums::Row rows[vx::seq::drums::kRowsPerPattern];
};

/** How old a link file may be and still count as a live instance, and when it is removed. */
inline constexpr juce::int64 kLiveMs = 5000;
inline constexpr juce::int64 kStaleDeleteMs = 3600000;
inline constexpr juce::int64 kMaxFileBytes = 262144;

/** Every live link file's record, sorted by name (code points, case counts; equal names in
    no given order). Broken files are left out; files older than an hour are deleted. */
std::vector<Drums> list();

/** One record from a file's text; false when it is not an object with a text "id". */
bool drumsFromJson (const juce::String& text, Drums& out);
} // namespace vx::plugin::drumlink
