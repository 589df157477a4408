/*
 * Checks the parameters that addParameters creates for each engine, by hosting the layout in a
 * processor and reading back IDs, names, defaults and ranges, then checks the conversions between
 * values and display text.
 */
#include "LayoutHost.h"
#include "shared/plugin/BandSplit.h"

#include <gtest/gtest.h>

namespace
{
using namespace vx::plugin::band_split;

TEST (BandSplit, ParametersOfEachEngineInOrder)
{
    const std::vector<Engine> engines = { { "tape.", "Tape" }, { "trem.", "Tremolo" } };
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addParameters (layout, engines);
    // An empty engine list adds nothing, so the total stays at two engines times five parameters.
    addParameters (layout, {});

    vx::test::LayoutHost host (std::move (layout));

    const char* expected[] = { "tape.band.lo", "tape.band.mid", "tape.band.hi", "tape.split.lo", "tape.split.hi",
                               "trem.band.lo", "trem.band.mid", "trem.band.hi", "trem.split.lo", "trem.split.hi" };
    const auto& all = host.getParameters();
    ASSERT_EQ (all.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (all[i])->getParameterID(), expected[i]);

    auto* split = host.parameters.getParameter ("trem.split.hi");
    EXPECT_EQ (split->getName (100), "Tremolo Mid/High Split");
    // The default is held normalised to 0..1, so converting back to hertz needs a small tolerance.
    EXPECT_NEAR (split->convertFrom0to1 (split->getDefaultValue()), 2500.0f, 0.01f);
    EXPECT_EQ (split->getNormalisableRange().start, 40.0f);
    EXPECT_EQ (split->getNormalisableRange().end, 12000.0f);
    auto* mix = host.parameters.getParameter ("tape.band.mid");
    EXPECT_EQ (mix->getName (100), "Tape Mid Band Mix");
    EXPECT_EQ (mix->getDefaultValue(), 1.0f);
}

TEST (BandSplit, Texts)
{
    struct Case
    {
        float hz;
        const char* text;
    };
    // The unit follows the unrounded value: 999.6 is below 1000, so it stays in Hz and prints as
    // "1000 Hz", while 1000.0 becomes "1.0 kHz". The half in 40.5 goes down to 40.
    for (const Case& c : { Case { 250.0f, "250 Hz" }, Case { 999.4f, "999 Hz" }, Case { 999.6f, "1000 Hz" }, Case { 1000.0f, "1.0 kHz" },
                           Case { 2500.0f, "2.5 kHz" }, Case { 12000.0f, "12.0 kHz" }, Case { 40.5f, "40 Hz" } })
        EXPECT_EQ (hertzToText (c.hz), c.text) << c.hz;

    EXPECT_EQ (bandMixToText (0.5f), "50 %");
    EXPECT_EQ (bandMixToText (1.0f), "100 %");
    EXPECT_FLOAT_EQ (bandMixFromText ("75 %"), 0.75f);
    EXPECT_FLOAT_EQ (bandMixFromText ("  50"), 0.5f);
    // Text without a leading number reads as 0, not as an error or the default.
    EXPECT_FLOAT_EQ (bandMixFromText ("abc"), 0.0f);
    EXPECT_FLOAT_EQ (bandMixFromText (""), 0.0f);
}
} // namespace
