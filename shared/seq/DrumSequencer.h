#pragma once

#include "shared/seq/DrumSong.h"

#include <cstdint>
#include <cstring>

namespace vx::seq::drums
{
/** Turns one step of a drum pattern at a time into beat-timed note-ons, note-offs and a step
    marker, in a sorted queue of fixed size. It knows nothing of blocks, tempo or hosts: the
    owner picks the due steps, schedules them in step order and drains the queue, reading and
    writing the bookkeeping fields directly. A plain value: no heap, no locks. */
struct DrumSequencer
{
    enum Kind : std::uint8_t
    {
        noteOn = 0,
        noteOff = 1,
        stepMarker = 2
    };

    struct Event
    {
        double beat;
        std::uint8_t kind;
        std::uint8_t row;      // the pattern index for a step marker
        std::uint8_t velocity; // 0 but for a note-on
        std::int32_t hitId;    // the low 32 bits of the step number for a step marker
    };

    static constexpr int kQueueSize = 1024;

    DrumSong song;
    double sampleRate = 48000.0;
    std::uint32_t chanceState = 0x9E3779B9u; // never 0: xorshift would stay there
    bool playing = false;
    double expectedBeat = 0.0;
    std::int32_t channel = 10;
    std::int32_t soundingNote[kRowsPerPattern] { -1, -1, -1, -1, -1, -1, -1, -1 };
    std::int32_t hitIdOf[kRowsPerPattern] {};
    std::int32_t nextHitId = 0;
    double scheduledUpTo = 0.0;
    bool resync = true;
    Event queue[kQueueSize];
    std::int32_t queueCount = 0;

    /** Queues the marker and the hits of one step. startBeat includes swing; span runs to the
        next step's start; no hit starts before earliestBeat; stepLength is the unit of nudge. */
    void schedule (const DrumPattern& pattern, int patternIndex, std::int64_t step, double startBeat, double span,
                   double earliestBeat, double stepLength) noexcept;

    /** Ends every sounding note through sink (sample, status, data1, data2), empties the queue
        and asks the owner to restart scheduling. */
    template <typename Sink>
    void endAll (int samplePosition, Sink&& sink) noexcept
    {
        for (int r = 0; r < kRowsPerPattern; ++r)
            if (soundingNote[r] >= 0)
            {
                sink (samplePosition, noteOffStatus(), soundingNote[r], 0);
                soundingNote[r] = -1;
            }
        queueCount = 0;
        resync = true;
    }

    /** Takes off the front, in queue order, every event due before beat and hands it to take. */
    template <typename Take>
    void drainBefore (double beat, Take&& take) noexcept
    {
        int n = 0;
        while (n < queueCount && queue[n].beat < beat)
            take (queue[n++]);
        if (n > 0)
        {
            queueCount -= n;
            std::memmove (queue, queue + n, (size_t) queueCount * sizeof (Event));
        }
    }

    /** Plays a drained note event at samplePosition as every owner does: a note-on first ends
        the row's sounding note; a note-off ends it only when its hit id still matches (a later
        hit retriggered the row otherwise). Markers are the owner's. */
    template <typename Sink>
    void play (const Event& e, int samplePosition, Sink&& sink) noexcept
    {
        const int r = e.row & (kRowsPerPattern - 1);
        if (e.kind == noteOn)
        {
            if (soundingNote[r] >= 0)
                sink (samplePosition, noteOffStatus(), soundingNote[r], 0);
            const int note = song.notes[r] > 127 ? 127 : song.notes[r];
            const int velocity = e.velocity == 0 ? 1 : (e.velocity > 127 ? 127 : e.velocity);
            sink (samplePosition, 0x90 + channel - 1, note, velocity);
            soundingNote[r] = note;
            hitIdOf[r] = e.hitId;
        }
        else if (e.kind == noteOff && soundingNote[r] >= 0 && hitIdOf[r] == e.hitId)
        {
            sink (samplePosition, noteOffStatus(), soundingNote[r], 0);
            soundingNote[r] = -1;
        }
    }

    /** Silence, an empty queue and a restart; the hit counter and the channel carry on. */
    void resetPlayback() noexcept;

private:
    int noteOffStatus() const noexcept { return 0x80 + channel - 1; }
    void insert (const Event& e) noexcept;
};
} // namespace vx::seq::drums
