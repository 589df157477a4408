#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace vx::plugin
{
/** What becomes of an exported file: dragged out (drag true) or revealed in the file
    manager; the reply goes to the page. */
using FileHandOff = std::function<bool (const juce::File& file, bool drag)>;

/** Recordings of a product's own output written as files the user takes into the host. */
class RecentOutput
{
public:
    /** A 24-bit integer PCM WAV of every channel and sample at sampleRate; JUCE's writer clips
        at full scale. True when every write succeeded. */
    static bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

    /** prefix + tempo + " BPM " + length + " " + date + ".wav": the tempo whole when it lies
        within 0.05 of a whole number, else with two decimals; every "/" of the length text as
        "-", "Loop" without a length parameter; the date as "%Y-%m-%d %H%M%S". */
    static juce::String loopFileName (const juce::String& prefix, double bpm, const juce::RangedAudioParameter* length,
                                      const juce::Time& when);

    /** The product's "Loops" folder in the user data root. */
    static juce::File loopsFolder (const juce::String& productName);

    /** Writes audio as a new file named name in folder: the next free sibling when it exists,
        then up to seven more tries as "name (2)" .. "name (8)". The written file, or a File()
        when all eight failed. */
    static juce::File writeNewFile (const juce::File& folder, const juce::String& name,
                                    const juce::AudioBuffer<float>& audio, double sampleRate);

    /** The hand-off without a drag layer: reveals the file and answers true. */
    static bool reveal (const juce::File& file, bool drag);
};
} // namespace vx::plugin
