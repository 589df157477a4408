/*
 * Freezes the engine into a repeating loop by running grain spawns again rather than by repeating
 * recorded output. logSpawn keeps a circular log of the state a spawn starts from; engageLoop
 * copies the recent records and the audio, and replayLoop feeds the records to replaySpawn, which
 * runs the normal spawn code on the frozen copies. loopState is 0 when off, 1 when armed and 2
 * when a loop is in place. captureLoop takes a loop out as a snapshot, convertLoop refits it to
 * another sample rate, and installLoop puts it back.
 */
#include "Grainer.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
constexpr double kHalfPi = 1.5707963267948966;

/** a - b as a signed 32-bit difference, so the comparisons survive the clock wrapping. */
std::int32_t clockDistance (std::uint32_t a, std::uint32_t b) noexcept { return (std::int32_t) (a - b); }

// The remainder takes the sign of i, so -1 with n = 10 gives -1 and is moved up to 9. n must be
// above zero.
int wrapIndex (long long i, int n) noexcept
{
    const long long r = i % n;
    return (int) (r < 0 ? r + n : r);
}
} // namespace

// Turning freeze on only arms the loop; one already armed or running is left as it is, so repeated
// calls do not restart it. Turning it off goes straight to 0, and mixLoop fades the loop out from
// there.
void Grainer::setFreeze (bool on) noexcept
{
    freeze = on;
    if (! on)
        loopState = 0;
    else if (loopState == 0)
        loopState = 1;
}

// Has to run before the spawn draws its random numbers, because replaySpawn puts rngState back and
// expects the same draws to follow. The oldest record is overwritten once kSpawnLog are held,
// while spawnCount keeps the running total.
void Grainer::logSpawn (double ppq, bool playing) noexcept
{
    if (spawnLog.empty())
        return;
    auto& r = spawnLog[spawnCount % (std::uint32_t) kSpawnLog];
    r.time = sampleClock;
    r.rngState = rng.state;
    r.writePos = writePos;
    r.onsetPos = onsetPos;
    r.samplesSinceOnset = samplesSinceOnset;
    r.onsetFresh = onsetFresh;
    r.playing = playing;
    r.peakLevel = peakLevel;
    r.modPhase = modPhase;
    r.stretchOffset = stretchOffset;
    r.ppq = ppq;
    ++spawnCount;
}

// A call made before the clock has reached the wanted length changes nothing, so the loop stays
// armed and a later call can succeed.
void Grainer::engageLoop (int n) noexcept
{
    // The length is held between 1 sample and 8 seconds, which is 384000 samples at 48 kHz.
    int cap = (int) (8.0 * sampleRate);
    if (cap < 2)
        cap = 1;
    const int length = n <= 0 ? 1 : std::min (n, cap);
    if (sampleClock < (std::uint32_t) length || loopSpawns.empty())
        return;

    loopLength = length;
    loopBase = sampleClock - (std::uint32_t) length;

    // Counts back from the newest record to the loop's start. With sampleClock 100000 and length
    // 48000, loopBase is 52000, and a record at exactly 52000 is still taken. The kSpawnLog bound
    // keeps the walk off overwritten records.
    std::uint32_t count = 0;
    while (count < spawnCount && count < (std::uint32_t) kSpawnLog
           && clockDistance (spawnLog[(spawnCount - 1 - count) % (std::uint32_t) kSpawnLog].time, loopBase) >= 0)
        ++count;
    loopSpawnCount = count;
    // Copied oldest first, since replayLoop needs the times in rising order.
    for (std::uint32_t k = 0; k < count; ++k)
        loopSpawns[k] = spawnLog[(spawnCount - count + k) % (std::uint32_t) kSpawnLog];

    std::copy (ring.begin(), ring.end(), loopRing.begin());
    std::copy (levelBlocks.begin(), levelBlocks.end(), loopLevelBlocks.begin());
    std::copy (noteBlocks.begin(), noteBlocks.end(), loopNoteBlocks.begin());
    copyThrough = maxGrainSamples + 16;

    // Grains still sounding from an earlier loop would otherwise carry on over the new audio.
    for (auto& g : loopPool)
        g.active.store (false, std::memory_order_relaxed);
    loopPos = 0;
    nextSpawn = 0;
    loopState = 2;
    ++loopGeneration;
}

// Moves the loop on by one sample per call. Records due at or before the present position all
// fire, so several with the same time start together.
void Grainer::replayLoop (const Transport& transport) noexcept
{
    const auto now = loopBase + (std::uint32_t) loopPos;
    while (nextSpawn < loopSpawnCount && clockDistance (loopSpawns[nextSpawn].time, now) <= 0)
        replaySpawn (loopSpawns[nextSpawn++], transport);
    if (++loopPos >= loopLength)
    {
        loopPos = 0;
        nextSpawn = 0;
    }
}

void Grainer::restoreSpawnState (const SpawnState& saved) noexcept
{
    rng.state = saved.rngState;
    writePos = saved.writePos;
    onsetPos = saved.onsetPos;
    samplesSinceOnset = saved.samplesSinceOnset;
    onsetFresh = saved.onsetFresh;
    zeroOffset = saved.zeroOffset;
    peakLevel = saved.peakLevel;
    eventPosition = saved.eventPosition;
    modPhase = saved.modPhase;
    stretchOffset = saved.stretchOffset;
    alignSamples = saved.alignSamples;
}

// Puts the recorded state in, lets spawnTick make its usual choices from it, then brings the live
// state back so that live spawning goes on undisturbed.
void Grainer::replaySpawn (const SpawnRecord& record, const Transport& transport) noexcept
{
    // Saves fields that no record holds as well, such as eventPosition, which the spawn
    // overwrites. The initialisers must keep the member order of SpawnState.
    const SpawnState saved { rng.state, writePos,  onsetPos, samplesSinceOnset, onsetFresh,   zeroOffset,
                             peakLevel, eventPosition, modPhase, stretchOffset, alignSamples };

    rng.state = record.rngState;
    writePos = record.writePos;
    onsetPos = record.onsetPos;
    samplesSinceOnset = record.samplesSinceOnset;
    onsetFresh = record.onsetFresh;
    peakLevel = record.peakLevel;
    modPhase = record.modPhase;

    // Swapped, not copied: the spawn reads the frozen audio through the live names.
    ring.swap (loopRing);
    levelBlocks.swap (loopLevelBlocks);
    noteBlocks.swap (loopNoteBlocks);
    // claimSlot searches the pool set here, so a replayed grain cannot steal a live one; the flag
    // lets its event through publishEvent.
    pool = &loopPool;
    replaying = true;

    // stretchOffset is set after alignAt so that the spawn sees the recorded value.
    alignAt (record.ppq, transport, record.playing);
    stretchOffset = record.stretchOffset;
    spawnTick();

    replaying = false;
    pool = &livePool;
    ring.swap (loopRing);
    levelBlocks.swap (loopLevelBlocks);
    noteBlocks.swap (loopNoteBlocks);
    restoreSpawnState (saved);
}

// Crossfades live and loop output with cosine and sine gains, whose squares add up to 1. Halfway,
// at loopFade 0.5, both gains are about 0.707. Setting loopHold fades back to live while the loop
// stays in place.
void Grainer::mixLoop (float& left, float& right, float& aux, float loopLeft, float loopRight, float loopAux,
                       bool auxOn) noexcept
{
    const float step = 1.0f / (float) fadeSamples;
    const bool fadingIn = loopState == 2 && ! loopHold;
    loopFade = fadingIn ? std::min (1.0f, loopFade + step) : std::max (0.0f, loopFade - step);
    if (loopFade >= 1.0f)
    {
        left = loopLeft;
        right = loopRight;
        if (auxOn)
            aux = loopAux;
        return;
    }
    const float c = (float) std::cos (loopFade * kHalfPi);
    const float s = (float) std::sin (loopFade * kHalfPi);
    left = left * c + loopLeft * s;
    right = right * c + loopRight * s;
    if (auxOn)
        aux = aux * c + loopAux * s;
    // Once the fade-out is complete the loop's grains are dropped, so none of them resumes at the
    // next fade-in.
    if (! fadingIn && loopFade <= 0.0f)
        for (auto& g : loopPool)
            g.active.store (false, std::memory_order_relaxed);
}

// Any position is wrapped into the loop: -1 in a loop of 1000 becomes 999. nextSpawn then points
// at the first record not earlier than that, so one exactly at the position still fires.
void Grainer::setLoopPosition (int position) noexcept
{
    if (loopState != 2 || loopLength < 1)
        return;
    loopPos = ((position % loopLength) + loopLength) % loopLength;
    const auto now = loopBase + (std::uint32_t) loopPos;
    std::uint32_t k = 0;
    while (k < loopSpawnCount && clockDistance (loopSpawns[k].time, now) < 0)
        ++k;
    nextSpawn = k;
}

// Refuses when the snapshot lacks capacity, so the assigns below never allocate; reserveSnapshot
// provides the room beforehand.
bool Grainer::captureLoop (LoopSnapshot& snapshot) const noexcept
{
    if (loopState != 2 || snapshot.spawns.capacity() < loopSpawnCount || snapshot.audio.capacity() < loopRing.size()
        || snapshot.levels.capacity() < loopLevelBlocks.size() || snapshot.notes.capacity() < loopNoteBlocks.size())
        return false;

    snapshot.sampleRate = sampleRate;
    snapshot.bufferSize = ringSize;
    snapshot.length = loopLength;
    snapshot.spawns.assign (loopSpawns.begin(), loopSpawns.begin() + loopSpawnCount);
    // Times become offsets from the loop's start, which is why installLoop can set loopBase to 0.
    for (auto& r : snapshot.spawns)
        r.time -= loopBase;
    snapshot.audio.assign (loopRing.begin(), loopRing.end());
    snapshot.levels.assign (loopLevelBlocks.begin(), loopLevelBlocks.end());
    snapshot.notes.assign (loopNoteBlocks.begin(), loopNoteBlocks.end());
    return true;
}

namespace
{
/** Room for n, written once so that the pages are mapped before the audio thread copies in. */
template <typename T>
void reserveTouched (std::vector<T>& v, size_t n)
{
    if (v.capacity() >= n)
        return;
    // Shrinking a vector leaves its capacity alone, and elements already present keep their
    // values.
    const auto kept = v.size();
    v.resize (n);
    v.resize (kept);
}
} // namespace

void Grainer::reserveSnapshot (LoopSnapshot& snapshot) const
{
    reserveTouched (snapshot.spawns, (size_t) kSpawnLog);
    reserveTouched (snapshot.audio, (size_t) std::max (0, ringSize));
    reserveTouched (snapshot.levels, (size_t) std::max (0, blockCount));
    reserveTouched (snapshot.notes, (size_t) std::max (0, blockCount));
}

// Needs freeze on and a snapshot of the same rate and buffer sizes, so that the copies fit
// exactly. Everything is checked before the first write, and a refusal leaves the current loop
// untouched.
bool Grainer::installLoop (const LoopSnapshot& snapshot) noexcept
{
    if (! freeze || snapshot.sampleRate != sampleRate || snapshot.bufferSize != ringSize || snapshot.length <= 0
        || snapshot.audio.size() != (size_t) ringSize || snapshot.levels.size() != loopLevelBlocks.size()
        || snapshot.notes.size() != loopNoteBlocks.size() || snapshot.spawns.size() > loopSpawns.size())
        return false;

    loopLength = std::min (std::max (1, (int) (8.0 * sampleRate)), snapshot.length);
    loopBase = 0;
    loopSpawnCount = 0;
    // Records past a shortened loop's end are left out, since the position never gets there.
    for (const auto& r : snapshot.spawns)
        if ((std::int32_t) r.time < loopLength)
            loopSpawns[loopSpawnCount++] = r;
    std::copy (snapshot.audio.begin(), snapshot.audio.end(), loopRing.begin());
    std::copy (snapshot.levels.begin(), snapshot.levels.end(), loopLevelBlocks.begin());
    std::copy (snapshot.notes.begin(), snapshot.notes.end(), loopNoteBlocks.begin());
    copyThrough = 0;
    for (auto& g : loopPool)
        g.active.store (false, std::memory_order_relaxed);
    loopPos = 0;
    nextSpawn = 0;
    loopState = 2;
    ++loopGeneration;
    return true;
}

// Builds the converted loop in a local object and moves it out last, so a failure leaves result
// alone and source may be the same object as result. It allocates. From 44100 to 48000 Hz, d is
// about 1.088 and a length of 44100 becomes 48000.
bool Grainer::convertLoop (const LoopSnapshot& source, double newRate, LoopSnapshot& result)
{
    if (! (newRate > 0.0) || ! (source.sampleRate > 0.0) || source.bufferSize < 4 || source.length <= 0
        || source.audio.empty())
        return false;

    const double d = newRate / source.sampleRate;
    const int newLength = std::max (1, (int) std::lround (source.length * d));
    const int newSize = (int) (10.5 * newRate) + 4;

    LoopSnapshot out;
    out.sampleRate = newRate;
    out.bufferSize = newSize;
    out.length = newLength;

    const auto& x = source.audio;
    const int n = (int) x.size();
    out.audio.resize ((size_t) newSize);
    for (int i = 0; i < newSize; ++i)
    {
        // Output sample i reads the source at i / d with a four-point cubic, which passes through
        // the source samples; the neighbours wrap round the buffer's ends.
        const double h = i / d;
        const double lower = std::floor (h);
        const float t = (float) (h - lower);
        const auto l = (long long) lower;
        const float a = x[(size_t) wrapIndex (l - 1, n)], b = x[(size_t) wrapIndex (l, n)];
        const float c = x[(size_t) wrapIndex (l + 1, n)], e = x[(size_t) wrapIndex (l + 2, n)];
        out.audio[(size_t) i] = b + 0.5f * t * ((c - a) + t * ((2.0f * a - 5.0f * b + 4.0f * c - e) + t * (3.0f * (b - c) + e - a)));
    }

    const int blocks = newSize / 64 + 2;
    out.levels.assign ((size_t) blocks, 0.0f);
    out.notes.assign ((size_t) blocks, (std::int8_t) -1);
    if (! source.levels.empty())
    {
        const int levelCount = (int) source.levels.size();
        for (int i = 0; i < blocks; ++i)
        {
            // Each 64-sample block takes the nearest source block, as blending note numbers would
            // give notes that were never there. Blocks without a source note stay -1.
            const int s = wrapIndex (std::lround (i / d), levelCount);
            out.levels[(size_t) i] = source.levels[(size_t) s];
            if (s < (int) source.notes.size())
                out.notes[(size_t) i] = source.notes[(size_t) s];
        }
    }

    out.spawns = source.spawns;
    // Only values measured in samples are scaled; random state, phase and level carry over. A
    // negative onsetPos means no onset and must stay negative.
    for (auto& r : out.spawns)
    {
        r.time = (std::uint32_t) std::llround (r.time * d);
        r.writePos = wrapIndex (std::llround (r.writePos * d), newSize);
        if (r.onsetPos >= 0)
            r.onsetPos = wrapIndex (std::llround (r.onsetPos * d), newSize);
        r.samplesSinceOnset = (std::int32_t) std::lround (r.samplesSinceOnset * d);
        r.stretchOffset *= d;
    }

    result = std::move (out);
    return true;
}
} // namespace vx::dsp
