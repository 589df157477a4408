#pragma once

#include "shared/plugin/WebEditorCore.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vx::test
{
using Options = juce::WebBrowserComponent::Options;

/** Calls one native of the options and answers its one reply. */
inline juce::var callNative (const Options& options, const char* name, juce::Array<juce::var> args = {})
{
    juce::var reply;
    int replies = 0;
    options.getNativeFunctions().at (juce::Identifier (name)) (args, [&] (juce::var r)
                                                               {
                                                                   reply = r;
                                                                   ++replies;
                                                               });
    EXPECT_EQ (replies, 1) << name;
    return reply;
}

/** Every value added under one initialisation data name, in order. */
inline std::vector<juce::var> initData (const Options& options, const juce::String& name)
{
    std::vector<juce::var> values;
    for (const auto& [key, value] : options.getInitialisationData())
        if (key == name)
            values.push_back (value);
    return values;
}

struct EditorEvent
{
    juce::String name;
    juce::var payload;
};

inline const juce::var* findEvent (const std::vector<EditorEvent>& events, const char* name)
{
    for (const auto& e : events)
        if (e.name == name)
            return &e.payload;
    return nullptr;
}

inline juce::StringArray eventNames (const std::vector<EditorEvent>& events)
{
    juce::StringArray result;
    for (const auto& e : events)
        result.add (e.name);
    return result;
}

/** A product's editor without its web view: the same core, bridge and options, with the
    events collected instead of sent. Editor names the product's editor class (its product(),
    services() and Bridge). */
template <typename Editor, typename Processor>
struct HeadlessEditor : juce::AudioProcessorEditor
{
    explicit HeadlessEditor (Processor& p) : HeadlessEditor (p, Editor::product()) {}

    /** For an editor whose product depends on the processor (an edition). */
    HeadlessEditor (Processor& p, plugin::WebEditorProduct product)
        : juce::AudioProcessorEditor (p), core (*this, Editor::services (p), std::move (product)), bridge (p)
    {
        options = core.buildOptions ([this] (Options o) { return Editor::Bridge::addNatives (std::move (o), bridge); });
        const auto size = core.initialSize();
        setSize (size.x, size.y);
        setResizable (false, false);
        if (core.headerTools != nullptr)
            core.headerTools->clock = [this] { return nowMs; };
    }

    void resized() override { core.storeSize (getWidth(), getHeight()); }

    std::vector<EditorEvent> tick (bool browserShowing = true, bool editorShowing = true)
    {
        std::vector<EditorEvent> events;
        nowMs += 22.0;
        bridge.tick (core, browserShowing, editorShowing,
                     [&] (const juce::Identifier& name, const juce::var& payload) { events.push_back ({ name.toString(), payload }); });
        return events;
    }

    plugin::WebEditorCore core;
    typename Editor::Bridge bridge;
    Options options;
    double nowMs = 1000.0;
};
} // namespace vx::test
