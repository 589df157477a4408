/*
 * Names, writes and reveals exported MIDI files; the write itself goes through writeFileSafely and
 * the reveal through filedrag.
 */
#include "MidiExport.h"

#include "shared/plugin/FileDrag.h"
#include "shared/plugin/SafeFile.h"
#include "shared/plugin/UserData.h"

namespace vx::plugin::midiexport
{
juce::File folder (const juce::String& productName) { return productDataFolder (productName).getChildFile ("MIDI"); }

juce::File fileFor (const juce::File& folder, const juce::String& title)
{
    // Illegal characters are dropped, so "A/B" gives "AB.mid" and two titles can share one file.
    return folder.getChildFile (juce::File::createLegalFileName (title) + ".mid");
}

bool write (const juce::File& target, const juce::MidiMessageSequence& track, int ticksPerQuarterNote)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (track);
    juce::MemoryOutputStream bytes;
    // The file is built in memory first, so a failure here leaves the disk untouched.
    if (! file.writeTo (bytes, 1))
        return false;
    if (! target.getParentDirectory().createDirectory())
        return false;
    return writeFileSafely (target, bytes.getData(), bytes.getDataSize()).wasOk();
}

void reveal (const juce::File& file) { filedrag::reveal (file); }

void setRevealForTesting (std::function<void (const juce::File&)> replacement) { filedrag::setRevealForTesting (std::move (replacement)); }
} // namespace vx::plugin::midiexport
