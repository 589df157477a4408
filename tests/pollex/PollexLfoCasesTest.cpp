// The page draws the LFO with its own evaluation; both read this table, so the drawn cycle is
// the one the processor plays.
#include "shared/grain/BreakpointLfo.h"
#include "shared/grain/ModRouting.h"

#include <gtest/gtest.h>

namespace
{
juce::var loadCases()
{
    return juce::JSON::parse (juce::File (QUILLMERE_LFO_CASES).loadFileAsString());
}
} // namespace

TEST (PollexLfoCasesTest, ThePageTableEvaluatesAsThePageDrawsIt)
{
    const auto cases = loadCases().getProperty ("cases", {});
    ASSERT_TRUE (cases.isArray());
    ASSERT_GE (cases.size(), 10);

    for (const auto& c : *cases.getArray())
    {
        const auto name = c.getProperty ("name", {}).toString();
        const auto& points = c.getProperty ("points", {});

        // The points as the page sends them, through the processor's own reader.
        juce::DynamicObject::Ptr shape = new juce::DynamicObject();
        shape->setProperty ("version", 1);
        shape->setProperty ("points", points);
        vx::dsp::BreakpointLfo lfo;
        auto read = vx::plugin::lfoBreakpointsFromJson (juce::JSON::toString (juce::var (shape.get()), true));
        ASSERT_EQ ((int) read.size(), points.size()) << name;
        if (read.empty())
            lfo.points.clear();
        else
            lfo.setBreakpoints (std::move (read));

        for (const auto& sample : *c.getProperty ("samples", {}).getArray())
        {
            const double phase = sample[0];
            const double expected = sample[1];
            EXPECT_NEAR (lfo.valueAt (phase), expected, 1.0e-4) << name << " at phase " << phase;
        }
    }
}
