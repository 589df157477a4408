/*
 * Pins note names and octaves at the ends of the range, around middle C and below zero.
 */
#include "shared/dsp/TunerReading.h"

#include <gtest/gtest.h>

TEST (TunerReading, NoteNamesAndOctaves)
{
    struct Case
    {
        int note;
        const char* name;
        int octave;
    };
    // 69 = 5 * 12 + 9, so A in octave 5 - 1 = 4.
    for (const auto& c : { Case { 69, "A", 4 }, Case { 60, "C", 4 }, Case { 61, "C#", 4 }, Case { 0, "C", -1 },
                           Case { 11, "B", -1 }, Case { -3, "A", -1 }, Case { 127, "G", 9 } })
    {
        SCOPED_TRACE (c.note);
        EXPECT_STREQ (vx::dsp::noteName (c.note), c.name);
        EXPECT_EQ (vx::dsp::noteOctave (c.note), c.octave);
    }
}
