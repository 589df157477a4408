/*
 * Runs the shared single-module processor layer with a toy module and a toy product, and checks
 * what the layer does around them. The module records the channels it is handed and can answer
 * with runaway samples; the product counts the settings pushes. With those records the tests
 * follow a block through processBlock: the channels prepared before the module, its call, and the
 * guard on its output. Other tests cover loading the first preset, randomising, and restoring host
 * state. Products are built inside the user data fixture, so presets on the machine play no part.
 */
#include "plugin/TestProcessor.h"

#include "shared/plugin/PluginState.h"
#include "shared/plugin/PresetBridge.h"
#include "shared/plugin/SingleModuleProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace vx;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

/** Stands in for a multi-engine module: notes what the callback handed it and, when
    scripted, writes runaway samples into the channels it was given. */
struct ToyModule
{
    // Five values for blocks of five samples, so that a channel receives one of each kind. After
    // the guard they are expected as 0, 0, 0, 1000 and -1000.
    static constexpr float kRunaway[5] = { kNaN, kInf, -kInf, 5000.0f, -5000.0f };

    void prepare (double, int) {}
    void reset() noexcept {}
    int getLatencySamples() const noexcept { return 0; }

    // The input is noted before anything is overwritten. It is read from the whole buffer, while
    // the scripted samples go only into the channels the callback named; that difference shows
    // whether surplus channels were cleared beforehand and left alone afterwards.
    void process (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
    {
        givenChannels = channels;
        seen.clear();
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            seen.push_back (buffer.getSample (c, 0));
        if (scripted)
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, kRunaway[i % 5]);
    }

    bool scripted = false;
    int givenChannels = 0; // 0 until the callback calls the module
    std::vector<float> seen; // sample 0 of every channel as the module received it
};

/** The smallest product on the single-module layer: a gain and one engine's bands over
    the test presets. Its bus rule lets any layout through, so the callback's own channel
    housekeeping shows. */
class ToyProduct : public plugin::SingleModuleProcessor<ToyModule>
{
public:
    // Used for both the layout and the base constructor, so that the band parameters created and
    // the engines named to the layer agree.
    static std::vector<plugin::band_split::Engine> engines() { return { { "a.", "A" } }; }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        // Off the "Init" preset's 0.5, so that a load shows.
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", juce::NormalisableRange<float> (0.0f, 1.0f), 0.2f));
        plugin::band_split::addParameters (l, engines());
        return l;
    }

    ToyProduct()
        : SingleModuleProcessor ("Quillmere Test", layout(),
                                 { TestPresets::originalFilenames, TestPresets::namedResourceListSize, &TestPresets::getNamedResource,
                                   TestPresets::namedResourceList },
                                 engines())
    {
        // Runs in the constructor body, when the base with its parameters and preset store is
        // complete. It changes nothing in a product made without a wrapper, as the first test
        // checks.
        loadInitUnderWrapper();
    }

    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    // Counts the calls in place of passing settings on; a block that reaches the module is
    // expected to add exactly one.
    void pushSettings (double) noexcept override { ++pushes; }

    // Reads the plain value, not the normalised one. The id must be one from layout(), since the
    // pointer is used unchecked.
    float raw (const char* id) { return parameters.getRawParameterValue (id)->load(); }

    int pushes = 0;
};

class ProductShellTest : public test::UserDataTest
{
};

TEST_F (ProductShellTest, InitLoadsOnlyInAnInstanceAWrapperMade)
{
    ToyProduct plain;
    EXPECT_EQ (plain.raw ("gain"), 0.2f);
    EXPECT_EQ (plain.getPresetStore().selection().name, juce::String());

    // JUCE reads this type in the AudioProcessor constructor, so it must be set before the product
    // is made. It is put back right after, or later processors on this thread would count as
    // wrapped too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    ToyProduct wrapped;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // 0.5 comes from the "Init" preset, against the default of 0.2 that the plain instance kept.
    EXPECT_EQ (wrapped.raw ("gain"), 0.5f);
    EXPECT_EQ (wrapped.getPresetStore().selection().name, "Init");
}

TEST_F (ProductShellTest, RandomiseKeepsTheSplits)
{
    ToyProduct p;
    const auto ids = plugin::band_split::idsOf (ToyProduct::engines()[0]);
    // Several rounds, since a single random pass could land near the old value by chance. Nothing
    // here sets the splits, so 250 and 2500 are the values they start with. The tolerances allow
    // for float conversion and are the same 4 millionths of either value.
    for (int round = 0; round < 4; ++round)
    {
        plugin::presetbridge::randomize (p.getPresetStore());
        EXPECT_NEAR (p.raw (ids.splitLo.toRawUTF8()), 250.0f, 1.0e-3f) << round;
        EXPECT_NEAR (p.raw (ids.splitHi.toRawUTF8()), 2500.0f, 1.0e-2f) << round;
    }
}

TEST_F (ProductShellTest, HostRecordsThroughTheProductsRestore)
{
    ToyProduct source;
    auto* gain = source.getParameterTree().getParameter ("gain");
    gain->setValueNotifyingHost (0.75f);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    // Well formed but one level deeper than the guards let through.
    juce::MemoryBlock deep;
    // The root and 64 nested elements make 65 levels. The gain of 0.9 sits at the top, so a record
    // that was let through would show it.
    const auto deepText = "<PARAMETERS stateVersion=\"1\"><PARAM id=\"gain\" value=\"0.9\"/>" + juce::String::repeatedString ("<e>", 64)
                          + juce::String::repeatedString ("</e>", 64) + "</PARAMETERS>";
    plugin::writeHostRecord (*juce::parseXML (deepText), deep);

    struct Case
    {
        const char* what;
        const juce::MemoryBlock& record;
        float gain;
    };
    // The cases refer to the two blocks above without copying them. A refused record must leave
    // the gain at its default of 0.2, hence a new product for each.
    for (const auto& c : { Case { "saved by the product", saved, 0.75f }, Case { "nested 65 deep", deep, 0.2f } })
    {
        SCOPED_TRACE (c.what);
        ToyProduct p;
        p.setStateInformation (c.record.getData(), (int) c.record.getSize());
        EXPECT_FLOAT_EQ (p.raw ("gain"), c.gain);
    }
}

TEST_F (ProductShellTest, ChannelHousekeepingAroundTheModule)
{
    using Set = juce::AudioChannelSet;
    // What kRunaway becomes: the NaN and both infinities turn to silence, and 5000 and -5000 are
    // limited to 1000 and -1000.
    const std::vector<float> guarded { 0.0f, 0.0f, 0.0f, 1000.0f, -1000.0f };
    auto flat = [] (float v) { return std::vector<float> (5, v); };
    struct Case
    {
        const char* what;
        Set in, out;
        int n;
        std::vector<float> input; // one value per channel
        bool scripted;
        int moduleChannels; // 0: the module is not called
        std::vector<float> seen;
        std::vector<std::vector<float>> output;
    };
    // The input values of channels a layout does not feed stand for leftovers in the host's
    // buffer. With mono in, the 0.9 on the right must give way to 0.3 from the left before the
    // module runs; with stereo into four outputs, 0.7 and 0.8 must become 0. In the last case
    // channels three and four are real inputs, so they are neither cleared nor guarded and even
    // the NaN comes out as it went in.
    const Case cases[] = {
        { "no samples", Set::stereo(), Set::stereo(), 0, { 0.5f, 0.5f }, false, 0, {}, {} },
        { "mono in feeds both sides", Set::mono(), Set::stereo(), 5, { 0.3f, 0.9f }, false, 2, { 0.3f, 0.3f }, { flat (0.3f), flat (0.3f) } },
        { "surplus outputs cleared", Set::stereo(), Set::discreteChannels (4), 5, { 0.1f, 0.2f, 0.7f, 0.8f }, false, 2,
          { 0.1f, 0.2f, 0.0f, 0.0f }, { flat (0.1f), flat (0.2f), flat (0.0f), flat (0.0f) } },
        { "runaway output guarded", Set::stereo(), Set::stereo(), 5, { 0.0f, 0.0f }, true, 2, { 0.0f, 0.0f }, { guarded, guarded } },
        { "channels past the second unguarded", Set::discreteChannels (4), Set::discreteChannels (4), 5, { 0.0f, 0.0f, kNaN, 5000.0f },
          true, 2, { 0.0f, 0.0f, kNaN, 5000.0f }, { guarded, guarded, flat (kNaN), flat (5000.0f) } },
    };
    // NaN compares unequal to itself, so two of them are accepted as a match explicitly.
    auto same = [] (float a, float b) { return (std::isnan (a) && std::isnan (b)) || a == b; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ToyProduct p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // The layout must be in place before prepareToPlay, which works with the channel counts in
        // force.
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (48000.0, 64);
        p.module.scripted = c.scripted;
        // Counted from here so that a push made while preparing does not enter the result.
        const int pushesBefore = p.pushes;

        // A host passes one buffer for input and output, so it has the larger of the two widths:
        // mono to stereo gives two channels.
        juce::AudioBuffer<float> buffer (std::max (c.in.size(), c.out.size()), c.n);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < c.n; ++i)
                buffer.setSample (ch, i, c.input[(size_t) ch]);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        EXPECT_EQ (p.module.givenChannels, c.moduleChannels);
        EXPECT_EQ (p.pushes - pushesBefore, c.moduleChannels > 0 ? 1 : 0);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ (p.module.seen.size(), c.seen.size());
        for (size_t ch = 0; ch < c.seen.size(); ++ch)
            EXPECT_TRUE (same (p.module.seen[ch], c.seen[ch])) << "module input, channel " << ch;
        for (size_t ch = 0; ch < c.output.size(); ++ch)
            for (int i = 0; i < c.n; ++i)
                EXPECT_TRUE (same (buffer.getSample ((int) ch, i), c.output[ch][(size_t) i])) << "channel " << ch << ", sample " << i;
    }
}
} // namespace
