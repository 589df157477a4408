#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vx::dsp
{
struct TempoDivision
{
    const char* label;
    float beats;
};

/** Each note value lists triplet, straight, dotted: not sorted by length, a normalised
    value selects a row by position. */
inline constexpr TempoDivision kTempoDivisions[] = {
    { "1/32", 0.125f },       { "1/16T", 0.16666667f }, { "1/16", 0.25f },      { "1/16.", 0.375f },
    { "1/8T", 0.33333334f },  { "1/8", 0.5f },          { "1/8.", 0.75f },      { "1/4T", 0.6666667f },
    { "1/4", 1.0f },          { "1/4.", 1.5f },         { "1/2T", 1.3333334f }, { "1/2", 2.0f },
    { "1/2.", 3.0f },         { "1/1", 4.0f },          { "1/1.", 6.0f },
};

inline constexpr int kTempoDivisionCount = (int) (sizeof (kTempoDivisions) / sizeof (kTempoDivisions[0]));

/** Grain clock divisions, shortest first: a rate map reads them from the top of the knob. */
inline constexpr TempoDivision kGrainDensityDivisions[] = {
    { "1/128", 0.03125f }, { "1/64T", 0.041666668f }, { "1/64", 0.0625f }, { "1/32T", 0.083333336f }, { "1/32", 0.125f },
    { "1/16T", 0.16666667f }, { "1/16", 0.25f },      { "1/16.", 0.375f }, { "1/8T", 0.33333334f },    { "1/8", 0.5f },
    { "1/8.", 0.75f },      { "1/4T", 0.6666667f },   { "1/4", 1.0f },     { "1/4.", 1.5f },           { "1/2T", 1.3333334f },
    { "1/2", 2.0f },        { "1/2.", 3.0f },         { "1/1", 4.0f },     { "1/1.", 6.0f },
};
inline constexpr int kGrainDensityDivisionCount = (int) (sizeof (kGrainDensityDivisions) / sizeof (kGrainDensityDivisions[0]));

/** No offset, then the density divisions. */
inline constexpr TempoDivision kGrainOffsetDivisions[] = {
    { "0 ms", 0.0f },        { "1/128", 0.03125f }, { "1/64T", 0.041666668f }, { "1/64", 0.0625f }, { "1/32T", 0.083333336f },
    { "1/32", 0.125f },      { "1/16T", 0.16666667f }, { "1/16", 0.25f },      { "1/16.", 0.375f }, { "1/8T", 0.33333334f },
    { "1/8", 0.5f },         { "1/8.", 0.75f },     { "1/4T", 0.6666667f },    { "1/4", 1.0f },     { "1/4.", 1.5f },
    { "1/2T", 1.3333334f },  { "1/2", 2.0f },       { "1/2.", 3.0f },          { "1/1", 4.0f },     { "1/1.", 6.0f },
};
inline constexpr int kGrainOffsetDivisionCount = (int) (sizeof (kGrainOffsetDivisions) / sizeof (kGrainOffsetDivisions[0]));

/** A time control that is either free (a millisecond range) or synced (a row of a
    tempo-division table), shared by the value texts, the editor and the audio path. A rate
    map (isTime false) is free in events per second and reads its table from the knob's top,
    so turning it up always goes faster. */
struct GrainSyncMap
{
    juce::NormalisableRange<float> range;
    bool isTime = true;
    const TempoDivision* divisions = kTempoDivisions;
    int divisionCount = kTempoDivisionCount;

    /** Row selected by a normalised value: nearest to value x (count - 1) (a rate map:
        (1 - value) x (count - 1)), ties to even. */
    int divisionIndex (float value) const noexcept;

    /** Seconds of a normalised value; bpm below 1 counts as 1. */
    float toSeconds (float value, bool synced, double bpm) const noexcept;

    /** The row's label when synced, else "433 ms" or "2.50 s" (a rate map: "4.5 /s",
        "12 /s"). bpm is not used. */
    juce::String toText (float value, bool synced, double bpm) const;
};

/** A time as the time controls show it: "433 ms" below a second, else "2.50 s". */
juce::String millisecondsText (float ms);
} // namespace vx::dsp
