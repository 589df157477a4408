/*
 * Runs a stereo echo on two ring buffers, one a side, written in step. Each side is read at two
 * points: the output read goes straight to the outputs, while the loop read is driven, softened on
 * attacks, scaled by the feedback and written back with the input, crossed or mixed between sides
 * by the routing. The setters leave targets that process reaches by glides or crossfades. prepare
 * has to run first, since it sizes the lines and derives the rate-dependent coefficients. process
 * works on local copies of the state and stores them back at the end, or earlier when the runaway
 * guard trips.
 */
#include "TapeDelay.h"
#include "Coefficients.h"
#include "CpuFeatures.h"

#include "CubicLine.h"
#include "CubicLineWide.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
/** A tap's delays in, its reads out, from sample from of the chunk on: four successive
    samples a step, the rest one by one. */
inline __attribute__ ((always_inline)) void readTap (const float* line, int length, int first, float* tap, int from,
                                                    int count) noexcept
{
    // The tap array is both input and output: the delays of a step are loaded before its samples
    // overwrite them, so no second buffer is needed. One line feeds all four lanes.
    const float* lanesFrom[4] = { line, line, line, line };
    int k = from;
    for (; k + 3 < count; k += 4)
    {
        __m128i at = _mm_add_epi32 (_mm_set1_epi32 (first + k), _mm_setr_epi32 (0, 1, 2, 3));
        // Wraps by taking off one length where the position is past the end. With length 100 and
        // first + k = 98 the lanes 98, 99, 100, 101 become 98, 99, 0, 1. One subtraction is enough
        // as long as a chunk is no longer than the line.
        at = _mm_sub_epi32 (at, _mm_and_si128 (_mm_cmpgt_epi32 (at, _mm_set1_epi32 (length - 1)), _mm_set1_epi32 (length)));
        _mm_storeu_ps (tap + k, readDelayed4 (lanesFrom, length, _mm_cvtepi32_ps (at), _mm_loadu_ps (tap + k)));
    }
    for (; k < count; ++k)
    {
        const int w = first + k < length ? first + k : first + k - length;
        tap[k] = readDelayed (line, length, w, tap[k]);
    }
}

/** The same reads eight successive samples a step where the processor has AVX2. */
__attribute__ ((target ("avx2"))) void readTapAvx2 (const float* line, int length, int first, float* tap, int count) noexcept
{
    // May only be called after cpuHasAvx2 has said yes: the function is built with AVX2
    // instructions, which other processors cannot run.
    const float* lanesFrom[8] = { line, line, line, line, line, line, line, line };
    int k = 0;
    for (; k + 7 < count; k += 8)
    {
        __m256i at = _mm256_add_epi32 (_mm256_set1_epi32 (first + k), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
        at = _mm256_sub_epi32 (at, _mm256_and_si256 (_mm256_cmpgt_epi32 (at, _mm256_set1_epi32 (length - 1)),
                                                     _mm256_set1_epi32 (length)));
        _mm256_storeu_ps (tap + k, readDelayed8 (lanesFrom, length, _mm256_cvtepi32_ps (at), _mm256_loadu_ps (tap + k)));
    }
    // Hands over the fewer than eight samples left: a count of 15 is read as 8 here, then 4 and 3
    // single ones in readTap.
    readTap (line, length, first, tap, k, count);
}

float glideTowards (float current, float target, float coefficient) noexcept
{
    // The snap to the target within 0.0001 matters to process, which compares drive and loss with
    // their targets exactly to find settled chunks. With the coefficient from prepare, a move from
    // 0 to 1 arrives after about 0.56 s.
    if (current == target)
        return current;
    current += (target - current) * coefficient;
    return std::abs (target - current) < 0.0001f ? target : current;
}

/** The running state of one side over a block. */
struct Running
{
    // Filled by position in process, so the order of these fields must match the initialiser
    // there. The line pointer is borrowed from the side's vector, delays are in samples, phase is
    // in cycles, and loopFade runs from 0 to 1, with 1 meaning no crossfade.
    float* line;
    int write;
    float target, glided, loop, previousLoop, loopFade, phase, phaseStep, spread, spreadTarget;
    float wearOut, wearLoop, fast, slow;
};

// The block runs in chunks no longer than the shortest read delay, so every read of a chunk
// only sees samples written before it. Each stage then runs over the whole chunk (glides,
// reads, wear, drive, envelopes, attack softening, writes): the costly reads and curves of
// successive samples overlap instead of waiting on one another. The result is the same as
// running the steps sample by sample.
constexpr int kChunk = 32;

/** The values of one chunk, a sample a slot: inputs, controls, taps and their weights. */
struct Chunk
{
    float in[2][kChunk], mono[kChunk], driveAt[kChunk], lossAt[kChunk];
    // readLoop and readOut change meaning as the stages run: first delays in samples, then the
    // samples read at those delays, then the worn signal, and for the loop also the driven and
    // softened one. The stages therefore cannot be reordered freely.
    float readLoop[2][kChunk], readOut[2][kChunk], readPrevious[2][kChunk], loopBlend[2][kChunk];
    // The glided, loop, previous and fade values are snapshots after each sample's step, kept so
    // the guard can return to the sample where it tripped.
    float glidedAt[2][kChunk], loopAt[2][kChunk], previousAt[2][kChunk], fadeAt[2][kChunk], driftAt[2][kChunk];
    float work[kChunk];
    float weights[3][kChunk];
    bool routingBlend[kChunk];
    alignas (16) float envelopeAt[kChunk][4];
};

/** The controls of a chunk in which nothing but the output glides moves: the values that
    stay put are filled in, the glides run alone. */
inline __attribute__ ((always_inline)) void fillSettledControls (Chunk& c, Running (&st)[2], int count, float drive, float loss,
                                                                float glide, float depth) noexcept
{
    std::fill (c.driveAt, c.driveAt + count, drive);
    std::fill (c.lossAt, c.lossAt + count, loss);
    std::fill (c.routingBlend, c.routingBlend + count, false);
    for (int s = 0; s < 2; ++s)
    {
        auto& r = st[s];
        std::fill (c.readLoop[s], c.readLoop[s] + count, r.loop);
        // A negative blend marks a sample without a loop crossfade. 0 cannot serve as the mark,
        // because it is the valid first value of a fade.
        std::fill (c.loopBlend[s], c.loopBlend[s] + count, -1.0f);
        std::fill (c.loopAt[s], c.loopAt[s] + count, r.loop);
        std::fill (c.previousAt[s], c.previousAt[s] + count, r.previousLoop);
        std::fill (c.fadeAt[s], c.fadeAt[s] + count, r.loopFade);
        const float target = r.target, spreadTarget = r.spreadTarget;
        float glided = r.glided, spread = r.spread;
        // Tests whether a step still changes the value, not whether it has reached the target: a
        // float glide stops moving once its step is under half the spacing of floats there, about
        // 0.002 near 22050 samples, and that can be short of the target.
        if (glided + (target - glided) * glide == glided && spread + (spreadTarget - spread) * glide == spread)
        {
            // Both glides at their resting point: each step gives the same values again.
            std::fill (c.readOut[s], c.readOut[s] + count, glided + spread);
            std::fill (c.glidedAt[s], c.glidedAt[s] + count, glided);
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                glided += (target - glided) * glide;
                spread += (spreadTarget - spread) * glide;
                c.readOut[s][k] = glided + spread;
                c.glidedAt[s][k] = glided;
            }
        }
        r.glided = glided;
        r.spread = spread;
        if (depth > 0.0f)
        {
            // The phase moves only while there is drift, so with the modulation at 0 it waits
            // where it is. Taking off whole cycles keeps it small, and with it the precision of
            // the step.
            float phase = r.phase;
            for (int k = 0; k < count; ++k)
            {
                phase += r.phaseStep;
                if (phase > 1.0f)
                    phase -= 1.0f;
                c.driftAt[s][k] = phase;
            }
            r.phase = phase;
        }
    }
}

/** The tape drift on every read delay of the chunk (the drift phases in driftAt become the drift). */
inline __attribute__ ((always_inline)) void addDrift (Chunk& c, int count, float depth) noexcept
{
for (int s = 0; s < 2; ++s)
{
    // The drift swings both ways, so a delay can get shorter by up to depth; process allows for
    // that when it picks the chunk length. The reads of one side share the same drift, which keeps
    // their distance from one another.
    fast::sinCyclesBlock (c.driftAt[s], c.driftAt[s], count);
    for (int k = 0; k < count; ++k)
    {
        const float drift = depth * c.driftAt[s][k];
        c.readLoop[s][k] += drift;
        c.readOut[s][k] += drift;
        c.readPrevious[s][k] += drift;
    }
}
}

/** Reads, four successive samples of a tap a step (eight with AVX2), the loop tap crossfaded
    from its previous delay while a loop change fades. Both lines are written together: one
    write position serves both sides. */
inline __attribute__ ((always_inline)) void readTaps (Chunk& c, const Running (&st)[2], int count, int length, bool settled,
                                                     bool avx2) noexcept
{
    // Runs before the chunk's writes: sample k will be written at first + k, and its delay counts
    // back from there.
    const int first = st[0].write;
    for (int s = 0; s < 2; ++s)
    {
        const float* line = st[s].line;
        for (float* tap : { c.readLoop[s], c.readOut[s] })
        {
            if (avx2)
                readTapAvx2 (line, length, first, tap, count);
            else
                readTap (line, length, first, tap, 0, count);
        }
        // In a settled chunk every blend is -1, so the search for fading samples is skipped.
        if (! settled)
            for (int k = 0; k < count; ++k)
                if (c.loopBlend[s][k] >= 0.0f)
                {
                    const int w = first + k < length ? first + k : first + k - length;
                    const float previous = readDelayed (line, length, w, c.readPrevious[s][k]);
                    // By now readLoop holds samples, not delays, so this mixes two signals: blend
                    // 0 gives the old delay's sample, blend 1 the new one's.
                    c.readLoop[s][k] = previous + (c.readLoop[s][k] - previous) * c.loopBlend[s][k];
                }
    }
}

/** Wear of the four taps in lanes left loop, left output, right loop, right output. */
inline __attribute__ ((always_inline)) void applyWear (Chunk& c, Running (&st)[2], int count, float wear) noexcept
{
    // A one-pole low-pass, state += (v - state) * wear. Each step needs the one before, so the
    // lanes go to the four taps rather than to successive samples. The worn loop signal is written
    // back and worn again on its next read, so later repeats get duller.
    const __m128 wearK = _mm_set1_ps (wear);
    __m128 state = _mm_setr_ps (st[0].wearLoop, st[0].wearOut, st[1].wearLoop, st[1].wearOut);
    for (int k = 0; k < count; ++k)
    {
        const __m128 v = _mm_setr_ps (c.readLoop[0][k], c.readOut[0][k], c.readLoop[1][k], c.readOut[1][k]);
        state = _mm_add_ps (state, _mm_mul_ps (_mm_sub_ps (v, state), wearK));
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, state);
        c.readLoop[0][k] = lanes[0];
        c.readOut[0][k] = lanes[1];
        c.readLoop[1][k] = lanes[2];
        c.readOut[1][k] = lanes[3];
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, state);
    st[0].wearLoop = lanes[0];
    st[0].wearOut = lanes[1];
    st[1].wearLoop = lanes[2];
    st[1].wearOut = lanes[3];
}

/** The loop signal's drive curve. */
inline __attribute__ ((always_inline)) void applyDrive (Chunk& c, int count) noexcept
{
    // Computes tanh (x * drive) / drive, which leaves quiet signals nearly unchanged and limits
    // loud ones to 1 / drive. With drive 2, an input of 0.1 gives about 0.099 and 1.0 gives about
    // 0.48. Samples with drive 0 keep their value, as the division would be 0 / 0.
    for (int s = 0; s < 2; ++s)
    {
        float* loopSignal = c.readLoop[s];
        for (int k = 0; k < count; ++k)
            c.work[k] = loopSignal[k] * c.driveAt[k];
        fast::tanhBlock (c.work, c.work, count);
        for (int k = 0; k < count; ++k)
            if (c.driveAt[k] > 0.0f)
                loopSignal[k] = c.work[k] / c.driveAt[k];
    }
}

/** Envelopes of both sides in order, in lanes left fast, left slow, right fast, right slow. */
inline __attribute__ ((always_inline)) void followEnvelopes (Chunk& c, Running (&st)[2], int count, float fastAtt, float slowAtt,
                                                            float release) noexcept
{
    // Both envelopes share one release and differ only in attack, so the fast one runs ahead of
    // the slow one when a sound starts. process calls this in every chunk, even with the softening
    // off, so the envelopes are already right when it is turned on.
    const __m128 attack = _mm_setr_ps (fastAtt, slowAtt, fastAtt, slowAtt), fall = _mm_set1_ps (release);
    // Clearing the sign bit gives the absolute value.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 e = _mm_setr_ps (st[0].fast, st[0].slow, st[1].fast, st[1].slow);
    for (int k = 0; k < count; ++k)
    {
        const __m128 a = _mm_and_ps (_mm_setr_ps (c.readLoop[0][k], c.readLoop[0][k], c.readLoop[1][k], c.readLoop[1][k]), magnitude);
        // Decided lane by lane, because the slow envelope may still be rising while the fast one
        // already falls.
        const __m128 rising = _mm_cmpgt_ps (a, e);
        const __m128 rate = _mm_or_ps (_mm_and_ps (rising, attack), _mm_andnot_ps (rising, fall));
        e = _mm_add_ps (e, _mm_mul_ps (_mm_sub_ps (a, e), rate));
        _mm_store_ps (c.envelopeAt[k], e);
    }
    // Reads slot count - 1, so a chunk must hold at least one sample.
    st[0].fast = c.envelopeAt[count - 1][0];
    st[0].slow = c.envelopeAt[count - 1][1];
    st[1].fast = c.envelopeAt[count - 1][2];
    st[1].slow = c.envelopeAt[count - 1][3];
}

/** The attack softening of the loop signals: the gain after the envelopes needs only each
    sample's pair. */
inline __attribute__ ((always_inline)) void softenAttacks (Chunk& c, int count) noexcept
{
    for (int s = 0; s < 2; ++s)
    {
        float* loopSignal = c.readLoop[s];
        float fastAt[kChunk], slowAt[kChunk];
        for (int k = 0; k < count; ++k)
        {
            fastAt[k] = c.envelopeAt[k][2 * s];
            slowAt[k] = c.envelopeAt[k][2 * s + 1];
        }
        // The ratio is below 1 while the fast envelope leads. The small constant makes silence
        // come out as 1 instead of 0 / 0.
        for (int k = 0; k < count; ++k)
            c.work[k] = (slowAt[k] + 1e-9f) / (fastAt[k] + 1e-9f);
        fast::powBlock (c.work, c.lossAt, c.work, count);
        // The gain is (slow / fast) ^ loss, never under 0.63, about -4 dB. With slow 0.2 and fast
        // 0.8, a loss of 0.25 gives about 0.71; a loss of 0.5 gives 0.5, which is raised to 0.63.
        // Where the fast envelope does not lead, the sample is left alone.
        for (int k = 0; k < count; ++k)
            if (c.lossAt[k] > 0.0f && fastAt[k] > slowAt[k])
                loopSignal[k] *= std::max (c.work[k], 0.63f);
    }
}
} // namespace

void TapeDelay::prepare (double newRate)
{
    // Allocates, so it does not belong in the audio callback. The delay targets are held in
    // samples and are not rescaled here: after a change of rate, setDelaySeconds has to be called
    // again.
    const double rate = newRate > 0.0 ? newRate : 44100.0;
    sampleRate.store (rate, std::memory_order_relaxed);
    // A time constant of about 61 ms at any rate; at 44100 Hz the coefficient is about 0.00037.
    glideCoefficient = (float) std::clamp (1.0 - std::exp (-16.33628 / rate), 0.0, 1.0);
    // The loop crossfade lasts 20 ms and the routing crossfade 30 ms, so 882 and 1323 samples at
    // 44100 Hz. The lower limit of one sample keeps a step from exceeding 1.
    loopFadeStep = 1.0f / (float) std::max (0.02 * rate, 1.0);
    routingFadeStep = 1.0f / (float) std::max (0.03 * rate, 1.0);
    fastAttack = (float) std::clamp (onePoleForSeconds (0.0005, rate), 0.0, 1.0);
    slowAttack = (float) std::clamp (onePoleForSeconds (0.025, rate), 0.0, 1.0);
    envelopeRelease = (float) std::clamp (onePoleForSeconds (0.12, rate), 0.0, 1.0);

    // The longest read is the 6 s limit of setDelaySeconds plus 18 ms of spread and up to 3.2 ms
    // of drift. 6.1 s holds that with room to spare.
    const int length = std::max (4, (int) (6.1f * (float) rate) + 4);
    for (auto& side : sides)
    {
        side.line.assign ((size_t) length, 0.0f);
        side.length = length;
        side.writePosition = 0;
    }
    // The order counts: both updates read the sample rate stored above, and clearRunningState
    // copies the spread targets set here.
    updateSpreadTargets();
    updateCharacter();
    clearRunningState();
}

void TapeDelay::clearRunningState() noexcept
{
    for (int s = 0; s < 2; ++s)
    {
        auto& side = sides[s];
        side.wearOut = side.wearLoop = 0.0f;
        side.fastEnvelope = side.slowEnvelope = 0.0f;
        // The sides start 0.27 of a cycle apart, so their drifts do not move together.
        side.driftPhase = s == 0 ? 0.0f : 0.27f;
        side.spread = side.spreadTarget;
    }
    routingFade = 1.0f;
}

void TapeDelay::reset() noexcept
{
    // Empties the lines but leaves delays, fades of the loop tap, drive and loss as they are. It
    // does not allocate, and process itself calls it when the guard trips.
    for (auto& side : sides)
    {
        std::fill (side.line.begin(), side.line.end(), 0.0f);
        side.writePosition = 0;
    }
    clearRunningState();
}

void TapeDelay::setDelaySeconds (float left, float right) noexcept
{
    const float rate = (float) sampleRate.load (std::memory_order_relaxed);
    const float values[2] = { left, right };
    for (int s = 0; s < 2; ++s)
    {
        // Non-finite values count as 0 and so end at the minimum of 2 samples. At 44100 Hz, 0.5 s
        // becomes 22050 samples and 10 s is held to 264600. The sides are stored one after the
        // other, so a block running at the same time may see only one of them changed.
        const float v = (std::isfinite (values[s]) ? values[s] : 0.0f) * rate;
        sides[s].targetDelay.store (v < 2.0f ? 2.0f : std::min (v, 6.0f * rate), std::memory_order_relaxed);
    }
}

void TapeDelay::snapDelays() noexcept
{
    // Skips the glides, for instance after setDelaySeconds when no sweep is wanted. It writes
    // plain members that process also reads and stores back, so the two must not overlap.
    for (auto& side : sides)
    {
        const float target = side.targetDelay.load (std::memory_order_relaxed);
        side.glidedDelay = side.loopDelay = side.previousLoopDelay = target;
        side.loopFade = 1.0f;
        side.spread = side.spreadTarget;
    }
    driveCurrent = driveTarget;
    attackLossCurrent = attackLossTarget;
    routingFade = 1.0f;
}

TapeDelay::Weights TapeDelay::routingWeights() const noexcept
{
    const float p = routingFade;
    // Smoothstep: a fade position of 0.25 gives s = 0.0625 * 2.5 = 0.156. Going from normal to
    // ping-pong, the weights there are 0.844 and 0.156, so they keep adding up to 1.
    const float s = p > 1.0f ? 1.0f : p * p * (3.0f - 2.0f * p);
    // Relies on the Routing values being 0 for normal, 1 for wide and 2 for ping-pong, the order
    // of previousWeights.
    const int current = (int) routing;
    Weights w;
    w.normal = (1.0f - s) * previousWeights[0] + (current == 0 ? s : 0.0f);
    w.wide = (1.0f - s) * previousWeights[1] + (current == 1 ? s : 0.0f);
    w.pingPong = (1.0f - s) * previousWeights[2] + (current == 2 ? s : 0.0f);
    return w;
}

void TapeDelay::setRouting (Routing newRouting) noexcept
{
    if (newRouting == routing)
        return;
    // The present mix has to be taken before routing and routingFade change. A switch in the
    // middle of a fade then starts from the mix being heard, without a jump.
    const auto w = routingWeights();
    previousWeights[0] = w.normal;
    previousWeights[1] = w.wide;
    previousWeights[2] = w.pingPong;
    routing = newRouting;
    routingFade = 0.0f;
    updateSpreadTargets();
}

void TapeDelay::updateSpreadTargets() noexcept
{
    sides[0].spreadTarget = 0.0f;
    // In wide routing the right output is read 18 ms later, about 794 samples at 44100 Hz. Only
    // the output tap gets this, so the loop's timing stays the same. Depends on routing and rate,
    // and must be called again when either changes.
    sides[1].spreadTarget = routing == Routing::wide ? 0.018f * (float) sampleRate.load (std::memory_order_relaxed) : 0.0f;
}

void TapeDelay::setFeedback (float value) noexcept
{
    const float v = std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f;
    // Full feedback is a loop gain of 0.86, about -1.3 dB a repeat, so the repeats still die away.
    feedback.store (v * 0.86f, std::memory_order_relaxed);
}

void TapeDelay::setLoopDrive (float value) noexcept
{
    // NaN, infinite and negative values all turn the drive off. process glides to the new value.
    driveTarget = std::isfinite (value) && value > 0.0f ? value : 0.0f;
}

void TapeDelay::setLoopAttackLoss (float value) noexcept
{
    attackLossTarget = std::isfinite (value) && value > 0.0f ? value : 0.0f;
}

void TapeDelay::setModulation (float amount) noexcept
{
    // The comparison below needs the clamped value: anything above 1 counts as 1 and causes no new
    // derivation.
    const float a = std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
    if (a == modulationAmount)
        return;
    modulationAmount = a;
    updateCharacter();
}

void TapeDelay::updateCharacter() noexcept
{
    const double rate = sampleRate.load (std::memory_order_relaxed);
    // The wear corner falls from 20000 Hz at amount 0 through about 10950 Hz at 0.5 to 6000 Hz at
    // 1.
    const double t = std::clamp (20000.0 * std::pow (0.3, (double) modulationAmount), 1400.0, 20000.0);
    // A coefficient of 1 makes process skip the wear. At 44100 Hz the limit is 17640 Hz, so
    // amounts up to about 0.1 have none; above 50000 Hz the limit lies over 20000 Hz and there is
    // wear even at amount 0.
    wearCoefficient = t >= 0.4 * rate ? 1.0f
                                      : (float) std::clamp (onePoleForHz (t, rate), 0.0, 1.0);
    driftStep = (float) (0.42 / rate);
    // At most 3.2 ms, about 141 samples at 44100 Hz.
    driftDepth = modulationAmount * 0.0032f * (float) rate;
}

float TapeDelay::lineSample (int side, int age) const noexcept
{
    const auto& s = sides[side];
    // Age 1 is the newest sample and age 0 the slot to be written next, which holds the oldest.
    // Needs a prepared line and an age of 0 or more, since only positions below 0 are wrapped.
    int p = s.writePosition - age;
    while (p < 0)
        p += s.length;
    return s.line[(size_t) p];
}

void TapeDelay::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    // Returns with the outputs untouched when there is nothing to do or prepare has not run.
    if (n < 1 || sides[0].line.empty())
        return;
    const bool avx2 = cpuHasAvx2();

    Running st[2];
    for (int s = 0; s < 2; ++s)
    {
        auto& side = sides[s];
        // The targets are read once here, so a change during the block takes effect in the next
        // one.
        st[s] = { side.line.data(), side.writePosition, side.targetDelay.load (std::memory_order_relaxed),
                  side.glidedDelay, side.loopDelay, side.previousLoopDelay, side.loopFade, side.driftPhase,
                  driftStep * kRateScale[s], side.spread, side.spreadTarget, side.wearOut, side.wearLoop,
                  side.fastEnvelope, side.slowEnvelope };
    }
    // Also used by the guard's early return. Drive and loss are stored separately, because the two
    // exits need different values; routingFade is advanced in the member itself.
    auto storeBack = [&] {
        for (int s = 0; s < 2; ++s)
        {
            auto& side = sides[s];
            side.writePosition = st[s].write;
            side.glidedDelay = st[s].glided;
            side.loopDelay = st[s].loop;
            side.previousLoopDelay = st[s].previousLoop;
            side.loopFade = st[s].loopFade;
            side.driftPhase = st[s].phase;
            side.spread = st[s].spread;
            side.wearOut = st[s].wearOut;
            side.wearLoop = st[s].wearLoop;
            side.fastEnvelope = st[s].fast;
            side.slowEnvelope = st[s].slow;
        }
    };

    const float f = feedback.load (std::memory_order_relaxed);
    const int length = sides[0].length;
    const float glide = glideCoefficient, fadeStep = loopFadeStep, wear = wearCoefficient, depth = driftDepth;
    const float fastAtt = fastAttack, slowAtt = slowAttack, release = envelopeRelease;
    const float driveTo = driveTarget, lossTo = attackLossTarget;
    float drive = driveCurrent, loss = attackLossCurrent;

    Chunk c;

    for (int start = 0; start < n;)
    {
        float shortest = 1.0e9f;
        for (const auto& r : st)
        {
            // The loop tap may jump to the target within the chunk, and the glided delay stays
            // between its present value and the target, so these three cover both. The spread only
            // lengthens a read and is left out.
            float m = std::min (std::min (r.loop, r.target), r.glided);
            if (r.loopFade < 1.0f)
                m = std::min (m, r.previousLoop);
            shortest = std::min (shortest, m - depth);
        }
        // A shortest delay of 30 samples gives chunks of 27, and one of 2 falls back to single
        // samples. The finite test comes first because converting NaN or infinity to int is
        // undefined.
        const int fit = std::isfinite (shortest) ? (int) std::floor (std::max (shortest, 2.0f)) - 3 : 1;
        const int count = std::min ({ std::max (fit, 1), kChunk, n - start });

        // Inputs first: the outputs may be the input buffers.
        for (int k = 0; k < count; ++k)
        {
            const float l = inLeft[start + k], r = inRight[start + k];
            c.in[0][k] = std::isfinite (l) ? l : 0.0f;
            c.in[1][k] = std::isfinite (r) ? r : 0.0f;
            c.mono[k] = (c.in[0][k] + c.in[1][k]) * 0.5f;
        }

        // Nothing but the output glides moves in this chunk when no crossfade runs or can
        // start and the drive, loss and routing glides have arrived: the values that stay put
        // are filled in, the glides run alone.
        bool settled = drive == driveTo && loss == lossTo && routingFade >= 1.0f;
        // The threshold of 1 sample must match the one that starts a crossfade below, or a settled
        // chunk would miss its start.
        for (const auto& r : st)
            settled = settled && r.loopFade >= 1.0f && ! (std::abs (r.target - r.loop) > 1.0f);
        if (settled)
            fillSettledControls (c, st, count, drive, loss, glide, depth);

        // Otherwise glides, crossfade starts, drift and routing weights, in sample order.
        for (int k = 0; k < (settled ? 0 : count); ++k)
        {
            drive = glideTowards (drive, driveTo, glide);
            loss = glideTowards (loss, lossTo, glide);
            c.driveAt[k] = drive;
            c.lossAt[k] = loss;

            for (int s = 0; s < 2; ++s)
            {
                auto& r = st[s];
                r.glided += (r.target - r.glided) * glide;
                r.spread += (r.spreadTarget - r.spread) * glide;
                // The loop tap crossfades where the output tap glides, so a delay change does not
                // sweep the pitch of what is fed back. One fade runs at a time: a target that
                // moves meanwhile is picked up when the fade ends, and moves of a sample or less
                // are ignored.
                if (r.loopFade >= 1.0f && std::abs (r.target - r.loop) > 1.0f)
                {
                    r.previousLoop = r.loop;
                    r.loop = r.target;
                    r.loopFade = 0.0f;
                }

                if (depth > 0.0f)
                {
                    r.phase += r.phaseStep;
                    if (r.phase > 1.0f)
                        r.phase -= 1.0f;
                    c.driftAt[s][k] = r.phase; // becomes the drift below
                }

                c.readLoop[s][k] = r.loop;
                c.readOut[s][k] = r.glided + r.spread;
                if (r.loopFade < 1.0f)
                {
                    const float p = r.loopFade;
                    c.readPrevious[s][k] = r.previousLoop;
                    c.loopBlend[s][k] = p * p * (3.0f - 2.0f * p);
                    r.loopFade = std::min (1.0f, p + fadeStep);
                }
                else
                {
                    c.loopBlend[s][k] = -1.0f;
                }
                c.glidedAt[s][k] = r.glided;
                c.loopAt[s][k] = r.loop;
                c.previousAt[s][k] = r.previousLoop;
                c.fadeAt[s][k] = r.loopFade;
            }

            // Taken before the fade advances, so the last blended sample still gets its weights.
            // Within a chunk the flag can only go from true to false.
            c.routingBlend[k] = routingFade < 1.0f;
            if (c.routingBlend[k])
            {
                const auto w = routingWeights();
                c.weights[0][k] = w.normal;
                c.weights[1][k] = w.wide;
                c.weights[2][k] = w.pingPong;
                routingFade = std::min (1.0f, routingFade + routingFadeStep);
            }
        }

        if (depth > 0.0f)
            addDrift (c, count, depth);

        // Reads, four successive samples of a tap a step. Both lines are written together:
        // one write position serves both sides.
        readTaps (c, st, count, length, settled, avx2);

        // Wear of the four taps in lanes left loop, left output, right loop, right output.
        if (wear < 1.0f)
            applyWear (c, st, count, wear);

        // Looks at both ends of the chunk, as drive is the value after its last sample. The glide
        // goes one way within a block, so 0 at both ends means 0 throughout.
        if (drive > 0.0f || c.driveAt[0] > 0.0f)
            applyDrive (c, count);

        // Envelopes of both sides in order, in lanes left fast, left slow, right fast, right
        // slow; the softening gain after them needs only each sample's pair.
        followEnvelopes (c, st, count, fastAtt, slowAtt, release);
        if (loss > 0.0f || c.lossAt[0] > 0.0f)
            softenAttacks (c, count);

        // No routing crossfade: the values to write for the whole chunk first, and when the
        // guard finds nothing in them the chunk is stored in plain runs.
        if (! c.routingBlend[0])
        {
            // A fade never starts inside a chunk, so when the first sample is not blended none is.
            float toWrite[2][kChunk];
            const float* loop0 = c.readLoop[0];
            const float* loop1 = c.readLoop[1];
            if (routing == Routing::normal)
                for (int k = 0; k < count; ++k)
                {
                    toWrite[0][k] = c.in[0][k] + f * loop0[k];
                    toWrite[1][k] = c.in[1][k] + f * loop1[k];
                }
            else if (routing == Routing::wide)
                for (int k = 0; k < count; ++k)
                {
                    toWrite[0][k] = c.mono[k] + f * loop0[k];
                    toWrite[1][k] = c.mono[k] + f * loop1[k];
                }
            else
                for (int k = 0; k < count; ++k)
                {
                    // The mono input enters on the left only and each loop signal crosses over.
                    // With equal delays d a sound comes out left at d, right at 2d and left again
                    // at 3d.
                    toWrite[0][k] = c.mono[k] + f * loop1[k];
                    toWrite[1][k] = f * loop0[k];
                }

            // The test is written as not (x <= 64) because comparisons with NaN are false, so NaN
            // counts as broken too. If anything is found, nothing has been stored yet and the loop
            // below goes through the chunk again to find the exact sample.
            int broken = 0;
            for (int k = 0; k < count; ++k)
                broken |= ! (std::abs (c.readOut[0][k]) <= 64.0f && std::abs (c.readOut[1][k]) <= 64.0f
                             && std::abs (toWrite[0][k]) <= 64.0f && std::abs (toWrite[1][k]) <= 64.0f);
            if (broken == 0)
            {
                std::copy (c.readOut[0], c.readOut[0] + count, outLeft + start);
                std::copy (c.readOut[1], c.readOut[1] + count, outRight + start);
                // Splits the store at the line's end: with length 100, at = 90 and count 32, 10
                // samples go to the end, 22 to the start, and the next write position is 22.
                const int at = st[0].write, run = std::min (count, length - at);
                for (int s = 0; s < 2; ++s)
                {
                    std::copy (toWrite[s], toWrite[s] + run, st[s].line + at);
                    std::copy (toWrite[s] + run, toWrite[s] + count, st[s].line);
                    st[s].write = at + count < length ? at + count : at + count - length;
                }
                start += count;
                continue;
            }
        }

        // Line writes in order, with the runaway guard.
        for (int k = 0; k < count; ++k)
        {
            const float* loop0 = c.readLoop[0];
            const float* loop1 = c.readLoop[1];
            const float inL = c.in[0][k], inR = c.in[1][k], m = c.mono[k];
            float wL, wR;
            if (c.routingBlend[k])
            {
                // During a crossfade the values the three routings would write are summed by
                // weight, so the feedback paths fade along with the inputs.
                wL = wR = 0.0f;
                if (c.weights[0][k] > 0.0f)
                {
                    wL += c.weights[0][k] * (inL + f * loop0[k]);
                    wR += c.weights[0][k] * (inR + f * loop1[k]);
                }
                if (c.weights[1][k] > 0.0f)
                {
                    wL += c.weights[1][k] * (m + f * loop0[k]);
                    wR += c.weights[1][k] * (m + f * loop1[k]);
                }
                if (c.weights[2][k] > 0.0f)
                {
                    wL += c.weights[2][k] * (m + f * loop1[k]);
                    wR += c.weights[2][k] * (f * loop0[k]);
                }
            }
            else if (routing == Routing::normal)
            {
                wL = inL + f * loop0[k];
                wR = inR + f * loop1[k];
            }
            else if (routing == Routing::wide)
            {
                wL = m + f * loop0[k];
                wR = m + f * loop1[k];
            }
            else
            {
                wL = m + f * loop1[k];
                wR = f * loop0[k];
            }

            const float oL = c.readOut[0][k], oR = c.readOut[1][k];
            if (! (std::abs (oL) <= 64.0f && std::abs (oR) <= 64.0f && std::abs (wL) <= 64.0f && std::abs (wR) <= 64.0f))
            {
                // Runaway or broken state: silence the rest of the block and start again
                // from empty lines, keeping settings and glides as they were at this sample.
                std::fill (outLeft + start + k, outLeft + n, 0.0f);
                std::fill (outRight + start + k, outRight + n, 0.0f);
                for (int s = 0; s < 2; ++s)
                {
                    // The controls were stepped to the end of the chunk before this loop, so they
                    // are set back to sample k. Spread, drift phase and routing fade need no such
                    // step, as reset gives them fresh values.
                    st[s].glided = c.glidedAt[s][k];
                    st[s].loop = c.loopAt[s][k];
                    st[s].previousLoop = c.previousAt[s][k];
                    st[s].loopFade = c.fadeAt[s][k];
                }
                // Must come before reset, which would otherwise have its cleared write positions,
                // envelopes and wear overwritten by the locals.
                storeBack();
                driveCurrent = c.driveAt[k];
                attackLossCurrent = c.lossAt[k];
                reset();
                return;
            }

            outLeft[start + k] = oL;
            outRight[start + k] = oR;
            for (int s = 0; s < 2; ++s)
            {
                auto& r = st[s];
                r.line[r.write] = s == 0 ? wL : wR;
                if (++r.write >= length)
                    r.write = 0;
            }
        }
        start += count;
    }

    storeBack();
    driveCurrent = drive;
    attackLossCurrent = loss;
}

float TapeDelay::getTailSeconds() const noexcept
{
    // With practically no feedback the tail is one and a half delays, at most 9 s. Otherwise it is
    // capped at 30 s, which long delays with high feedback would exceed.
    if (feedback.load (std::memory_order_relaxed) <= 0.001f)
        return secondsToFall (60.0f);
    return std::min (secondsToFall (60.0f), 30.0f);
}

float TapeDelay::secondsToFall (float fallDb) const noexcept
{
    const double rate = sampleRate.load (std::memory_order_relaxed);
    // Takes the longer of the two sides. Wear, drive and softening are not counted.
    const float d = (float) (std::max (getTargetDelay (0), getTargetDelay (1)) / rate);
    const float f = feedback.load (std::memory_order_relaxed);
    // One repeat at d plus half a delay of margin; this also keeps the logarithm below away from
    // 0.
    if (f <= 0.001f)
        return 1.5f * d;
    // Each repeat is f times the last: fallDb takes fallDb / (-20 log10 f) repeats.
    return d * (1.0f + fallDb * 0.115129255f / -std::log (f));
}
} // namespace vx::dsp
