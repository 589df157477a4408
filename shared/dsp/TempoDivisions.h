#pragma once

namespace vx::dsp
{
struct TempoDivision
{
    const char* label;
    float beats;
};

/** The 15 tempo divisions, triplet / straight / dotted per note value (not sorted by
    length): a normalised value picks a row by position. */
inline constexpr TempoDivision kTempoDivisions[15] = {
    { "1/32", 0.125f },       { "1/16T", 0.16666667f }, { "1/16", 0.25f }, { "1/16.", 0.375f },
    { "1/8T", 0.33333334f },  { "1/8", 0.5f },          { "1/8.", 0.75f }, { "1/4T", 0.6666667f },
    { "1/4", 1.0f },          { "1/4.", 1.5f },         { "1/2T", 1.3333334f }, { "1/2", 2.0f },
    { "1/2.", 3.0f },         { "1/1", 4.0f },          { "1/1.", 6.0f },
};

inline constexpr int kTempoDivisionCount = 15;
} // namespace vx::dsp
