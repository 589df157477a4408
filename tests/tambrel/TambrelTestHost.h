#pragma once

// Drives the processor as a host would: a play head that follows the blocks, and the MIDI it
// gives back with every event's absolute sample.

#include "plugin/TestPlayHead.h"
#include "plugins/tambrel/QuillmereTambrelProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vx::tambrel::testing
{
struct Message
{
    juce::int64 sample;
    int status, data1, data2;

    bool isNoteOn() const { return (status & 0xF0) == 0x90; }
    bool isNoteOff() const { return (status & 0xF0) == 0x80; }
    int channel() const { return (status & 0x0F) + 1; }
};

class TambrelHost
{
public:
    explicit TambrelHost (seq::Edition edition = seq::Edition::full)
        : p (std::make_unique<QuillmereTambrelProcessor> (edition))
    {
    }

    std::unique_ptr<QuillmereTambrelProcessor> p;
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

    /** One block; a host-following head is set to the block's own start first. */
    std::vector<Message> block (int n, const juce::MidiBuffer& incoming = {}, bool bypassed = false)
    {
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
            out.push_back ({ elapsed + meta.samplePosition, d[0], meta.numBytes > 1 ? d[1] : 0, meta.numBytes > 2 ? d[2] : 0 });
        }
        elapsed += n;
        return out;
    }

    /** total samples in blocks of blockSize; the notes only (controllers left out). */
    std::vector<Message> play (juce::int64 total, int blockSize)
    {
        std::vector<Message> notes;
        for (juce::int64 done = 0; done < total; done += blockSize)
            for (const auto& m : block ((int) std::min<juce::int64> (blockSize, total - done)))
                if (m.isNoteOn() || m.isNoteOff())
                    notes.push_back (m);
        return notes;
    }

    void setSong (const seq::drums::DrumSong& s)
    {
        p->song = s;
        p->stageSong();
    }
};

inline std::vector<Message> onsOf (const std::vector<Message>& all)
{
    std::vector<Message> r;
    for (const auto& m : all)
        if (m.isNoteOn())
            r.push_back (m);
    return r;
}

/** A song whose pattern 0 row 0 is on at every step of its 16. */
inline seq::drums::DrumSong everyStep (int row = 0)
{
    seq::drums::DrumSong s;
    for (int step = 0; step < 16; ++step)
        s.patterns[0].rows[row].on[step] = true;
    return s;
}
} // namespace vx::tambrel::testing
