#pragma once

#include "shared/seq/StepSong.h"

#include <cstdint>

namespace vx::seq
{
/** The step sequencer's parameter snapshot, as playback and the export read it. */
struct Settings
{
    double stepBeats = 0.25;
    float swing = 0.0f;
    float gate = 1.0f;
    int transpose = 0;
    int channel = 1;
    int pattern = 0;
    bool run = true;
    int cc1 = 74;
    int cc2 = 71;
    int baseNote = 36;
    int direction = 0; // 0 Forward, 1 Reverse, 2 Ping-Pong, 3 Random
    bool muted = false;
    int chainLength = 0;
};

/** Up to 8 MIDI notes; the first count are used. */
struct NoteSet
{
    std::uint8_t notes[8] {};
    std::int32_t count = 0;

    bool operator== (const NoteSet& other) const noexcept;
    bool operator!= (const NoteSet& other) const noexcept { return ! (*this == other); }
};

/** Renders a step song as MIDI over stretches of the timeline: notes, lengths, ties, ratchets
    and the two controller lanes. One instance per thread; fixed capacity, no allocation, no lock. */
class StepSequencer
{
public:
    struct Event
    {
        double time = 0.0; // beats
        bool on = false;
        NoteSet notes;
        std::uint8_t velocity = 0;
    };

    /** Where messages go: (sample offset within the segment, status, data 1, data 2). */
    struct Emitter
    {
        void* user = nullptr;
        void (*emit) (void*, int, int, int, int) = nullptr;

        void operator() (int offset, int status, int data1, int data2) const { emit (user, offset, status, data1, data2); }

        template <typename F>
        static Emitter of (F& f) noexcept
        {
            return { &f, [] (void* u, int o, int s, int a, int b) { (*static_cast<F*> (u)) (o, s, a, b); } };
        }
    };

    /** What the caller gives each renderTo: the block's transport, the snapshot and the
        held-key values. done is the block's sample the next segment starts at. */
    struct Segment
    {
        const Settings* settings = nullptr;
        double position = 0.0; // beat at the block's sample 0
        double tempo = 120.0;
        bool playing = false;
        double ownerSampleRate = 48000.0;
        int transpose = 0;
        bool muted = false;
        int pattern = 0;
        int done = 0;
    };

    static constexpr int kMaxPending = 16;
    static constexpr double kJumpBeats = 1.0 / 64.0;

    Song song;
    bool muted = false;
    int playingPattern = 0;
    double sampleRate = 48000.0;
    std::uint32_t chanceState = 0x9E3779B9u;
    bool hasLast = false;
    double lastBeat = 0.0;
    int channel = 1;
    NoteSet sounding;
    bool tied = false;
    Event pending[kMaxPending];
    int pendingCount = 0;
    std::int64_t currentStep = -1;
    int lastCc1 = -1, lastCc2 = -1;

    /** The start state of prepareToPlay. */
    void reset (double newSampleRate, std::uint32_t seed = 0x5EED1234u) noexcept;

    /** Renders from segment.done to upTo, then segment.done = upTo. */
    void renderTo (int upTo, Segment& segment, const Emitter& emit) noexcept;

    void fire (const Event& event, int offset, const Emitter& emit) noexcept;
    /** Note-offs for the sounding notes; tied and pending stay. */
    void offAll (int offset, const Emitter& emit) noexcept;

    /** The step of a lane of loop length L at step counter k in a direction. */
    static int laneIndex (int L, std::int64_t k, int direction) noexcept;

private:
    struct Span
    {
        double start, bps;
        int length;
        int offsetOf (double beat) const noexcept;
    };

    void releaseAll (int offset, const Emitter& emit) noexcept;
    void playStep (std::int64_t k, double t, double stepSpan, const Segment& segment, const double* ends, int chainLength,
                   const Span& span, const Emitter& emit) noexcept;
    void dispatchBefore (double limit, const Span& span, const Emitter& emit) noexcept;
    void append (const Event& event) noexcept;
};
} // namespace vx::seq
