/*
 * Turns a running beat position into MIDI notes and controller changes, one stretch of samples at
 * a time. renderTo finds the steps that start in the stretch and hands each to playStep, which
 * reads the lanes, sends what is due at once and queues releases and ratchet repeats in pending.
 * dispatchBefore sends queued events as their beat is reached, so they can outlast the stretch
 * that queued them. The sounding set and the tied flag carry a held note from step to step, and
 * offAll relies on sounding to know what to end.
 */
#include "StepSequencer.h"

#include <algorithm>
#include <cmath>

namespace vx::seq
{
namespace
{
constexpr double kChainTolerance = 1e-9;

int noteOff (int channel) noexcept { return 0x80 + channel - 1; }
int noteOn (int channel) noexcept { return 0x90 + channel - 1; }

// Expects count to match the filled part of the array.
bool holds (const NoteSet& set, std::uint8_t note) noexcept
{
    return std::find (set.notes, set.notes + set.count, note) != set.notes + set.count;
}

/** The SplitMix64 finaliser of the step counter: one shuffled index per step for every lane. */
std::uint64_t shuffled (std::int64_t k) noexcept
{
    std::uint64_t z = (std::uint64_t) k * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z;
}
} // namespace

bool NoteSet::operator== (const NoteSet& other) const noexcept
{
    return count == other.count && std::equal (notes, notes + std::clamp (count, 0, 8), other.notes);
}

// Events that are already late land on sample 0, and none can pass the last sample of the span.
int StepSequencer::Span::offsetOf (double beat) const noexcept
{
    // A millionth of a sample up: a beat that falls on a sample is not floored to the one
    // before by rounding.
    const double offset = std::floor ((beat - start) / bps + 1e-6);
    return (int) std::clamp (offset, 0.0, (double) (length - 1));
}

// Sends nothing: sounding notes are forgotten without a note-off, so call releaseAll first if some
// may be held.
void StepSequencer::reset (double newSampleRate, std::uint32_t seed) noexcept
{
    sampleRate = newSampleRate;
    chanceState = seed;
    hasLast = false;
    lastBeat = 0.0;
    sounding = {};
    tied = false;
    pendingCount = 0;
    muted = false;
    currentStep = -1;
    lastCc1 = lastCc2 = -1;
}

// Maps a step counter to an index in a lane of L steps. Direction 2 runs there and back without
// repeating the ends: L = 4 has a period of 6 and gives 0 1 2 3 2 1.
int StepSequencer::laneIndex (int L, std::int64_t k, int direction) noexcept
{
    if (L < 2)
        L = 1;
    if (k < 0)
        k = 0;
    switch (direction)
    {
        case 1:
            return L - 1 - (int) (k % L);
        case 2:
        {
            if (L < 2)
                return 0;
            const int r = (int) (k % (2 * L - 2));
            return r < L ? r : 2 * L - 2 - r;
        }
        case 3:
            // The hash depends on k alone, so lanes of equal length land on the same index.
            return (int) (shuffled (k) % (std::uint64_t) L);
        default:
            return (int) (k % L);
    }
}

void StepSequencer::offAll (int offset, const Emitter& emit) noexcept
{
    for (int i = 0; i < sounding.count; ++i)
        emit (offset, noteOff (channel), sounding.notes[i], 0);
    sounding.count = 0;
}

void StepSequencer::releaseAll (int offset, const Emitter& emit) noexcept
{
    // Pending events go too, or a queued ratchet would start a note after the release.
    offAll (offset, emit);
    tied = false;
    pendingCount = 0;
}

// A note-on ends whatever sounds first, so a repeated pitch retriggers. A release acts only while
// its own notes are the sounding ones, so it cannot cut a later note.
void StepSequencer::fire (const Event& event, int offset, const Emitter& emit) noexcept
{
    if (event.on)
    {
        offAll (offset, emit);
        for (int i = 0; i < event.notes.count; ++i)
            emit (offset, noteOn (channel), event.notes.notes[i], event.velocity);
        sounding = event.notes;
        tied = false;
    }
    else if (sounding == event.notes)
    {
        offAll (offset, emit);
    }
}

void StepSequencer::append (const Event& event) noexcept
{
    if (pendingCount < kMaxPending)
        pending[pendingCount++] = event;
}

// Stops at the first event not yet due, so pending must be in time order. An event exactly at the
// limit stays queued.
void StepSequencer::dispatchBefore (double limit, const Span& span, const Emitter& emit) noexcept
{
    int fired = 0;
    while (fired < pendingCount && pending[fired].time < limit)
    {
        fire (pending[fired], span.offsetOf (pending[fired].time), emit);
        ++fired;
    }
    // fire never appends, so the rest moves down as it stands.
    if (fired > 0)
    {
        std::move (pending + fired, pending + pendingCount, pending);
        pendingCount -= fired;
    }
}

void StepSequencer::renderTo (int upTo, Segment& segment, const Emitter& emit) noexcept
{
    const int segLen = upTo - segment.done;
    if (segLen <= 0)
        return;
    const Settings& settings = *segment.settings;

    const double beatsPerSample = segment.tempo / (60.0 * segment.ownerSampleRate);
    const double bps = segment.tempo / (60.0 * sampleRate);
    const double segStart = segment.position + segment.done * beatsPerSample;
    const double segEnd = segStart + segLen * bps;
    const Span span { segStart, bps, segLen };
    const auto finish = [&] { segment.done = upTo; };

    // The release must come before the channel changes, because note-offs go out on the stored
    // one. Setting the last controller values to -1 makes the next step send them again.
    if (settings.channel != channel || ! settings.run)
    {
        releaseAll (0, emit); // on the old channel
        channel = settings.channel;
        lastCc1 = lastCc2 = -1;
    }

    if (! segment.playing)
    {
        if (hasLast)
            releaseAll (0, emit);
        hasLast = false;
        currentStep = -1;
        return finish();
    }

    double from = segStart;
    if (hasLast)
    {
        // Starting from the end of the previous segment picks up steps in a small gap, which play
        // at sample 0, and skips those already played in a small overlap.
        from = lastBeat;
        // A loop or a relocation; small gaps are bridged, so no step is lost or played twice.
        if (std::abs (segStart - lastBeat) > kJumpBeats)
        {
            releaseAll (0, emit);
            from = segStart;
        }
    }
    hasLast = true;
    // Kept up to date even when run is off, so switching it on does not replay the steps in
    // between.
    lastBeat = segEnd;

    if (! settings.run)
    {
        currentStep = -1;
        return finish();
    }

    // Only the change to muted releases; steps go on while muted, and their controllers are still
    // sent.
    if (segment.muted && ! muted)
        releaseAll (0, emit);
    muted = segment.muted;

    const double s = settings.stepBeats > 0.0 ? settings.stepBeats : 0.25;
    // Swing delays odd steps by up to half a step: with s = 0.25 and full swing, step 1 moves from
    // beat 0.25 to 0.375.
    const double w = std::clamp (settings.swing, 0.0f, 1.0f) * 0.5 * s;
    const auto timeOf = [s, w] (std::int64_t k) { return (double) k * s + ((k & 1) != 0 ? w : 0.0); };

    double ends[kPatterns + 1] {};
    const int chainLength = std::clamp (settings.chainLength, 0, kPatterns);
    for (int i = 0; i < chainLength; ++i)
    {
        const int L = std::max (1, (int) song.patterns[i].lengths[notesLane]);
        const int cycle = settings.direction == 2 && L >= 2 ? 2 * L - 2 : L;
        // Each chained pattern fills whole blocks of 4 beats. Five steps of 0.25 take 1.25 beats
        // and get 4; sixteen steps there and back take 7.5 and get 8. The tolerance stops rounding
        // from adding a block.
        ends[i + 1] = ends[i] + 4.0 * std::max (1.0, std::ceil (cycle * s / 4.0 - kChainTolerance));
    }

    // Begins one step early in case the division rounds up past a step; the check on from drops
    // those that are too early.
    for (auto k = (std::int64_t) std::floor (std::max (from, 0.0) / s) - 1; timeOf (k) < segEnd; ++k)
    {
        const double t = timeOf (k);
        if (k >= 0 && t >= from)
            playStep (k, t, (k & 1) != 0 ? s - w : s + w, segment, ends, chainLength, span, emit);
    }

    dispatchBefore (segEnd, span, emit);
    finish();
}

void StepSequencer::playStep (std::int64_t k, double t, double stepSpan, const Segment& segment, const double* ends,
                              int chainLength, const Span& span, const Emitter& emit) noexcept
{
    const Settings& settings = *segment.settings;
    const double s = settings.stepBeats > 0.0 ? settings.stepBeats : 0.25;
    const int direction = std::clamp (settings.direction, 0, 3);

    int p = std::clamp (segment.pattern, 0, kPatterns - 1);
    std::int64_t local = k;
    if (chainLength > 0)
    {
        // Uses the unswung time, so swing cannot push a step into another pattern. With two
        // patterns of 4 beats and s = 0.25, step 17 is at 4.25: pattern 1, local step 1.
        const double pos = std::fmod ((double) k * s, ends[chainLength]);
        int j = chainLength - 1;
        for (int i = 0; i < chainLength; ++i)
            if (pos < ends[i + 1] - kChainTolerance)
            {
                j = i;
                break;
            }
        p = j;
        local = std::llround ((pos - ends[j]) / s);
    }
    playingPattern = p;

    // Earlier releases and repeats go out before this step's own messages, keeping the output in
    // time order.
    dispatchBefore (t, span, emit);
    currentStep = local;

    const Pattern& pattern = song.patterns[p];
    const auto index = [&] (int lane) { return laneIndex (pattern.lengths[lane], local, direction); };
    const int at = span.offsetOf (t);

    const auto controller = [&] (int lane, const float* values, int& last, int number) {
        if (! song.shown[lane])
        {
            last = -1;
            return;
        }
        const float v = values[index (lane)];
        // Written this way round so that NaN also counts as no value.
        if (! (v >= 0.0f))
        {
            last = -1;
            return;
        }
        const int value = (int) std::clamp (std::lround (v * 127.0f), 0L, 127L);
        if (value != last)
        {
            // Numbers from 120 up are channel mode messages in MIDI, hence the limit.
            emit (at, 0xB0 + channel - 1, std::clamp (number, 0, 119), value);
            last = value;
        }
    };
    // Controllers precede the note, so it starts with its new values.
    controller (cc1Lane, pattern.cc1, lastCc1, settings.cc1);
    controller (cc2Lane, pattern.cc2, lastCc2, settings.cc2);

    const int d = index (notesLane);
    bool plays = ! muted && pattern.on[d];
    if (plays)
    {
        chanceState ^= chanceState << 13;
        chanceState ^= chanceState >> 17;
        chanceState ^= chanceState << 5;
        // The top 24 bits give 0 <= r < 1, so a chance of 1 always plays and 0 never does.
        const double r = (double) (chanceState >> 8) * (1.0 / 16777216.0);
        plays = pattern.chance[index (chanceLane)] > r;
    }
    if (! plays)
    {
        // A tied note ends at the next rest.
        if (sounding.count > 0 && tied)
            releaseAll (at, emit);
        return;
    }

    int list[12] {};
    int n = 0;
    for (int i = 0; i < 12; ++i)
        if (song.scale.inScale[i])
            list[n++] = i;
    if (n == 0)
        list[n++] = 0;
    // Degree n is the root an octave up and the highest reachable: in a seven-note scale, 7 and 9
    // both give 12 semitones.
    const int i = std::min ((int) pattern.degree[d], n);
    const int offset = (i / n) * 12 + list[i % n];
    const int note = std::clamp (offset + settings.baseNote + segment.transpose + song.scale.root
                                     + 12 * pattern.octave[index (octaveLane)],
                                 0, 127);
    NoteSet notes;
    notes.notes[0] = (std::uint8_t) note;
    notes.count = 1;

    // At least 1, since a note-on with velocity 0 means note-off.
    const auto velocity = (std::uint8_t) std::clamp (std::lround (pattern.velocity[index (velocityLane)] * 127.0f), 1L, 127L);
    const float length = pattern.length[index (lengthLane)];
    const int ratchets = song.shown[ratchetLane] ? std::clamp ((int) pattern.ratchet[index (ratchetLane)], 1, 4) : 1;
    pendingCount = 0;
    const float g = std::clamp (settings.gate, 0.1f, 2.0f);

    if (ratchets == 1)
    {
        // A gate above 1 stretches the note towards 0.985 of the step: length 0.5 with gate 1.5
        // gives 0.7425.
        const double fraction = g <= 1.0f ? std::max (length * g, 0.05f)
                                          : std::max (length, 0.05f) + (0.985f - std::clamp (length, 0.05f, 0.985f)) * (g - 1.0f);
        const Event release { t + stepSpan * fraction, false, notes, 0 };
        // The same pitch after a tie is held on without a new note-on; a length under 0.95 here
        // gives it its release.
        if (sounding == notes && tied)
        {
            tied = length >= 0.95f;
            if (! tied)
            {
                pending[0] = release;
                pendingCount = 1;
            }
            return;
        }
        if (sounding.count > 0 && tied)
        {
            // Legato: the new note starts before the old one ends.
            for (int j = 0; j < notes.count; ++j)
                if (! holds (sounding, notes.notes[j]))
                    emit (at, noteOn (channel), notes.notes[j], velocity);
            for (int j = 0; j < sounding.count; ++j)
                if (! holds (notes, sounding.notes[j]))
                    emit (at, noteOff (channel), sounding.notes[j], 0);
            sounding = notes;
        }
        else
        {
            fire ({ t, true, notes, velocity }, at, emit);
        }
        tied = length >= 0.95f;
        if (! tied)
            append (release);
        return;
    }

    const double sub = stepSpan / ratchets;
    // The gate share stays at or below 0.985, so each repeat is released before the next starts.
    // Three ratchets over 0.375 beats at gate 1 start 0.125 apart and last 0.0625.
    const double gr = g <= 1.0f ? g * 0.5 : 0.5 + (g - 1.0) * 0.485;
    fire ({ t, true, notes, velocity }, at, emit);
    append ({ t + gr * sub, false, notes, 0 });
    for (int j = 1; j < ratchets; ++j)
    {
        append ({ t + j * sub, true, notes, velocity });
        append ({ t + (j + gr) * sub, false, notes, 0 });
    }
}
} // namespace vx::seq
