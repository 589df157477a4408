/*
 * Checks that data built into the program comes back whole, both through the lookup by resource
 * name and by decoding a recording from memory with JUCE's WAV reader.
 */
#include "TapeAssets.h"
#include "TestPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>

TEST (EmbeddedAssets, ResourceTablesResolveByName)
{
    ASSERT_EQ (TestPresets::namedResourceListSize, 4);
    EXPECT_STREQ (TestPresets::originalFilenames[2], "Init.xml");
    EXPECT_STREQ (TestPresets::namedResourceList[2], "Init_xml");

    int size = -1;
    const char* data = TestPresets::getNamedResource ("Init_xml", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, TestPresets::Init_xmlSize);
    EXPECT_EQ (std::strncmp (data, "<?xml", 5), 0);
    EXPECT_STREQ (TestPresets::getNamedResourceOriginalFilename ("Init_xml"), "Init.xml");

    // An unknown name must also reset size to 0, which still holds the length from the lookup
    // above.
    EXPECT_EQ (TestPresets::getNamedResource ("Nope_xml", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (TestPresets::getNamedResourceOriginalFilename ("Nope_xml"), nullptr);
}

TEST (EmbeddedAssets, TapeNoiseIsA24BitStereoRecording)
{
    // Embedded through the assembler (it is large): the bytes must still be whole.
    ASSERT_EQ (TapeAssets::tapenoise_wavSize, 4503254);
    juce::WavAudioFormat wav;
    // The stream reads the embedded bytes in place without copying them, and the reader takes over
    // the stream.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
        new juce::MemoryInputStream (TapeAssets::tapenoise_wav, (size_t) TapeAssets::tapenoise_wavSize, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    // 750535 frames of two 3-byte samples are 4503210 bytes, 44 fewer than the whole file.
    EXPECT_EQ (reader->lengthInSamples, 750535);

    // Reads the last 1000 frames, where lost or shifted data would show as silence or as
    // full-scale noise.
    juce::AudioBuffer<float> tail (2, 1000);
    reader->read (&tail, 0, 1000, reader->lengthInSamples - 1000, true, true);
    EXPECT_GT (tail.getRMSLevel (0, 0, 1000), 0.01f);
    EXPECT_LT (tail.getMagnitude (0, 1000), 1.0f);
}
