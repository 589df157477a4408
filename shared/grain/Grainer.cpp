/*
 * Runs the grain engine sample by sample, from input to filtered output. prepare sizes every
 * buffer that the audio path indexes and ends in reset, so it has to come before process. Within a
 * sample the order matters: input and feedback are written to the ring, the write head moves on, a
 * grain may start, the voices are summed, and the cloud filter follows; its feedback output enters
 * the ring one sample later. Voices may be rendered ahead in runs, which stop before the next
 * grain start and before ring samples that are still to be written.
 */
#include "Grainer.h"
#include "shared/dsp/FastMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vx::dsp
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

// NaN fails both comparisons and an infinity fails one of them, so either gives false.
bool finiteFloat (float v) noexcept { return v <= FLT_MAX && v >= -FLT_MAX; }
} // namespace

// Allocates and derives everything that depends on the sample rate; a rate of 0, a negative one or
// NaN becomes 44100. The helpers at the end read ringSize and maxGrainSamples, and reset copies
// the gain target that updateDerived sets, so their order has to stay.
void Grainer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const double r = sampleRate;
    // Room for 10.5 seconds plus 4 samples: 463054 at 44100 Hz.
    ringSize = (int) (sampleRate * 10.5) + 4;
    ring.assign ((size_t) ringSize, 0.0f);
    loopRing.assign ((size_t) ringSize, 0.0f);
    fadeSamples = std::max (1, (int) (0.03 * sampleRate));
    spawnLog.assign ((size_t) kSpawnLog, SpawnRecord {});
    loopSpawns.assign ((size_t) kSpawnLog, SpawnRecord {});
    minGrainSamples = (int) (0.03 * sampleRate);
    maxGrainSamples = (int) sampleRate;

    fastCoef = (float) std::exp (-1.0 / (0.01 * sampleRate));
    onsetCoef = (float) std::exp (-2.0 / (0.12 * r));
    // The delay line holds 15 ms of envelope, 720 samples at 48 kHz, so that onsetStep can compare
    // the level now with the level then.
    int delay = std::max (1, (int) std::lroundf ((float) (15.0 * r * 0.001)));
    onsetDelay.assign ((size_t) (delay < 2 ? 1 : delay), 0.0f);
    onsetRatio = 0.55f;
    rearmRatio = 0.15f;
    onsetRise = 0.005f;
    onsetHoldSamples = std::max (0, (int) std::lroundf ((float) (r * 90.0 * 0.001)));

    // One entry per 64 samples. The division drops the partial block at the end of the ring, which
    // the added entries cover.
    blockCount = ringSize / 64 + 2;
    levelBlocks.assign ((size_t) blockCount, 0.0f);
    loopLevelBlocks.assign ((size_t) blockCount, 0.0f);
    noteTracker.prepare (sampleRate);
    noteBlocks.assign ((size_t) blockCount, (std::int8_t) -1);
    loopNoteBlocks.assign ((size_t) blockCount, (std::int8_t) -1);
    noteLatency = (int) (0.02 * r);
    // Distances of 3 ms and 10 ms in whole blocks, 2 and 7 at 44100 Hz. The far one is raised to
    // at least the near one, so the search range is not empty by itself.
    midNoteNearBlocks = std::max (1, (int) std::lroundf ((float) (0.003 * sampleRate / 64.0)));
    midNoteFarBlocks = std::max (midNoteNearBlocks, (int) std::lroundf ((float) (0.010 * sampleRate / 64.0)));

    peakCoef = (float) std::exp (-1.0 / (1.5 * r));
    glideCoef = (float) (1.0 - std::exp (-1.0 / (r * 0.015)));

    updateCloudFilter();
    setScale (0, 0);
    updateTimeOffset();
    updateDerived();
    reset();
}

// Returns to silence without allocating. The random seed is fixed, so the same input and settings
// give the same grains after each reset.
void Grainer::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writePos = 0;
    for (auto& g : livePool)
        g.active.store (false, std::memory_order_relaxed);
    for (auto& g : loopPool)
        g.active.store (false, std::memory_order_relaxed);
    pool = &livePool;
    sampleClock = 0;
    spawnCount = loopSpawnCount = 0;
    copyThrough = 0;
    // With freeze on, the loop is only requested here; process engages it after writing its first
    // sample.
    loopState = freeze ? 1 : 0;
    loopFade = 0.0f;
    loopPos = 0;
    nextSpawn = 0;
    // A count of 1 starts a grain on the first sample when the transport is stopped.
    countdown = 1;
    syncPhase = expectedPpq = 0.0;
    hadPlayingBlock = lastHostPlaying = false;
    rng.state = 0x9E3779B9u;
    outputGain = outputGainTarget;
    feedbackSample = 0.0f;
    for (auto* ladder : { &ladderLeft, &ladderRight, &ladderAux, &ladderFeedback })
        ladder->clear();
    dcLeft = dcRight = dcAux = dcFeedback = DcState {};
    // Until process runs again, the filter setters apply their values at once instead of gliding.
    cloudRunning = false;
    filterUpdateCountdown = 0;
    modPhase = 0.0;
    barInfoValid = onsetFresh = false;
    alignSamples = -1.0;
    zeroOffset = false;
    samplesPerSixteenth = 1.0;
    loopClock = stretchOffset = 0.0;
    onsetEnvelope = 0.0f;
    std::fill (onsetDelay.begin(), onsetDelay.end(), 0.0f);
    onsetDelayIndex = 0;
    armed = true;
    // A full counter means the hold time has passed, so the first attack after a reset can count
    // as an onset.
    holdCounter = onsetHoldSamples;
    fastLevel = 0.0f;
    onsetPos = -1;
    samplesSinceOnset = 0;
    std::fill (levelBlocks.begin(), levelBlocks.end(), 0.0f);
    peakLevel = 0.0f;
    noteTracker.reset();
    std::fill (noteBlocks.begin(), noteBlocks.end(), (std::int8_t) -1);
    noteStartPos = 0;
}

// Ignores NaN and infinities. Before the first process call the value takes effect at once;
// afterwards only the target moves and process glides to it block by block.
void Grainer::setSmooth (float v) noexcept
{
    if (! std::isfinite (v))
        return;
    smoothTarget = std::clamp (v, 0.0f, 1.0f);
    if (! running)
    {
        smooth = smoothTarget;
        updateDerived();
    }
}

// Turns the look-back time into samples, at least 9 and at most what leaves room for the longest
// grain in the ring. At 44100 Hz the upper limit is 463054 - 44100 - 9 = 418945.
void Grainer::updateTimeOffset() noexcept
{
    if (ringSize < 1)
        return;
    const int e = (int) ((float) sampleRate * lookBackMs * 0.001f);
    const int room = std::max (ringSize - maxGrainSamples, 18) - 9;
    lookBackSamples = e < 9 ? 9 : std::min (e, room);
}

// A look-back of 500 ms with feedback 0.5 counts as 1 second of echoes, and a grain size of 100 ms
// adds 0.52, so the tail is 2.02 seconds if onsetWindow is no longer than that second. The floor
// of 0.08 keeps feedback near 1 from giving an endless tail.
float Grainer::getTailSeconds() const noexcept
{
    if (loopState != 0)
        return 30.0f;
    const float term = std::max (onsetWindow, lookBackMs / 1000.0f / std::max (0.08f, 1.0f - feedback));
    return std::min (30.0f, sizeMs * 5.2f / 1000.0f + term) + 0.5f;
}

int Grainer::getActiveGrains() const noexcept
{
    int n = 0;
    for (const auto& g : livePool)
        n += g.isActive() ? 1 : 0;
    return n;
}

// Draws the samples until the next grain while the transport is stopped, from 1 up to the ring
// length.
int Grainer::nextInterval() noexcept
{
    float follow = 1.0f;
    const float c = densityFollow;
    if (c > 0.0f && peakLevel > 0.0001f)
    {
        const float floorLevel = std::clamp (densityFollowFloor, 0.01f, 1.0f);
        const float r = std::clamp (fastLevel / peakLevel, 0.0f, 1.0f);
        // Fewer grains start as the level falls below its recent peak. At full follow, a level of
        // 0.2 of the peak with a floor of 0.1 gives 0.2, so the grains come five times further
        // apart.
        follow = 1.0f - std::min (c, 1.0f) * (1.0f - std::max (r, floorLevel));
    }
    const float u = rng.nextUnit24();
    const double interval = (1.0 + (2.0 * u - 1.0) * intervalJitter * scatter) * sampleRate / (follow * density);
    // A density of 0 (or a bad one) waits as long as the ring lasts instead of for ever.
    if (! (interval < (double) ringSize))
        return ringSize;
    const int n = (int) interval;
    return n < 2 ? 1 : n;
}

// Sets how many samples back the grid position for a grain lies, where m is the grain's place in
// quarters. -1 means no alignment.
void Grainer::alignAt (double m, const Transport& t, bool playing) noexcept
{
    alignSamples = -1.0;
    const bool offsetGrid = t.offsetQuarters >= 0.0 && t.quartersPerSample > 0.0;
    zeroOffset = offsetGrid && barInfoValid && t.offsetQuarters < 0.000001;
    if (zeroOffset)
    {
        alignSamples = 0.0;
        return;
    }
    if (playing && t.quartersPerSample > 0.0 && t.grainsPerQuarter > 0.0)
    {
        const double step = offsetGrid ? t.offsetQuarters : 1.0 / t.grainsPerQuarter;
        // Steps back from m by step and then down to the sixteenth at or before that point. With m
        // = 5.1 and step = 1, 4.1 falls to 4.0, so the distance is 1.1 quarters. The two added
        // samples keep rounding from dropping a point that sits on a sixteenth to the one before.
        alignSamples = (m - std::floor ((m - step + 2.0 * t.quartersPerSample) * 4.0) / 4.0) / t.quartersPerSample;
    }
    else if (offsetGrid && barInfoValid)
        alignSamples = std::max (1.0, std::round (4.0 * t.offsetQuarters)) * samplesPerSixteenth;
}

// Follows the level and detects attacks. It has to run before the write head advances, because the
// level block and the onset position refer to the sample just written.
void Grainer::onsetStep (float x) noexcept
{
    const float a = std::abs (x);
    // Jumps up at once and falls with a 10 ms time constant; the peak below does the same with 1.5
    // seconds.
    fastLevel = a > fastLevel ? a : a + (fastLevel - a) * fastCoef;
    peakLevel = fastLevel > peakLevel ? fastLevel : fastLevel + (peakLevel - fastLevel) * peakCoef;
    if (blockCount > 0)
        levelBlocks[(size_t) (writePos / 64)] = fastLevel;
    onsetEnvelope = fastLevel > onsetEnvelope ? fastLevel : fastLevel + (onsetEnvelope - fastLevel) * onsetCoef;

    const float old = onsetDelay[(size_t) onsetDelayIndex];
    onsetDelay[(size_t) onsetDelayIndex] = onsetEnvelope;
    if (++onsetDelayIndex >= (int) onsetDelay.size())
        onsetDelayIndex = 0;
    if (holdCounter < onsetHoldSamples)
        ++holdCounter;
    // An onset needs both an absolute and a relative rise over 15 ms: from 0.1 to 0.16 is a rise
    // of 0.06 and a ratio of 0.6, which passes 0.005 and 0.55. The floor on old keeps silence from
    // dividing by 0.
    const float rise = onsetEnvelope - old;
    const float ratio = rise / std::max (old, 0.0001f);
    bool onset = false;
    if (armed)
    {
        if (rise > onsetRise && ratio > onsetRatio)
        {
            // A rise within the hold time disarms the detector as well, so it is dropped and does
            // not fire late. The detector arms again once the ratio falls below rearmRatio.
            armed = false;
            onset = holdCounter >= onsetHoldSamples;
        }
    }
    else if (ratio < rearmRatio)
        armed = true;

    if (onset)
    {
        holdCounter = 0;
        onsetPos = writePos;
        samplesSinceOnset = 0;
        onsetFresh = true;
        noteTracker.notifyOnset();
        noteStartPos = writePos;
    }
    else if (onsetPos >= 0 && samplesSinceOnset < ringSize)
        ++samplesSinceOnset;
}

// Needs both outputs; missing inputs count as silence, a missing right input repeats the left, and
// a null aux turns that bus off. Both inputs are read at a sample before the outputs are written
// there.
void Grainer::process (const float* inL, const float* inR, float* outL, float* outR, float* aux, int numSamples,
                       const Transport& transport) noexcept
{
    if (outL == nullptr || outR == nullptr || ringSize < 1)
        return;
    running = true;
    cloudRunning = true;

    if (smooth != smoothTarget)
    {
        // A time constant of half a second, worked out from the block length so that the block
        // size does not change the speed. Snapping within 0.002 ends the updateDerived call in
        // each block.
        const double e = std::exp (numSamples / (sampleRate * -0.5));
        smooth += (smoothTarget - smooth) * (float) (1.0 - e);
        if (std::abs (smoothTarget - smooth) < 0.002f)
            smooth = smoothTarget;
        updateDerived();
    }

    const bool playing = transport.playing;
    const double qps = transport.quartersPerSample;
    double inc = 0.0;
    if (playing)
    {
        // Grains per sample. The negated test also catches NaN, and the limit of 1 allows one
        // grain start per sample.
        inc = transport.grainsPerQuarter * qps;
        if (! (inc >= 0.0) || ! std::isfinite (inc))
            inc = 0.0;
        inc = std::min (inc, 1.0);
    }

    bool resyncSpawn = false;
    if (playing)
    {
        const double phase = transport.ppq * transport.grainsPerQuarter;
        const double target = phase - std::floor (phase);
        // A start or a jump of more than a quarter note moves the phase straight to the host's. If
        // the new phase is still within one step of the grid line, the first sample starts the
        // grain that would otherwise be missed.
        if (! lastHostPlaying || (hadPlayingBlock && std::abs (transport.ppq - expectedPpq) > 0.25))
        {
            syncPhase = target;
            resyncSpawn = target < inc && inc > 0.0;
        }
        else
        {
            double d = target - syncPhase;
            // Takes the short way round the cycle: a phase of 0.98 with a target of 0.02 differs
            // by 0.04 and not -0.96. The correction is 15 percent per block and at most 0.006,
            // here 0.006, so the grain spacing shifts gently.
            d -= std::round (d);
            syncPhase += std::clamp (d * 0.15, -0.006, 0.006);
        }
        expectedPpq = transport.ppq + numSamples * qps;
        hadPlayingBlock = true;
    }
    else
        hadPlayingBlock = false;
    lastHostPlaying = transport.hostPlaying;
    if (! std::isfinite (syncPhase))
        syncPhase = 0.0;

    if (transport.gridEnabled && qps > 0.0 && transport.quartersPerBar > 0.0 && std::isfinite (transport.ppq))
    {
        barInfoValid = std::isfinite (transport.barStartPpq);
        samplesPerSixteenth = 0.25 / qps;
    }
    else
        barInfoValid = false;

    bool loopSynced = false;
    // Two seconds unless the transport gives a usable loop length. The exact value drives the
    // clock, and the rounded one, limited to the int range, goes to the looper.
    double loopExact = 2.0 * sampleRate;
    if (qps > 0.0 && transport.loopQuarters > 0.0 && transport.loopQuarters / qps > 0.0)
    {
        loopExact = transport.loopQuarters / qps;
        loopSynced = true;
    }
    const double rounded = std::round (loopExact);
    const int loopRounded = rounded < 2147483647.0 ? (int) rounded : 2147483647;

    if (numSamples < 1)
        return;

    const bool auxOn = aux != nullptr;
    const bool feedbackOn = feedback > 0.0f;
    const bool hasNotes = ! noteBlocks.empty();

    int chunkStart = 0, chunkEnd = 0, loopChunkStart = 0, loopChunkEnd = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        if (loopSynced)
        {
            loopClock += 1.0;
            if (loopClock >= loopExact)
                loopClock = std::fmod (loopClock, loopExact);
        }
        if (mod > 0.0f)
        {
            modPhase += 0.42 / sampleRate;
            if (modPhase >= 1.0)
                modPhase -= 1.0;
        }

        const float left = inL != nullptr ? inL[i] : 0.0f;
        const float right = inL == nullptr ? 0.0f : (inR != nullptr ? inR[i] : left);
        float x = 0.5f * (left + right);
        if (! finiteFloat (x))
            x = 0.0f;

        // Comes before onsetStep, which notifies the tracker when this same sample is an onset.
        noteTracker.process (x);
        const float written = x + feedback * feedbackSample;
        // A non-finite sum is stored as 0, otherwise grains would keep reading it until the head
        // came round again.
        ring[(size_t) writePos] = finiteFloat (written) ? written : 0.0f;

        onsetStep (x);

        if (hasNotes)
        {
            const int c = noteTracker.pendingNote;
            noteTracker.pendingNote = -1;
            if (c >= 0)
            {
                // The tracker names a note some time after it began, so the blocks from the onset
                // up to here are filled in afterwards, across the end of the ring if needed.
                int span = writePos - noteStartPos;
                if (span < 0)
                    span += ringSize;
                for (int off = 0; off <= span; off += 64)
                    noteBlocks[(size_t) (((noteStartPos + off) % ringSize) / 64)] = (std::int8_t) c;
            }
            noteBlocks[(size_t) (writePos / 64)] = (std::int8_t) noteTracker.currentNote;
        }

        // Grains spawned just before the loop engaged still read ahead of the frozen copy.
        if (copyThrough > 0)
        {
            loopRing[(size_t) writePos] = ring[(size_t) writePos];
            if (blockCount > 0)
            {
                const auto block = (size_t) (writePos / 64);
                loopLevelBlocks[block] = levelBlocks[block];
                loopNoteBlocks[block] = noteBlocks[block];
            }
            --copyThrough;
        }

        // From here on writePos is the next sample to be written, which is the oldest one in the
        // ring; the run checks rely on that.
        if (++writePos >= ringSize)
            writePos = 0;

        if (loopState == 1)
            engageLoop (loopRounded);

        bool spawn = false;
        if (i == 0 && resyncSpawn)
            spawn = true;
        else if (playing)
        {
            syncPhase += inc;
            if (syncPhase >= 1.0)
            {
                syncPhase -= std::floor (syncPhase);
                spawn = true;
            }
        }
        else if (countdown-- <= 1)
        {
            countdown = nextInterval();
            spawn = true;
        }

        if (spawn)
        {
            const double m = transport.ppq + i * qps;
            alignAt (m, transport, playing);
            stretchOffset = 0.0;
            if (stretch > 0.0f && qps > 0.0 && transport.loopQuarters > 0.0)
            {
                double t = loopClock;
                if (playing)
                {
                    // While playing, the place in the loop comes from the host position relative
                    // to the bar start, so it survives jumps. fmod keeps the sign, hence the
                    // correction for positions before the bar start.
                    double wrapped = std::fmod (m - transport.barStartPpq, transport.loopQuarters);
                    if (wrapped < 0.0)
                        wrapped += transport.loopQuarters;
                    t = wrapped / qps;
                }
                stretchOffset = stretch * t;
                if (! std::isfinite (stretchOffset))
                    stretchOffset = 0.0;
            }
            logSpawn (m, playing);
            spawnTick();
        }

        if (loopState == 2 && ! loopHold)
            replayLoop (transport);

        float sumL = 0.0f, sumR = 0.0f, sumA = 0.0f, sumF = 0.0f;
        // A finished run is followed by a new one as long as chunkLength finds one; otherwise the
        // pool is rendered for this sample alone. No grain starts inside a run, so new voices join
        // at its beginning.
        if (i >= chunkEnd)
        {
            const int n = chunkedVoices ? chunkLength (i, numSamples, playing, inc) : 0;
            // A run of one takes the lanes too, so that where a block ends changes no sum.
            if (n > 1 || (n == 1 && laneVoices))
            {
                renderChunk (n, auxOn, feedbackOn);
                chunkStart = i;
                chunkEnd = i + n;
            }
            else
                renderPool (livePool, ring, auxOn, feedbackOn, sumL, sumR, sumA, sumF);
        }
        if (i < chunkEnd)
        {
            const auto k = (size_t) (i - chunkStart);
            sumL = chunkL[k];
            sumR = chunkR[k];
            sumA = chunkA[k];
            sumF = chunkF[k];
        }

        // Loop grains never feed the feedback bus.
        const bool loopRendered = loopState == 2 || loopFade > 0.0f;
        float loopL = 0.0f, loopR = 0.0f, loopA = 0.0f, loopF = 0.0f;
        if (loopRendered)
        {
            if (i >= loopChunkEnd)
            {
                // Loop voices run in chunks only on the lane renderer; a length of 0 sends them
                // through renderPool sample by sample.
                const int n = chunkedVoices && laneVoices ? loopChunkLength (i, numSamples) : 0;
                if (n > 0)
                {
                    std::fill_n (loopChunkL.begin(), n, 0.0f);
                    std::fill_n (loopChunkR.begin(), n, 0.0f);
                    std::fill_n (loopChunkA.begin(), n, 0.0f);
                    renderLanes (loopPool, loopRing, n, auxOn, false, loopChunkL.data(), loopChunkR.data(),
                                 loopChunkA.data(), nullptr);
                    loopChunkStart = i;
                    loopChunkEnd = i + n;
                }
                else
                    renderPool (loopPool, loopRing, auxOn, false, loopL, loopR, loopA, loopF);
            }
            if (i < loopChunkEnd)
            {
                const auto k = (size_t) (i - loopChunkStart);
                loopL = loopChunkL[k];
                loopR = loopChunkR[k];
                loopA = loopChunkA[k];
            }
        }

        // Closes 0.05 percent of the gap per sample, a time constant of about 2000 samples, so
        // changes of density or size do not step the level.
        outputGain += (outputGainTarget - outputGain) * 0.0005f;
        sumL *= outputGain;
        sumR *= outputGain;
        sumA *= outputGain;
        if (loopRendered)
            mixLoop (sumL, sumR, sumA, loopL * outputGain, loopR * outputGain, loopA * outputGain, auxOn);
        ++sampleClock;

        if (cloudFilter != cloudFilterTarget || cloudResonance != cloudResonanceTarget)
            stepCloudFilter();

        const float blocked[4] = {
            cloudHighpass (sumL, dcLeft.x1, dcLeft.y1),
            cloudHighpass (sumR, dcRight.x1, dcRight.y1),
            auxOn ? cloudHighpass (sumA, dcAux.x1, dcAux.y1) : 0.0f,
            feedbackOn ? cloudHighpass (sumF * outputGain, dcFeedback.x1, dcFeedback.y1) : 0.0f,
        };
        float cloud[4];
        cloudPath (blocked, auxOn, feedbackOn, cloud);
        outL[i] = cloud[0];
        outR[i] = cloud[1];
        if (auxOn)
            aux[i] = cloud[2];
        // fast::tanh: within a few float steps of std::tanh, at a fraction of its cost.
        feedbackSample = feedbackOn && finiteFloat (cloud[3]) ? fast::tanh (cloud[3]) : 0.0f;
    }
}

// Longest run from sample i that contains no further grain start.
int Grainer::chunkLength (int i, int numSamples, bool playing, double inc) const noexcept
{
    // The looper's steps leave the live voices and the live ring alone: a replayed spawn
    // starts loop voices only and the copy writes the loop's ring.
    int n = std::min (numSamples - i, kChunk);
    if (playing)
    {
        // Plays the phase forward with the same additions as process, so both find the wrap at the
        // same sample. With a phase of 0.5 and an inc of 0.25, the second step reaches 1, and the
        // run covers 2 samples.
        double s = syncPhase;
        int d = 1;
        for (; d < n; ++d)
            if ((s += inc) >= 1.0)
                break;
        n = d;
    }
    else
        n = std::min (n, std::max (countdown, 1));

    return fitRun (livePool, n);
}

// Shortens a run until no voice in it touches samples that are written during the run. A length of
// 1 needs no check, as its sample is already in the ring.
int Grainer::fitRun (const std::array<Grain, kVoices>& voices, int n) const noexcept
{
    // Samples i + 1 .. i + n - 1 write ring[writePos .. writePos + n - 2]; a voice reading there
    // would read them before they are written. Its reads span its positions, -1 .. +2 around.
    const auto fits = [this, &voices] (int length) {
        for (const auto& v : voices)
        {
            if (! v.isActive())
                continue;
            const double end = v.position + (length - 1) * v.increment;
            const double lo = std::floor (std::min (v.position, end)) - 2.0;
            const double hi = std::floor (std::max (v.position, end)) + 3.0;
            if (hi - lo >= (double) ringSize)
                return false;
            // Measures from the write head forward: the reads have to begin after the samples
            // still to be written and end before they come round to the head again.
            long long offset = ((long long) lo - writePos) % ringSize;
            if (offset < 0)
                offset += ringSize;
            if (offset < length - 1 || offset + (long long) (hi - lo) > ringSize - 1)
                return false;
        }
        return true;
    };
    // Halving finds a length that fits, not always the longest. With a ring of 1000, the head at
    // 100 and a voice at 90 moving by 1, lengths 32, 16 and 8 reach the head, and 4 fits.
    while (n > 1 && ! fits (n))
        n /= 2;
    return n;
}

int Grainer::loopChunkLength (int i, int numSamples) const noexcept
{
    // A fade out ends by silencing the pool: sample by sample.
    if (loopState != 2 || loopHold || loopLength < 1)
        return 0;
    // replayLoop has run for sample i; sample i + d replays the spawns up to loopPos + d - 1,
    // and the one after the loop's last sample starts again from its first spawn.
    int n = std::min ({ numSamples - i, kChunk, std::max (1, loopLength - loopPos + 1) });
    if (nextSpawn < loopSpawnCount)
    {
        // Signed difference of two 32-bit clocks, which stays right when the clock wraps. A spawn
        // that lies distance samples ahead is replayed one sample after that, so the run may take
        // distance + 1 samples.
        const auto distance = (std::int32_t) (loopSpawns[nextSpawn].time - (loopBase + (std::uint32_t) loopPos));
        n = std::min (n, (int) std::clamp (distance + 1, 1, n));
    }
    // The copy of the live ring writes the loop's ring at the write head.
    return copyThrough > 0 ? fitRun (loopPool, n) : n;
}

// Clears the buffers and lets every voice add to them. n has to be a length that chunkLength
// allowed.
void Grainer::renderChunk (int n, bool auxOn, bool feedbackOn) noexcept
{
    std::fill_n (chunkL.begin(), n, 0.0f);
    std::fill_n (chunkR.begin(), n, 0.0f);
    std::fill_n (chunkA.begin(), n, 0.0f);
    std::fill_n (chunkF.begin(), n, 0.0f);
    if (laneVoices)
    {
        renderLanes (livePool, ring, n, auxOn, feedbackOn, chunkL.data(), chunkR.data(), chunkA.data(), chunkF.data());
        return;
    }
    for (auto& g : livePool)
        if (g.isActive())
            renderRun (g, n, auxOn, feedbackOn);
}

// --- Cloud filter ---------------------------------------------------------------------------

void Grainer::setCloudFilter (float amount) noexcept
{
    if (! std::isfinite (amount))
        return;
    cloudFilterTarget = std::clamp (amount, 0.0f, 1.0f);
    if (! cloudRunning && cloudFilter != cloudFilterTarget)
    {
        cloudFilter = cloudFilterTarget;
        updateCloudFilter();
    }
}

void Grainer::setCloudResonance (float amount) noexcept
{
    if (! std::isfinite (amount))
        return;
    cloudResonanceTarget = std::clamp (amount, 0.0f, 1.0f);
    if (! cloudRunning && cloudResonance != cloudResonanceTarget)
    {
        cloudResonance = cloudResonanceTarget;
        updateCloudFilter();
    }
}

// Turns the filter amount and resonance into coefficients for all four ladders and into the share
// of dry signal.
void Grainer::updateCloudFilter() noexcept
{
    const double f = std::clamp ((double) cloudFilter, 0.0, 1.0);
    const double r = cloudResonance;
    const double s = sampleRate > 0.0 ? sampleRate : 44100.0;
    // Exponential from 20 Hz at 0 to 13000 Hz at 1; an amount of 0.5 gives about 510 Hz.
    const auto low = [] (double amount) { return 13000.0 * std::pow (0.0015384615, 1.0 - amount); };
    double cutoff = low (f);
    if (f > 0.9)
    {
        // Above 0.9 the cutoff climbs from 6802 Hz, where the curve stands at that point, to 1.8
        // times the sample rate near 0.97. Resonance takes this back: at 0.1 the result is the
        // geometric mean of both curves, and from 0.2 on the plain curve remains.
        const double p = std::min ((f - 0.9) / 0.07000005, 1.0);
        const double hi = 6802.2397 * std::pow (std::max (1.8 * s / 6802.2397, 1.0), p);
        const double m = r <= 0.0 ? 1.0 : (r >= 0.2 ? 0.0 : 1.0 - r / 0.2);
        cutoff = m == 1.0 ? hi : std::exp (m * std::log (hi) + (1.0 - m) * std::log (low (f)));
    }

    dcCoef = (float) std::clamp (1.0 - 125.66371 / s, 0.0, 0.9999);
    // Designed for four times the sample rate, with the cutoff kept between 20 Hz and 1.8 times
    // the sample rate.
    const double coef = cutoff < 20.0 ? 1.0 - std::exp (-125.66371 / (4.0 * s))
                                      : 1.0 - std::exp (-kTwoPi * std::min (1.8 * s, cutoff) / (4.0 * s));
    const float resonance = (float) (std::clamp (r, 0.0, 1.0) * 4.2);
    for (auto* ladder : { &ladderLeft, &ladderRight, &ladderAux, &ladderFeedback })
    {
        ladder->coef = (float) coef;
        ladder->resonance = resonance;
        ladder->makeup = resonance + 1.0f;
    }

    // Fades the filter out over the last 3 percent with a smoothstep: an amount of 0.985 gives a
    // dry share of 0.5 without resonance and 0.25 at a resonance of 0.1. From 0.2 on the filter
    // stays in fully.
    const double b = std::clamp ((f - 0.97) / 0.0299999714, 0.0, 1.0);
    const double q = r < 0.0 ? 1.0 : 1.0 - std::min (1.0, r / 0.2);
    cloudDry = (float) (q * b * b * (3.0 - 2.0 * b));
    // Skipped ladders would keep old state and release it when the filter comes back, so they are
    // cleared.
    if (cloudDry >= 1.0f && skipDryLadders)
        for (auto* ladder : { &ladderLeft, &ladderRight, &ladderAux, &ladderFeedback })
            ladder->clear();
}

void Grainer::stepCloudFilter() noexcept
{
    // Near the target a float step can round to nothing before the snap distance is reached,
    // which would leave the glide (and the redesigns) running for ever: a step that changes
    // nothing snaps too.
    const auto glide = [this] (float& current, float target) {
        const float next = current + glideCoef * (target - current);
        current = (next == current || std::abs (target - next) < 0.00001f) ? target : next;
    };
    glide (cloudFilter, cloudFilterTarget);
    glide (cloudResonance, cloudResonanceTarget);
    // Redesigns on every 16th step, as the exponentials are too costly for each sample, and once
    // more on arrival so that the last design uses the exact targets. After a reset the first step
    // redesigns at once.
    const int before = filterUpdateCountdown--;
    if (before < 2 || (cloudFilter == cloudFilterTarget && cloudResonance == cloudResonanceTarget))
    {
        filterUpdateCountdown = 16;
        updateCloudFilter();
    }
}

// One-pole DC blocker whose two state values belong to the caller, one pair per channel. Tiny
// outputs become 0, which keeps the decaying state out of the denormal range.
float Grainer::cloudHighpass (float x, float& x1, float& y1) const noexcept
{
    float y = x - x1 + dcCoef * y1;
    if (! finiteFloat (y))
        y = 0.0f, x = 0.0f; // a blown-up sum restarts the blocker from rest
    if (std::abs (y) < 1e-20f)
        y = 0.0f;
    x1 = x;
    y1 = y;
    return y;
}

// Filters left, right, aux and feedback together. When the signal is fully dry but skipping is
// off, the ladders still run to keep their state current, and their output is dropped.
void Grainer::cloudPath (const float blocked[4], bool auxOn, bool feedbackOn, float out[4]) noexcept
{
    if (cloudDry >= 1.0f && skipDryLadders)
    {
        std::copy (blocked, blocked + 4, out);
        return;
    }
    LadderFilter* const ladders[4] = { &ladderLeft, &ladderRight, &ladderAux, &ladderFeedback };
    const bool used[4] = { true, true, auxOn, feedbackOn };
    float l[4];
    LadderFilter::processFour (ladders, used, blocked, l);
    for (int k = 0; k < 4; ++k)
    {
        const float h = blocked[k];
        out[k] = cloudDry >= 1.0f ? h : (cloudDry > 0.0f ? (h - l[k]) * cloudDry + l[k] : l[k]);
    }
}

// The same dry rule as cloudPath for a single channel, with the ladder passed in.
float Grainer::cloudFiltered (float h, LadderFilter& ladder) noexcept
{
    if (cloudDry >= 1.0f && skipDryLadders)
        return h;
    const float l = ladder.process (h);
    if (cloudDry >= 1.0f)
        return h;
    if (cloudDry > 0.0f)
        return (h - l) * cloudDry + l;
    return l;
}
} // namespace vx::dsp
