#pragma once

#include "shared/plugin/DrumLink.h"
#include "shared/seq/StepSong.h"
#include "shared/seq/StepStyles.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vx::seq::follow
{
/** How diced notes follow a running drum sequencer. */
enum Mode : int
{
    off = 0,
    automatic = 1, // becomes a mode by the style's name before use
    withKick = 2,
    aroundKick = 3,
    withHats = 4,
    answerSnare = 5
};

/** "Auto" by the style: Bass with the kick, Arp with the hats, Melodic answers the snare, the
    rest roll round the kick. Every other mode stays as it is. */
Mode resolved (Mode mode, const Style& style) noexcept;

/** The drum hits laid over our steps. */
struct Grid
{
    bool kick[kSteps] {};
    bool snare[kSteps] {};
    bool hat[kSteps] {};
    bool accent[kSteps] {};
};

/** stepBeats is our step's length in beats, notesLength the Notes lane's loop. A hit marks
    the step it lies strictly closer than half a step to, measured round the drum loop. */
Grid buildGrid (const vx::plugin::drumlink::Drums& drums, double stepBeats, int notesLength) noexcept;

/** The positions 0..15 midway between the kick before and the kick after them. */
void betweenKicks (const Grid& grid, bool (&flags)[16]) noexcept;

/** A copy of the style whose grooves favour and shun the grid's positions by mode. */
Style drumWeighted (const Style& style, Mode mode, const Grid& grid) noexcept;

/** Fits the Notes lane's on and degree to the drums, around its step locks. */
void afterDice (Pattern& pattern, Mode mode, const Grid& grid) noexcept;

/** Steps under a loud kick, snare or clap sound at least 0.95. */
void liftAccents (Pattern& pattern, const Grid& grid) noexcept;

struct Followed
{
    Mode mode = off;
    vx::plugin::drumlink::Drums drums;
};

/** The page's follow choice (the "drumFollow" text) over a listing: by id, else by name, else
    the first listed. The listing is asked for only while following is on. */
Followed followedDrums (const juce::String& followText,
                        const std::function<std::vector<vx::plugin::drumlink::Drums>()>& listing = vx::plugin::drumlink::list);

/** The page's listing: {"follow", "drums": [{"id", "name"}], "following"}. */
juce::var followState (const juce::String& followText,
                       const std::function<std::vector<vx::plugin::drumlink::Drums>()>& listing = vx::plugin::drumlink::list);
} // namespace vx::seq::follow
