/*
 * Runs a processor block by block and hands back the MIDI it leaves behind as messages stamped in
 * samples since prepare. A test builds an OstinHost, calls prepare, sets parameters or a song,
 * then calls block1 or play; elapsed ties the blocks together, as both the message times and the
 * play head's beat come from it. OstinTest sets the user data variable and the clock before the
 * test body makes its hosts, and puts them back once the body's hosts are gone.
 */
#pragma once

// Drives the step processor as a host would, over an empty user data folder of its own.

#include "plugin/ScopedWriteFailure.h"
#include "plugin/TestPlayHead.h"
#include "plugins/ostin/QuillmereOstinProcessor.h"
#include "shared/plugin/HostEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace vx::ostin::testing
{
struct Message
{
    juce::int64 sample;
    int status, data1, data2;

    // A note on with velocity 0, which MIDI uses as a note off, is neither an on nor an off here:
    // 0x90 60 0 fails this test, and isNoteOff looks for status 0x80 alone.
    bool isNoteOn() const { return (status & 0xF0) == 0x90 && data2 > 0; }
    bool isNoteOff() const { return (status & 0xF0) == 0x80; }
    bool isController() const { return (status & 0xF0) == 0xB0; }
    int channel() const { return (status & 0x0F) + 1; }
};

inline std::vector<Message> onsOf (const std::vector<Message>& all)
{
    std::vector<Message> r;
    for (const auto& m : all)
        if (m.isNoteOn())
            r.push_back (m);
    return r;
}

inline juce::MidiBuffer incoming (std::initializer_list<std::tuple<int, int, int, int>> messages)
{
    juce::MidiBuffer b;
    for (const auto& [sample, status, a, v] : messages)
    {
        const juce::uint8 bytes[3] { (juce::uint8) status, (juce::uint8) a, (juce::uint8) v };
        // addEvent keeps the buffer sorted by sample, so the list may be given in any order.
        b.addEvent (bytes, 3, sample);
    }
    return b;
}

/** Counts the host nudges (non-parameter state changes) and the gestures of one parameter. */
struct HostEars : juce::AudioProcessorListener
{
    int nudges = 0, gestureBegins = 0, gestureEnds = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // The flag is a bool and adds 1 or 0, so a change that reports something else, such as
    // latency, leaves the count alone.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { nudges += details.nonParameterStateChanged; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }
};

using vx::test::ScopedWriteFailure;

class OstinHost
{
public:
    explicit OstinHost (seq::Edition edition = seq::Edition::full,
                        juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined)
    {
        // The type is a setting that the next processor constructed picks up. It is put back
        // straight after, or it would also mark processors made later on this thread.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        p = std::make_unique<QuillmereOstinProcessor> (edition);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

    std::unique_ptr<QuillmereOstinProcessor> p;
    TestPlayHead head;
    double rate = 48000.0;
    juce::int64 elapsed = 0;
    /** While the head plays, it moves on with the blocks from this beat. */
    bool follow = true;
    double startBeat = 0.0;

    void prepare (double sampleRate = 48000.0, int block = 512, bool withHead = true)
    {
        rate = sampleRate;
        p->setPlayHead (withHead ? &head : nullptr);
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
        elapsed = 0;
    }

    void setRaw (const char* id, float raw)
    {
        auto* parameter = p->getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
    }

    float raw (const char* id) const { return p->getParameterTree().getRawParameterValue (id)->load(); }

    std::vector<Message> block1 (int n, const juce::MidiBuffer& incoming = {}, bool bypassed = false)
    {
        // The beat is that of the block's first sample: at 120 BPM and 48000 Hz, 24000 elapsed
        // samples give 24000 * 120 / (60 * 48000) = 1 beat after startBeat.
        if (follow && head.playing && head.tempo)
            head.ppq = startBeat + (double) elapsed * *head.tempo / (60.0 * rate);
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        juce::MidiBuffer midi (incoming);
        if (bypassed)
            p->processBlockBypassed (buffer, midi);
        else
            p->processBlock (buffer, midi);
        std::vector<Message> out;
        for (const auto meta : midi)
        {
            const auto* d = meta.data;
            // The place in the block becomes a time since prepare: sample 10 of the second block
            // of 512 is 522.
            out.push_back ({ elapsed + meta.samplePosition, d[0], meta.numBytes > 1 ? d[1] : 0, meta.numBytes > 2 ? d[2] : 0 });
        }
        elapsed += n;
        return out;
    }

    std::vector<Message> play (juce::int64 total, int blockSize)
    {
        std::vector<Message> all;
        // The last block is cut to what remains, so 1000 samples in blocks of 512 run as 512 and
        // 488. blockSize must be above 0 or the loop does not end.
        for (juce::int64 done = 0; done < total; done += blockSize)
            for (const auto& m : block1 ((int) std::min<juce::int64> (blockSize, total - done)))
                all.push_back (m);
        return all;
    }

    void setSong (const seq::Song& s)
    {
        p->song = s;
        p->publish();
    }
};

/** An empty user data folder and a clock the test moves. */
class OstinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* v = std::getenv ("QUILLMERE_USER_DATA"))
            previous = v;
        root = juce::File::createTempFile ("quillmere-ostin");
        root.createDirectory();
        ::setenv ("QUILLMERE_USER_DATA", root.getFullPathName().toRawUTF8(), 1);
        // The hook reads the fixture's now through this, so it has to be removed before the
        // fixture is destroyed.
        plugin::environment::setClockForTesting ([this] { return now; });
    }

    void TearDown() override
    {
        plugin::environment::setClockForTesting ({});
        // An empty previous covers a variable that was not set and one set to nothing; both end as
        // not set.
        if (previous.isEmpty())
            ::unsetenv ("QUILLMERE_USER_DATA");
        else
            ::setenv ("QUILLMERE_USER_DATA", previous.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    juce::File productFolder (const char* name = "Quillmere Ostin") const { return root.getChildFile (name); }

    juce::String previous;
    juce::File root;
    juce::int64 now = 1000000;
};
} // namespace vx::ostin::testing
