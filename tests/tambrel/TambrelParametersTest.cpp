/*
 * Pins down the Tambrel processor's parameter list, the texts its values show, how raw floats
 * become musical values, and the processor's names, link ids, bus rule and clip length. Several
 * tests walk a local table of cases, with SCOPED_TRACE putting the case into any failure message.
 * Each test builds its own processors, so no state carries over from one test to the next. Raw
 * values are in a parameter's own units, such as channel 10, and must be converted to 0..1 before
 * JUCE's parameter calls accept them.
 */
#include "tambrel/TambrelTestHost.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using vx::seq::Edition;
using vx::tambrel::QuillmereTambrelProcessor;
using vx::tambrel::testing::TambrelHost;

// The one table is run against both editions, so they must expose the same ids in the same order
// with the same defaults.
TEST (TambrelParameters, ThirteenInHostOrderWithTheirDefaults)
{
    struct Case
    {
        const char* id;
        const char* name;
        float defaultRaw;
        const char* defaultText;
    };
    const Case cases[] {
        { "run", "Run", 1.0f, "On" },
        { "rate", "Rate", 6.0f, "1/16" },
        { "swing", "Swing", 0.0f, "50 %" },
        { "pattern", "Pattern", 0.0f, "1" },
        { "style", "Style", 0.0f, "Techno" },
        { "variation", "Variation", 0.3f, "30 %" },
        { "fill", "Fill", 0.5f, "Even" },
        { "auto", "Auto-mutate", 0.0f, "Off" },
        { "autoRate", "Auto-mutate Rate", 3.0f, "Every 4 bars" },
        { "channel", "MIDI Channel", 10.0f, "10" },
        { "chain", "Chain", 0.0f, "Off" },
        { "chainEnd", "Chain End", 1.0f, "1" },
        { "density", "Density", 0.5f, "Style's own" },
    };
    for (auto edition : { Edition::full, Edition::free })
    {
        QuillmereTambrelProcessor p (edition);
        const auto& params = p.getParameters();
        // A wrong count ends the test here, because the loop below indexes the table and the
        // parameters up to 12.
        ASSERT_EQ (params.size(), 13);
        for (int i = 0; i < 13; ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE (c.id);
            // Only a ranged parameter offers the id, version hint and range conversion used below,
            // so any other kind has to stop the test before the pointer is used.
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
            ASSERT_NE (ranged, nullptr);
            EXPECT_EQ (ranged->getParameterID(), c.id);
            EXPECT_EQ (ranged->getVersionHint(), 1);
            EXPECT_EQ (ranged->getName (64), c.name);
            // getDefaultValue is normalised to 0..1, so it is converted back before it meets the
            // table's units.
            EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), c.defaultRaw);
            // The processor is newly built and nothing has been set, so its current text is the
            // text of the default.
            EXPECT_EQ (ranged->getCurrentValueAsText(), c.defaultText);
        }
        // VST3 hosts set a continuous parameter between the integers.
        for (const char* id : { "channel", "chainEnd" })
            EXPECT_TRUE (p.getParameterTree().getParameter (id)->isDiscrete()) << id;
    }
}

TEST (TambrelParameters, ValueTexts)
{
    struct Case
    {
        const char* id;
        float raw;
        const char* text;
    };
    // Swing shows 50 + 25 * raw. Fill and density are centred on 0.5: fill 0.6 gives (0.6 - 0.5) *
    // 200 = +20 %, and density 0.3 gives -40 %. At exactly 0.5 density shows words instead of a
    // percentage.
    const Case cases[] {
        { "swing", 0.5f, "62 %" }, // 62.5 to the even 62
        { "swing", 1.0f, "75 %" },
        { "variation", 0.3f, "30 %" },
        { "fill", 0.6f, "+20 %" },
        { "fill", 0.0f, "-100 %" },
        { "fill", 1.0f, "+100 %" },
        { "density", 0.3f, "-40 %" },
        { "density", 0.5f, "Style's own" },
        { "rate", 9.0f, "1/32" },
        { "style", 7.0f, "Electro" },
    };
    QuillmereTambrelProcessor p (Edition::full);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.raw));
        auto* parameter = p.getParameterTree().getParameter (c.id);
        // getText works on the value passed in, so the parameter itself never moves and the cases
        // cannot affect each other.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.raw), 0), c.text);
    }
}

// These readers turn a parameter's float into an index, channel or beat count. Casting NaN or a
// float beyond int's range to int is undefined in C++, so such input must be dealt with before any
// cast.
TEST (TambrelParameters, RawValuesReadSafelyWhateverTheHostWrites)
{
    using namespace vx::tambrel;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN and both infinities give the default, here 1/16 or 0.25 beats. Finite values outside the
    // range go to the nearest end instead: 1e30 gives 0.125 and -3 gives 1.0.
    EXPECT_EQ (rateBeats (nan), 0.25);
    EXPECT_EQ (rateBeats (inf), 0.25);
    EXPECT_EQ (rateBeats (-inf), 0.25);
    EXPECT_EQ (rateBeats (1e30f), 0.125);
    EXPECT_EQ (rateBeats (-3.0f), 1.0);
    EXPECT_EQ (rateBeats (5.9f), 1.0 / 3.0); // truncated
    EXPECT_EQ (patternIndex (7.99f), 7);
    EXPECT_EQ (patternIndex (nan), 0);
    EXPECT_EQ (styleIndex (-inf), 0);
    EXPECT_EQ (styleIndex (8.5f), 7);
    EXPECT_EQ (autoBeats (-inf), 16.0);
    EXPECT_EQ (autoBeats (99.0f), 32.0);
    EXPECT_EQ (midiChannel (nan), 10);
    // Channel and chain end count from 1, so their lowest result is 1, where the pattern and style
    // indices go down to 0.
    EXPECT_EQ (midiChannel (-1e30f), 1);
    EXPECT_EQ (midiChannel (2.4f), 2);
    EXPECT_EQ (chainEnd (inf), 1);
    EXPECT_EQ (chainEnd (1e9f), 8);
}

TEST (TambrelProcessor, SlotsOfBothEditions)
{
    QuillmereTambrelProcessor full (Edition::full), free (Edition::free);
    EXPECT_EQ (full.getName(), "Quillmere Tambrel");
    EXPECT_EQ (free.getName(), "Quillmere Tambrel Free");
    EXPECT_EQ (full.getPresetStore().pluginName, "Quillmere Tambrel");
    EXPECT_EQ (free.getPresetStore().pluginName, "Quillmere Tambrel Free");
    for (auto* p : { &full, &free })
    {
        EXPECT_TRUE (p->acceptsMidi() && p->producesMidi() && p->isMidiEffect());
        EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
        EXPECT_EQ (p->getNumPrograms(), 1);
        // There is just one program, so 3 is out of range and must give an empty name.
        EXPECT_EQ (p->getProgramName (3), juce::String());
        EXPECT_EQ (p->getTotalNumInputChannels(), 0);
        // The processor has a stereo output although it reports itself as a MIDI effect.
        EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
        EXPECT_EQ (p->getTrackName(), juce::String());
        EXPECT_EQ (p->voicePalette(), 0);
    }
    juce::AudioProcessor::TrackProperties props;
    props.name = "  Drums \t";
    // Spaces and tabs around the host's track name are trimmed, and properties without a name
    // clear the one held before.
    full.updateTrackProperties (props);
    EXPECT_EQ (full.getTrackName(), "Drums");
    full.updateTrackProperties ({});
    EXPECT_EQ (full.getTrackName(), juce::String());

    // The property is a plain tree value that can hold any number, so the getter limits it: 12
    // reads as 8.
    full.getParameterTree().state.setProperty ("voicePalette", 12, nullptr);
    EXPECT_EQ (full.voicePalette(), 8);
}

TEST (TambrelProcessor, LinkIdsAreSixteenLowercaseHexCharactersAndDiffer)
{
    // The 64-bit id is written as unsigned hex padded with zeros to 16 characters, so -1 gives
    // sixteen f's and no minus sign.
    EXPECT_EQ (QuillmereTambrelProcessor::linkIdText (0), "0000000000000000");
    EXPECT_EQ (QuillmereTambrelProcessor::linkIdText (0x00ABCDEF12345678LL), "00abcdef12345678");
    EXPECT_EQ (QuillmereTambrelProcessor::linkIdText (-1), "ffffffffffffffff");

    // A set drops duplicates, so four entries at the end prove four different ids.
    std::set<juce::String> ids;
    for (int i = 0; i < 4; ++i)
    {
        QuillmereTambrelProcessor p (Edition::full);
        const auto id = p.getLinkId();
        EXPECT_EQ (id.length(), 16);
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
        ids.insert (id);
    }
    EXPECT_EQ (ids.size(), 4u);
}

// The id belongs to the instance and not to the preset, so replacing the state from a factory file
// must leave it alone.
TEST (TambrelProcessor, APresetLoadKeepsTheLinkId)
{
    QuillmereTambrelProcessor p (Edition::full);
    const auto id = p.getLinkId();
    ASSERT_TRUE (p.getPresetStore().load (vx::plugin::PresetStore::Kind::factory, "Init"));
    EXPECT_EQ (p.getLinkId(), id);
}

TEST (TambrelProcessor, BusRule)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        juce::Array<Set> ins, outs;
        bool accepted;
    };
    // A disabled bus counts as no bus. That is why a disabled input is accepted while a stereo
    // input is refused, even with a valid output beside it.
    const Case cases[] {
        { "stereo out", {}, { Set::stereo() }, true },
        { "mono out", {}, { Set::mono() }, true },
        { "disabled out", {}, { Set::disabled() }, true },
        { "no buses", {}, {}, true },
        { "5.1 out", {}, { Set::create5point1() }, false },
        { "stereo in", { Set::stereo() }, { Set::stereo() }, false },
        { "disabled in", { Set::disabled() }, { Set::stereo() }, true },
    };
    QuillmereTambrelProcessor p (Edition::full);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.ins;
        layout.outputBuses = c.outs;
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (TambrelProcessor, ClipBars)
{
    struct Case
    {
        const char* name;
        float rate;
        bool chain;
        int rowLengths[3]; // of rows 0..2 (0: the row stays off), or of patterns 0..2 in a chain
        int expected;
        // Comes last with a default value, so only the free edition's case has to name it.
        Edition edition = Edition::full;
    };
    // In bars of 4 beats, 12 steps of 1/8T last 12 / 3 = 4 beats, so one bar is enough. At 1/16,
    // rows of 16 and 12 meet again only after 48 steps, and 16 bars are expected. The chain adds
    // 16 + 32 + 12 = 60 steps, or 15 beats, which takes 4 bars.
    const Case cases[] {
        { "rows 16 and 12 give 16", 6, false, { 16, 12, 0 }, 16 },
        { "only the 16", 6, false, { 16, 0, 0 }, 1 },
        { "nothing on: one bar", 6, false, { 0, 0, 0 }, 1 },
        { "1/8T with 12 steps", 5, false, { 12, 0, 0 }, 1 },
        { "1/16D", 4, false, { 12, 0, 0 }, 16 },
        { "chain 3 over 16/32/12", 6, true, { 16, 32, 12 }, 4 },
        { "free counts pattern 1 alone", 6, true, { 16, 32, 12 }, 1, Edition::free },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TambrelHost h (c.edition);
        h.setRaw ("rate", c.rate);
        h.setRaw ("chain", c.chain ? 1.0f : 0.0f);
        // Set in every case, so the cases with the chain off also show that the chain end has no
        // say there.
        h.setRaw ("chainEnd", 3);
        for (int i = 0; i < 3; ++i)
        {
            if (c.chain)
            {
                for (auto& row : h.p->song.patterns[i].rows)
                    row.length = c.rowLengths[i];
                // A single step is enough to make a chained pattern count as used, and all its
                // rows already share one length.
                h.p->song.patterns[i].rows[4].on[0] = true;
            }
            else if (c.rowLengths[i] > 0)
            {
                h.p->song.patterns[0].rows[i].length = c.rowLengths[i];
                // Turns on the last step that still lies inside the row. Rows given 0 keep no
                // steps, so their default length must not affect the result.
                h.p->song.patterns[0].rows[i].on[c.rowLengths[i] - 1] = true;
            }
        }
        EXPECT_EQ (h.p->clipBars(), c.expected);
    }
}
