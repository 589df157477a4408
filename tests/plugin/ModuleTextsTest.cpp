/*
 * Pins the display text of the parameter formatters to worked values. One table pairs a formatter
 * with an input and its exact text, and one loop runs the rows.
 */
#include "shared/plugin/ModuleTexts.h"

#include <gtest/gtest.h>

namespace
{
using namespace vx::plugin;

TEST (ModuleTexts, WorkedExamples)
{
    struct Case
    {
        juce::String (*text) (float, int);
        float value;
        const char* expected;
    };
    // Inputs past the end of a range read like the end itself: -5 gives 2 Hz, as 0 does. In
    // toneToText 0.5 rounds to 0 and 1.5 to 2. The unit is chosen before rounding, so 999.6 stays
    // in hertz as 1000 Hz and 0.9996 s reads 1000 ms. tremoloRateToText runs the opposite way to
    // filterTimeToText: 1 gives 1/32 in the first and 1/1. in the second.
    const Case cases[] = {
        { gainDbToText, 0.0f, "0.0 dB" },
        { gainDbToText, 6.0f, "+6.0 dB" },
        { gainDbToText, -12.0f, "-12.0 dB" },
        { gainDbToText, 0.04f, "+0.0 dB" }, // the sign follows the value, not the digits
        { gainDbToText, -0.5f, "-0.5 dB" },
        { artRingFreqToText, 0.0f, "2 Hz" },
        { artRingFreqToText, 40.0f, "136 Hz" },
        { artRingFreqToText, 100.0f, "3000 Hz" },
        { artRingFreqToText, -5.0f, "2 Hz" },
        { artRingLpToText, 0.0f, "300 Hz" },
        { artRingLpToText, 60.0f, "9204 Hz" },
        { artRingLpToText, 97.5f, "Off" },
        { artRingLpToText, 100.0f, "Off" },
        { toneToText, 25.0f, "+25 %" },
        { toneToText, -100.0f, "-100 %" },
        { toneToText, 0.4f, "0 %" },
        { toneToText, -0.4f, "0 %" },
        { toneToText, 0.5f, "0 %" },
        { toneToText, 1.5f, "+2 %" },
        { tremoloRateToText, 1.0f, "1/32" },
        { tremoloRateToText, 0.5f, "1/4T" },
        { tremoloRateToText, 0.0f, "1/1." },
        { tremoloRateToText, -1.0f, "1/1." },
        { tremoloRateToText, 3.0f, "1/32" },
        { degreesToText, 110.0f, "110\xc2\xb0" },
        { filterFreqToText, 0.0f, "200 Hz" },
        { filterFreqToText, 48.7f, "644 Hz" },
        { filterFreqToText, 100.0f, "1600 Hz" },
        { filterTimeToText, 0.0f, "1/32" },
        { filterTimeToText, 0.5f, "1/4T" },
        { filterTimeToText, 1.0f, "1/1." },
        { filterTimeToText, 2.0f, "1/1." },
        { filterTimeToText, -1.0f, "1/32" },
        { delayTimeToText, 0.0f, "1/32" },
        { delayTimeToText, 5.0f / 14.0f, "1/8" },
        { delayTimeToText, 1.0f, "1/1." },
        { delayTimeToText, 2.0f, "1/1." },
        { hertzToText, 250.0f, "250 Hz" },
        { hertzToText, 2500.0f, "2.5 kHz" },
        { hertzToText, 20000.0f, "20.0 kHz" },
        { hertzToText, 999.6f, "1000 Hz" },
        { hertzToText, 1000.0f, "1.0 kHz" },
        { secondsToText, 0.4f, "400 ms" },
        { secondsToText, 1.8f, "1.80 s" },
        { secondsToText, 0.0f, "0 ms" },
        { secondsToText, 0.9996f, "1000 ms" },
        { secondsToText, 1.0f, "1.00 s" },
        { sizeToText, 1.0f, "100 %" },
        { sizeToText, 0.5f, "50 %" },
        { msToText, 12.5f, "12 ms" },
        { msToText, 60.0f, "60 ms" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " -> " + c.expected);
        // The degree sign takes two UTF-8 bytes, so the expected text has to be decoded as UTF-8
        // explicitly.
        EXPECT_EQ (c.text (c.value, 0), juce::String (juce::CharPointer_UTF8 (c.expected)));
    }
}
} // namespace
