/*
 * Shapes, starts and renders the grains, and derives the gains that keep their level even.
 * startVoice fixes a grain's window, pan, band and filter values once; each rendered sample then
 * goes through ring read, sample hold, band split, spray filter, envelope and pan, in that order.
 * A single-sample path and a run path do the same arithmetic on the same per-voice state, so a
 * grain can pass from one to the other between samples. updateDerived has to run after a setting
 * changes and before the next grain starts, because startVoice copies its results.
 */
#include "Grainer.h"
#include "shared/dsp/CubicInterpolation.h"
#include "shared/dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
constexpr double kPi = 3.141592653589793;

/** 0.5 - 0.5 cos (pi x phase), phase 0..1. */
float raisedCosine (float phase) noexcept { return 0.5f - 0.5f * fast::sinCycles (0.5f * phase + 0.25f); }
} // namespace

// Maps the shape setting linearly onto the k range of a window family, so shape 0.5 lands halfway
// between the two table entries. Family 0 has no table and gets 0; it takes its shape from
// triangleDecay instead.
float Grainer::familyShapeParam (int family) const noexcept
{
    const float* range = family == 1 ? gaussianK : (family == 2 ? sincK : (family == 3 ? spikeK : nullptr));
    return range == nullptr ? 0.0f : range[0] + (range[1] - range[0]) * shape;
}

// Evaluates a window at x in 0..1 without voice state, so the RMS measurement and the voice loop
// can share the formulas. Family 0 returns 0 here because its envelope depends on the voice's
// running decay.
float Grainer::familyEnvelopeAt (int family, float k, float x) noexcept
{
    switch (family)
    {
        case 1:
        {
            // A bell around x = 0.5. Subtracting its value at the ends, exp (-k / 4) since d
            // squared is 0.25 there, brings both ends to exactly 0, and the division brings the
            // centre back to 1. The floor on the divisor covers a k near 0, where the bell is
            // almost flat.
            const float d = x - 0.5f;
            const float edge = fast::exp (-0.25f * k);
            return (fast::exp (-k * d * d) - edge) / std::max (1.0f - edge, 0.000001f);
        }
        case 2:
        {
            // sin (a) / a multiplied by a raised cosine that is 0 at both ends. The factor
            // 0.15915494 is 1 / (2 pi), as sinCycles takes cycles and not radians. At the centre a
            // is 0, so the limit 1 replaces 0 / 0.
            const float a = k * (x - 0.5f) * (float) kPi;
            const float s = std::abs (a) < 0.00001f ? 1.0f : fast::sinCycles (a * 0.15915494f) / a;
            return (0.5f - 0.5f * fast::sinCycles (x + 0.25f)) * s;
        }
        case 3:
        {
            // Falls from 1 at x = 0 to 0 at x = 1. It starts at full level, so the voice loop
            // multiplies an attack ramp onto it.
            const float edge = fast::exp (-k);
            return (fast::exp (-k * x) - edge) / std::max (1.0f - edge, 0.000001f);
        }
        default:
            return 0.0f;
    }
}

// Midpoint rule over 128 points. The spike family's attack ramp is not part of the measurement.
// The result is at least 0.000001, which lets updateDerived divide by it.
float Grainer::familyEnvelopeRms (int family, float k) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < 128; ++i)
    {
        const double e = familyEnvelopeAt (family, k, ((float) i + 0.5f) / 128.0f);
        sum += e * e;
    }
    return (float) std::sqrt (std::max (sum / 128.0, 1e-12));
}

// Converts the swell times to samples and shrinks both by one factor when they do not fit the
// grain, keeping their proportion: 100 ms and 300 ms in a 200 ms grain give f = 0.5, so 50 ms and
// 150 ms. Each time counts as at least 1 ms, which keeps the divisor above 0.
void Grainer::swellTimes (float length, float& attack, float& release) const noexcept
{
    const float a = std::max (swellAttackMs, 1.0f) * 0.001f * (float) sampleRate;
    const float r = std::max (swellReleaseMs, 1.0f) * 0.001f * (float) sampleRate;
    const float f = std::min (length / (a + r), 1.0f);
    attack = a * f;
    release = r * f;
}

// RMS of the family 0 envelope with smoothing, where s is the smoothing, d the decay and h = exp
// (-d). It rebuilds the envelope in normalised time, with a linear rise up to a and then the decay
// blended towards a hold and fall. A change to the blend in envelopeStep needs the same change
// here, or the level drifts as smoothing moves.
float Grainer::smoothedEnvelopeRms (float s, float d, float h) const noexcept
{
    const float length = std::max (1.0f, sizeMs * 0.001f * (float) sampleRate);
    const float a0 = std::max (swellAttackMs, 1.0f) * 0.001f * (float) sampleRate;
    const float r0 = std::max (swellReleaseMs, 1.0f) * 0.001f * (float) sampleRate;
    const float f = std::min (length / (a0 + r0), 1.0f);
    const float a = std::clamp (a0 * f * s / length, 0.01f, 0.95f);
    const float l = 1.0f - a;
    const float hold = std::clamp (1.0f - f * r0 / (length * l), 0.0f, 0.98f);
    double sum = 0.0;
    for (int i = 0; i < 64; ++i)
    {
        const float x = ((float) i + 0.5f) / 64.0f;
        float e;
        if (x < a)
            e = x / a;
        else
        {
            const float o = (x - a) / l;
            const float r = (std::exp (-d * o) - h) / std::max (1.0f - h, 0.000001f);
            const float target = hold > o ? 1.0f : (1.0f - o) / std::max (1.0f - hold, 0.000001f);
            e = r + s * (target - r);
        }
        sum += (double) e * e;
    }
    return (float) std::sqrt (std::max (sum / 64.0, 0.000001));
}

// Wraps any ring position, negative ones included, and reads the level of its 64-sample block. It
// divides by ringSize, so the caller has to rule out an empty ring first.
float Grainer::level (int q) const noexcept
{
    q %= ringSize;
    if (q < 0)
        q += ringSize;
    return levelBlocks[(size_t) std::min (blockCount - 1, q / 64)];
}

// Loudest level from fromBlock to toBlock blocks away, where direction is a signed step in
// samples. An empty range, with fromBlock above toBlock, gives 0.
float Grainer::traceMax (int position, int direction, int fromBlock, int toBlock) const noexcept
{
    float best = 0.0f;
    for (int k = fromBlock; k <= toBlock; ++k)
        best = std::max (best, level (position + direction * k));
    return best;
}

bool Grainer::startsMidNote (double position, double rate) const noexcept
{
    if (blockCount == 0 || ringSize == 0)
        return false;
    const int p = (int) position;
    // Ahead and behind follow the direction of reading, so a reversed grain looks towards the tail
    // of the ring for what it will play next.
    const int dir = rate >= 0.0 ? 64 : -64;
    int toHead = (writePos - p) % ringSize;
    if (toHead < 0)
        toHead += ringSize;
    const int toTail = ringSize - toHead;
    // Limits the search on each side to what lies between the position and the write head, because
    // crossing the head would compare the newest audio with the oldest.
    const int ahead = std::max (1, (dir > 0 ? toHead : toTail) / 64);
    const int behind = std::max (1, (dir > 0 ? toTail : toHead) / 64);
    float cur = std::max (level (p), 0.0f);
    if (ahead > 1)
        cur = std::max (cur, level (p + dir));
    if (behind > 1)
        cur = std::max (cur, level (p - dir));
    if (cur <= 0.0001f)
        return false;
    // When the head or tail is too close for the near distance, the range is empty and before
    // becomes 0. The test below then fails, since cur is above 0.0001.
    const float before = traceMax (p, -dir, midNoteNearBlocks, std::min (behind - 1, midNoteFarBlocks));
    const float after = traceMax (p, dir, midNoteNearBlocks, std::min (ahead - 1, midNoteFarBlocks));
    return 0.5f * after <= cur && 0.5f * cur <= before;
}

// Prepares a voice completely before switching it on. The length is in samples and the rate in
// ring samples per output sample, negative for reverse. The caller supplies the gain and length
// that belong to the band; grainGain is multiplied in here.
void Grainer::startVoice (Grain& v, double position, double rate, int length, float pan, float gain, int band,
                          float bandGainValue, float auxSend) noexcept
{
    v.position = position;
    v.increment = rate;
    v.length = length;
    v.age = 0;

    // The lane with the fewest sounding voices of the pool (the lowest on ties), so that the
    // lanes stay evenly filled; chosen here, at the sample the voice starts, so that where the
    // runs begin never changes which lane sums it.
    {
        int counts[8] {};
        for (const auto& other : *pool)
            if (&other != &v && other.isActive())
                ++counts[other.lane & 7];
        v.lane = (int) (std::min_element (counts, counts + 8) - counts);
    }

    // Smoothing fades the envelope jitter out. Random numbers are drawn only while some jitter is
    // left, so this setting also shifts the random sequence for everything drawn later.
    const float jitter = (1.0f - smooth) * envelopeJitter;
    float decay = triangleDecay;
    float attackMs = triangleAttackMs;
    const float j = std::min (jitter, 1.0f);
    if (jitter > 0.0f)
    {
        const float u1 = rng.nextUnit24();
        const float u2 = rng.nextUnit24();
        attackMs = std::max (0.1f, triangleAttackMs * (1.0f + (2.0f * u1 - 1.0f) * j));
        // The decay is scaled by a factor from exp (-j) to exp (j), which makes halving as likely
        // as doubling. The attack above uses a linear spread of 1 - j to 1 + j instead.
        decay = std::clamp (std::exp ((2.0f * u2 - 1.0f) * j) * triangleDecay, 0.25f, 12.0f);
    }
    v.family = windowFamily;
    v.shapeK = familyShapeParam (windowFamily);
    if (jitter > 0.0f && windowFamily != 0)
    {
        const float u3 = rng.nextUnit24();
        const float k = std::exp ((2.0f * u3 - 1.0f) * j) * v.shapeK;
        v.shapeK = k < 0.3f * v.shapeK ? 0.3f * v.shapeK : std::min (3.0f * v.shapeK, k);
    }
    // Cached once per voice so the loop needs no second exponential. It has to follow the jitter
    // on shapeK, or the window would no longer end at 0.
    v.windowEdge = v.family == 1 ? fast::exp (-0.25f * v.shapeK) : (v.family == 3 ? fast::exp (-v.shapeK) : 0.0f);
    v.windowSpan = std::max (1.0f - v.windowEdge, 0.000001f);
    // A grain cut into a sounding note begins at a high level, so a very short attack is
    // lengthened to midNoteAttackMs.
    if (attackMs < midNoteAttackMs && startsMidNote (position, rate))
        attackMs = midNoteAttackMs;

    float a = attackMs * 0.001f * (float) sampleRate;
    // The attack normally takes at most half the grain. With smoothing the limit can rise to the
    // swell attack, and the attack time moves towards it in proportion to smooth.
    int half = std::max (1, length / 2);
    float release = 0.0f;
    if (smooth > 0.0f)
    {
        float swellAttack = 0.0f, swellRelease = 0.0f;
        swellTimes ((float) length, swellAttack, swellRelease);
        half = std::max (half, (int) swellAttack);
        a += (swellAttack - a) * smooth;
        release = swellRelease;
    }
    v.attackSamples = (int) a <= 0 ? 1 : std::min (half, (int) a);
    int rest = length - v.attackSamples;
    // Keeps the divisors below at 1 or more for grains too short to have a tail.
    if (rest < 2)
        rest = 1;

    v.smooth = smooth;
    v.invTail = 1.0f / (float) rest;
    // Part of the tail that stays at full level before the release. The cap of 0.98 leaves a fall
    // even when the release is tiny: a tail of 1000 samples with a release of 400 holds for 0.6 of
    // it.
    v.holdFraction = smooth > 0.0f ? std::clamp (1.0f - release / (float) rest, 0.0f, 0.98f) : 1.0f;
    v.decayLevel = 1.0f;
    // Multiplying by this step once per tail sample takes the level from 1 to exp (-decay) at the
    // end of the tail. Subtracting that floor and scaling by decayNorm turns the curve into a fall
    // from 1 to 0.
    v.decayStep = std::exp (-decay / (float) rest);
    v.decayFloor = std::exp (-decay);
    v.decayNorm = 1.0f / std::max (1.0f - v.decayFloor, 0.000001f);

    // Equal-power pan: pan -1 gives angle 0 and only the left side, 0 gives about 0.707 on both,
    // and 1 gives only the right, so the sum of squares stays constant.
    const double theta = (pan + 1.0) * kPi / 4.0;
    const float level = gain * grainGain * bandGainValue;
    v.gainL = (float) std::cos (theta) * level;
    v.gainR = (float) std::sin (theta) * level;

    v.crushCount = 0;
    v.crushHeld = 0.0f;
    v.band = band;
    v.bandLow = v.bandMid = 0.0f;
    v.auxSend = auxSend;
    // A grain read faster than the original speed feeds back less, in proportion: rate 2 or -2
    // sends 0.5. Slower grains send their full level.
    v.feedbackSend = std::abs (rate) > 1.0 ? (float) (1.0 / std::abs (rate)) : 1.0f;

    v.sprayState = 0.0f;
    v.sprayAmount = 0.0f;
    if (sprayDepth > 0.0f)
    {
        const float lo = std::max (std::min (sprayLowHz, sprayHighHz), 20.0f);
        // Keeps the upper bound above the lower one even when the two settings are equal or
        // swapped.
        const float hi = std::max ({ sprayLowHz, sprayHighHz, 1.01f * lo });
        const float u4 = rng.nextUnit24();
        const float u5 = rng.nextUnit24();
        v.sprayAmount = (2.0f * u4 - 1.0f) * std::min (sprayDepth, 1.0f);
        // Picks the frequency evenly in pitch and not in hertz: between 100 and 6400 Hz, a draw of
        // 0.5 gives 800 Hz.
        const double f = lo * std::pow ((double) hi / lo, (double) u5);
        v.sprayCoef = f < 20.0 ? (float) (1.0 - std::exp (-125.66371 / sampleRate))
                               : (float) (1.0 - std::exp (-2.0 * kPi * std::min (0.45 * sampleRate, f) / sampleRate));
        // A negative amount boosts the highs, up to double at -1, and this gain takes that back to
        // 1. Positive amounts only remove highs and need no correction.
        v.sprayGain = 1.0f / (1.0f + std::max (-v.sprayAmount, 0.0f));
    }
    // Last, after every field is set. The relaxed store does not order those fields for other
    // threads, so a reader there can rely on the flag alone.
    v.active.store (true, std::memory_order_relaxed);
}

float Grainer::readFrom (const std::vector<float>& buffer, double position) const noexcept
{
    return cubicInterpolate (buffer.data(), ringSize, position);
}

// Sample and hold: with hold 4 one sample is taken and repeated for the next three. Below 2 the
// signal passes and the count is cleared, so a later hold starts with a fresh sample.
float Grainer::crushed (Grain& v, float y, int hold) noexcept
{
    if (hold < 2)
    {
        v.crushCount = 0;
        return y;
    }
    if (v.crushCount > 0)
        y = v.crushHeld;
    else
    {
        v.crushHeld = y;
        v.crushCount = hold;
    }
    --v.crushCount;
    return y;
}

// Two one-pole lowpasses in series split the signal: the second runs on what the first leaves
// over. Low, mid and high therefore add up to the input again.
float Grainer::bandedSample (Grain& v, float y) const noexcept
{
    v.bandLow += (y - v.bandLow) * (1.0f - bandLowCoef);
    if (v.band == 0)
        return v.bandLow;
    const float r = y - v.bandLow;
    v.bandMid += (r - v.bandMid) * (1.0f - bandHighCoef);
    return v.band == 1 ? v.bandMid : r - v.bandMid;
}

// Blends between the input and its lowpass: amount 1 leaves only the lowpass, and -1 adds the
// removed highs a second time.
float Grainer::sprayed (Grain& v, float y) noexcept
{
    v.sprayState += (y - v.sprayState) * v.sprayCoef;
    return (y + v.sprayAmount * (v.sprayState - y)) * v.sprayGain;
}

namespace
{
/** envelopeOf, inlined into the voice loop; the window's end value is the voice's own. */
[[gnu::always_inline]] inline float envelopeStep (Grainer::Grain& v) noexcept
{
    if (v.family == 0)
    {
        if (v.age < v.attackSamples)
            return raisedCosine ((float) v.age / (float) v.attackSamples);
        float env = (v.decayLevel - v.decayFloor) * v.decayNorm;
        v.decayLevel *= v.decayStep;
        if (v.smooth > 0.0f)
        {
            // The target stays at 1 up to holdFraction and then falls in a line to 0: with a hold
            // of 0.6, a position of 0.8 gives 0.2 / 0.4 = 0.5. Full smoothing follows the target
            // alone.
            const float r = std::clamp ((float) (v.age - v.attackSamples) * v.invTail, 0.0f, 1.0f);
            const float target = v.holdFraction > r ? 1.0f : (1.0f - r) / std::max (1.0f - v.holdFraction, 0.000001f);
            env += v.smooth * (target - env);
        }
        return std::max (env, 0.0f);
    }
    // Dividing by length - 1 puts the last sample at x = 1, where the window has reached 0.
    const float x = v.length < 2 ? 0.0f : std::clamp ((float) v.age / (float) (v.length - 1), 0.0f, 1.0f);
    const float k = v.shapeK;
    switch (v.family)
    {
        case 1:
        {
            const float d = x - 0.5f;
            return (fast::exp (-k * d * d) - v.windowEdge) / v.windowSpan;
        }
        case 2:
            return Grainer::familyEnvelopeAt (2, k, x);
        case 3:
        {
            const float env = (fast::exp (-k * x) - v.windowEdge) / v.windowSpan;
            return v.age < v.attackSamples ? env * raisedCosine ((float) v.age / (float) v.attackSamples) : env;
        }
        default:
            return 0.0f;
    }
}
} // namespace

float Grainer::envelopeOf (Grain& v) const noexcept { return envelopeStep (v); }

void Grainer::renderGrain (Grain& v, const std::vector<float>& buffer, bool auxOn, bool feedbackOn, float& left,
                           float& right, float& auxSum, float& feedbackSum) noexcept
{
    renderStep (v, buffer, auxOn, feedbackOn, left, right, auxSum, feedbackSum);
}

[[gnu::always_inline]] inline void Grainer::renderStep (Grain& v, const std::vector<float>& buffer, bool auxOn, bool feedbackOn,
                                                      float& left, float& right, float& auxSum, float& feedbackSum) noexcept
{
    // The read inlined: out of line it was a call and a spill per voice and sample.
    float y = cubicInterpolate (buffer.data(), ringSize, v.position);
    y = crushed (v, y, crushHold);
    {
        // bandedSample without a branch on the band: the bands of a split grain sit side by
        // side in the pool. States a band does not read are updated but never used.
        const float low = v.bandLow + (y - v.bandLow) * (1.0f - bandLowCoef);
        const float r = y - low;
        const float mid = v.bandMid + (r - v.bandMid) * (1.0f - bandHighCoef);
        v.bandLow = low;
        v.bandMid = mid;
        y = v.band == 0 ? low : (v.band == 1 ? mid : (v.band == 2 ? r - mid : y));
    }
    if (v.sprayAmount != 0.0f)
        y = sprayed (v, y);
    const float e = envelopeStep (v) * y;
    left += v.gainL * e;
    right += v.gainR * e;
    if (auxOn || feedbackOn)
    {
        const float mid = 0.5f * (v.gainL + v.gainR) * e;
        if (auxOn)
            auxSum += mid * v.auxSend;
        if (feedbackOn)
            feedbackSum += mid * v.feedbackSend;
    }
    // One wrap per step is enough only while the increment stays smaller than the ring in either
    // direction.
    v.position += v.increment;
    if (v.position >= (double) ringSize)
        v.position -= (double) ringSize;
    else if (v.position < 0.0)
        v.position += (double) ringSize;
    if (++v.age >= v.length)
        v.active.store (false, std::memory_order_relaxed);
}

// Reads the live ring and adds to the chunk buffers, which the caller has to clear first. n may
// not exceed kChunk, the size of the local arrays. A voice that ends inside the run adds nothing
// after its last sample.
void Grainer::renderRun (Grain& v, int n, bool auxOn, bool feedbackOn) noexcept
{
    // renderStep over a run, stage by stage: each stage computes what renderStep computes for
    // every sample of the run, so the stages without a carried state can vectorise.
    const int end = std::min (n, v.length - v.age);
    float y[kChunk], e[kChunk];

    double p = v.position;
    const double size = (double) ringSize;
    for (int k = 0; k < end; ++k)
    {
        y[k] = cubicInterpolate (ring.data(), ringSize, p);
        // Adding the increment step by step, instead of computing p + k times the increment,
        // rounds exactly as renderStep does.
        p += v.increment;
        if (p >= size)
            p -= size;
        else if (p < 0.0)
            p += size;
    }
    v.position = p;

    const int hold = crushHold;
    for (int k = 0; k < end; ++k)
        y[k] = crushed (v, y[k], hold);

    // An unsplit grain (band 3) passes its input; its band states are never read.
    if (v.band != 3)
    {
        float low = v.bandLow, mid = v.bandMid;
        const int band = v.band;
        for (int k = 0; k < end; ++k)
        {
            const float x = y[k];
            low = low + (x - low) * (1.0f - bandLowCoef);
            const float r = x - low;
            mid = mid + (r - mid) * (1.0f - bandHighCoef);
            y[k] = band == 0 ? low : (band == 1 ? mid : (band == 2 ? r - mid : x));
        }
        v.bandLow = low;
        v.bandMid = mid;
    }
    if (v.sprayAmount != 0.0f)
        for (int k = 0; k < end; ++k)
            y[k] = sprayed (v, y[k]);

    const int age = v.age;
    // This window depends on the age alone, so it gets a loop without calls or carried state. The
    // other families go through envelopeStep.
    if (v.family == 1)
    {
        const float last = (float) (v.length - 1), kk = v.shapeK, edge = v.windowEdge, span = v.windowSpan;
        const bool single = v.length < 2;
        for (int k = 0; k < end; ++k)
        {
            const float x = single ? 0.0f : std::clamp ((float) (age + k) / last, 0.0f, 1.0f);
            const float d = x - 0.5f;
            e[k] = (fast::exp (-kk * d * d) - edge) / span;
        }
    }
    else
    {
        for (int k = 0; k < end; ++k)
        {
            // envelopeStep takes its position from v.age, so the age moves along with the loop. It
            // is put back afterwards and advanced once by the whole run at the end.
            v.age = age + k;
            e[k] = envelopeStep (v);
        }
    }
    v.age = age;

    // The four buffers are separate, which is what the restrict qualifiers promise the compiler;
    // pointing two of them at one buffer would break these loops.
    float* __restrict l = chunkL.data();
    float* __restrict r = chunkR.data();
    float* __restrict a = chunkA.data();
    float* __restrict f = chunkF.data();
    const float gainL = v.gainL, gainR = v.gainR, auxSend = v.auxSend, feedbackSend = v.feedbackSend;
    for (int k = 0; k < end; ++k)
    {
        const float s = e[k] * y[k];
        l[k] += gainL * s;
        r[k] += gainR * s;
    }
    if (auxOn || feedbackOn)
        for (int k = 0; k < end; ++k)
        {
            const float m = 0.5f * (gainL + gainR) * (e[k] * y[k]);
            if (auxOn)
                a[k] += m * auxSend;
            if (feedbackOn)
                f[k] += m * feedbackSend;
        }

    v.age = age + end;
    if (v.age >= v.length)
        v.active.store (false, std::memory_order_relaxed);
}

void Grainer::renderPool (std::array<Grain, kVoices>& voices, const std::vector<float>& buffer, bool auxOn,
                          bool feedbackOn, float& left, float& right, float& auxSum, float& feedbackSum) noexcept
{
    // Local sums, so that the voices' additions stay in registers.
    float l = left, r = right, a = auxSum, f = feedbackSum;
    for (auto& g : voices)
        if (g.isActive())
            renderStep (g, buffer, auxOn, feedbackOn, l, r, a, f);
    left = l;
    right = r;
    auxSum = a;
    feedbackSum = f;
}

// Recomputes everything that follows from the settings. process calls it per block while smoothing
// glides, which is why the costly RMS values are cached behind keys.
void Grainer::updateDerived() noexcept
{
    triangleDecay = triangleDecayAtZero + (triangleDecayAtOne - triangleDecayAtZero) * shape;
    triangleAttackMs = triangleAttackAtZero + (triangleAttackAtOne - triangleAttackAtZero) * shape;
    triangleDecayFloor = std::exp (-triangleDecay);

    // Average number of grains sounding at once: 40 per second at 100 ms gives 4. Unrelated grains
    // add in power, so the output gain below divides by the square root, here 2.
    const float overlap = std::max (1.0f, density * sizeMs * 0.001f);
    float rms = 1.0f, ratio = 1.0f;
    bool smoothed = false;
    if (windowFamily != 0)
    {
        const float k = familyShapeParam (windowFamily);
        if (windowFamily != rmsFamily || k != rmsShapeK)
        {
            rmsFamily = windowFamily;
            rmsShapeK = k;
            familyRms = familyEnvelopeRms (windowFamily, k);
        }
        rms = familyRms;
        smoothed = smooth > 0.0f;
    }
    else
    {
        const float d = std::max (triangleDecay, 0.05f);
        const float h = std::exp (-triangleDecay);
        const float t = 1.0f - h;
        // Closed form of the RMS of (exp (-d x) - h) / (1 - h) over x from 0 to 1. A decay of 2
        // gives about 0.443. The floors keep a nearly flat decay from dividing by 0.
        rms = std::sqrt (std::max (((1.0f - h * h) / (2.0f * d) - 2.0f * h * t / d + h * h) / std::max (t * t, 0.000001f), 0.000001f));
        if (smooth > 0.0f)
        {
            const float key[3] = { smooth, triangleDecay, sizeMs + 1000.0f * swellAttackMs + 1000000.0f * swellReleaseMs };
            if (key[0] != smoothRmsKey[0] || key[1] != smoothRmsKey[1] || key[2] != smoothRmsKey[2])
            {
                std::copy (key, key + 3, smoothRmsKey);
                smoothRms = smoothedEnvelopeRms (smooth, d, h);
            }
            ratio = rms / smoothRms;
            smoothed = true;
        }
    }

    // RMS of a gain 1 - levelJitter x u with u even in 0..1, which is the root of 1 - j + j
    // squared / 3. A jitter of 1 gives about 0.577.
    const float u = std::sqrt (std::max (levelJitter * levelJitter / 3.0f + 1.0f - levelJitter, 0.000001f));
    outputGainTarget = outputNorm / (std::sqrt (overlap) * u);
    // Brings each window to the same RMS of 0.6124. With smoothing on family 0, rms cancels out of
    // the product and 0.6124 / smoothRms remains.
    grainGain = 0.6124f / rms * ratio;
    if (smoothed)
    {
        const float t = (1.0f - smooth) * levelJitter;
        // The output gain assumes the full level jitter, but smoothing reduces it. This exchanges
        // the full correction for the one that matches the remaining jitter.
        grainGain *= u / std::sqrt (std::max (t * t / 3.0f + 1.0f - t, 0.000001f));
    }

    const float s = windowFamily == 0 ? (1.0f - smooth) * std::clamp (bandSplit, 0.0f, 1.0f) : 0.0f;
    // Low grains become w times as long and high ones w times as short, while the gains keep
    // length times gain squared at 1: w = 4 gives lengths 4, 1, 0.25 and gains 0.5, 1, 2.
    const float w = (std::max (bandStretch, 1.0f) - 1.0f) * s + 1.0f;
    bandLength[0] = w;
    bandLength[1] = 1.0f;
    bandLength[2] = 1.0f / w;
    bandGain[0] = 1.0f / std::sqrt (w);
    bandGain[1] = 1.0f;
    bandGain[2] = std::sqrt (w);

    const auto coefficient = [this] (float f) {
        if (f < 20.0f)
            return (float) std::exp (-125.66371 / sampleRate);
        return (float) std::exp (-2.0 * kPi * std::min (0.45 * sampleRate, (double) f) / sampleRate);
    };
    // Sorting the two frequencies keeps the first split at or below the second when the settings
    // cross.
    bandLowCoef = coefficient (std::min (bandLowHz, bandHighHz));
    bandHighCoef = coefficient (std::max (bandLowHz, bandHighHz));
    updateIntervalNorm();
}

// Finds the mean energy that the interval tilt gives the expected mix of transpositions, and
// returns one over its root, so tilting changes the balance between intervals and not the overall
// level.
void Grainer::updateIntervalNorm() noexcept
{
    const float tilt = intervalTilt;
    if (tilt == 0.0f)
    {
        intervalNorm = 1.0f;
        return;
    }
    const auto energy = [tilt] (double octaves) {
        // The tilt is in dB per octave, with the gain held between 0.25 and 4. A tilt of -3 one
        // octave up gives a gain of about 0.708 and an energy of about 0.5.
        const double q = std::clamp (std::pow (10.0, tilt * octaves / 20.0), 0.25, 4.0);
        return q * q;
    };
    // Each side fills its one-octave share up to 50, and what exceeds 50 goes to two octaves. Low
    // 80, unison 100 and high 0 give a total of 130 and shares of 30, 50 and 50. The shares add up
    // to 1, and with everything at 0 unison takes it all.
    const double total = pitchLow + 0.5 * pitchUnison + pitchHigh;
    double w2down = 0.0, w2up = 0.0, wdown = 0.0, wup = 0.0, wuni = 1.0;
    if (total > 0.0)
    {
        w2down = std::max (pitchLow - 50.0, 0.0) / total;
        w2up = std::max (pitchHigh - 50.0, 0.0) / total;
        wdown = std::min ((double) pitchLow, 50.0) / total;
        wup = std::min ((double) pitchHigh, 50.0) / total;
        wuni = 0.5 * pitchUnison / total;
    }
    // Averages over the 12 pitch classes, giving each the same weight however many intervals it
    // has. A class without intervals counts with the energy passed as empty.
    const auto meanOverClasses = [&] (double empty, double offset) {
        double sum = 0.0;
        for (int pc = 0; pc < 12; ++pc)
        {
            const int n = scaleIntervalCount[pc];
            if (n < 1)
            {
                sum += empty;
                continue;
            }
            double inner = 0.0;
            for (int i = 0; i < n; ++i)
                inner += energy (scaleIntervals[pc][i] / 12.0 + offset);
            sum += inner / n;
        }
        return sum / 12.0;
    };

    double e = wuni;
    // The pitchMix share of the unison grains takes scale intervals shifted an octave down;
    // classes without any stay at unison, energy 1.
    if (e > 0.0 && pitchMix > 0.0f)
        e *= (1.0 - pitchMix) + pitchMix * meanOverClasses (1.0, -1.0);
    if (wdown > 0.0)
    {
        double down = energy (-1.0);
        if (lowIntervalCount >= 1)
        {
            down = 0.0;
            for (int i = 0; i < lowIntervalCount; ++i)
                down += energy (lowIntervals[i] / 12.0);
            down /= lowIntervalCount;
        }
        e += wdown * down;
    }
    if (wup > 0.0)
        e += wup * (pitchMix * meanOverClasses (energy (1.0), 0.0) + (1.0 - pitchMix) * energy (1.0));
    const double sum = w2down * energy (-2.0) + w2up * energy (2.0) + e;
    intervalNorm = (float) (1.0 / std::sqrt (std::max (sum, 0.000001)));
}
} // namespace vx::dsp
