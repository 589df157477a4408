/*
 * Formats values as text and turns typed text back into a value by searching the formatter's own
 * output, so no inverse formatter is needed. valueForText first records the text and its number at
 * evenly spaced positions of the range. It then tries, in order, an exact text match, the typed
 * number as the value itself, and the place where the shown numbers pass the typed one. Text
 * comparisons go through keyOf, and readKey expects such a key, since it matches lower-case units
 * without spaces.
 */
#include "ValueTexts.h"

#include <array>
#include <cmath>
#include <limits>

namespace vx::plugin
{
namespace
{
// 129 samples make 128 equal stretches, so each position i / 128 is exact in floating point and
// the last one is exactly 1.
constexpr int kSamples = 129;
constexpr int kHalvings = 24;

juce::String keyOf (const juce::String& text)
{
    return text.removeCharacters (" \t").toLowerCase();
}

struct Reading
{
    // NaN marks a text without a number. It survives the multiplication in magnitudeOf, and the
    // isfinite tests and distance comparison further down then pass over that sample.
    double number = std::numeric_limits<double>::quiet_NaN();
    double unit = 1.0; // the scale of the unit to its family's base
    bool hasUnit = false;
};

/** The leading number of a text key and the unit behind it. */
Reading readKey (const juce::String& key)
{
    Reading r;
    // The leading run may hold signs or dots alone, as in "-inf dB", hence the separate test for a
    // digit.
    const auto number = key.initialSectionContainingOnly ("+-0123456789.");
    if (! number.containsAnyOf ("0123456789"))
        return r;
    r.number = number.getDoubleValue();
    const auto unit = key.substring (number.length());
    r.hasUnit = unit.isNotEmpty();
    // "1.5khz" gives number 1.5 and unit 1000, so its magnitude is 1500. A unit not listed here
    // keeps the scale 1.
    if (unit.startsWith ("k")) // "kHz", or typed short as "1.5k"
        r.unit = 1000.0;
    else if (unit == "s" || unit == "sec")
        r.unit = 1000.0;
    else if (unit.startsWith ("oct"))
        r.unit = 12.0;
    return r;
}

double magnitudeOf (const juce::String& key)
{
    const auto r = readKey (key);
    return r.number * r.unit;
}
} // namespace

juce::String hzToText (float value, int)
{
    // The unrounded value picks the decimals, so 0.999 reads "1.00 Hz" while 1.0 reads "1.0 Hz".
    return juce::String (value, value < 1.0f ? 2 : 1) + " Hz";
}

juce::String percentToText (float value, int)
{
    return juce::String ((int) std::nearbyint (value)) + " %";
}

float valueForText (const juce::String& text, const juce::NormalisableRange<float>& range,
                    const std::function<juce::String (float, int)>& toText)
{
    // Snapping comes before formatting, so a key shows what a legal value shows, not what an
    // unreachable one would.
    const auto keyAt = [&] (double p) {
        return keyOf (toText (range.snapToLegalValue (range.convertFrom0to1 ((float) p)), 0));
    };
    const auto positionOf = [] (int i) { return (double) i / (double) (kSamples - 1); };

    std::array<juce::String, kSamples> keys;
    std::array<double, kSamples> magnitudes {};
    for (int i = 0; i < kSamples; ++i)
    {
        keys[(size_t) i] = keyAt (positionOf (i));
        magnitudes[(size_t) i] = magnitudeOf (keys[(size_t) i]);
    }

    // The middle of the stretch of values that show the text at `position`, so the value a
    // host reads back shows it again.
    const auto middleOfText = [&] (double position) {
        const auto shown = keyAt (position);
        // Finds how far the same text reaches in one direction. It walks the samples to the first
        // one with another text, then bisects between that one and the last that matched. The
        // position may lie between samples, so the walk starts at the next sample on its own side.
        const auto edge = [&] (int direction) {
            double inside = position, outside = direction < 0 ? 0.0 : 1.0;
            bool bounded = false;
            const double index = position * (kSamples - 1);
            for (int i = direction < 0 ? (int) std::floor (index) : (int) std::ceil (index); i >= 0 && i < kSamples; i += direction)
            {
                if (keys[(size_t) i] != shown)
                {
                    outside = positionOf (i);
                    bounded = true;
                    break;
                }
                inside = positionOf (i);
            }
            // The text holds up to the end of the range, so that end is the edge.
            if (! bounded)
                return outside;
            // `inside` shows the text throughout and `outside` does not. 24 halvings shrink a
            // stretch of 1/128 to about 2^-31.
            for (int i = 0; i < kHalvings; ++i)
            {
                const double middle = 0.5 * (inside + outside);
                (keyAt (middle) == shown ? inside : outside) = middle;
            }
            return inside;
        };
        // With percentToText on a linear, unstepped range of 0 to 100, "38 %" covers 37.5 to 38.5
        // and gives 38.
        return range.convertFrom0to1 ((float) (0.5 * (edge (-1) + edge (1))));
    };

    const auto target = keyOf (text);
    for (int i = 0; i < kSamples; ++i)
        if (keys[(size_t) i] == target)
            return middleOfText (positionOf (i));

    // From here on the text matches no sample. Without a number there is nothing to search for, so
    // JUCE's own reading is snapped into the range.
    const auto typed = readKey (target);
    if (std::isnan (typed.number))
        return range.snapToLegalValue (text.getFloatValue());

    // The bounds start reversed, so if no sample has a number, a bare number fits under no unit
    // and keeps the scale 1.
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    std::array<bool, 3> unitShown {};
    constexpr std::array<double, 3> kUnits { 1.0, 12.0, 1000.0 };
    for (int i = 0; i < kSamples; ++i)
        if (const double m = magnitudes[(size_t) i]; std::isfinite (m))
        {
            lowest = std::min (lowest, m);
            highest = std::max (highest, m);
            const double unit = readKey (keys[(size_t) i]).unit;
            for (size_t u = 0; u < kUnits.size(); ++u)
                unitShown[u] = unitShown[u] || unit == kUnits[u];
        }
    double wanted = typed.number * typed.unit;
    // The units are tried from small to large. With texts from "20.0 Hz" to "20.00 kHz", a bare
    // "500" stays 500, while "5" lies below 20 and becomes 5000; 12 is passed over because no text
    // shows octaves.
    if (! typed.hasUnit)
        for (size_t u = 0; u < kUnits.size(); ++u)
            if (const double m = typed.number * kUnits[u]; unitShown[u] && m >= lowest && m <= highest)
            {
                wanted = m;
                break;
            }

    // Texts that show the value itself in its units ("0.0 dB", "1.50 kHz") read directly.
    if (const auto direct = (float) wanted; direct >= range.start && direct <= range.end)
        if (keyAt (range.convertTo0to1 (range.snapToLegalValue (direct))) == target)
            return direct;

    // Both ends count, and min and max let falling texts work like rising ones. It reads sample i
    // + 1, so i must stay below kSamples - 1.
    const auto holdsWanted = [&] (int i) {
        const double a = magnitudes[(size_t) i], b = magnitudes[(size_t) i + 1];
        return std::isfinite (a) && std::isfinite (b) && wanted >= std::min (a, b) && wanted <= std::max (a, b);
    };
    // If the texts pass the number more than once, the lowest position wins.
    int bracket = -1;
    for (int i = 0; i + 1 < kSamples && bracket < 0; ++i)
        if (holdsWanted (i))
            bracket = i;
    if (bracket < 0)
    {
        // Beyond every shown value: the nearest one.
        int nearest = -1;
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i < kSamples; ++i)
            if (const double d = std::abs (magnitudes[(size_t) i] - wanted); d < best)
            {
                best = d;
                nearest = i;
            }
        // `nearest` stays -1 when no sample has a number to compare with.
        return nearest < 0 ? range.snapToLegalValue (text.getFloatValue()) : middleOfText (positionOf (nearest));
    }

    // A shown text narrower than the samples ("+0.0 dB") is looked for closer in, in the
    // stretches between samples around the number.
    for (int i = bracket; i + 1 < kSamples && i <= bracket + 2; ++i)
        if (holdsWanted (i))
            for (int k = 1; k < kSamples / 2; ++k)
                if (const double p = positionOf (i) + (double) k / (double) (kSamples / 2) / (double) (kSamples - 1); keyAt (p) == target)
                    return middleOfText (p);

    // Otherwise where the texts pass the number, on the nearer side.
    const bool rising = magnitudes[(size_t) bracket] <= magnitudes[(size_t) bracket + 1];
    const auto reached = [&] (double m) { return rising ? m >= wanted : m <= wanted; };
    // `below` has not reached the number and `above` has. If the bracket's first sample already
    // equals it, both take that position and no bisection is needed.
    double below = positionOf (bracket), above = positionOf (bracket + 1);
    if (reached (magnitudes[(size_t) bracket]))
        above = below;
    else
        for (int i = 0; i < kHalvings; ++i)
        {
            const double middle = 0.5 * (below + above);
            (reached (magnitudeOf (keyAt (middle))) ? above : below) = middle;
        }
    // The two sides can show different numbers: for "2.47" between "2.4" and "2.5" the distances
    // are 0.07 and 0.03, so `above` wins. A tie goes to `above` as well.
    const double under = magnitudeOf (keyAt (below)), over = magnitudeOf (keyAt (above));
    return range.snapToLegalValue (range.convertFrom0to1 ((float) (std::abs (under - wanted) < std::abs (over - wanted) ? below : above)));
}
} // namespace vx::plugin
