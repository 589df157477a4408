#pragma once

// Loading built bundles through JUCE's own plug-in hosting (VST3 and LV2), for the render
// host and the host tests.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vx::host
{
/** Loads the first plug-in of a .vst3 or .lv2 bundle (or, in an LV2 bundle of several,
    the one of lv2Uri), prepared for the given rate and block size; nullptr with a reason
    in error when it cannot. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error, const juce::String& lv2Uri = {});

/** A parameter by its id (VST3 and LV2 list parameters in different orders). */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id);

/** Runs one silent block: LV2 hands parameter and state changes over only inside a block. */
void settle (juce::AudioPluginInstance& plugin, int blockSize);
} // namespace vx::host
