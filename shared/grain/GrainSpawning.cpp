/*
 * Decides when a grain starts, at which pitch and from where in the ring, then hands it to a
 * voice. spawnTick chooses between a stack on a fresh onset and a single grain; both work out a
 * length, a rate and a distance behind writePos that keep the read head inside valid audio, and
 * both end in emitGrains. The random draws come from one shared generator, so their number and
 * order are part of the behaviour: a replayed spawn matches its original only while the same draws
 * happen in the same sequence.
 */
#include "Grainer.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
// Brings negative values into range: -3 modulo 12 gives 9.
int positiveModulo (int v, int m) noexcept
{
    v %= m;
    return v < 0 ? v + m : v;
}
} // namespace

bool Grainer::isScaleMember (const config::ScaleDegrees& scale, int note, int root) noexcept
{
    const int d = positiveModulo (note - root, 12);
    for (int i = 0; i < scale.count; ++i)
        if (scale.degrees[i] == d)
            return true;
    return false;
}

// Lists, for each source pitch class, the upward shifts of 12 to 19 semitones that land in the
// scale. With degrees 0, 2, 4, 5, 7, 9, 11 and root 0, class 0 gets 12, 14, 16, 17 and 19. A scale
// without degrees leaves the lists empty, and scaleDegree then returns its base.
void Grainer::setScale (int scale, int root) noexcept
{
    scale = std::clamp (scale, 0, 4);
    root = positiveModulo (root, 12);
    if (scale == scaleIndex && root == scaleRoot)
        return;
    scaleIndex = scale;
    scaleRoot = root;
    const auto& degrees = config::kScales[scale];
    for (int i = 0; i < 12; ++i)
    {
        int n = 0;
        if (degrees.count > 0)
            for (int k = 12; k <= 19; ++k)
                if (isScaleMember (degrees, i + k, root))
                    scaleIntervals[i][n++] = (float) k;
        scaleIntervalCount[i] = n;
    }
    scaleIsPartial = degrees.count < 12;
    lowIntervals[0] = -12.0f;
    lowIntervalCount = 1;
    updateIntervalNorm();
}

// An onset gets at most one chance at a stack, as onsetFresh is cleared on either path. A higher
// stretch makes it more likely that the tick goes on to the ordinary draw below. A chance of 1 or
// more spawns without drawing.
void Grainer::spawnTick() noexcept
{
    if (onsetFresh && pitchLow > 0.0f && onsetPos >= 0 && samplesSinceOnset <= (int) (sampleRate * onsetWindow))
    {
        onsetFresh = false;
        if (stretch <= 0.0f || rng.nextUnit24() >= stretch)
        {
            spawnAttackStack();
            return;
        }
    }
    else
        onsetFresh = false;

    if (chance >= 1.0f || chance > rng.nextUnit24())
        spawnGrain();
}

// Draws a direction in proportion to the weights, with unison counted at half. In the low and high
// ranges the first 50 units give one octave and the rest two. With low 80, unison 40 and high 100
// the total is 200: a draw of 60 gives -24, 90 unison, 130 gives +12 and 160 gives +24. A pick of
// -1 means no scale degree is wanted.
Grainer::PitchPick Grainer::pickPitch() noexcept
{
    const float low = pitchLow, unison = 0.5f * pitchUnison, high = pitchHigh;
    const float total = low + unison + high;
    if (total > 0.0f)
    {
        const float d = total * rng.nextUnit24();
        if (d < low)
        {
            if (d >= std::min (50.0f, low))
                return { -24.0f, -1.0f, 12.0f };
            if (lowIntervalCount < 1)
                return { 0.0f, -1.0f, 12.0f };
            const float u = rng.nextUnit24();
            return { lowIntervals[std::min (lowIntervalCount - 1, (int) ((float) lowIntervalCount * u))], -1.0f, 12.0f };
        }
        if (d >= low + unison)
        {
            if (d - low - unison >= std::min (50.0f, high))
                return { 24.0f, -1.0f, 12.0f };
            if (pitchMix > rng.nextUnit24())
                return { 12.0f, rng.nextUnit24(), 12.0f };
            return { 12.0f, -1.0f, 12.0f };
        }
    }
    // Reached by a unison draw, or when all weights are zero. Base 0 makes scaleDegree bring its
    // intervals down an octave.
    if (pitchMix > 0.0f)
    {
        if (pitchMix > rng.nextUnit24())
            return { 0.0f, rng.nextUnit24(), 0.0f };
        return { 0.0f, -1.0f, 0.0f };
    }
    return { 0.0f, -1.0f, 12.0f };
}

// Returns the note stored for audio that lies back samples behind the write position, or -1 for
// none. The read is moved noteLatency samples nearer the write position and held inside the ring;
// one entry covers 64 samples.
int Grainer::noteAt (int back) const noexcept
{
    if (noteBlocks.empty() || ringSize < 1)
        return -1;
    int d = std::clamp (back - noteLatency, 1, std::max (1, ringSize - 1));
    int index = writePos - d;
    if (index < 0)
        index += ringSize;
    return noteBlocks[(size_t) (index / 64)];
}

// Turns a 0 to 1 pick into a shift. With five intervals 12, 14, 16, 17, 19 a pick of 0.5 selects
// 16, which stays 16 for base 12 and becomes 4 for base 0.
float Grainer::scaleDegree (int pitchClass, float pick, float base) const noexcept
{
    if (pick < 0.0f)
        return base;
    if (pitchClass < 0)
    {
        // Without a known note a partial scale could give a wrong degree, so base is used. With
        // all twelve degrees every class has the same list, and class 0 will do.
        if (scaleIsPartial)
            return base;
        pitchClass = 0;
    }
    const int n = scaleIntervalCount[pitchClass];
    if (n <= 0)
        return base;
    return scaleIntervals[pitchClass][std::min (n - 1, (int) (pick * (float) n))] - (12.0f - base);
}

// Vibrato reaches 40 cents at mod 1. The clamp leaves two octaves either way, rates 0.25 and 4,
// just enough room for it.
double Grainer::rateForSemitones (float semitones) const noexcept
{
    const double cents = mod > 0.0f ? std::sin (6.283185307179586 * modPhase) * mod * 40.0 : 0.0;
    return std::clamp (std::pow (2.0, (0.01 * cents + semitones) / 12.0), 0.2, 4.2);
}

// Gives the number of output samples a grain can play before its read head meets the write head or
// runs out of ring. In reverse the heads part at speed + 1; forwards, a rate above 1 closes in at
// speed - 1. From 4816 back, rate 2 leaves 4800 samples and rate 4 leaves 1600. A negative back
// skips the check.
double Grainer::fitLimit (int length, double rate, int back, bool reversed) const noexcept
{
    double limit = length;
    if (back >= 0)
    {
        const double speed = std::abs (rate);
        if (reversed)
            limit = std::min (limit, (ringSize - back - 16) / (speed + 1.0));
        else
        {
            limit = std::min (limit, (double) (ringSize - back - 8));
            if (speed > 1.0)
                limit = std::min (limit, (back - 16) / (speed - 1.0));
        }
    }
    return limit;
}

// Returns how many source samples can be read before another note begins, looking in steps of 64.
// Blocks with no note do not end the span. The result may exceed span, up to which it only
// searches.
int Grainer::sameNoteSpan (int back, bool reversed, int pitchClass, int span) const noexcept
{
    const auto noteBehind = [this] (int distance) {
        int index = writePos - distance;
        if (index < 0)
            index += ringSize;
        return (int) noteBlocks[(size_t) (index / 64)];
    };
    if (noteBlocks.empty())
        return span;
    if (reversed)
    {
        for (int off = 0; off <= span && back + off > 0 && back + off < ringSize; off += 64)
        {
            const int n = noteBehind (back + off);
            if (n >= 0 && n != pitchClass)
                return off;
        }
        return span;
    }
    const int c = std::max (1, back - noteLatency);
    for (int off = 0; c - off > 0 && c - off < ringSize && off <= span; off += 64)
    {
        const int n = noteBehind (c - off);
        // Measured from back, so the latency shift is included: back 4000, latency 500 and a
        // change found 128 further on give 628.
        if (n >= 0 && n != pitchClass)
            return back - (c - off);
    }
    return span;
}

// Chooses the degree again with the same pick, because the final start may lie on another note
// than the one spawnGrain first looked at. A grain that would run into the next note is shortened.
void Grainer::resolveScaleDegree (float pick, float base, int startBack, int limitBack, bool reversed,
                                  float& semitones, double& rate, int& length) const noexcept
{
    const int pc = noteAt (startBack);
    const float target = scaleDegree (pc, pick, base);
    if (target == base)
    {
        if (semitones != base)
        {
            semitones = base;
            rate = rateForSemitones (base);
        }
        return;
    }
    const double newRate = rateForSemitones (target);
    double limit = fitLimit (length, newRate, limitBack, reversed);
    if (pc >= 0 && scaleIsPartial)
    {
        const int span = (int) std::ceil (length * newRate);
        const int dist = sameNoteSpan (startBack, reversed, pc, span + 64);
        // The distance is in source samples, and the length in output samples: 3000 at rate 2
        // allows 1500.
        limit = std::min (limit, dist / std::max (std::abs (newRate), 0.000001));
    }
    if (limit >= minGrainSamples)
    {
        semitones = target;
        rate = newRate;
        length = std::min (length, (int) limit);
    }
    else
    {
        // Too short for the degree, so the grain plays at base. No degree lies below base, so this
        // needs no more room than spawnGrain already allowed for.
        semitones = base;
        rate = rateForSemitones (base);
    }
}

// Starts up to three grains, low, unison and high, from the same place near the onset. They share
// one draw each for length, start, pan and gain, so they are heard as one event.
void Grainer::spawnAttackStack() noexcept
{
    eventPosition = 0.0f;
    float voices[3];
    int count = 0;
    voices[count++] = lowIntervalCount > 0 ? lowIntervals[0] : -12.0f;
    if (pitchHigh > 0.0f)
    {
        if (pitchUnison > 0.0f)
            voices[count++] = 0.0f;
        int pc = -1;
        if (! noteBlocks.empty())
        {
            int index = writePos - std::clamp (samplesSinceOnset - noteLatency, 1, std::max (1, ringSize - 1));
            if (index < 0)
                index += ringSize;
            pc = noteBlocks[(size_t) (index / 64)];
        }
        float interval = 12.0f;
        if (pitchMix > rng.nextUnit24())
        {
            const float u2 = rng.nextUnit24();
            const int n = scaleIntervalCount[std::max (pc, 0)];
            if (! (pc < 0 && scaleIsPartial) && n > 0)
                interval = scaleIntervals[std::max (pc, 0)][std::min (n - 1, (int) ((float) n * u2))];
        }
        voices[count++] = interval;
    }

    const float u = rng.nextUnit24();
    int length = (int) (sizeMs * 0.001f * (float) sampleRate * (1.0f + (2.0f * u - 1.0f) * lengthJitter * scatter));
    length = std::max (minGrainSamples, std::min (length, maxGrainSamples));

    // With scatter 0 the spread is 12 ms, so the start falls between 6 ms before and 6 ms after
    // the onset.
    const int spread = (int) ((scatter * 260.0f + 12.0f) * 0.001f * (float) sampleRate);
    const int d = spread > 0 ? (int) ((float) spread * rng.nextUnit24()) : 0;
    const int back = zeroOffset ? 0 : (int) (sampleRate * 0.006) - d + samplesSinceOnset;

    const float pan = stereo > 0.0f ? stereo * (2.0f * rng.nextUnit24() - 1.0f) : 0.0f;
    const float gain = 1.0f - (1.0f - smooth) * levelJitter * rng.nextUnit24();

    for (int v = 0; v < count; ++v)
    {
        const double rate = rateForSemitones (voices[v]);
        int len = length;
        if (rate > 1.0)
        {
            // Held to -1 .. length before the conversion: a rate a hair above 1 makes the
            // quotient too large for an int, and every value outside gives the same choice.
            const int lim = (int) std::clamp ((back - 16) / (rate - 1.0), -1.0, (double) length);
            len = minGrainSamples > lim ? minGrainSamples : std::min (length, lim);
        }
        // How far back the grain must start so as not to overtake the write head: 4800 samples at
        // rate 2 need 4816. A voice that the ring cannot hold is skipped and the others still
        // play.
        const int need = std::max ((int) std::ceil (len * rate) - len + 8, 0) + 8;
        const int room = ringSize - len - 8;
        if (room <= need)
            continue;
        const int b = back < need ? need : std::min (back, room);
        int position = writePos - b;
        if (position < 0)
            position += ringSize;
        emitGrains (position, rate, len, pan, gain, b, false);
    }
}

// Works out the allowed range of distances first, then a wanted distance, and clamps it last. It
// returns without a grain when the ring is too short for the length and rate.
void Grainer::spawnGrain() noexcept
{
    eventPosition = 0.0f;
    const float u1 = rng.nextUnit24();
    int length = (int) (sizeMs * 0.001f * (float) sampleRate * (1.0f + (2.0f * u1 - 1.0f) * scatter * lengthJitter));
    length = std::max (minGrainSamples, std::min (length, maxGrainSamples));
    const bool reversed = reverse > rng.nextUnit24();

    const PitchPick p = pickPitch();
    float semitones = p.semitones;
    if (p.pick >= 0.0f)
        semitones = scaleDegree (noteAt (lookBackSamples), p.pick, p.base);

    double rate = rateForSemitones (semitones);
    const int need = (int) std::ceil (length * rate) + 8;
    int room = ringSize - length - 8;
    int minBack = 8;
    if (reversed)
    {
        // A reversed grain reads further back from its start, so that stretch has to be free
        // behind it.
        room -= need;
        if (room <= 8)
            return;
    }
    else
    {
        minBack = std::max (need - length, 0) + 8;
        if (room <= minBack)
            return;
    }

    int back = 0;
    // Three ways to choose the distance: from the bar grid, in whole sixteenths, or freely around
    // lookBackSamples. With 10000 samples of look-back and sixteenths of 6000, the second rounds
    // to 2 sixteenths; scatter 0.5 and a draw of 0.6 add one more, giving 18000.
    if (barInfoValid && alignSamples >= 0.0 && gridSnap > 0.5f)
    {
        double a = alignSamples;
        if (scatter > 0.0f)
        {
            eventPosition = 2.0f * rng.nextUnit24() - 1.0f;
            a += std::round (4.0f * eventPosition * scatter) * samplesPerSixteenth;
        }
        back = (int) std::lround (std::min ((double) ringSize, std::max (1.0, a)));
    }
    else if (barInfoValid)
    {
        double q = std::max (1.0, std::round (lookBackSamples / samplesPerSixteenth));
        if (scatter > 0.0f)
        {
            eventPosition = 2.0f * rng.nextUnit24() - 1.0f;
            q = std::max (1.0, q + std::round (4.0f * eventPosition * scatter));
        }
        back = (int) std::lround (std::min ((double) ringSize, q * samplesPerSixteenth));
    }
    else
    {
        const int j = (int) ((float) lookBackSamples * scatter * 0.5f);
        back = lookBackSamples;
        if (j > 0)
        {
            eventPosition = 2.0f * rng.nextUnit24() - 1.0f;
            back = lookBackSamples + (int) ((float) j * eventPosition);
        }
    }
    // Capped while still a double, as a large offset would not fit an int.
    back += (int) std::min (stretchOffset, (double) ringSize);

    if (! zeroOffset && onsetPos >= 0 && samplesSinceOnset <= (int) (sampleRate * onsetWindow) && samplesSinceOnset <= room)
    {
        const float u = rng.nextUnit24();
        if ((1.0f - stretch) * (1.0f - snapSmoothCut * smooth) * onsetSnapChance > u)
        {
            const int spread = (int) ((scatter * 260.0f + 12.0f) * 0.001f * (float) sampleRate);
            const int pre = (int) (sampleRate * 0.006);
            const float u2 = spread > 0 ? rng.nextUnit24() : 0.0f;
            const int candidate = samplesSinceOnset + pre - (int) ((float) spread * u2);
            // A start near the onset is used only if it already fits; clamping it would move it
            // away from the onset.
            if (minBack <= candidate && candidate <= room)
            {
                eventPosition = 2.0f * u2 - 1.0f;
                back = candidate;
            }
        }
    }

    // Both early returns above ensure that minBack is below room, so the range is never empty.
    back = back < minBack ? minBack : std::min (back, room);
    int position = writePos - back;
    if (position < 0)
        position += ringSize;

    if (p.pick >= 0.0f)
        resolveScaleDegree (p.pick, p.base, back, back, reversed, semitones, rate, length);

    const float pan = stereo > 0.0f ? stereo * (2.0f * rng.nextUnit24() - 1.0f) : 0.0f;
    const float gain = 1.0f - (1.0f - smooth) * levelJitter * rng.nextUnit24();
    emitGrains (position, reversed ? -rate : rate, length, pan, gain, back, reversed);
}

// Lifts quiet source blocks towards the peak and never lowers loud ones. Peak 0.8 over block level
// 0.2 is a ratio of 4, which power 0.5 turns into a gain of 2 if sourceLevelMax allows 4. Near
// silence is left at 1, so noise is not raised.
float Grainer::sourceLevelGain (double position) const noexcept
{
    if (! (sourceLevelPower > 0.0f) || blockCount < 1 || ! (peakLevel > 0.0001f))
        return 1.0f;
    const int p = (int) position;
    const int block = p < -63 ? 0 : std::min (blockCount - 1, p / 64);
    const float t = levelBlocks[(size_t) std::max (block, 0)];
    if (! (t > 0.0001f))
        return 1.0f;
    return std::pow (std::clamp (peakLevel / t, 1.0f, std::max (sourceLevelMax, 1.0f)), std::min (sourceLevelPower, 1.0f));
}

// Narrows the pan of downward shifts only: with lowPanNarrow 1, one octave down halves it and two
// octaves down centre it.
float Grainer::intervalPanScale (float octaves) const noexcept
{
    if (lowPanNarrow <= 0.0f)
        return 1.0f;
    return 1.0f + std::min (lowPanNarrow, 1.0f) * std::clamp (0.5f * octaves, -1.0f, 0.0f);
}

// Applies the gains that depend on pitch, publishes one event, then starts either one voice or
// three band voices. The event comes before the split, so a split grain is still announced once.
void Grainer::emitGrains (double position, double rate, int length, float pan, float gain, int back, bool reversed) noexcept
{
    const float o = (float) std::log2 (std::max (std::abs (rate), 0.000001));
    const float tilt = intervalTilt != 0.0f ? std::clamp (std::pow (10.0f, intervalTilt * o / 20.0f), 0.25f, 4.0f) : 1.0f;
    const float g = gain * tilt * intervalNorm;
    const float h = sourceLevelGain (position);
    const float m = intervalPanScale (o);
    const float auxSend = octaveAuxSlope != 0.0f ? std::clamp (octaveAuxSlope * o + 1.0f, 0.0f, 4.0f) : 1.0f;

    publishEvent (o, pan * m, g * h, length, std::clamp (scatter * eventPosition, -1.0f, 1.0f), reversed);

    if (windowFamily == 0 && o > -0.5f && std::clamp (bandSplit, 0.0f, 1.0f) * (1.0f - smooth) > 0.0f)
    {
        for (int k = 0; k < 3; ++k)
        {
            int bandLengthSamples = (int) ((float) length * bandLength[k]);
            // Bands have lengths of their own, so each is fitted to the ring again.
            if (back >= 0)
                bandLengthSamples = (int) fitLimit (bandLengthSamples, rate, back, reversed);
            bandLengthSamples = std::max (minGrainSamples, std::min (bandLengthSamples, maxGrainSamples));
            startVoice (*claimSlot(), position, rate, bandLengthSamples, pan * m, g * h, k, bandGain[k], auxSend);
        }
        return;
    }
    startVoice (*claimSlot(), position, rate, length, pan * m, g * h, 3, 1.0f, auxSend);
}

// Never returns null: with no free slot it takes the grain furthest through its length, so 900 of
// 1000 goes before 3000 of 4000. It does not mark the slot, so startVoice must follow before the
// next claim.
Grainer::Grain* Grainer::claimSlot() noexcept
{
    auto& voices = *pool;
    for (auto& g : voices)
        if (! g.isActive())
            return &g;
    Grain* best = &voices[0];
    float bestRatio = -1.0f;
    for (auto& g : voices)
    {
        const float ratio = (float) g.age / (float) (g.length < 2 ? 1 : g.length);
        if (ratio > bestRatio)
        {
            bestRatio = ratio;
            best = &g;
        }
    }
    return best;
}

// While a loop is running and not held, only replayed grains are announced; live ones spawned
// underneath stay silent here.
void Grainer::publishEvent (float octaves, float pan, float gain, int lengthSamples, float position, bool reversed) noexcept
{
    if (loopState != 2 || loopHold || replaying)
        announceEvent (octaves, pan, gain, (float) lengthSamples / (float) std::max (sampleRate, 1.0), position, reversed);
}

void Grainer::announceEvent (float octaves, float pan, float gain, float seconds, float position, bool reversed) noexcept
{
    // The plain load and store of the count allow for one writing thread only.
    const std::uint32_t count = eventCount.load (std::memory_order_relaxed);
    auto& e = events[count % kEvents];
    e.octaves.store (octaves, std::memory_order_relaxed);
    e.pan.store (pan, std::memory_order_relaxed);
    e.gain.store (gain, std::memory_order_relaxed);
    e.seconds.store (seconds, std::memory_order_relaxed);
    e.position.store (position, std::memory_order_relaxed);
    e.reversed.store (reversed, std::memory_order_relaxed);
    // Stored last with release order, so a reader that loads the count with acquire sees the
    // fields written before it.
    eventCount.store (count + 1, std::memory_order_release);
}
} // namespace vx::dsp
