/*
 * Checks that parameters made for a host keep the exact normalised value the host sets, although
 * their ranges still state an interval for the editor. One set of sample ranges feeds both tests:
 * the first sends values through a parameter, its saved state and a second host, and the second
 * compares the converted range with the original.
 */
#include "LayoutHost.h"

#include "shared/plugin/HostRange.h"
#include "shared/plugin/ValueTexts.h"

#include <gtest/gtest.h>

namespace
{
using Range = juce::NormalisableRange<float>;

juce::String plainText (float value, int) { return juce::String (value, 2); }

struct Shape
{
    const char* id;
    Range range;
};

// Intervals coarse against the skew (a stepped ratio, a Q whose bottom hundredth spans a
// sixth of the travel) and a fine one, as the layouts have them.
const Shape kShapes[] = {
    { "ratio", Range (0.0f, 9.0f, 1.0f) },
    { "q", Range (0.1f, 18.0f, 0.01f, 0.2318093f) },
    { "tone", Range (-100.0f, 100.0f, 0.1f) },
    { "split", Range (40.0f, 12000.0f, 0.0f, 0.23837957f) },
};

juce::AudioProcessorValueTreeState::ParameterLayout shapesLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The id doubles as the name, and each parameter starts at the bottom of its range.
    for (const auto& s : kShapes)
        layout.add (vx::plugin::makeFloatParameter (s.id, s.id, s.range, s.range.start, plainText));
    return layout;
}

TEST (HostRange, AValueAHostSetsIsTheValueItReadsSavesAndRestores)
{
    vx::test::LayoutHost host (shapesLayout());
    vx::test::LayoutHost restored (shapesLayout());
    // Most of these fall between steps. For "ratio", 0.75637 means 6.807; snapping that to 7 would
    // read back as 0.778, far outside the tolerance.
    for (float v : { 0.75637f, 0.05336f, 0.49977f, 0.0f, 1.0f, 0.123457f })
    {
        SCOPED_TRACE (v);
        for (const auto& s : kShapes)
            host.parameters.getParameter (s.id)->setValueNotifyingHost (v);
        const auto saved = host.parameters.copyState().toXmlString();
        // The second host receives nothing but the saved text, so its values show what that text
        // preserves.
        restored.parameters.replaceState (juce::ValueTree::fromXml (saved));
        for (const auto& s : kShapes)
        {
            SCOPED_TRACE (s.id);
            EXPECT_NEAR (host.parameters.getParameter (s.id)->getValue(), v, 1.0e-5f);
            EXPECT_NEAR (restored.parameters.getParameter (s.id)->getValue(), v, 1.0e-5f);
        }
        // Restoring settles nothing further: the state reads back the same text.
        EXPECT_EQ (restored.parameters.copyState().toXmlString(), saved);
    }
}

TEST (HostRange, KeepsTheIntervalAndSkewForTheEditorAndClamps)
{
    for (const auto& s : kShapes)
    {
        SCOPED_TRACE (s.id);
        const auto hosted = vx::plugin::hostRange (s.range);
        EXPECT_EQ (hosted.interval, s.range.interval);
        EXPECT_EQ (hosted.skew, s.range.skew);
        // The reference has an interval of 0, so positions must map without steps: 0.3 of "ratio"
        // is 2.7.
        for (float p : { 0.0f, 0.3f, 0.7f, 1.0f })
            EXPECT_NEAR (hosted.convertFrom0to1 (p), Range (s.range.start, s.range.end, 0.0f, s.range.skew).convertFrom0to1 (p), 1.0e-4f);
        // Legal values are still limited to the range: for "ratio", 14 becomes 9 and -5 becomes 0.
        EXPECT_EQ (hosted.snapToLegalValue (s.range.end + 5.0f), s.range.end);
        EXPECT_EQ (hosted.snapToLegalValue (s.range.start - 5.0f), s.range.start);
    }
    auto ratio = vx::plugin::makeFloatParameter ("ratio", "Ratio", Range (0.0f, 9.0f, 1.0f), 4.0f, plainText);
    EXPECT_EQ (ratio->get(), 4.0f);
    EXPECT_EQ (ratio->getNormalisableRange().interval, 1.0f);
}
} // namespace
