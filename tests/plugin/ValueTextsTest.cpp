/*
 * Checks that a text shown by a control reads back to a value that shows the same text. Each table
 * case wraps a plain range with hostRange, reads the text with valueForText and the control's own
 * text function, then sends the value through the 0 to 1 scale and formats it again. The local
 * text functions supply the awkward shapes: a curve with a named end, a falling text and labels
 * without numbers. A second test covers texts that match nothing, where the result is 0.
 */
#include "shared/plugin/BandSplit.h"
#include "shared/plugin/HeaderEq.h"
#include "shared/plugin/HostRange.h"
#include "shared/plugin/StudioComp.h"
#include "shared/plugin/ValueTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Range = juce::NormalisableRange<float>;
using vx::plugin::valueForText;
// NaN marks a case with no expected value. It compares unequal even to itself, so the loop has to
// ask std::isnan instead of using ==.
constexpr float kAny = std::numeric_limits<float>::quiet_NaN();

// A percent control shown through a curve, as a frequency, "Off" at its top.
juce::String cutoffText (float percent, int)
{
    // Percent 0 gives 300 Hz and 100 gives 20000 Hz; from about 97 up the text is "Off". The clamp
    // keeps the inner power's base from going negative, which would give NaN.
    const float hz = 300.0f * std::pow (200.0f / 3.0f, std::pow (juce::jlimit (0.0f, 1.0f, percent * 0.01f), 0.4f));
    return hz >= 19000.0f ? juce::String ("Off") : juce::String ((int) std::nearbyint (hz)) + " Hz";
}

// A control whose text falls as the value grows.
juce::String fallingText (float value, int) { return juce::String ((int) std::nearbyint (100.0f - value)) + " ms"; }

// Names with no number behind them.
juce::String labelText (float value, int)
{
    static const char* const names[] = { "Slow", "Medium", "Fast", "Frantic" };
    return names[juce::jlimit (0, 3, (int) std::nearbyint (value))];
}

TEST (ValueForText, ReadsBackTheTextsAHostShows)
{
    struct Case
    {
        const char* label;
        Range range;
        juce::String (*toText) (float, int);
        const char* text;
        const char* shownAgain; // the text of the value read
        float plain;            // the value read, or kAny
        float tolerance;
    };
    const Range percent (0.0f, 100.0f, 0.1f);
    const Range eqFreq (20.0f, 20000.0f, 0.0f, 0.19885139f);
    const Range gain (-15.0f, 15.0f, 0.1f);
    const Range attack (0.01f, 900.0f, 0.0f, 0.13828945f);
    const Range split (40.0f, 12000.0f, 0.0f, 0.23837957f);
    const Range labels (0.0f, 3.0f);
    namespace eq = vx::plugin::header_eq;
    namespace sc = vx::plugin::studio_comp;
    // Where text and shownAgain differ, the input is a form the control does not print itself:
    // "0.9 s" must give 900, which prints as "900 ms", and "50 kHz" stops at the range's top.
    const Case cases[] = {
        { "curve text", percent, cutoffText, "1597 Hz", "1597 Hz", kAny, 0.0f },
        { "spaces and case aside", percent, cutoffText, "1597hz", "1597 Hz", kAny, 0.0f },
        { "Off end", percent, cutoffText, "Off", "Off", kAny, 0.0f },
        { "Off in lower case", percent, cutoffText, "off", "Off", kAny, 0.0f },
        { "bottom end", percent, cutoffText, "300 Hz", "300 Hz", 0.0f, 0.5f },
        { "kHz", eqFreq, eq::hzToText, "2.50 kHz", "2.50 kHz", 2500.0f, 5.0f },
        { "kHz not as shown", eqFreq, eq::hzToText, "2.5kHz", "2.50 kHz", 2500.0f, 5.0f },
        { "Hz below a kHz", eqFreq, eq::hzToText, "249 Hz", "249 Hz", 249.0f, 0.5f },
        { "bare number in the unit that fits", eqFreq, eq::hzToText, "2.5", "2.50 kHz", 2500.0f, 5.0f },
        { "beyond the top", eqFreq, eq::hzToText, "50 kHz", "20.0 kHz", 20000.0f, 50.0f },
        { "zero as shown", gain, eq::gainDbToText, "0.0 dB", "0.0 dB", 0.0f, 0.0f },
        { "a sign shown only just off zero", gain, eq::gainDbToText, "+0.0 dB", "+0.0 dB", 0.025f, 0.025f },
        { "negative", gain, eq::gainDbToText, "-3.5 dB", "-3.5 dB", -3.5f, 1.0e-4f },
        { "ms", attack, sc::timeToText, "2.00 ms", "2.00 ms", 2.0f, 0.005f },
        { "s", attack, sc::timeToText, "0.9 s", "900 ms", 900.0f, 0.5f },
        { "one decimal kHz", split, vx::plugin::band_split::hertzToText, "2.5 kHz", "2.5 kHz", 2500.0f, 50.0f },
        { "falling text", Range (0.0f, 100.0f), fallingText, "30 ms", "30 ms", 70.0f, 0.5f },
        { "falling text not as shown", Range (0.0f, 100.0f), fallingText, "29.6 ms", "30 ms", 70.0f, 0.6f },
        { "label", labels, labelText, "Fast", "Fast", 2.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto hosted = vx::plugin::hostRange (c.range);
        const float value = valueForText (c.text, hosted, c.toText);
        // The value goes through the normalised scale and the legal-value snap first, so a loss
        // there fails the case even when the value read was right.
        EXPECT_EQ (c.toText (hosted.snapToLegalValue (hosted.convertFrom0to1 (hosted.convertTo0to1 (value))), 0), c.shownAgain);
        if (! std::isnan (c.plain))
        {
            EXPECT_NEAR (value, c.plain, c.tolerance);
        }
    }
}

TEST (ValueForText, TextWithoutANumberFallsBackToTheLeadingNumber)
{
    const auto hosted = vx::plugin::hostRange (Range (0.0f, 100.0f));
    // fallingText shows 0 as "100 ms", so this 0 is the leading number of a text without digits,
    // not a match found through the text function.
    EXPECT_EQ (valueForText ("loud", hosted, fallingText), 0.0f);
    EXPECT_EQ (valueForText ("", hosted, fallingText), 0.0f);
}
} // namespace
