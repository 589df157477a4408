/*
 * Checks how the header EQ's parameters reach the equaliser's eleven band slots, and how its
 * values are turned into text. The fixture builds a parameter layout, writes values straight into
 * the parameters' raw cells, then calls push and inspects the slots. Slots 0 to 2 take the simple
 * bands and slots 3 to 10 take the eight numbered ones, so "eq.b5" lands in slot 7. Slots change
 * when push runs, so a cell must be set before it.
 */
#include "LayoutHost.h"
#include "shared/dsp/Equaliser.h"
#include "shared/plugin/HeaderEq.h"

#include <gtest/gtest.h>

namespace
{
using namespace vx::plugin::header_eq;
using vx::dsp::Equaliser;

juce::AudioProcessorValueTreeState::ParameterLayout headerLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // These go in first and take indices 0 to 44, which leaves 45 for "eq.pos".
    addParameters (layout);
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "eq.pos", 1 }, "EQ Position",
                                                              juce::StringArray { "Pre", "Post" }, 0));
    return layout;
}

class HeaderEqBinding : public ::testing::Test
{
protected:
    // The host must stay declared before the binding, which is constructed from its parameters.
    vx::test::LayoutHost host { headerLayout() };
    Binding binding { host.parameters };
    Equaliser eq;

    // Stores the plain value, not a 0 to 1 one, and skips range checks and snapping, so a test can
    // store an illegal value. The id must exist, because the returned pointer is dereferenced
    // unchecked.
    void setCell (const juce::String& id, float value) { host.parameters.getRawParameterValue (id)->store (value); }
};

TEST_F (HeaderEqBinding, LayoutOrderNamesAndDefaults)
{
    const auto& all = host.getParameters();
    // Five common parameters, eight bands of five and "eq.pos" make 5 + 40 + 1 = 46. Band 8
    // therefore starts at 5 + 7 * 5 = 40.
    ASSERT_EQ (all.size(), 46);
    const auto idAt = [&] (int i) { return dynamic_cast<juce::RangedAudioParameter*> (all[i])->getParameterID(); };
    EXPECT_EQ (idAt (0), "eq.on");
    EXPECT_EQ (idAt (4), "eq.high");
    const char* band8[] = { "eq.b8.on", "eq.b8.type", "eq.b8.freq", "eq.b8.gain", "eq.b8.q" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (idAt (40 + i), band8[i]);
    // The index counts from 0 while the id counts from 1.
    EXPECT_EQ (bandId (0, "freq"), "eq.b1.freq");
    EXPECT_EQ (host.parameters.getParameter ("eq.b3.gain")->getName (100), "EQ 3 Gain");

    auto* q = host.parameters.getParameter ("eq.b4.q");
    const float qDefault = q->convertFrom0to1 (q->getDefaultValue());
    EXPECT_NEAR (qDefault, 0.71f, 1.0e-4f);
    // A further trip through the normalised form must give exactly the same float, so the default
    // does not drift.
    EXPECT_EQ (q->getNormalisableRange().convertFrom0to1 (q->getNormalisableRange().convertTo0to1 (qDefault)), qDefault);
    auto* type = host.parameters.getParameter ("eq.b7.type");
    EXPECT_EQ (type->convertFrom0to1 (type->getDefaultValue()), 5.0f);
    EXPECT_EQ (type->getText (type->getDefaultValue(), 0), "High Shelf");
}

TEST_F (HeaderEqBinding, SimpleAndAdvancedBandsAreExclusive)
{
    setCell ("eq.low", 4.0f);
    // Band 1 is on but the mode is still simple, so slot 3 has to stay disabled.
    setCell ("eq.b1.on", 1.0f);
    binding.push (eq, true);
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE (eq.bands[s].enabled) << s;
    for (int s = 3; s < 11; ++s)
        EXPECT_FALSE (eq.bands[s].enabled) << s;
    EXPECT_EQ (eq.bands[0].type, Equaliser::lowShelf);
    EXPECT_EQ (eq.bands[0].frequency, 250.0f);
    EXPECT_EQ (eq.bands[0].gain, 4.0f);
    EXPECT_EQ (eq.bands[1].frequency, 790.0f);
    EXPECT_EQ (eq.bands[1].q, 0.5f);
    EXPECT_EQ (eq.bands[2].type, Equaliser::highShelf);

    setCell ("eq.mode", 1.0f);
    binding.push (eq, true);
    for (int s = 0; s < 3; ++s)
        EXPECT_FALSE (eq.bands[s].enabled) << s;
    // Band 1 was switched on above; band 8 keeps its default off; the others are on.
    for (int s = 3; s < 10; ++s)
        EXPECT_TRUE (eq.bands[s].enabled) << s;
    EXPECT_FALSE (eq.bands[10].enabled);
}

TEST_F (HeaderEqBinding, SwitchedOffOrInactiveDisablesYetUpdatesEverySlot)
{
    setCell ("eq.mode", 1.0f);
    setCell ("eq.high", -3.0f);
    setCell ("eq.b5.freq", 2100.0f);
    setCell ("eq.b5.gain", 6.5f);
    setCell ("eq.b5.q", 2.0f);
    setCell ("eq.b5.type", 4.0f);

    // Each pass turns off just one of the two conditions, so either alone must disable all slots.
    for (const auto& [switchOn, active] : { std::pair { 0.0f, true }, std::pair { 1.0f, false } })
    {
        SCOPED_TRACE (juce::String (switchOn) + (active ? " active" : " inactive"));
        setCell ("eq.on", switchOn);
        binding.push (eq, active);
        for (int s = 0; s < 11; ++s)
            EXPECT_FALSE (eq.bands[s].enabled) << s;
        // The mode is advanced here, yet the simple high band's gain must arrive too.
        EXPECT_EQ (eq.bands[2].gain, -3.0f);
        EXPECT_EQ (eq.bands[7].frequency, 2100.0f);
        EXPECT_EQ (eq.bands[7].gain, 6.5f);
        EXPECT_EQ (eq.bands[7].q, 2.0f);
        EXPECT_EQ (eq.bands[7].type, Equaliser::notch);
    }
}

TEST_F (HeaderEqBinding, TypeIndicesAreTruncatedAndClamped)
{
    // 3.6 is the case that tells truncation (3) from rounding (4); -1 and 12 go to the ends, 0 and
    // 7.
    for (const auto& [cell, slot] : { std::pair { 7.9f, 7 }, std::pair { -1.0f, 0 }, std::pair { 3.6f, 3 }, std::pair { 12.0f, 7 } })
    {
        setCell ("eq.b2.type", cell);
        binding.push (eq, true);
        EXPECT_EQ (eq.bands[4].type, slot) << cell;
    }
}

TEST (HeaderEqTexts, WorkedExamples)
{
    struct Case
    {
        juce::String (*text) (float, int);
        float value;
        const char* expected;
    };
    // Unit and decimals follow the unrounded value: 999.6 is below 1000 and reads "1000 Hz", and
    // 9.999 is below 10 and keeps two decimals as "10.00". Zero gain gets no plus sign.
    const Case cases[] = {
        { gainDbToText, 3.0f, "+3.0 dB" },  { gainDbToText, 0.0f, "0.0 dB" },    { gainDbToText, -2.5f, "-2.5 dB" },
        { hzToText, 632.0f, "632 Hz" },     { hzToText, 1500.0f, "1.50 kHz" },   { hzToText, 16000.0f, "16.0 kHz" },
        { hzToText, 999.4f, "999 Hz" },     { hzToText, 999.6f, "1000 Hz" },     { hzToText, 10000.0f, "10.0 kHz" },
        { hzToText, 20.5f, "20 Hz" },       { qToText, 0.71f, "0.71" },          { qToText, 12.0f, "12.0" },
        { qToText, 9.999f, "10.00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.text (c.value, 0), c.expected) << c.value;
}
} // namespace
