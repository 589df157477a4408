#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

/** What the sequencers' MIDI exports share: the folder, the file name, a write that never
    leaves a broken file, and how a written file reaches the user. */
namespace vx::plugin::midiexport
{
/** "MIDI" in the product's folder of the maker folder. */
juce::File folder (const juce::String& productName);

/** The title made legal as a file name, with ".mid". */
juce::File fileFor (const juce::File& folder, const juce::String& title);

/** A Standard MIDI File of format 1 with the one track, written to a temporary file that
    replaces the target only once complete; the folder is created. False leaves any old
    file as it was. */
bool write (const juce::File& target, const juce::MidiMessageSequence& track, int ticksPerQuarterNote);

/** Shows a written file in the system's file browser, for hosts that take no file drag.
    Tests replace it; an empty function restores the real one. */
void reveal (const juce::File& file);
void setRevealForTesting (std::function<void (const juce::File&)> replacement);
} // namespace vx::plugin::midiexport
