/*
 * Turns an audio buffer into a named WAV file in a product's loop folder. loopFileName() and
 * loopsFolder() supply the name and place, writeNewFile() picks a free path and retries, and
 * writeWav() does each single attempt. No state is kept between calls.
 */
#include "shared/plugin/RecentOutput.h"

#include "shared/plugin/UserData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace vx::plugin
{
bool RecentOutput::writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.getParentDirectory().createDirectory(); // a failure shows in the steps below
    // The output stream appends to what exists.
    if (file.exists() && ! file.deleteFile())
        return false;

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
    // On failure the stream still belongs to this function and is closed by the return; only a
    // created writer takes it over, so release() must come after this test.
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    // An empty buffer skips the write and counts as success, which leaves a WAV with a header and
    // no samples.
    const bool written = audio.getNumSamples() == 0 || writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset(); // completes the header
    return written;
}

juce::String RecentOutput::loopFileName (const juce::String& prefix, double bpm, const juce::RangedAudioParameter* length,
                                         const juce::Time& when)
{
    const double whole = std::round (bpm);
    // 119.97 is 0.03 from 120 and gives "120"; 174.3 is too far from 174 and gives "174.30".
    const auto tempo = std::abs (bpm - whole) < 0.05 ? juce::String ((juce::int64) whole) : juce::String (bpm, 2);
    // A "/" would act as a path separator when the name reaches getChildFile, so "1/4" becomes
    // "1-4".
    const auto lengthText = length != nullptr ? length->getCurrentValueAsText().replace ("/", "-") : juce::String ("Loop");
    return prefix + tempo + " BPM " + lengthText + " " + when.formatted ("%Y-%m-%d %H%M%S") + ".wav";
}

juce::File RecentOutput::loopsFolder (const juce::String& productName)
{
    return productDataFolder (productName).getChildFile ("Loops");
}

juce::File RecentOutput::writeNewFile (const juce::File& folder, const juce::String& name,
                                       const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // writeWav() deletes a file that already has its name, so a free name is found first to keep
    // earlier recordings.
    const auto first = folder.getChildFile (name).getNonexistentSibling();
    if (writeWav (first, audio, sampleRate))
        return first;

    for (int n = 2; n <= 8; ++n)
    {
        // The number is added to the first name tried: after "Loop.wav" fails comes "Loop
        // (2).wav", or the next free sibling if that is taken.
        const auto candidate = folder.getChildFile (first.getFileNameWithoutExtension() + " (" + juce::String (n) + ")"
                                                    + first.getFileExtension())
                                   .getNonexistentSibling();
        if (writeWav (candidate, audio, sampleRate))
            return candidate;
    }
    return {};
}

bool RecentOutput::reveal (const juce::File& file, bool)
{
    file.revealToUser();
    return true;
}
} // namespace vx::plugin
