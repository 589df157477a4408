#pragma once

#include <cstdint>

namespace vx::seq
{
inline constexpr int kSteps = 64;
inline constexpr int kLanes = 8;
inline constexpr int kPatterns = 8;

/** Lane numbers, the same in lengths, lifts, locks, shown and order. */
enum Lane : int
{
    notesLane = 0,
    velocityLane = 1,
    lengthLane = 2,
    chanceLane = 3,
    octaveLane = 4,
    ratchetLane = 5,
    cc1Lane = 6,
    cc2Lane = 7
};

/** "Notes", "Velocity", ... "CC 2". */
const char* laneName (int lane) noexcept;

/** One melodic pattern: 8 lanes of 64 steps, each repeating over its own loop length.
    Steps at or beyond a lane's length are kept, so lengthening a lane brings them back. */
struct Pattern
{
    bool on[kSteps];
    std::uint8_t degree[kSteps];    // 0..24
    std::uint8_t inversion[kSteps]; // 0..5
    float velocity[kSteps];
    float length[kSteps];
    float chance[kSteps];
    std::int8_t octave[kSteps];  // -2..2
    std::int8_t ratchet[kSteps]; // 1..4
    float cc1[kSteps];
    float cc2[kSteps];
    std::int32_t lengths[kLanes];
    float lift[kLanes];
    bool laneLocked[kLanes];
    bool stepLocked[kLanes][kSteps];

    Pattern() noexcept { clear(); }

    /** Every field back to its default. */
    void clear() noexcept;

    /** This pattern with each lane's lift folded into its steps and every lift 0; toneCount
        (the scale's tones) bounds the Notes lane. */
    Pattern lifted (int toneCount) const noexcept;
};

/** The chord lane of one pattern. */
struct Harmony
{
    std::uint8_t root[kSteps];   // 0..11, or 255: the previous chord holds
    std::uint8_t colour[kSteps]; // 0..7
    bool borrowed[kSteps];
    std::uint8_t voicing[kSteps]; // 0..3
    std::int32_t length = 16;
    bool laneLocked = false;
    bool stepLocked[kSteps];

    Harmony() noexcept;

    bool operator== (const Harmony& other) const noexcept;
    bool operator!= (const Harmony& other) const noexcept { return ! (*this == other); }
};

/** The song's scale: natural minor on C unless set otherwise. A semitone is in the scale
    exactly when its weight is above 0; the root always is. */
struct Scale
{
    bool inScale[12] { true, false, true, true, false, true, false, true, true, false, true, false };
    float weight[12] { 3.0f, 0.0f, 1.0f, 1.5f, 0.0f, 1.0f, 0.0f, 2.0f, 1.0f, 0.0f, 1.0f, 0.0f };
    std::int32_t root = 0;

    /** The number of in-scale semitones. */
    int toneCount() const noexcept;
};

/** A step song: 8 patterns, their chord lanes, the scale and the view and chord settings. */
struct Song
{
    Pattern patterns[kPatterns];
    Harmony harmony[kPatterns];
    bool harmonyMode = false;
    std::uint8_t harmonyCell = 1; // 0 step, 1 beat, 2 bar
    bool harmonyBass = false;
    std::int32_t harmonyStyle = 0; // 0, 3, 6 or 7
    float harmonyChanges = 0.5f;
    float harmonyColour = 0.35f;
    Scale scale;
    bool shown[kLanes] { true, true, true, true, true, false, false, false };
    std::uint8_t order[kLanes] { 3, 0, 4, 1, 2, 5, 6, 7 };
    bool linked = false;
    bool chanceGate = false;

    /** The start song: pattern 1 sounds on every fourth step. */
    Song() noexcept;

    /** What is played and exported: every pattern lifted for the scale's tone count. */
    Song lifted() const noexcept;
};
} // namespace vx::seq
