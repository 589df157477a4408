/*
 * Pins down how a normalised delay time becomes seconds and display text, both as a tempo division
 * and as a free time. One table of cases goes through both conversions, and a second test fixes
 * the order of the division rows and the midpoint of the free range.
 */
#include "shared/dsp/DelayTimeMap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Normalised value of a free time in ms, the inverse of the skewed range.
float valueOfMs (float ms)
{
    // 62.5 ms gives 0, 3000 ms gives 1 and 433 ms gives 0.5. Below 62.5 the base turns negative
    // and pow returns NaN.
    return std::pow ((ms - 62.5f) / 2937.5f, 0.33478475f);
}
} // namespace

TEST (DelayTimeMap, TableOfValuesGivesSecondsAndTexts)
{
    struct Case
    {
        float value;
        bool synced;
        double bpm;
        float seconds;
        const char* text;
    };
    // A synced value picks row value x 14: 5/14 is row 5, half a beat, 0.25 s at 120 bpm. Values
    // outside 0..1 land on the end rows.
    const Case cases[] = {
        { 5.0f / 14.0f, true, 120.0, 0.25f, "1/8" },
        { 5.0f / 14.0f, true, 0.0, 30.0f, "1/8" }, // bpm 0 counts as 1
        { 0.0f, true, 60.0, 0.125f, "1/32" },
        { 1.0f, true, 60.0, 6.0f, "1/1." },
        { -3.0f, true, 60.0, 0.125f, "1/32" },
        { 4.0f, true, 60.0, 6.0f, "1/1." },
        { 10.0f / 14.0f, true, 90.0, 60.0f / 90.0f * 1.3333334f, "1/2T" },
        { 0.0f, false, 120.0, 0.0625f, "62 ms" }, // 62.5 rounds to even
        { 1.0f, false, 120.0, 3.0f, "3.00 s" },
        { valueOfMs (433.0f), false, 120.0, 0.433f, "433 ms" },
        { valueOfMs (2500.0f), false, 120.0, 2.5f, "2.50 s" },
        { valueOfMs (999.2f), false, 120.0, 0.9992f, "999 ms" },
    };
    const auto& map = vx::quillmerereflet::timeMap();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_NEAR (vx::quillmerereflet::timeSeconds (c.value, c.synced, c.bpm), c.seconds, c.seconds * 1e-4f);
        EXPECT_EQ (map.toText (c.value, c.synced, c.bpm), juce::String (c.text));
    }
}

TEST (DelayTimeMap, DivisionTableIsInRowOrderNotLengthOrder)
{
    ASSERT_EQ (vx::dsp::kTempoDivisionCount, 15);
    const auto& map = vx::quillmerereflet::timeMap();
    EXPECT_EQ (map.divisions, vx::dsp::kTempoDivisions);
    EXPECT_EQ (map.divisionCount, 15);
    EXPECT_STREQ (vx::dsp::kTempoDivisions[3].label, "1/16.");
    EXPECT_FLOAT_EQ (vx::dsp::kTempoDivisions[3].beats, 0.375f);
    EXPECT_STREQ (vx::dsp::kTempoDivisions[4].label, "1/8T");
    // A triplet eighth lasts 1/3 beat, less than the 0.375 before it, so sorting by length would
    // change which division a value selects.
    EXPECT_LT (vx::dsp::kTempoDivisions[4].beats, vx::dsp::kTempoDivisions[3].beats);
    EXPECT_FLOAT_EQ (map.range.convertFrom0to1 (0.5f), 62.5f + 2937.5f * std::pow (0.5f, 1.0f / 0.33478475f));
}
