/*
 * Checks the Pollex parameter set as a host and its user see it: order, ids, texts, steps and
 * ranges, then the rate table behind the density control, then the randomiser. The layout tests
 * construct a processor and read parameters by index or id. The randomiser is tested twice, first
 * as a plain function over many seeds and then through the processor's preset store, where values
 * outside its twelve also have to obey the rules.
 */
#include "plugins/pollex/PollexParameters.h"
#include "plugins/pollex/PollexRandomiser.h"
#include "plugins/pollex/QuillmerePollexProcessor.h"
#include "shared/plugin/PresetBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
using vx::pollex::QuillmerePollexProcessor;

juce::RangedAudioParameter& parameterOf (QuillmerePollexProcessor& p, const char* id)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}

// Takes the value in the parameter's own units and converts it, since getText expects the 0 to 1
// scale. A maximum length of 0 leaves the text uncut.
juce::String textOf (QuillmerePollexProcessor& p, const char* id, float value)
{
    auto& parameter = parameterOf (p, id);
    return parameter.getText (parameter.convertTo0to1 (value), 0);
}
} // namespace

TEST (PollexLayout, HostOrderIsTheOwnParametersThenTheEqualiserThenTheLaterSeven)
{
    QuillmerePollexProcessor p;
    const auto& list = p.getParameters();
    // The first 42 parameters take indexes 0 to 41, the equaliser 42 to 86 and the later seven 87
    // to 93. A parameter inserted anywhere but at the end shifts the index of those behind it and
    // fails the checks below.
    ASSERT_EQ (list.size(), 94);
    const juce::StringArray first { "size",   "density", "feedback", "stretch", "freeze", "shape",   "scatter",  "reverse", "stereo",
                                    "mod",    "bit",     "scale",    "root",    "plow",   "puni",    "phigh",    "pmix",    "ltime",
                                    "rtime",  "dlink",   "dtsync",   "dtype",   "dfb",    "dmix",    "decay",    "rlocut",  "rmix",
                                    "dry",    "grains",  "mlink",    "filter",  "reso",   "drive",   "on",       "lforate", "lfosync",
                                    "lfoon",  "scaleon", "delon",    "revon",   "level",  "shapefamily" };
    const juce::StringArray last { "offset", "chance", "droute", "rroute", "stretchlen", "eq.pos", "loopsync" };
    auto idAt = [&] (int i) { return dynamic_cast<juce::RangedAudioParameter*> (list[i])->getParameterID(); };
    for (int i = 0; i < first.size(); ++i)
        EXPECT_EQ (idAt (i), first[i]) << i;
    EXPECT_EQ (idAt (42), "eq.on");
    EXPECT_EQ (idAt (86), "eq.b8.q");
    for (int i = 0; i < last.size(); ++i)
        EXPECT_EQ (idAt (87 + i), last[i]) << i;

    for (auto* parameter : list)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        // A meta parameter tells the host that changing it may change others too, so the flag has
        // to stay on exactly these three.
        EXPECT_EQ (parameter->isMetaParameter(), id == "dry" || id == "grains" || id == "mlink") << id;
        EXPECT_TRUE (parameter->isAutomatable()) << id;
    }
    // The cell table refers to parameters by id string, so a misspelt or renamed id shows up only
    // when it is looked up.
    for (int cell = 0; cell < vx::pollex::cellCount; ++cell)
        EXPECT_NE (p.getParameterTree().getParameter (vx::pollex::kCellIds[cell]), nullptr) << cell;
}

TEST (PollexLayout, TextsStepsAndRanges)
{
    QuillmerePollexProcessor p;
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Density runs from the longest note at 0 to the shortest at 1 in 18 steps, so 7/18 lies 11
    // steps below the top, at "1/4T". Offset runs the other way and has "0 ms" in front, so the
    // same note is at 12 of its 19 steps. Percent texts round halves to the even number: 12.5
    // shows "12 %" and 13.5 shows "14 %". Dry and grains print a plus sign above 0 dB, while level
    // prints none.
    const Case cases[] = {
        { "size", 0.5f, "120 ms" },         { "size", 0.75f, "392 ms" },     { "size", 1.0f, "1.00 s" },
        { "size", 0.0f, "30 ms" },          { "density", 7.0f / 18.0f, "1/4T" }, { "density", 1.0f, "1/128" },
        { "density", 0.0f, "1/1." },        { "ltime", 0.357f, "1/8" },      { "rtime", 1.0f, "1/1." },
        { "offset", 12.0f / 19.0f, "1/4T" }, { "offset", 0.0f, "0 ms" },     { "offset", 1.0f, "1/1." },
        { "lforate", 0.3f, "2" },           { "lforate", 1.0f, "1/8" },      { "lforate", 0.0f, "4" },
        { "filter", 0.0f, "20 Hz" },        { "filter", 50.0f, "510 Hz" },   { "filter", 75.0f, "2.6 kHz" },
        { "filter", 90.0f, "6.8 kHz" },     { "filter", 92.0f, "14.1 kHz" }, { "filter", 92.9f, "19.5 kHz" },
        { "filter", 93.0f, "> 20 kHz" },    { "filter", 99.9f, "> 20 kHz" }, { "filter", 100.0f, "Open" },
        { "dry", 1.0f, "-inf dB" },         { "dry", 0.0f, "-inf dB" },      { "dry", 75.0f, "0.0 dB" },
        { "grains", 100.0f, "+6.0 dB" },    { "grains", 65.0f, "-3.0 dB" },  { "dry", 75.9f, "+0.2 dB" },
        { "level", 0.0f, "0.0 dB" },        { "level", -24.0f, "-24.0 dB" }, { "level", 12.0f, "12.0 dB" },
        { "decay", 3.0f, "3.00 s" },        { "rlocut", 70.0f, "70 Hz" },    { "shape", 55.0f, "55 %" },
        { "feedback", 12.5f, "12 %" },      { "feedback", 13.5f, "14 %" },   { "scale", 1.0f, "Minor" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        EXPECT_EQ (textOf (p, c.id, c.value), juce::String (c.text));
    }

    // Percent values keep the 0.1 step; the positions have none.
    auto& feedback = parameterOf (p, "feedback");
    // Goes through the normalised value as a host would; 12.34 is snapped to the nearest 0.1 step
    // and stored as 12.3.
    feedback.setValueNotifyingHost (feedback.convertTo0to1 (12.34f));
    EXPECT_NEAR (p.getParameterTree().getRawParameterValue ("feedback")->load(), 12.3f, 1e-5f);
    EXPECT_FLOAT_EQ (parameterOf (p, "level").getNormalisableRange().interval, 0.1f);
    for (auto* id : { "size", "density", "ltime", "rtime", "lforate", "offset", "decay" })
        EXPECT_EQ (parameterOf (p, id).getNormalisableRange().interval, 0.0f) << id;
    // The middle of the control's travel gives 180 Hz, which pins the skew of the range and not
    // just its ends.
    EXPECT_NEAR (parameterOf (p, "rlocut").convertFrom0to1 (0.5f), 180.0f, 0.01f);

    // A host's text reads back to a value that shows it.
    auto& density = parameterOf (p, "density");
    EXPECT_EQ (density.getText (density.getValueForText ("1/4T"), 0), "1/4T");
    auto& filter = parameterOf (p, "filter");
    EXPECT_EQ (filter.getText (filter.getValueForText ("510 Hz"), 0), "510 Hz");
}

TEST (PollexLayout, RateMapReadsItsTableFromTheTop)
{
    const auto& map = vx::pollex::densityMap();
    struct Case
    {
        float value;
        bool synced;
        const char* text;
    };
    // With sync on, the position picks a note length; with sync off, the same position is a free
    // rate in grains per second.
    const Case cases[] = { { 1.0f, true, "1/128" },  { 0.0f, true, "1/1." },    { 7.0f / 18.0f, true, "1/4T" },
                           { 0.0f, false, "1.0 /s" }, { 1.0f, false, "200 /s" }, { 0.5f, false, "12 /s" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (map.toText (c.value, c.synced, 120.0), juce::String (c.text));
    }
    // 1/128 at 120 bpm: 64 grains a second.
    EXPECT_NEAR (map.toSeconds (1.0f, true, 120.0), 0.5f * 0.03125f, 1e-7f);
    EXPECT_NEAR (map.toSeconds (0.5f, false, 120.0), 1.0f / 12.0f, 1e-3f);
}

TEST (PollexRandomiser, DrawsItsTwelveValuesAndTheStoreKeepsLevelsAndEq)
{
    std::set<float> densities;
    for (int seed = 1; seed <= 300; ++seed)
    {
        // Each seed is fixed, so a failing draw can be repeated from the seed in the trace. The
        // factor spreads neighbouring seeds far apart, and the 64-bit type keeps the product from
        // overflowing.
        juce::Random random ((juce::int64) seed * 2654435761LL);
        const auto values = vx::pollex::randomisedValues (random);
        SCOPED_TRACE (seed);
        ASSERT_EQ (values.size(), 12u);
        EXPECT_EQ (values.at ("offset"), 0.0f);
        EXPECT_EQ (values.at ("scaleon"), 0.0f);
        // Counts table steps down from the top. The result has to be a whole number from 0 to 6,
        // so density always lands on a note: a value of 12/18 gives n = 6, the longest note
        // allowed.
        const float n = (1.0f - values.at ("density")) * 18.0f;
        EXPECT_NEAR (n, std::round (n), 1e-4f);
        EXPECT_LE (std::round (n), 6.0f);
        densities.insert (values.at ("density"));
        // The two are drawn together: either both are 0 or neither is.
        EXPECT_EQ (values.at ("bit") == 0.0f, values.at ("drive") == 0.0f);
        EXPECT_LT (values.at ("feedback"), 50.0f);
        for (auto* id : { "reso", "scatter", "rmix" })
            EXPECT_LT (values.at (id), 60.0f) << id;
        const float filter = values.at ("filter"), chance = values.at ("chance"), reverse = values.at ("reverse");
        // These values are either at the end that switches the effect off or inside a limited
        // band; for the filter, 100 is the position shown as "Open".
        EXPECT_TRUE (filter == 100.0f || (filter >= 50.0f && filter < 100.0f));
        EXPECT_TRUE (chance == 100.0f || (chance >= 60.0f && chance < 100.0f));
        EXPECT_TRUE (reverse == 0.0f || reverse < 80.0f);
    }
    // Steps 0 to 6 make seven densities, and 300 seeds have to reach each one. The set compares
    // exact floats, so a step has to give the same float every time.
    EXPECT_EQ (densities.size(), 7u);

    // Through the store: the twelve set, the general rule for the rest, levels and EQ kept.
    QuillmerePollexProcessor p;
    auto& tree = p.getParameterTree();
    auto raw = [&] (const char* id) { return tree.getRawParameterValue (id)->load(); };
    // Read before the first round, so every round is compared with the starting values and a slow
    // drift cannot pass. The exact comparison is intended, as a kept value must not be written
    // back through a rounding conversion.
    const float kept[] = { raw ("level"), raw ("dry"), raw ("grains"), raw ("pmix"), raw ("dmix"), raw ("eq.low"), raw ("eq.b3.gain") };
    for (int round = 0; round < 5; ++round)
    {
        vx::plugin::presetbridge::randomize (p.getPresetStore());
        EXPECT_EQ (raw ("offset"), 0.0f);
        EXPECT_EQ (raw ("scaleon"), 0.0f);
        EXPECT_EQ (p.getParameterTree().getParameter ("density")->getCurrentValueAsText().containsChar ('/'), true);
        const float now[] = { raw ("level"), raw ("dry"), raw ("grains"), raw ("pmix"), raw ("dmix"), raw ("eq.low"), raw ("eq.b3.gain") };
        for (size_t i = 0; i < std::size (kept); ++i)
            EXPECT_EQ (now[i], kept[i]) << i;
        // This limit is on the 0 to 1 position, not on the time shown in the text.
        EXPECT_LE (tree.getParameter ("size")->getValue(), 0.8f);
    }
}
