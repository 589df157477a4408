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
    const float* lanesFrom[4] = { line, line, line, line };
    int k = from;
    for (; k + 3 < count; k += 4)
    {
        __m128i at = _mm_add_epi32 (_mm_set1_epi32 (first + k), _mm_setr_epi32 (0, 1, 2, 3));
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
    const float* lanesFrom[8] = { line, line, line, line, line, line, line, line };
    int k = 0;
    for (; k + 7 < count; k += 8)
    {
        __m256i at = _mm256_add_epi32 (_mm256_set1_epi32 (first + k), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
        at = _mm256_sub_epi32 (at, _mm256_and_si256 (_mm256_cmpgt_epi32 (at, _mm256_set1_epi32 (length - 1)),
                                                     _mm256_set1_epi32 (length)));
        _mm256_storeu_ps (tap + k, readDelayed8 (lanesFrom, length, _mm256_cvtepi32_ps (at), _mm256_loadu_ps (tap + k)));
    }
    readTap (line, length, first, tap, k, count);
}

float glideTowards (float current, float target, float coefficient) noexcept
{
    if (current == target)
        return current;
    current += (target - current) * coefficient;
    return std::abs (target - current) < 0.0001f ? target : current;
}
} // namespace

void TapeDelay::prepare (double newRate)
{
    const double rate = newRate > 0.0 ? newRate : 44100.0;
    sampleRate.store (rate, std::memory_order_relaxed);
    glideCoefficient = (float) std::clamp (1.0 - std::exp (-16.33628 / rate), 0.0, 1.0);
    loopFadeStep = 1.0f / (float) std::max (0.02 * rate, 1.0);
    routingFadeStep = 1.0f / (float) std::max (0.03 * rate, 1.0);
    fastAttack = (float) std::clamp (onePoleForSeconds (0.0005, rate), 0.0, 1.0);
    slowAttack = (float) std::clamp (onePoleForSeconds (0.025, rate), 0.0, 1.0);
    envelopeRelease = (float) std::clamp (onePoleForSeconds (0.12, rate), 0.0, 1.0);

    const int length = std::max (4, (int) (6.1f * (float) rate) + 4);
    for (auto& side : sides)
    {
        side.line.assign ((size_t) length, 0.0f);
        side.length = length;
        side.writePosition = 0;
    }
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
        side.driftPhase = s == 0 ? 0.0f : 0.27f;
        side.spread = side.spreadTarget;
    }
    routingFade = 1.0f;
}

void TapeDelay::reset() noexcept
{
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
        const float v = (std::isfinite (values[s]) ? values[s] : 0.0f) * rate;
        sides[s].targetDelay.store (v < 2.0f ? 2.0f : std::min (v, 6.0f * rate), std::memory_order_relaxed);
    }
}

void TapeDelay::snapDelays() noexcept
{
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
    const float s = p > 1.0f ? 1.0f : p * p * (3.0f - 2.0f * p);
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
    sides[1].spreadTarget = routing == Routing::wide ? 0.018f * (float) sampleRate.load (std::memory_order_relaxed) : 0.0f;
}

void TapeDelay::setFeedback (float value) noexcept
{
    const float v = std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f;
    feedback.store (v * 0.86f, std::memory_order_relaxed);
}

void TapeDelay::setLoopDrive (float value) noexcept
{
    driveTarget = std::isfinite (value) && value > 0.0f ? value : 0.0f;
}

void TapeDelay::setLoopAttackLoss (float value) noexcept
{
    attackLossTarget = std::isfinite (value) && value > 0.0f ? value : 0.0f;
}

void TapeDelay::setModulation (float amount) noexcept
{
    const float a = std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
    if (a == modulationAmount)
        return;
    modulationAmount = a;
    updateCharacter();
}

void TapeDelay::updateCharacter() noexcept
{
    const double rate = sampleRate.load (std::memory_order_relaxed);
    const double t = std::clamp (20000.0 * std::pow (0.3, (double) modulationAmount), 1400.0, 20000.0);
    wearCoefficient = t >= 0.4 * rate ? 1.0f
                                      : (float) std::clamp (onePoleForHz (t, rate), 0.0, 1.0);
    driftStep = (float) (0.42 / rate);
    driftDepth = modulationAmount * 0.0032f * (float) rate;
}

float TapeDelay::lineSample (int side, int age) const noexcept
{
    const auto& s = sides[side];
    int p = s.writePosition - age;
    while (p < 0)
        p += s.length;
    return s.line[(size_t) p];
}

void TapeDelay::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    if (n < 1 || sides[0].line.empty())
        return;
    const bool avx2 = cpuHasAvx2();

    // The block runs in chunks no longer than the shortest read delay, so every read of a
    // chunk only sees samples written before it. Each stage then runs over the whole chunk
    // (glides, reads, wear, drive, envelopes, attack softening, writes): the costly reads
    // and curves of successive samples overlap instead of waiting on one another. The
    // result is the same as running the steps sample by sample.
    constexpr int kChunk = 32;

    struct Running
    {
        float* line;
        int write;
        float target, glided, loop, previousLoop, loopFade, phase, phaseStep, spread, spreadTarget;
        float wearOut, wearLoop, fast, slow;
    };
    Running st[2];
    for (int s = 0; s < 2; ++s)
    {
        auto& side = sides[s];
        st[s] = { side.line.data(), side.writePosition, side.targetDelay.load (std::memory_order_relaxed),
                  side.glidedDelay, side.loopDelay, side.previousLoopDelay, side.loopFade, side.driftPhase,
                  driftStep * kRateScale[s], side.spread, side.spreadTarget, side.wearOut, side.wearLoop,
                  side.fastEnvelope, side.slowEnvelope };
    }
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

    float in[2][kChunk], mono[kChunk], driveAt[kChunk], lossAt[kChunk];
    float readLoop[2][kChunk], readOut[2][kChunk], readPrevious[2][kChunk], loopBlend[2][kChunk];
    float glidedAt[2][kChunk], loopAt[2][kChunk], previousAt[2][kChunk], fadeAt[2][kChunk], driftAt[2][kChunk];
    float work[kChunk];
    float weights[3][kChunk];
    bool routingBlend[kChunk];

    for (int start = 0; start < n;)
    {
        float shortest = 1.0e9f;
        for (const auto& r : st)
        {
            float m = std::min (std::min (r.loop, r.target), r.glided);
            if (r.loopFade < 1.0f)
                m = std::min (m, r.previousLoop);
            shortest = std::min (shortest, m - depth);
        }
        const int fit = std::isfinite (shortest) ? (int) std::floor (std::max (shortest, 2.0f)) - 3 : 1;
        const int count = std::min ({ std::max (fit, 1), kChunk, n - start });

        // Inputs first: the outputs may be the input buffers.
        for (int k = 0; k < count; ++k)
        {
            const float l = inLeft[start + k], r = inRight[start + k];
            in[0][k] = std::isfinite (l) ? l : 0.0f;
            in[1][k] = std::isfinite (r) ? r : 0.0f;
            mono[k] = (in[0][k] + in[1][k]) * 0.5f;
        }

        // Nothing but the output glides moves in this chunk when no crossfade runs or can
        // start and the drive, loss and routing glides have arrived: the values that stay put
        // are filled in, the glides run alone.
        bool settled = drive == driveTo && loss == lossTo && routingFade >= 1.0f;
        for (const auto& r : st)
            settled = settled && r.loopFade >= 1.0f && ! (std::abs (r.target - r.loop) > 1.0f);
        if (settled)
        {
            std::fill (driveAt, driveAt + count, drive);
            std::fill (lossAt, lossAt + count, loss);
            std::fill (routingBlend, routingBlend + count, false);
            for (int s = 0; s < 2; ++s)
            {
                auto& r = st[s];
                std::fill (readLoop[s], readLoop[s] + count, r.loop);
                std::fill (loopBlend[s], loopBlend[s] + count, -1.0f);
                std::fill (loopAt[s], loopAt[s] + count, r.loop);
                std::fill (previousAt[s], previousAt[s] + count, r.previousLoop);
                std::fill (fadeAt[s], fadeAt[s] + count, r.loopFade);
                const float target = r.target, spreadTarget = r.spreadTarget;
                float glided = r.glided, spread = r.spread;
                if (glided + (target - glided) * glide == glided && spread + (spreadTarget - spread) * glide == spread)
                {
                    // Both glides at their resting point: each step gives the same values again.
                    std::fill (readOut[s], readOut[s] + count, glided + spread);
                    std::fill (glidedAt[s], glidedAt[s] + count, glided);
                }
                else
                {
                    for (int k = 0; k < count; ++k)
                    {
                        glided += (target - glided) * glide;
                        spread += (spreadTarget - spread) * glide;
                        readOut[s][k] = glided + spread;
                        glidedAt[s][k] = glided;
                    }
                }
                r.glided = glided;
                r.spread = spread;
                if (depth > 0.0f)
                {
                    float phase = r.phase;
                    for (int k = 0; k < count; ++k)
                    {
                        phase += r.phaseStep;
                        if (phase > 1.0f)
                            phase -= 1.0f;
                        driftAt[s][k] = phase;
                    }
                    r.phase = phase;
                }
            }
        }

        // Otherwise glides, crossfade starts, drift and routing weights, in sample order.
        for (int k = 0; k < (settled ? 0 : count); ++k)
        {
            drive = glideTowards (drive, driveTo, glide);
            loss = glideTowards (loss, lossTo, glide);
            driveAt[k] = drive;
            lossAt[k] = loss;

            for (int s = 0; s < 2; ++s)
            {
                auto& r = st[s];
                r.glided += (r.target - r.glided) * glide;
                r.spread += (r.spreadTarget - r.spread) * glide;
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
                    driftAt[s][k] = r.phase; // becomes the drift below
                }

                readLoop[s][k] = r.loop;
                readOut[s][k] = r.glided + r.spread;
                if (r.loopFade < 1.0f)
                {
                    const float p = r.loopFade;
                    readPrevious[s][k] = r.previousLoop;
                    loopBlend[s][k] = p * p * (3.0f - 2.0f * p);
                    r.loopFade = std::min (1.0f, p + fadeStep);
                }
                else
                {
                    loopBlend[s][k] = -1.0f;
                }
                glidedAt[s][k] = r.glided;
                loopAt[s][k] = r.loop;
                previousAt[s][k] = r.previousLoop;
                fadeAt[s][k] = r.loopFade;
            }

            routingBlend[k] = routingFade < 1.0f;
            if (routingBlend[k])
            {
                const auto w = routingWeights();
                weights[0][k] = w.normal;
                weights[1][k] = w.wide;
                weights[2][k] = w.pingPong;
                routingFade = std::min (1.0f, routingFade + routingFadeStep);
            }
        }

        if (depth > 0.0f)
            for (int s = 0; s < 2; ++s)
            {
                fast::sinCyclesBlock (driftAt[s], driftAt[s], count);
                for (int k = 0; k < count; ++k)
                {
                    const float drift = depth * driftAt[s][k];
                    readLoop[s][k] += drift;
                    readOut[s][k] += drift;
                    readPrevious[s][k] += drift;
                }
            }

        // Reads, four successive samples of a tap a step. Both lines are written together:
        // one write position serves both sides.
        const int first = st[0].write;
        for (int s = 0; s < 2; ++s)
        {
            const float* line = st[s].line;
            for (float* tap : { readLoop[s], readOut[s] })
            {
                if (avx2)
                    readTapAvx2 (line, length, first, tap, count);
                else
                    readTap (line, length, first, tap, 0, count);
            }
            if (! settled)
                for (int k = 0; k < count; ++k)
                    if (loopBlend[s][k] >= 0.0f)
                    {
                        const int w = first + k < length ? first + k : first + k - length;
                        const float c = readDelayed (line, length, w, readPrevious[s][k]);
                        readLoop[s][k] = c + (readLoop[s][k] - c) * loopBlend[s][k];
                    }
        }

        // Wear of the four taps in lanes left loop, left output, right loop, right output.
        if (wear < 1.0f)
        {
            const __m128 wearK = _mm_set1_ps (wear);
            __m128 state = _mm_setr_ps (st[0].wearLoop, st[0].wearOut, st[1].wearLoop, st[1].wearOut);
            for (int k = 0; k < count; ++k)
            {
                const __m128 v = _mm_setr_ps (readLoop[0][k], readOut[0][k], readLoop[1][k], readOut[1][k]);
                state = _mm_add_ps (state, _mm_mul_ps (_mm_sub_ps (v, state), wearK));
                alignas (16) float lanes[4];
                _mm_store_ps (lanes, state);
                readLoop[0][k] = lanes[0];
                readOut[0][k] = lanes[1];
                readLoop[1][k] = lanes[2];
                readOut[1][k] = lanes[3];
            }
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, state);
            st[0].wearLoop = lanes[0];
            st[0].wearOut = lanes[1];
            st[1].wearLoop = lanes[2];
            st[1].wearOut = lanes[3];
        }

        if (drive > 0.0f || driveAt[0] > 0.0f)
            for (int s = 0; s < 2; ++s)
            {
                float* loopSignal = readLoop[s];
                for (int k = 0; k < count; ++k)
                    work[k] = loopSignal[k] * driveAt[k];
                fast::tanhBlock (work, work, count);
                for (int k = 0; k < count; ++k)
                    if (driveAt[k] > 0.0f)
                        loopSignal[k] = work[k] / driveAt[k];
            }

        // Envelopes of both sides in order, in lanes left fast, left slow, right fast, right
        // slow; the softening gain after them needs only each sample's pair.
        alignas (16) float envelopeAt[kChunk][4];
        {
            const __m128 attack = _mm_setr_ps (fastAtt, slowAtt, fastAtt, slowAtt), fall = _mm_set1_ps (release);
            const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            __m128 e = _mm_setr_ps (st[0].fast, st[0].slow, st[1].fast, st[1].slow);
            for (int k = 0; k < count; ++k)
            {
                const __m128 a = _mm_and_ps (_mm_setr_ps (readLoop[0][k], readLoop[0][k], readLoop[1][k], readLoop[1][k]), magnitude);
                const __m128 rising = _mm_cmpgt_ps (a, e);
                const __m128 c = _mm_or_ps (_mm_and_ps (rising, attack), _mm_andnot_ps (rising, fall));
                e = _mm_add_ps (e, _mm_mul_ps (_mm_sub_ps (a, e), c));
                _mm_store_ps (envelopeAt[k], e);
            }
            st[0].fast = envelopeAt[count - 1][0];
            st[0].slow = envelopeAt[count - 1][1];
            st[1].fast = envelopeAt[count - 1][2];
            st[1].slow = envelopeAt[count - 1][3];
        }

        if (loss > 0.0f || lossAt[0] > 0.0f)
            for (int s = 0; s < 2; ++s)
            {
                float* loopSignal = readLoop[s];
                float fastAt[kChunk], slowAt[kChunk];
                for (int k = 0; k < count; ++k)
                {
                    fastAt[k] = envelopeAt[k][2 * s];
                    slowAt[k] = envelopeAt[k][2 * s + 1];
                }
                for (int k = 0; k < count; ++k)
                    work[k] = (slowAt[k] + 1e-9f) / (fastAt[k] + 1e-9f);
                fast::powBlock (work, lossAt, work, count);
                for (int k = 0; k < count; ++k)
                    if (lossAt[k] > 0.0f && fastAt[k] > slowAt[k])
                        loopSignal[k] *= std::max (work[k], 0.63f);
            }

        // No routing crossfade: the values to write for the whole chunk first, and when the
        // guard finds nothing in them the chunk is stored in plain runs.
        if (! routingBlend[0])
        {
            float toWrite[2][kChunk];
            const float* loop0 = readLoop[0];
            const float* loop1 = readLoop[1];
            if (routing == Routing::normal)
                for (int k = 0; k < count; ++k)
                {
                    toWrite[0][k] = in[0][k] + f * loop0[k];
                    toWrite[1][k] = in[1][k] + f * loop1[k];
                }
            else if (routing == Routing::wide)
                for (int k = 0; k < count; ++k)
                {
                    toWrite[0][k] = mono[k] + f * loop0[k];
                    toWrite[1][k] = mono[k] + f * loop1[k];
                }
            else
                for (int k = 0; k < count; ++k)
                {
                    toWrite[0][k] = mono[k] + f * loop1[k];
                    toWrite[1][k] = f * loop0[k];
                }

            int broken = 0;
            for (int k = 0; k < count; ++k)
                broken |= ! (std::abs (readOut[0][k]) <= 64.0f && std::abs (readOut[1][k]) <= 64.0f
                             && std::abs (toWrite[0][k]) <= 64.0f && std::abs (toWrite[1][k]) <= 64.0f);
            if (broken == 0)
            {
                std::copy (readOut[0], readOut[0] + count, outLeft + start);
                std::copy (readOut[1], readOut[1] + count, outRight + start);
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
            const float* loop0 = readLoop[0];
            const float* loop1 = readLoop[1];
            const float inL = in[0][k], inR = in[1][k], m = mono[k];
            float wL, wR;
            if (routingBlend[k])
            {
                wL = wR = 0.0f;
                if (weights[0][k] > 0.0f)
                {
                    wL += weights[0][k] * (inL + f * loop0[k]);
                    wR += weights[0][k] * (inR + f * loop1[k]);
                }
                if (weights[1][k] > 0.0f)
                {
                    wL += weights[1][k] * (m + f * loop0[k]);
                    wR += weights[1][k] * (m + f * loop1[k]);
                }
                if (weights[2][k] > 0.0f)
                {
                    wL += weights[2][k] * (m + f * loop1[k]);
                    wR += weights[2][k] * (f * loop0[k]);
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

            const float oL = readOut[0][k], oR = readOut[1][k];
            if (! (std::abs (oL) <= 64.0f && std::abs (oR) <= 64.0f && std::abs (wL) <= 64.0f && std::abs (wR) <= 64.0f))
            {
                // Runaway or broken state: silence the rest of the block and start again
                // from empty lines, keeping settings and glides as they were at this sample.
                std::fill (outLeft + start + k, outLeft + n, 0.0f);
                std::fill (outRight + start + k, outRight + n, 0.0f);
                for (int s = 0; s < 2; ++s)
                {
                    st[s].glided = glidedAt[s][k];
                    st[s].loop = loopAt[s][k];
                    st[s].previousLoop = previousAt[s][k];
                    st[s].loopFade = fadeAt[s][k];
                }
                storeBack();
                driveCurrent = driveAt[k];
                attackLossCurrent = lossAt[k];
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
    const double rate = sampleRate.load (std::memory_order_relaxed);
    const float d = (float) (std::max (getTargetDelay (0), getTargetDelay (1)) / rate);
    const float f = feedback.load (std::memory_order_relaxed);
    if (f <= 0.001f)
        return 1.5f * d;
    return std::min (d * (1.0f + 6.9077554f / -std::log (f)), 30.0f);
}
} // namespace vx::dsp
