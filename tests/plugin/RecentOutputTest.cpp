#include "shared/grain/LoopExport.h"
#include "shared/plugin/RecentOutput.h"
#include "shared/plugin/UserData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using vx::plugin::RecentOutput;

namespace
{
struct NoLimiter
{
    void process (float*, float*, int) noexcept {}
};

/** An export ring at 1 kHz holding 3000 samples, left k / 3000 and right -k / 3000 with
    two beyond full scale, and a published span of its last 1500. */
struct Exporter
{
    vx::grain::LoopExport<NoLimiter> ring;
    juce::File folder = RecentOutput::loopsFolder ("Recent Output Test");

    Exporter()
    {
        folder.deleteRecursively();
        ring.prepare (1000.0, 64, 1.0f);
        ring.beginBlock (false, 1.0f);
        std::vector<float> l (3000), r (3000);
        for (int k = 0; k < 3000; ++k)
            l[(size_t) k] = (float) k / 3000.0f, r[(size_t) k] = -(float) k / 3000.0f;
        l[2000] = 1.5f;
        r[2001] = -3.0f;
        ring.feed (l.data(), r.data(), 3000);
        ring.lastLoopSpan = (1500ull << 40) | 1500ull;
    }
    ~Exporter() { folder.deleteRecursively(); }
};

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}
} // namespace

TEST (RecentOutput, LoopFileNames)
{
    juce::AudioParameterChoice length ({ "stretchlen", 1 }, "Length", { "1/2", "1 Bar" }, 0);
    const juce::Time when (2026, 11, 29, 9, 5, 7); // months from 0
    struct Case
    {
        double bpm;
        const juce::RangedAudioParameter* length;
        const char* expected;
    };
    const Case cases[] = {
        { 120.03, &length, "Pollex Loop 120 BPM 1-2 2026-12-29 090507.wav" },
        { 119.96, &length, "Pollex Loop 120 BPM 1-2 2026-12-29 090507.wav" },
        { 119.94, &length, "Pollex Loop 119.94 BPM 1-2 2026-12-29 090507.wav" },
        { 87.5, nullptr, "Pollex Loop 87.50 BPM Loop 2026-12-29 090507.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (RecentOutput::loopFileName ("Pollex Loop ", c.bpm, c.length, when), c.expected);
    }
    length = 1;
    EXPECT_EQ (RecentOutput::loopFileName ("Pollex Loop ", 120.0, &length, when), "Pollex Loop 120 BPM 1 Bar 2026-12-29 090507.wav");

    // Under the user data root.
    EXPECT_EQ (RecentOutput::loopsFolder ("Quillmere Pollex"),
               vx::plugin::userDataRoot().getChildFile ("Quillmere Pollex").getChildFile ("Loops"));
}

TEST (RecentOutput, ExportWritesTheSpanAsA24BitWav)
{
    Exporter x;
    std::vector<std::pair<juce::File, bool>> handed;
    const auto handOff = [&handed] (const juce::File& f, bool drag) {
        handed.emplace_back (f, drag);
        return ! drag; // no drag can start: the file is revealed instead
    };

    // Nothing published: no file, no folder.
    x.ring.lastLoopSpan = 0;
    EXPECT_FALSE (vx::grain::exportLoop (x.ring, x.folder, "a.wav", false, handOff));
    EXPECT_FALSE (x.folder.exists());
    // Overwritten since: the same.
    x.ring.lastLoopSpan = (1500ull << 40) | 100ull;
    x.ring.writtenCount = 100 + 18000 - 64 + 1;
    EXPECT_FALSE (vx::grain::exportLoop (x.ring, x.folder, "a.wav", false, handOff));
    EXPECT_FALSE (x.folder.exists());
    EXPECT_TRUE (handed.empty());
    x.ring.writtenCount = 3000;
    x.ring.lastLoopSpan = (1500ull << 40) | 1500ull;

    ASSERT_TRUE (vx::grain::exportLoop (x.ring, x.folder, "a.wav", true, handOff));
    ASSERT_EQ (handed.size(), 2u);
    EXPECT_TRUE (handed[0].second);
    EXPECT_FALSE (handed[1].second);
    const auto file = handed[1].first;
    EXPECT_EQ (file, x.folder.getChildFile ("a.wav"));

    auto reader = readerFor (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 1000.0);
    ASSERT_EQ (reader->lengthInSamples, 1500);
    juce::AudioBuffer<float> back (2, 1500);
    ASSERT_TRUE (reader->read (&back, 0, 1500, 0, true, true));
    EXPECT_NEAR (back.getSample (0, 0), 0.5f, 1.0e-6f);
    EXPECT_NEAR (back.getSample (1, 10), -1510.0f / 3000.0f, 1.0e-6f);
    EXPECT_NEAR (back.getSample (0, 500), 1.0f, 1.0e-6f); // 1.5 clipped
    EXPECT_NEAR (back.getSample (1, 501), -1.0f, 1.0e-6f); // -3 clipped
    EXPECT_NEAR (back.getSample (0, 1499), 2999.0f / 3000.0f, 1.0e-6f);
    reader.reset();

    // The same name again (two exports in one second): a second file beside the first.
    handed.clear();
    ASSERT_TRUE (vx::grain::exportLoop (x.ring, x.folder, "a.wav", false, handOff));
    ASSERT_EQ (handed.size(), 1u);
    EXPECT_EQ (handed[0].first.getFileName(), "a(2).wav"); // the framework's next free sibling
    EXPECT_TRUE (file.existsAsFile());
}

TEST (RecentOutput, WritingFailsCleanly)
{
    // The folder is a file: all eight tries fail and nothing is handed off.
    Exporter x;
    x.folder.getParentDirectory().createDirectory();
    ASSERT_TRUE (x.folder.replaceWithText ("in the way"));
    bool handed = false;
    EXPECT_FALSE (vx::grain::exportLoop (x.ring, x.folder, "a.wav", false, [&handed] (const juce::File&, bool) {
        handed = true;
        return true;
    }));
    EXPECT_FALSE (handed);
    x.folder.deleteFile();

    // An empty buffer makes a valid file without frames; the parent folders are made.
    const auto file = x.folder.getChildFile ("deep").getChildFile ("empty.wav");
    ASSERT_TRUE (RecentOutput::writeWav (file, juce::AudioBuffer<float> (2, 0), 48000.0));
    auto reader = readerFor (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 0);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    reader.reset();

    // Writing over an existing file replaces it (the stream would append).
    juce::AudioBuffer<float> one (1, 10);
    one.clear();
    ASSERT_TRUE (RecentOutput::writeWav (file, one, 44100.0));
    reader = readerFor (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 10);
}
