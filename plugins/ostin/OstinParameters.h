#pragma once

#include "plugins/tambrel/TambrelParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::ostin
{
/** The 19 parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Value texts: halves round to even, the maximum length is ignored.
/** The drum sequencer's swing text: "50 %" .. "75 %". */
using vx::tambrel::swingToText;
/** "100 %" at 1. */
juce::String gateToText (float value, int maximumLength = 0);
/** "Style" at 0.5, else "+50 %", "-100 %". */
juce::String styleRelativeToText (float value, int maximumLength = 0);

// Raw values as every reader takes them: not finite reads as the default.
using vx::tambrel::choiceIndex;
using vx::tambrel::isOn;
using vx::tambrel::roundedWithin;
} // namespace vx::ostin

namespace vx::ostin
{
/** A recipe setting of the song (seed, scale, root, lengths, shown, lift, rest, tie, ratchet). */
bool isSongSetting (const juce::String& id);

/** The preset tool's song: the recipe's song settings over the parameters already set make
    the "ostinSong" text; the style parameter is set to the preset's category. */
bool presetSong (const juce::String& presetName, const std::vector<std::pair<juce::String, juce::String>>& settings,
                 juce::AudioProcessorValueTreeState& parameters, juce::String& song, juce::String& error);
} // namespace vx::ostin
