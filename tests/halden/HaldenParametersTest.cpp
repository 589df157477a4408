/*
 * Pins the Halden parameter layout as it appears through a ParameterHost: order, ids, names,
 * defaults, range skews, choice lists, and text conversion in both directions. Each test builds
 * its own host, so no state passes between tests and they can run in any order. Parameters carry
 * normalised 0..1 values while the tables here mostly hold plain units, so the checks convert
 * through each parameter's own range before comparing.
 */
#include "plugins/halden/HaldenParameters.h"
#include "plugins/halden/ParameterHost.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using vx::halden::ParameterHost;

// Takes the 1-based position used in the tables, so position 1 is index 0. It must lie within the
// layout, since the cast result is dereferenced at once.
juce::RangedAudioParameter& parameterAt (ParameterHost& host, int position)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (host.getParameters()[position - 1]);
}

juce::String idOf (juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID();
}

// A parameter reports its default on the 0..1 scale; converting through its range gives plain
// units, such as -12 for mod.pitch.high. The id must exist in the layout.
float plainDefault (ParameterHost& host, const juce::String& id)
{
    auto* p = host.parameters.getParameter (id);
    return p->convertFrom0to1 (p->getDefaultValue());
}

TEST (HaldenLayout, HoldsEveryParameterOnceAtItsPlace)
{
    ParameterHost host;
    const auto& all = host.getParameters();
    ASSERT_EQ (all.size(), 222);

    std::set<juce::String> ids;
    for (auto* p : all)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getVersionHint(), 1) << idOf (p);
        ids.insert (idOf (p));
    }
    EXPECT_EQ (ids.size(), 222u);

    struct Case
    {
        int position;
        const char* id;
        const char* name;
    };
    // Spot checks spread over the list: a parameter inserted or removed shifts all later
    // positions, so the cases after it fail even though their ids are intact.
    const Case cases[] = {
        { 1, "ingain", "Input" },
        { 3, "on", "On" },
        { 12, "art.ring.freq", "Artifact Ring Freq" },
        { 48, "mod.filter.stereo", "Filter Stereo" },
        { 63, "dly.hicut", "Delay High Cut" },
        { 77, "chain.order", "Chain Order" },
        { 88, "mod.trem.attack", "Tremolo Attack" },
        { 89, "eq.on", "EQ On" },
        { 94, "eq.b1.on", "EQ 1 On" },
        { 133, "eq.b8.q", "EQ 8 Q" },
        { 134, "art.cmp.sensitivity", "Artifact Comp Sensitivity" },
        { 140, "art.cmp.automakeup", "Artifact Comp Auto Makeup" },
        { 141, "mod.pitch.high", "Pitch High" },
        { 145, "mod.pitch.rate", "Pitch Rate" },
        { 146, "art.ring.band.lo", "Artifact Ring Mod Low Band Mix" },
        { 150, "art.ring.split.hi", "Artifact Ring Mod Mid/High Split" },
        { 171, "mod.tape.band.lo", "Modulation Tape Low Band Mix" },
        { 205, "rev.spring.split.hi", "Reverb Spring Mid/High Split" },
        { 206, "rev.space.band.lo", "Reverb Shimmer Low Band Mix" },
        { 220, "rev.simple.split.hi", "Reverb Simple Mid/High Split" },
        { 221, "eq.pos", "EQ Position" },
        { 222, "rev.spring.amp", "Reverb Spring Amp" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = parameterAt (host, c.position);
        EXPECT_EQ (p.getParameterID(), c.id);
        EXPECT_EQ (p.getName (100), c.name);
    }
}

TEST (HaldenLayout, DefaultsAsAHostReadsThem)
{
    ParameterHost host;
    struct Case
    {
        const char* id;
        float value;
    };
    // For choice parameters the value is an index into the list: rev.engine 2 is "Studio" and
    // rev.space.octave 2 is "+1 Oct". The delay times are 5/14, which displays as "1/8".
    const Case cases[] = {
        { "on", 1.0f },
        { "mod.engine", 1.0f },
        { "rev.engine", 2.0f },
        { "rev.space.octave", 2.0f },
        { "mod.pitch.rate", 4.0f },
        { "art.engine", 0.0f },
        { "chain.order", 0.0f },
        { "mod.pitch.wave", 0.0f },
        { "eq.pos", 0.0f },
        { "eq.mode", 0.0f },
        { "dly.ltime", 0.35714287f },
        { "dly.rtime", 0.35714287f },
        { "rev.spring.decay", 1.7999998f },
        { "mod.filter.freq", 48.7f },
        { "mod.pitch.high", -12.0f },
        { "mod.pitch.low", -12.0f },
        { "dly.hicut", 20000.0f },
        { "rev.spring.amp", 0.0f },
        { "mod.trem.sync", 0.0f },
        { "eq.b1.on", 0.0f },
        { "eq.b2.type", 2.0f },
        { "eq.b8.freq", 16000.0f },
        { "eq.b8.type", 7.0f },
        { "art.cmp.ratio", 4.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_FLOAT_EQ (plainDefault (host, c.id), c.value);
    }
    // Compared exactly, because EXPECT_FLOAT_EQ accepts values up to four float steps apart and
    // would also pass 1.8f, the next float above this one.
    EXPECT_EQ (plainDefault (host, "rev.spring.decay"), 1.7999998f);

    // Generic, so one body serves all three band tables whatever their sizes. The split tolerances
    // grow with the frequency: 0.001 on 250 and 0.01 on 2500 are the same relative error.
    const auto checkBands = [&] (const auto& table) {
        for (const auto& record : table)
        {
            SCOPED_TRACE (record.prefix);
            for (const char* mix : { record.bandLo, record.bandMid, record.bandHi })
                EXPECT_FLOAT_EQ (plainDefault (host, mix), 1.0f);
            EXPECT_NEAR (plainDefault (host, record.splitLo), 250.0f, 1.0e-3f);
            EXPECT_NEAR (plainDefault (host, record.splitHi), 2500.0f, 1.0e-2f);
        }
    };
    checkBands (vx::halden::id::artBands);
    checkBands (vx::halden::id::modBands);
    checkBands (vx::halden::id::revBands);
}

// The centre is the plain value that must land at 0.5 on the normalised scale. An unskewed range
// has its arithmetic middle there, so a lost or changed skew moves these values away from 0.5.
TEST (HaldenLayout, SkewsCentreTheirRanges)
{
    ParameterHost host;
    struct Case
    {
        const char* id;
        float centre;
    };
    std::vector<Case> cases = {
        { "mod.chorus.rate", 1.0f },   { "mod.phase.rate", 1.0f },   { "dly.locut", 120.0f },     { "dly.hicut", 4000.0f },
        { "rev.space.locut", 180.0f }, { "rev.spring.locut", 180.0f }, { "rev.studio.locut", 180.0f }, { "rev.space.hicut", 6000.0f },
        { "rev.spring.hicut", 6000.0f }, { "rev.studio.hicut", 6000.0f }, { "rev.spring.decay", 2.2f }, { "rev.studio.decay", 2.0f },
        { "mod.trem.attack", 0.5f },   { "eq.b3.freq", 632.0f },     { "eq.b3.q", 1.0f },
    };
    for (const auto& table : { std::vector<vx::halden::id::BandIds> (vx::halden::id::artBands.begin(), vx::halden::id::artBands.end()),
                               std::vector<vx::halden::id::BandIds> (vx::halden::id::modBands.begin(), vx::halden::id::modBands.end()),
                               std::vector<vx::halden::id::BandIds> (vx::halden::id::revBands.begin(), vx::halden::id::revBands.end()) })
        for (const auto& record : table)
        {
            cases.push_back ({ record.splitLo, 693.0f });
            cases.push_back ({ record.splitHi, 693.0f });
        }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto& range = host.parameters.getParameter (c.id)->getNormalisableRange();
        EXPECT_NEAR (range.convertTo0to1 (c.centre), 0.5f, 1.0e-3f);
    }
}

TEST (HaldenLayout, ChoiceLists)
{
    ParameterHost host;
    const auto items = [&] (const char* id) { return dynamic_cast<juce::AudioParameterChoice*> (host.parameters.getParameter (id))->choices; };

    // Four modules give 4! = 24 orders. The entries checked fit a lexicographic listing with Art
    // 0, Mod 1, Dly 2, Rev 3: orders starting with Rev fill 18 to 23, 18 is Rev-Art-Mod-Dly, so 19
    // is Rev-Art-Dly-Mod, the 3, 0, 2, 1 expected below.
    const auto order = items ("chain.order");
    ASSERT_EQ (order.size(), 24);
    EXPECT_EQ (order[0], "Art-Mod-Dly-Rev");
    EXPECT_EQ (order[1], "Art-Mod-Rev-Dly");
    EXPECT_EQ (order[9], "Mod-Dly-Rev-Art");
    EXPECT_EQ (order[16], "Dly-Rev-Art-Mod");
    EXPECT_EQ (order[23], "Rev-Dly-Mod-Art");
    EXPECT_EQ (std::set<juce::String> (order.begin(), order.end()).size(), 24u);
    // The extra parentheses keep the commas inside the braces from being read as macro argument
    // separators.
    EXPECT_EQ ((vx::halden::chainOrderModules (19)), (std::array<int, 4> { 3, 0, 2, 1 }));

    const auto waves = items ("mod.pitch.wave");
    ASSERT_EQ (waves.size(), 24);
    EXPECT_EQ (waves[0], "Basic - Sine");
    EXPECT_EQ (waves[6], "Glide - Rise & Hold");
    EXPECT_EQ (waves[23], "Experimental - Saw Burst");

    EXPECT_EQ (items ("rev.engine"), (juce::StringArray { "Spring", "Shimmer", "Studio", "Simple" }));
    EXPECT_EQ (items ("mod.pitch.rate")[4], "1 Bar");
    EXPECT_EQ (items ("eq.b1.type")[7], "High Cut 48");
    EXPECT_EQ (items ("rev.space.octave"), (juce::StringArray { "-1 Oct", "0", "+1 Oct" }));
}

TEST (HaldenLayout, FloatTextsAndParsesThroughTheParameters)
{
    ParameterHost host;
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Values are in plain units, which need not be the units shown: art.ring.freq 40 displays as
    // 136 Hz. The text is rounded, so 37.6 becomes "38 %".
    const Case cases[] = {
        { "ingain", 6.0f, "+6.0 dB" },
        { "art.ring.freq", 40.0f, "136 Hz" },
        { "dly.ltime", 5.0f / 14.0f, "1/8" },
        { "mod.chorus.rate", 0.6f, "0.60 Hz" },
        { "mod.pitch.high", -12.0f, "-1 oct" },
        { "art.cmp.ratio", 4.0f, "4 : 1" },
        { "eq.b5.freq", 1500.0f, "1.50 kHz" },
        { "art.crush.bits", 37.6f, "38 %" },
        { "rev.simple.band.mid", 0.333f, "33 %" },
        { "rev.simple.split.lo", 2500.0f, "2.5 kHz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = host.parameters.getParameter (c.id);
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.value), 0), c.text);
    }

    // Band mixes are held as fractions, so "75 %" gives 0.75, and a bare "50" is also taken as per
    // cent.
    auto* mix = host.parameters.getParameter ("mod.chorus.band.hi");
    EXPECT_NEAR (mix->convertFrom0to1 (mix->getValueForText ("75 %")), 0.75f, 1.0e-6f);
    EXPECT_NEAR (mix->convertFrom0to1 (mix->getValueForText ("50")), 0.5f, 1.0e-6f);
    auto* release = host.parameters.getParameter ("art.cmp.release");
    EXPECT_NEAR (release->convertFrom0to1 (release->getValueForText ("1.5 s")), 1500.0f, 0.5f);
    // Floats without a parser read the leading number in their own units.
    auto* fb = host.parameters.getParameter ("dly.fb");
    // dly.fb is held in per cent, so 62.5 comes back unscaled, unlike the band mixes above.
    EXPECT_NEAR (fb->convertFrom0to1 (fb->getValueForText ("62.5 %")), 62.5f, 1.0e-3f);
}
} // namespace

namespace
{
// Display text rounds, so a value can be lost on the way through it: 37.6 shows as "38 %", and
// reading that back cannot restore 37.6. What must hold is that the text survives a second pass,
// so texts are compared and not values.
TEST (HaldenLayout, EveryFloatTextReadsBackAsTheSameText)
{
    ParameterHost host;
    int floats = 0;
    for (auto* p : host.getParameters())
    {
        if (dynamic_cast<juce::AudioParameterFloat*> (p) == nullptr)
            continue;
        ++floats;
        SCOPED_TRACE (idOf (p));
        for (float v : { 0.0f, 0.03f, 0.1f, 0.25f, 0.37f, 0.5f, 0.63f, 0.75f, 0.9f, 0.97f, 1.0f, p->getDefaultValue() })
        {
            const auto text = p->getText (v, 1024);
            const auto back = p->getValueForText (text);
            EXPECT_EQ (p->getText (back, 1024), text) << v;
        }
    }
    // Keeps the test from passing with nothing checked, should the type filter above skip every
    // parameter.
    EXPECT_GT (floats, 100);
}

// Follows typed text to a value, then checks both the text shown for it and the plain value behind
// it. The shown text may be tidier than the input: "1.5k" comes back as "1.50 kHz".
TEST (HaldenLayout, TypedTextsGiveTheirValues)
{
    ParameterHost host;
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
        float plain;
        float tolerance;
    };
    // The tolerance leaves room for values that share one text: 19975 plus or minus 25 accepts
    // 19950 to 20000 for "20.0 kHz", and 98.8 plus or minus 1.2 accepts 97.6 to 100 for "Off". A
    // tolerance of 0 demands the exact value.
    const Case cases[] = {
        { "art.ring.freq", "249 Hz", "249 Hz", 50.0f, 0.1f },
        { "art.ring.freq", "250", "250 Hz", 50.0f, 0.1f },
        { "art.ring.lp", "Off", "Off", 98.8f, 1.2f },
        { "art.ring.lp", "OFF", "Off", 98.8f, 1.2f },
        { "art.ring.lp", "300 Hz", "300 Hz", 0.0f, 0.01f },
        { "eq.b5.freq", "1.50 kHz", "1.50 kHz", 1500.0f, 0.01f },
        { "eq.b5.freq", "1.5k", "1.50 kHz", 1500.0f, 5.0f },
        { "dly.hicut", "20.0 kHz", "20.0 kHz", 19975.0f, 25.0f },
        { "rev.spring.decay", "600 ms", "600 ms", 0.6f, 0.0005f },
        { "rev.space.decay", "5", "5.00 s", 5.0f, 0.005f },
        { "art.amp.tone", "+5 %", "+5 %", 5.0f, 0.5f },
        { "art.amp.tone", "-5 %", "-5 %", -5.0f, 0.5f },
        { "mod.pitch.high", "+7 st", "+7 st", 7.0f, 0.0f },
        { "mod.pitch.low", "-1 oct", "-1 oct", -12.0f, 0.0f },
        { "dly.ltime", "1/8", "1/8", 5.0f / 14.0f, 0.04f },
        { "art.cmp.ratio", "inf : 1", "inf : 1", 9.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.typed);
        auto* p = host.parameters.getParameter (c.id);
        const auto back = p->getValueForText (c.typed);
        EXPECT_EQ (p->getText (back, 0), c.shown);
        EXPECT_NEAR (p->convertFrom0to1 (back), c.plain, c.tolerance);
    }
}
} // namespace
