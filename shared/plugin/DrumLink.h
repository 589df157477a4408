#pragma once

#include "shared/seq/DrumSong.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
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

/** 1 to 64 hexadecimal characters: the only ids a link file is ever named after, so a stored
    id can never name a path outside the link folder. */
bool isLinkId (const juce::String& id);

/** The link file's text for the playing pattern, on one line: the id, the track name (or
    "Tambrel " and the id's first four characters upper-cased), the step length in beats, the
    raw swing and the pattern's rows by voice (stored row i is entry part[i]), lifted, each
    with its hits up to its length and its velocities to 2 decimals. */
juce::String linkText (const juce::String& id, const juce::String& trackName, double rateBeats, float swing,
                       const vx::seq::drums::DrumPattern& pattern,
                       const std::uint8_t (&part)[vx::seq::drums::kRowsPerPattern]);

/** The writer of one instance's link file. The temporary file of each write is made in a
    sibling of the link folder, so a reader listing the folder never sees it. Message thread. */
class Publisher
{
public:
    /** A publisher outside a plug-in client writes and deletes nothing. */
    explicit Publisher (bool publishes = true) : active (publishes) {}
    /** Withdraws, so a closed instance leaves no file behind. */
    ~Publisher();

    Publisher (const Publisher&) = delete;
    Publisher& operator= (const Publisher&) = delete;

    /** One tick: adopts linkId (withdrawing the file of the previous id), then writes the
        text when it changed and refreshes the file's time once a second when it did not. A
        file that could not be refreshed is written again at the next tick. The text is asked
        for only when there is a file to publish; nowMs is the wall clock. */
    void update (const juce::String& linkId, const std::function<juce::String()>& text, juce::int64 nowMs);

    /** Deletes the file of the current id and forgets the last text. */
    void withdraw();

    /** The folder where the temporary files are written. */
    static juce::File temporaryFolder();

    juce::String id;        // published under; nothing is published unless it is a link id
    juce::String lastText;  // last written successfully
    juce::int64 lastWrite = 0;

private:
    bool active;
};
} // namespace vx::plugin::drumlink
