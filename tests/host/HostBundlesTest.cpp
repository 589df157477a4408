// Loads the built fixture bundles through JUCE's VST3 and LV2 hosting, as a DAW would.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::File bundle (const char* format)
{
    return juce::File (QUILLMERE_PLUGIN_DIR).getChildFile (juce::String ("QuillmereFixture.") + format);
}

class HostBundles : public ::testing::TestWithParam<const char*>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto plugin = vx::host::loadPlugin (bundle (GetParam()), 48000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    static float value (juce::AudioPluginInstance& p, const char* id) { return vx::host::findParameter (p, id)->getValue(); }

    // LV2 lists presets in lilv's order, not the plug-in's program order.
    static int programNamed (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (int i = 0; i < p.getNumPrograms(); ++i)
            if (p.getProgramName (i) == name)
                return i;
        return -1;
    }
};
} // namespace

TEST_P (HostBundles, LoadsAndProcesses)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Quillmere Fixture");
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    for (auto* id : { "gain", "freq", "mix", "on", "mode" })
        EXPECT_NE (vx::host::findParameter (*plugin, id), nullptr) << id;
    EXPECT_EQ (plugin->getNumPrograms(), 4);
    EXPECT_GE (programNamed (*plugin, "Init"), 0);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) i));
    const auto expected = buffer.getSample (0, 100) * 0.5f; // default gain
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 100), expected, 1e-6);
    EXPECT_NEAR (buffer.getSample (1, 100), expected, 1e-6);
}

TEST_P (HostBundles, StateRestoresInAFreshInstance)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    vx::host::findParameter (*first, "gain")->setValueNotifyingHost (0.2f);
    vx::host::findParameter (*first, "mode")->setValueNotifyingHost (1.0f);
    vx::host::settle (*first, 512);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    vx::host::settle (*second, 512);
    EXPECT_NEAR (value (*second, "gain"), 0.2f, 1e-6);
    EXPECT_NEAR (value (*second, "mode"), 1.0f, 1e-6);

    // Garbage from the host is ignored.
    const char junk[] = "VC2!\xff\xff\xff\x7f<PARAMETERS>";
    second->setStateInformation (junk, (int) sizeof (junk));
    vx::host::settle (*second, 512);
    EXPECT_NEAR (value (*second, "gain"), 0.2f, 1e-6);
}

TEST_P (HostBundles, ProgramChangeLoadsAFactoryPreset)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const int warm = programNamed (*plugin, "Warm");
    ASSERT_GE (warm, 0);
    plugin->setCurrentProgram (warm);
    vx::host::settle (*plugin, 512);
    // JUCE's VST3 client changes programs on the message thread, when the host flushes
    // parameters to the edit controller: on a timer, or at once when it reads the state.
    juce::MemoryBlock flush;
    plugin->getStateInformation (flush);
    vx::host::settle (*plugin, 512);
    EXPECT_NEAR (value (*plugin, "gain"), 0.25f, 1e-6);
    EXPECT_EQ (plugin->getCurrentProgram(), warm);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostBundles, ::testing::Values ("vst3", "lv2"));
