#pragma once

#include "shared/plugin/PresetStore.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace vx::plugin
{
/** Adds the eight preset natives of the page to the web view options, bound to the
    store: presetList, presetLoad, presetSave, presetStep, presetDelete,
    presetUpdateFactory, presetDeleteFactory, presetRandomize. Factory authoring is off
    in this build, so factoryFolder is never written. */
juce::WebBrowserComponent::Options presetBridge (juce::WebBrowserComponent::Options options, PresetStore& store,
                                                 const juce::File& factoryFolder);

namespace presetbridge
{
    /** {factory, user, currentKind, currentName, modified, canAuthor}; reconciles the
        selection first. */
    juce::var listPayload (PresetStore& store, bool canAuthor = false);
    /** The list payload plus {ok, error}. */
    juce::var resultPayload (PresetStore& store, const juce::String& error);

    // The natives' bodies, callable without a web view.
    juce::var list (PresetStore& store);
    juce::var load (PresetStore& store, const juce::Array<juce::var>& args);
    juce::var save (PresetStore& store, const juce::Array<juce::var>& args);
    juce::var step (PresetStore& store, const juce::Array<juce::var>& args);
    juce::var remove (PresetStore& store, const juce::Array<juce::var>& args);
    juce::var randomize (PresetStore& store);
} // namespace presetbridge
} // namespace vx::plugin
