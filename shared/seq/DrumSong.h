#pragma once

#include <cstdint>

namespace vx::seq::drums
{
inline constexpr int kStepsPerRow = 64;
inline constexpr int kRowsPerPattern = 8;
inline constexpr int kPatternsPerSong = 8;

/** The largest nudge either way, in steps. */
inline constexpr float kMaxNudge = 0.5f;

/** One drum lane. Step data beyond `length` is kept, so lengthening a row brings it back.
    Lanes (for `lift` and `laneLocked`): 0 velocity, 1 chance, 2 ratchet, 3 nudge. */
struct Row
{
    bool on[kStepsPerRow] {};
    float velocity[kStepsPerRow];
    float chance[kStepsPerRow];
    std::uint8_t ratchet[kStepsPerRow];
    float nudge[kStepsPerRow] {};
    std::int32_t length = 16;
    float lift[4] {};
    bool locked = false;
    bool stepLocked[kStepsPerRow] {};
    bool laneLocked[4] {};

    Row() noexcept;

    /** This row with its lifts folded into its step values and the lifts reset to 0. */
    Row lifted() const noexcept;
};

struct DrumPattern
{
    Row rows[kRowsPerPattern];
};

/** A drum song: 8 patterns of 8 rows. Rows are stored in the order the user made them;
    `part` tells which voice each stored row plays, `order` where it is shown. */
struct DrumSong
{
    DrumPattern patterns[kPatternsPerSong];
    std::uint8_t notes[kRowsPerPattern] { 36, 38, 39, 42, 46, 45, 37, 51 };
    bool muted[kRowsPerPattern] {};
    bool soloed[kRowsPerPattern] {};
    std::int32_t kit = 0;
    bool linked = false;
    std::uint8_t order[kRowsPerPattern] { 0, 1, 2, 3, 4, 5, 6, 7 };
    std::uint8_t part[kRowsPerPattern] { 0, 1, 2, 3, 4, 5, 6, 7 };

    /** The playing copy: every row lifted, the song's own fields as they are. */
    DrumSong lifted() const noexcept;
};

struct Kit
{
    const char* name;
    std::uint8_t notes[kRowsPerPattern]; // by voice
};

/** The built-in note maps; `DrumSong::kit` 7 means custom notes. */
inline constexpr Kit kKits[] {
    { "General MIDI", { 36, 38, 39, 42, 46, 45, 37, 51 } },
    { "Pads", { 36, 37, 38, 39, 40, 41, 42, 43 } },
    { "XLN XO", { 36, 38, 39, 40, 41, 37, 42, 43 } },
    { "Roland TR-8S / TR-8", { 36, 38, 39, 42, 46, 43, 37, 51 } },
    { "Behringer RD-8", { 36, 40, 39, 42, 46, 45, 37, 51 } },
    { "Behringer RD-9", { 36, 38, 39, 42, 46, 45, 37, 51 } },
    { "Korg volca beats", { 36, 38, 39, 42, 46, 43, 50, 49 } },
};
inline constexpr int kCustomKit = 7;

/** True when part holds each of 0..7 once. */
bool isVoicePermutation (const std::uint8_t (&part)[kRowsPerPattern]) noexcept;

/** The pattern with its rows in voice order: row part[r] of the result is stored row r.
    A part that is not a permutation (only a bad writer makes one) is read as the identity. */
DrumPattern voiceOrdered (const DrumPattern& stored, const std::uint8_t (&part)[kRowsPerPattern]) noexcept;

/** The inverse: stored row r becomes row part[r] of the voice-ordered pattern. */
void storeVoiceOrdered (const DrumPattern& voiceOrder, const std::uint8_t (&part)[kRowsPerPattern],
                        DrumPattern& stored) noexcept;
} // namespace vx::seq::drums
