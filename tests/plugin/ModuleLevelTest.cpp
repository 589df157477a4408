/*
 * Checks the level text and the decibel-to-gain law with one table, then builds a single layout
 * from the level and band split modules. That layout is read back through the host and through a
 * Binding, so the two modules are shown to share one parameter tree.
 */
#include "LayoutHost.h"
#include "shared/plugin/BandSplit.h"
#include "shared/plugin/ModuleLevel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace vx::plugin;

TEST (ModuleLevel, TextsAndGainLaw)
{
    struct Case
    {
        float db;
        const char* text;
        float gain;
    };
    // Only the text is rounded to tenths: 0.04 dB prints without a sign, yet its gain is
    // 10^(0.04/20) = 1.0046. The formula gives way near zero, where 0.0005 dB is 1 and not
    // 1.00006, and from -100 dB down, where the gain is 0.
    const Case cases[] = {
        { 0.0f, "0.0 dB", 1.0f },       { 0.04f, "0.0 dB", 1.0046158f }, { -0.04f, "0.0 dB", 0.99540542f },
        { 0.1f, "+0.1 dB", 1.0115795f }, { -12.0f, "-12.0 dB", 0.25118864f }, { 12.0f, "+12.0 dB", 3.9810717f },
        { 0.0005f, "0.0 dB", 1.0f },    { -100.0f, "-100.0 dB", 0.0f },  { -150.0f, "-150.0 dB", 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        EXPECT_EQ (module_level::levelToText (c.db), c.text);
        EXPECT_FLOAT_EQ (module_level::gain (c.db), c.gain);
    }
    EXPECT_EQ (module_level::gain (0.0005f), 1.0f); // exactly, not nearly
}

TEST (ModuleLevel, ParameterAndBindingOverOneLayout)
{
    const std::vector<band_split::Engine> engines = { { "tape.", "Tape" }, { "trem.", "Tremolo" } };
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    module_level::addParameter (layout);
    band_split::addParameters (layout, engines);
    vx::test::LayoutHost host (std::move (layout));

    auto* level = host.parameters.getParameter ("level");
    ASSERT_NE (level, nullptr);
    EXPECT_EQ (level->getName (100), "Level");
    EXPECT_EQ (level->getText (level->convertTo0to1 (3.5f), 0), "+3.5 dB");
    EXPECT_EQ (level->getNormalisableRange().interval, 0.1f);

    const band_split::Binding binding (host.parameters, engines);
    ASSERT_EQ (binding.bounds.size(), 2u);
    EXPECT_EQ (binding.prefixes, (std::vector<juce::String> { "tape.", "trem." }));
    // Compares addresses: the binding must point at the host's live values, in the order of
    // engines.
    EXPECT_EQ (binding.bounds[1].splitHi, host.parameters.getRawParameterValue ("trem.split.hi"));
    EXPECT_EQ (binding.bounds[0].bandMid, host.parameters.getRawParameterValue ("tape.band.mid"));
}
} // namespace
