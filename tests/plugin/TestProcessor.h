/*
 * Provides the processor and fixtures that plug-in tests build on. The user data fixture points
 * QUILLMERE_USER_DATA at a new temporary folder before a test and restores it afterwards. The
 * processor creates and scans its preset folder while being constructed, so the variable has to be
 * set by then; the processor fixture keeps that order, and the reverse one on the way out.
 */
#pragma once

#include "plugin/LayoutHost.h"
#include "shared/plugin/FaceState.h"
#include "shared/plugin/PresetStore.h"
#include "shared/plugin/UserData.h"

#include "TestPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <gtest/gtest.h>

namespace vx::test
{
/** A small processor holding one parameter of each kind the services treat apart, with
    a preset store over the test presets. */
class TestProcessor : public LayoutHost
{
public:
    // Static, because it is called for the base constructor's argument, before the object exists.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        using namespace juce;
        AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<AudioParameterFloat> (ParameterID { "gain", 1 }, "Gain", NormalisableRange<float> (0.0f, 1.0f), 0.5f));
        // The skew of 0.25 gives low frequencies more travel: the middle position is 20 + 19980 *
        // 0.5^4 = 1268.75 Hz. The interval of 0 means no snapping.
        l.add (std::make_unique<AudioParameterFloat> (ParameterID { "freq", 1 }, "Freq",
                                                      NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f), 1000.0f));
        // Snaps to steps of 0.1, unlike the other float parameters here.
        l.add (std::make_unique<AudioParameterFloat> (ParameterID { "mix", 1 }, "Mix", NormalisableRange<float> (0.0f, 100.0f, 0.1f), 50.0f));
        l.add (std::make_unique<AudioParameterBool> (ParameterID { "on", 1 }, "On", true));
        l.add (std::make_unique<AudioParameterChoice> (ParameterID { "mode", 1 }, "Mode", StringArray { "A", "B", "C" }, 0));
        l.add (std::make_unique<AudioParameterFloat> (ParameterID { "eq.b1.gain", 1 }, "EQ Gain", NormalisableRange<float> (-12.0f, 12.0f), 0.0f));
        l.add (std::make_unique<AudioParameterFloat> (ParameterID { "mod.level", 1 }, "Level", NormalisableRange<float> (-24.0f, 12.0f), 0.0f));
        l.add (std::make_unique<AudioParameterFloat> (ParameterID { "mod.band.lo", 1 }, "Band", NormalisableRange<float> (0.0f, 1.0f), 1.0f));
        l.add (std::make_unique<AudioParameterFloat> (ParameterID { "art.tone", 1 }, "Tone", NormalisableRange<float> (-1.0f, 1.0f), 0.3f));
        return l;
    }

    TestProcessor()
        : LayoutHost (layout(), "Test"),
          store (parameters, "Quillmere Test",
                 { TestPresets::originalFilenames, TestPresets::namedResourceListSize, &TestPresets::getNamedResource,
                   TestPresets::namedResourceList })
    {
        // The folder is made before the scan, so that the scan finds it even when the user data
        // folder is still empty.
        store.userDirectory().createDirectory();
        store.rescan();
    }

    plugin::PresetStore store;
    plugin::FaceState face;
};

/** Gives each test an empty user data folder of its own. */
class UserDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kept as a copy, since replacing the variable may invalidate the pointer.
        previous = std::getenv ("QUILLMERE_USER_DATA");
        // This only picks an unused name; the next line creates the folder.
        folder = juce::File::createTempFile ("quillmere-user");
        folder.createDirectory();
        ::setenv ("QUILLMERE_USER_DATA", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("QUILLMERE_USER_DATA", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // The first part must match the name the processor hands to its store, or presets written here
    // would not be found by it.
    juce::File userPresets() const { return folder.getChildFile ("Quillmere Test").getChildFile ("Presets"); }

    // The body goes in as raw XML inside the root element, so it must be well formed and escaped
    // already. The folder is created if needed and a file of the same name is replaced.
    static void writeUserPreset (const juce::File& dir, const juce::String& fileName, const juce::String& body)
    {
        dir.createDirectory();
        dir.getChildFile (fileName).replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMETERS stateVersion=\"1\">" + body
                                                    + "</PARAMETERS>\n");
    }

    juce::String previous;
    juce::File folder;
};

/** A fresh test processor over an empty user data folder. */
class ProcessorTest : public UserDataTest
{
protected:
    void SetUp() override
    {
        // First, because constructing the processor already creates its preset folder below the
        // user data folder.
        UserDataTest::SetUp();
        processor = std::make_unique<TestProcessor>();
    }

    void TearDown() override
    {
        // Destroyed while its folder and the environment variable are still in place.
        processor.reset();
        UserDataTest::TearDown();
    }

    plugin::PresetStore& store() { return processor->store; }

    std::unique_ptr<TestProcessor> processor;
};
} // namespace vx::test
