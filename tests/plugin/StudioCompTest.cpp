/*
 * Pins down the compressor's texts and parameters as a user or host meets them. Tables of values
 * go through the formatters and tables of typed text through the parsers; both call the functions
 * directly, without a processor. The last test adds the parameters to a host processor and
 * compares ids, names, ranges, defaults and default texts in order. The ratio needs care
 * throughout: its parameter holds an index from 0 to 9 into a table of steps, not the ratio
 * itself.
 */
#include "plugin/TestProcessor.h"

#include "shared/dsp/StudioCompRatios.h"
#include "shared/plugin/StudioComp.h"
#include "shared/plugin/ValueTexts.h"

#include <gtest/gtest.h>

namespace sc = vx::plugin::studio_comp;

TEST (StudioComp, ValueTexts)
{
    struct Case
    {
        // The int is the length argument JUCE passes to such functions. The cases pass 0 and still
        // expect the full text.
        std::function<juce::String (float, int)> toText;
        float value;
        const char* expected;
    };
    // Sensitivity is shown negated and held to 0 to 60, so 75 reads "-60.0 dB". The ratio index is
    // rounded to a step: 8.4 gives step 8, "20 : 1", and 8.5 gives step 9, "inf : 1". The form of
    // a time follows the rounded value: 9.994 keeps two decimals, while 9.996 would round to 10.00
    // and so reads "10.0 ms"; likewise 999.6 becomes "1 s". Ties go to the even number in "426 ms"
    // from 426.5 and "2 %" from 2.5.
    const Case cases[] = {
        { sc::sensitivityToText, 12.0f, "-12.0 dB" },
        { sc::sensitivityToText, 0.04f, "0.0 dB" },
        { sc::sensitivityToText, 75.0f, "-60.0 dB" },
        { sc::sensitivityToText, -5.0f, "0.0 dB" },
        { sc::ratioToText, 0.0f, "1 : 1" },
        { sc::ratioToText, 1.0f, "1.5 : 1" },
        { sc::ratioToText, 4.0f, "4 : 1" },
        { sc::ratioToText, 8.4f, "20 : 1" },
        { sc::ratioToText, 8.5f, "inf : 1" },
        { sc::ratioToText, 8.6f, "inf : 1" },
        { sc::ratioToText, -3.0f, "1 : 1" },
        { sc::ratioToText, 12.0f, "inf : 1" },
        { sc::timeToText, 4.25f, "4.25 ms" },
        { sc::timeToText, 9.994f, "9.99 ms" },
        { sc::timeToText, 9.996f, "10.0 ms" },
        { sc::timeToText, 42.5f, "42.5 ms" },
        { sc::timeToText, 425.0f, "425 ms" },
        { sc::timeToText, 426.5f, "426 ms" },
        { sc::timeToText, 999.4f, "999 ms" },
        { sc::timeToText, 999.6f, "1 s" },
        { sc::timeToText, 1000.0f, "1 s" },
        { sc::timeToText, 1234.0f, "1.23 s" },
        { sc::timeToText, 1500.0f, "1.5 s" },
        { sc::timeToText, 2000.0f, "2 s" },
        { sc::gainToText, 6.0f, "+6.0 dB" },
        { sc::gainToText, 0.04f, "0.0 dB" },
        { sc::gainToText, -0.04f, "0.0 dB" }, // no "-0.0 dB" just below zero
        { sc::gainToText, -3.0f, "-3.0 dB" },
        { vx::plugin::hzToText, 0.6f, "0.60 Hz" },
        { vx::plugin::hzToText, 2.5f, "2.5 Hz" },
        { vx::plugin::percentToText, 37.6f, "38 %" },
        { vx::plugin::percentToText, 2.5f, "2 %" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (c.toText (c.value, 0), juce::String (c.expected));
    }
}

TEST (StudioComp, TextParsers)
{
    struct Case
    {
        std::function<float (const juce::String&)> fromText;
        const char* text;
        float expected;
    };
    // Ratio text is read as a ratio but returned as an index. A ratio between two steps takes the
    // lower one: "4.8" gives 4, the step shown as "4 : 1". "0.5", below the first step, gives 0,
    // and "20 : 1" gives 8. The sign of a sensitivity is dropped. A bare time is in milliseconds,
    // and the "s" that ends "2 ms" must not be taken for seconds.
    const Case cases[] = {
        { sc::sensitivityFromText, "-12 dB", 12.0f },
        { sc::sensitivityFromText, "12", 12.0f },
        { sc::ratioFromText, "5", 5.0f },
        { sc::ratioFromText, "4.8", 4.0f },
        { sc::ratioFromText, "INF : 1", 9.0f },
        { sc::ratioFromText, " inf", 9.0f },
        { sc::ratioFromText, "0.5", 0.0f },
        { sc::ratioFromText, "", 0.0f },
        { sc::ratioFromText, "20 : 1", 8.0f },
        { sc::timeFromText, "1.5 s", 1500.0f },
        { sc::timeFromText, "2S", 2000.0f },
        { sc::timeFromText, "2 ms", 2.0f },
        { sc::timeFromText, "250", 250.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_FLOAT_EQ (c.fromText (c.text), c.expected);
    }
}

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout compressorLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    // The ids are listed in the order the parameters are created. The prefix ends in a space
    // because it is joined directly to names such as "Sensitivity".
    sc::addParameters (l,
                       { "art.cmp.sensitivity", "art.cmp.ratio", "art.cmp.attack", "art.cmp.release", "art.cmp.gain",
                         "art.cmp.scfilter", "art.cmp.automakeup" },
                       "Artifact Comp ");
    return l;
}
} // namespace

TEST (StudioComp, ParametersInOrderWithTheirRangesAndTexts)
{
    vx::test::LayoutHost p (compressorLayout());
    const auto& all = p.getParameters();
    struct Case
    {
        const char* id;
        const char* name;
        float defaultValue;
        float minimum, maximum;
        const char* defaultText;
    };
    // Defaults and limits are plain values, so the ratio's 4 is a step index that happens to read
    // "4 : 1". A null text marks the two switches, whose wording is not compared.
    const Case cases[] = {
        { "art.cmp.sensitivity", "Artifact Comp Sensitivity", 20.0f, 0.0f, 60.0f, "-20.0 dB" },
        { "art.cmp.ratio", "Artifact Comp Ratio", 4.0f, 0.0f, 9.0f, "4 : 1" },
        { "art.cmp.attack", "Artifact Comp Attack", 2.0f, 0.01f, 900.0f, "2.00 ms" },
        { "art.cmp.release", "Artifact Comp Release", 50.0f, 1.0f, 2000.0f, "50.0 ms" },
        { "art.cmp.gain", "Artifact Comp Makeup", 0.0f, -12.0f, 36.0f, "0.0 dB" },
        { "art.cmp.scfilter", "Artifact Comp SC Filter", 0.0f, 0.0f, 1.0f, nullptr },
        { "art.cmp.automakeup", "Artifact Comp Auto Makeup", 0.0f, 0.0f, 1.0f, nullptr },
    };
    // Stops the test on a wrong count, because the loop and the two skew checks index the list
    // directly.
    ASSERT_EQ (all.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.id);
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), juce::String (c.id));
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), juce::String (c.name));
        const auto& range = param->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.minimum);
        EXPECT_FLOAT_EQ (range.end, c.maximum);
        // getDefaultValue() is normalised, so it goes back through the range. The tolerance covers
        // the rounding of that trip, which a skewed range makes larger.
        EXPECT_NEAR (range.convertFrom0to1 (param->getDefaultValue()), c.defaultValue, 1e-4f);
        if (c.defaultText != nullptr)
        {
            EXPECT_EQ (param->getCurrentValueAsText(), juce::String (c.defaultText));
        }
    }
    // The skews put the middle of the knob at 6 ms and 20 ms.
    EXPECT_NEAR (dynamic_cast<juce::RangedAudioParameter*> (all[2])->getNormalisableRange().convertFrom0to1 (0.5f), 6.0f, 0.01f);
    // Without a skew the middle of 1 to 2000 would be 1000.5 ms, which would leave little travel
    // for short releases.
    EXPECT_NEAR (dynamic_cast<juce::RangedAudioParameter*> (all[3])->getNormalisableRange().convertFrom0to1 (0.5f), 20.0f, 0.01f);
    // The last step, shown as "inf : 1", is a finite 100 in the table, so calculations with it
    // need no special case for infinity.
    EXPECT_FLOAT_EQ (vx::dsp::studiocomp::kRatioSteps[9], 100.0f);
}
