// The live voices of a run, eight at a time across the lanes of a vector (two groups of four
// on the baseline build). Each lane computes what renderStep computes for its voice, operation
// for operation; only the order in which the voices are summed differs: lane j gathers its
// voices into its own sum and the eight sums are added at the end, in the same order on both
// builds.

#include "Grainer.h"
#include "shared/dsp/CpuFeatures.h"
#include "shared/dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vx::dsp
{
namespace
{
template <int W>
struct Wide
{
    using L = Lanes<W>;
    using F = typename L::F;
    using I = typename L::I;
    typedef std::uint32_t U __attribute__ ((vector_size (W * 4)));
};

// Positions four doubles a vector (one AVX register), so that no wider double vector is left
// for the compiler to split lane by lane.
typedef double D4 __attribute__ ((vector_size (32)));
using I4 = Lanes<4>::I;
using F4 = Lanes<4>::F;

/** The longest run a group renders at once. */
constexpr int kLaneRun = 256;

template <int W, typename V4>
[[gnu::always_inline]] inline auto joined (V4 low, V4 high) noexcept
{
    if constexpr (W == 8)
        return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    else
        return low;
}

template <typename F>
[[gnu::always_inline]] inline F clampUnit (F x) noexcept
{
    // std::clamp (x, 0, 1) lane by lane.
    x = x < 0.0f ? F {} : x;
    return 1.0f < x ? F {} + 1.0f : x;
}

/** fast::exp2 on every lane, within float steps of it; without its clamps for arguments known
    to lie within -126 .. 126. */
template <int W, bool Clamped = true>
[[gnu::always_inline]] inline typename Wide<W>::F exp2Of (typename Wide<W>::F x) noexcept
{
    using F = typename Wide<W>::F;
    using U = typename Wide<W>::U;
    if constexpr (Clamped)
    {
        x = x < -126.0f ? F {} - 126.0f : x;
        x = x > 126.0f ? F {} + 126.0f : x;
    }
    constexpr float magic = 12582912.0f;
    const F shifted = x + magic;
    const U shiftedBits = (U) shifted;
    const F whole = shifted - magic;
    const F y = (x - whole) * 0.69314718f;
    // The same series in Estrin's form: half the latency, rounded differently.
    const F y2 = y * y;
    const F y4 = y2 * y2;
    const F low = (1.0f + y) + y2 * (0.5f + y * (1.0f / 6.0f));
    const F high = (1.0f / 24.0f + y * (1.0f / 120.0f)) + y2 * (1.0f / 720.0f + y * (1.0f / 5040.0f));
    const F p = low + y4 * high;
    const U bits = (shiftedBits - 0x4b400000u + 127u) << 23;
    return p * (F) bits;
}

template <int W, bool Clamped = true>
[[gnu::always_inline]] inline typename Wide<W>::F expOf (typename Wide<W>::F x) noexcept
{
    return exp2Of<W, Clamped> (x * 1.44269504f);
}

/** fast::sinCycles on every lane. */
template <int W>
[[gnu::always_inline]] inline typename Wide<W>::F sinCyclesOf (typename Wide<W>::F x) noexcept
{
    constexpr float magic = 12582912.0f;
    auto q = x - ((x + magic) - magic);
    q = q > 0.25f ? 0.5f - q : (q < -0.25f ? -0.5f - q : q);
    const auto t = q * 6.28318531f;
    const auto t2 = t * t;
    auto p = t2 * (-1.0f / 39916800.0f) + 1.0f / 362880.0f;
    p = p * t2 - 1.0f / 5040.0f;
    p = p * t2 + 1.0f / 120.0f;
    p = p * t2 - 1.0f / 6.0f;
    return t + t * t2 * p;
}

template <int W>
[[gnu::always_inline]] inline typename Wide<W>::F raisedCosineOf (typename Wide<W>::F phase) noexcept
{
    return 0.5f - 0.5f * sinCyclesOf<W> (0.5f * phase + 0.25f);
}

template <int W>
[[gnu::always_inline]] inline typename Wide<W>::F gatherOf (const float* base, typename Wide<W>::I index) noexcept
{
    return Lanes<W>::gather (base, index);
}

/** The four taps ring[i - 1 .. i + 2] of every lane, read as rows of four and transposed
    (no lane's taps may wrap). */
template <int W>
[[gnu::always_inline]] inline void tapsOf (const float* ring, const std::int32_t* i, typename Wide<W>::F& x0,
                                           typename Wide<W>::F& x1, typename Wide<W>::F& x2,
                                           typename Wide<W>::F& x3) noexcept
{
    using F = typename Wide<W>::F;
    using F4 = typename Lanes<4>::F;
    F rows[4];
    for (int l = 0; l < 4; ++l)
    {
        const F4 low = Lanes<4>::load (ring + i[l] - 1);
        if constexpr (W == 8)
            rows[l] = __builtin_shufflevector (low, Lanes<4>::load (ring + i[l + 4] - 1), 0, 1, 2, 3, 4, 5, 6, 7);
        else
            rows[l] = low;
    }
    if constexpr (W == 8)
    {
        const F t0 = __builtin_shufflevector (rows[0], rows[1], 0, 8, 1, 9, 4, 12, 5, 13);
        const F t1 = __builtin_shufflevector (rows[2], rows[3], 0, 8, 1, 9, 4, 12, 5, 13);
        const F t2 = __builtin_shufflevector (rows[0], rows[1], 2, 10, 3, 11, 6, 14, 7, 15);
        const F t3 = __builtin_shufflevector (rows[2], rows[3], 2, 10, 3, 11, 6, 14, 7, 15);
        x0 = __builtin_shufflevector (t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
        x1 = __builtin_shufflevector (t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
        x2 = __builtin_shufflevector (t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        x3 = __builtin_shufflevector (t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    }
    else
    {
        const F t0 = __builtin_shufflevector (rows[0], rows[1], 0, 4, 1, 5);
        const F t1 = __builtin_shufflevector (rows[2], rows[3], 0, 4, 1, 5);
        const F t2 = __builtin_shufflevector (rows[0], rows[1], 2, 6, 3, 7);
        const F t3 = __builtin_shufflevector (rows[2], rows[3], 2, 6, 3, 7);
        x0 = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
        x1 = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
        x2 = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
        x3 = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
    }
}

/** The reads of a group whose voices all play at rate +1 or -1 without crush, each lane's run
    a vector of W consecutive samples at a time (vector lane j is sample k + j at rate +1, sample
    k + W - 1 - j at rate -1): fills ys[k * W + lane] for k < end and moves the positions on by
    end samples. False, touching nothing, unless every voice qualifies. */
template <int W>
[[gnu::always_inline]] inline bool readsAtUnitRate (const float* ring, int size, int hold, Grainer::Grain* const* voices,
                                                    D4* pos, const D4* inc, int end, float* ys) noexcept
{
    using L = Lanes<W>;
    using F = typename L::F;
    if (hold >= 2 || end < 1)
        return false;
    double last[W];
    int first[W], direction[W];
    for (int l = 0; l < W; ++l)
    {
        direction[l] = 0;
        if (voices[l] == nullptr)
            continue;
        const double p = pos[l / 4][l % 4], step = inc[l / 4][l % 4];
        if (step != 1.0 && step != -1.0)
            return false;
        const double to = p + step * (double) end;
        if (! (p >= 1.0 && to >= 1.0) || std::ilogb (p) != std::ilogb (to))
            return false;
        const int i = (int) p;
        // Reads from i - 1 .. i + end + 2 (or i - end - 1 .. i + 2), plus a vector's overrun.
        if (step > 0.0 ? (i < 1 || i + end + W + 3 > size) : (i - end - W - 2 < 0 || i + 3 > size))
            return false;
        last[l] = to;
        first[l] = i;
        direction[l] = step > 0.0 ? 1 : -1;
    }
    for (int l = 0; l < W; ++l)
    {
        if (direction[l] == 0)
        {
            for (int k = 0; k < end; ++k)
                ys[k * W + l] = 0.0f;
            continue;
        }
        const double p = pos[l / 4][l % 4];
        const F t = F {} + (float) (p - (double) first[l]);
        for (int k = 0; k < end; k += W)
        {
            // Rate +1: samples k .. k + W - 1 read from first + k on; rate -1: from first - k
            // down, so the vector holds them backwards.
            const float* at = direction[l] > 0 ? ring + first[l] + k : ring + first[l] - k - (W - 1);
            const F x0 = L::load (at - 1), x1 = L::load (at), x2 = L::load (at + 1), x3 = L::load (at + 2);
            const F y = ((((x3 - x0) * 0.5f + (x1 - x2) * 1.5f) * t + (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3)) * t + (x2 - x0) * 0.5f) * t + x1;
            const int count = std::min (W, end - k);
            for (int j = 0; j < count; ++j)
                ys[(k + j) * W + l] = direction[l] > 0 ? y[j] : y[W - 1 - j];
        }
        pos[l / 4][l % 4] = last[l];
    }
    return true;
}

/** W voices (null for an empty lane) over n samples; acc* point at the first of this group's
    lanes in sums of eight lanes a sample. */
template <int W, int Family>
[[gnu::always_inline]] inline void renderGroup (Grainer& g, const float* ring, Grainer::Grain* const* voices, int n, float* accL,
                                                float* accR, float* accA, float* accF, bool auxOn,
                                                bool feedbackOn) noexcept
{
    using Wd = Wide<W>;
    using L = typename Wd::L;
    using F = typename Wd::F;
    using I = typename Wd::I;
    constexpr int H = W / 4;

    D4 pos[H] {}, inc[H] {};
    I age {}, len {}, attack {}, crushCount {}, band {};
    F crushHeld {}, bandLow {}, bandMid {}, sprayState {}, sprayAmount {}, sprayCoef {}, sprayGain {};
    F decayLevel {}, decayStep {}, decayFloor {}, decayNorm {}, smooth {}, invTail {}, holdFraction {};
    F shapeK {}, edge {}, span {}, last {}, gainL {}, gainR {}, auxSend {}, feedbackSend {};
    int end = 0;
    for (int l = 0; l < W; ++l)
    {
        const auto* v = voices[l];
        if (v == nullptr)
        {
            pos[l / 4][l % 4] = 1.0; // reads taps that need no wrap
            attack[l] = 1;
            span[l] = last[l] = decayNorm[l] = 1.0f;
            continue;
        }
        pos[l / 4][l % 4] = v->position;
        inc[l / 4][l % 4] = v->increment;
        age[l] = v->age;
        len[l] = v->length;
        attack[l] = v->attackSamples;
        crushCount[l] = v->crushCount;
        band[l] = v->band;
        crushHeld[l] = v->crushHeld;
        bandLow[l] = v->bandLow;
        bandMid[l] = v->bandMid;
        sprayState[l] = v->sprayState;
        sprayAmount[l] = v->sprayAmount;
        sprayCoef[l] = v->sprayCoef;
        sprayGain[l] = v->sprayGain;
        decayLevel[l] = v->decayLevel;
        decayStep[l] = v->decayStep;
        decayFloor[l] = v->decayFloor;
        decayNorm[l] = v->decayNorm;
        smooth[l] = v->smooth;
        invTail[l] = v->invTail;
        holdFraction[l] = v->holdFraction;
        shapeK[l] = v->shapeK;
        edge[l] = v->windowEdge;
        span[l] = v->windowSpan;
        last[l] = (float) (v->length - 1);
        gainL[l] = v->gainL;
        gainR[l] = v->gainR;
        auxSend[l] = v->auxSend;
        feedbackSend[l] = v->feedbackSend;
        end = std::max (end, std::min (n, v->length - v->age));
    }

    const int size = g.ringSize;
    const double sizeD = (double) size;
    const int hold = g.crushHold;
    const float lowStep = 1.0f - g.bandLowCoef, highStep = 1.0f - g.bandHighCoef;
    const I single = len < 2;
    const I sprayOn = sprayAmount != 0.0f;
    const F zero {};
    const F tailShare = 1.0f - holdFraction;
    const F smoothDenominator = tailShare < 0.000001f ? zero + 0.000001f : tailShare;
    const F halfGain = 0.5f * (gainL + gainR);
    // The lanes multiply by reciprocals where renderStep divides (within a float step of it).
    const F perSpan = 1.0f / span, perLast = 1.0f / last, perAttack = 1.0f / L::toFloat (attack);
    const F perSmoothDenominator = 1.0f / smoothDenominator;
    const bool anyBand = ! L::all (band == 3);
    // Window exponents of -126 or below (Gaussian k above 349, Spike above 87) need the clamps.
    const bool steepK = ! L::none (shapeK > (Family == 1 ? 340.0f : 85.0f));
    const bool anySmooth = ! L::none (smooth > 0.0f);

    // Passes over the run, each lane computing what the sample loop did: the positions, the
    // reads, then the rest. The first two carry little from sample to sample, so the processor
    // overlaps their samples instead of waiting on one long chain.
    alignas (32) float ys[kLaneRun * W];
    alignas (32) std::int32_t whole[kLaneRun * W];

    // Voices that read at rate +1 or -1 keep their fraction for the whole run when their
    // positions stay within one power of two and away from the ring's ends: every position is
    // then exact, each sample's taps are the last one's moved by one, and a lane's run is
    // read a vector of consecutive samples at a time, with the same operations on the same
    // values. Taken when every voice of the group qualifies (plain unison grains).
    if (readsAtUnitRate<W> (ring, size, hold, voices, pos, inc, end, ys))
        crushCount = I {}; // no crush: hold below 2
    else
    {
        // Positions: the whole part of every lane and sample, the fraction in ys. A lane whose voice
        // has ended reads on (in range) and is masked in the sums; its position is not kept.
        for (int k = 0; k < end; ++k)
        {
            I4 w[H];
            F4 fraction[H];
            for (int h = 0; h < H; ++h)
            {
                w[h] = __builtin_convertvector (pos[h], I4);
                fraction[h] = __builtin_convertvector (pos[h] - __builtin_convertvector (w[h], D4), F4);
                const D4 next = pos[h] + inc[h];
                pos[h] = next >= sizeD ? next - sizeD : (next < 0.0 ? next + sizeD : next);
            }
            const I i = joined<W> (w[0], w[H - 1]);
            std::memcpy (whole + W * k, &i, sizeof (i));
            L::store (ys + W * k, joined<W> (fraction[0], fraction[H - 1]));
        }

        // Reads: cubicInterpolate and crushed, the indices taken back from memory one by one.
        for (int k = 0; k < end; ++k)
        {
            const std::int32_t* at = whole + W * k;
            I i;
            std::memcpy (&i, at, sizeof (i));
            const F t = L::load (ys + W * k);
            F x0, x1, x2, x3;
            if (L::none ((i < 1) | (i > size - 3)))
                tapsOf<W> (ring, at, x0, x1, x2, x3);
            else
            {
                I im1 = i - 1, i1 = i + 1, i2 = i + 2;
                im1 = im1 < 0 ? im1 + size : im1;
                i1 = i1 >= size ? i1 - size : i1;
                i2 = i2 >= size ? i2 - size : i2;
                x0 = gatherOf<W> (ring, im1);
                x1 = gatherOf<W> (ring, i);
                x2 = gatherOf<W> (ring, i1);
                x3 = gatherOf<W> (ring, i2);
            }
            F y = ((((x3 - x0) * 0.5f + (x1 - x2) * 1.5f) * t + (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3)) * t + (x2 - x0) * 0.5f) * t + x1;

            if (hold < 2)
                crushCount = I {};
            else
            {
                const I held = crushCount > 0;
                y = held ? crushHeld : y;
                crushHeld = y;
                crushCount = (held ? crushCount : I {} + hold) - 1;
            }
            L::store (ys + W * k, y);
        }
    }

    // Families 1 to 3: the windows depend on the age alone, so they run in a pass of their own
    // (age + k is the age of every lane still sounding; the others are masked).
    alignas (32) float es[kLaneRun * W];
    const I ageAtStart = age;
    if constexpr (Family != 0)
        for (int k = 0; k < end; ++k)
        {
            const I age = ageAtStart + k;
            F e;
            // age is never negative, and past the end a lane is masked: only the top needs
            // the clamp. The windows' exponents then stay within the exponential's range
            // unless k is far beyond its settings' reach (then clamped as usual).
            const F ramp = L::toFloat (age) * perLast;
            const F x = single ? zero : (ramp > 1.0f ? zero + 1.0f : ramp);
            if constexpr (Family == 1)
            {
                const F d = x - 0.5f;
                const F z = -shapeK * d * d;
                e = ((steepK ? expOf<W> (z) : expOf<W, false> (z)) - edge) * perSpan;
            }
            else if constexpr (Family == 2)
            {
                const F a = shapeK * (x - 0.5f) * (float) 3.141592653589793;
                const F magnitude = (F) ((I) a & 0x7fffffff);
                const F s = magnitude < 0.00001f ? zero + 1.0f : sinCyclesOf<W> (a * 0.15915494f) / a;
                e = (0.5f - 0.5f * sinCyclesOf<W> (x + 0.25f)) * s;
            }
            else if constexpr (Family == 3)
            {
                const F z = -shapeK * x;
                const F env = ((steepK ? expOf<W> (z) : expOf<W, false> (z)) - edge) * perSpan;
                const I inAttack = age < attack;
                if (L::none (inAttack))
                    e = env;
                else
                    e = inAttack ? env * raisedCosineOf<W> (L::toFloat (age) * perAttack) : env;
            }
            else
                e = zero; // no such window: silent, as envelopeStep gives
            L::store (es + W * k, e);
        }

    // Then the filter states, the windows and the sums. The band split as renderStep computes
    // it: unsplit grains (band 3) pass their input and never read the band states.
    const I isLow = band == 0, isMid = band == 1, isHigh = band == 2;
    const bool anySpray = ! L::none (sprayOn), allSpray = L::all (sprayOn);
    for (int k = 0; k < end; ++k)
    {
        const I live = age < len;
        F y = L::load (ys + W * k);
        if (anyBand)
        {
            const F low = bandLow + (y - bandLow) * lowStep;
            const F r = y - low;
            const F mid = bandMid + (r - bandMid) * highStep;
            bandLow = low;
            bandMid = mid;
            y = isLow ? low : (isMid ? mid : (isHigh ? r - mid : y));
        }

        // sprayed
        if (allSpray)
        {
            sprayState = sprayState + (y - sprayState) * sprayCoef;
            y = (y + sprayAmount * (sprayState - y)) * sprayGain;
        }
        else if (anySpray)
        {
            const F state = sprayState + (y - sprayState) * sprayCoef;
            const F sprayedY = (y + sprayAmount * (state - y)) * sprayGain;
            sprayState = sprayOn ? state : sprayState;
            y = sprayOn ? sprayedY : y;
        }

        // envelopeStep
        F e;
        if constexpr (Family == 0)
        {
            // The rise and the smoothing only where a lane takes them (the attack is short).
            const I inAttack = age < attack;
            F env = (decayLevel - decayFloor) * decayNorm;
            decayLevel = (live & ~inAttack) ? decayLevel * decayStep : decayLevel;
            if (anySmooth)
            {
                const F r = clampUnit (L::toFloat (age - attack) * invTail);
                const F target = holdFraction > r ? zero + 1.0f : (1.0f - r) * perSmoothDenominator;
                const F smoothed = env + smooth * (target - env);
                env = smooth > 0.0f ? smoothed : env;
            }
            env = env < 0.0f ? zero : env;
            if (L::none (inAttack))
                e = env;
            else
                e = inAttack ? raisedCosineOf<W> (L::toFloat (age) * perAttack) : env;
        }
        else
            e = L::load (es + W * k);

        // Masked once: the gains and sends are finite and never negative, so a lane past its
        // end adds zero to every sum.
        const F s = live ? e * y : zero;
        const int at = 8 * k;
        L::store (accL + at, L::load (accL + at) + gainL * s);
        L::store (accR + at, L::load (accR + at) + gainR * s);
        if (auxOn || feedbackOn)
        {
            const F m = halfGain * s;
            if (auxOn)
                L::store (accA + at, L::load (accA + at) + m * auxSend);
            if (feedbackOn)
                L::store (accF + at, L::load (accF + at) + m * feedbackSend);
        }
        age -= live;
    }

    for (int l = 0; l < W; ++l)
    {
        auto* v = voices[l];
        if (v == nullptr)
            continue;
        v->position = pos[l / 4][l % 4];
        v->age = age[l];
        v->crushCount = crushCount[l];
        v->crushHeld = crushHeld[l];
        v->bandLow = bandLow[l];
        v->bandMid = bandMid[l];
        v->sprayState = sprayState[l];
        v->decayLevel = decayLevel[l];
        if (v->age >= v->length)
            v->active.store (false, std::memory_order_relaxed);
    }
}

template <int Family, typename Build>
[[gnu::always_inline]] inline void renderEight (Grainer& g, const float* ring, Grainer::Grain* const* voices, int n,
                                                float* accL, float* accR, float* accA, float* accF, bool auxOn,
                                                bool feedbackOn) noexcept
{
    if constexpr (Build::avx2)
        renderGroup<8, Family> (g, ring, voices, n, accL, accR, accA, accF, auxOn, feedbackOn);
    else
        for (int half = 0; half < 8; half += 4)
            renderGroup<4, Family> (g, ring, voices + half, n, accL + half, accR + half, accA + half, accF + half, auxOn,
                                    feedbackOn);
}
} // namespace

void Grainer::renderLanes (std::array<Grain, kVoices>& voices, const std::vector<float>& buffer, int n, bool auxOn,
                           bool feedbackOn, float* sumL, float* sumR, float* sumA, float* sumF) noexcept
{
    // A voice always takes the lane chosen at its start, and each lane takes its voices in slot
    // order, so every lane adds the same voices in the same order wherever the runs start: a
    // block split anywhere sums the same. A group of mixed window families runs once per
    // family, the others masked.
    static_assert (kVoices % 8 == 0);
    static_assert (kChunk <= kLaneRun);
    constexpr int kinds = 5; // the four windows and any other value, silent
    Grain* groups[kVoices / 8][kinds][8] {};
    unsigned families[kVoices / 8] {};
    int filled[8] = {};
    for (int slot = 0; slot < kVoices; ++slot)
    {
        auto& v = voices[(size_t) slot];
        if (! v.isActive())
            continue;
        const int kind = v.family >= 0 && v.family < 4 ? v.family : 4;
        const int lane = v.lane & 7, group = filled[lane]++;
        groups[group][kind][lane] = &v;
        families[group] |= 1u << kind;
    }
    const int groupCount = *std::max_element (filled, filled + 8);

    const auto lanes = (size_t) n * 8;
    std::fill_n (laneL.begin(), lanes, 0.0f);
    std::fill_n (laneR.begin(), lanes, 0.0f);
    if (auxOn)
        std::fill_n (laneA.begin(), lanes, 0.0f);
    if (feedbackOn)
        std::fill_n (laneF.begin(), lanes, 0.0f);

    const float* ringData = buffer.data();
    float* l = laneL.data();
    float* r = laneR.data();
    float* a = laneA.data();
    float* f = laneF.data();
    runForCpu ([&] (auto build) VX_CPU_BODY {
        using Build = decltype (build);
        for (int group = 0; group < groupCount; ++group)
        {
            const unsigned present = families[group];
            Grain* const (*kindsOf)[8] = groups[group];
            if ((present & 1u) != 0)
                renderEight<0, Build> (*this, ringData, kindsOf[0], n, l, r, a, f, auxOn, feedbackOn);
            if ((present & 2u) != 0)
                renderEight<1, Build> (*this, ringData, kindsOf[1], n, l, r, a, f, auxOn, feedbackOn);
            if ((present & 4u) != 0)
                renderEight<2, Build> (*this, ringData, kindsOf[2], n, l, r, a, f, auxOn, feedbackOn);
            if ((present & 8u) != 0)
                renderEight<3, Build> (*this, ringData, kindsOf[3], n, l, r, a, f, auxOn, feedbackOn);
            if ((present & 16u) != 0)
                renderEight<4, Build> (*this, ringData, kindsOf[4], n, l, r, a, f, auxOn, feedbackOn);
        }
    });

    const auto reduce = [n] (const float* lanesIn, float* sums) {
        for (int k = 0; k < n; ++k)
        {
            const float* s = lanesIn + 8 * k;
            sums[k] += ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
        }
    };
    reduce (l, sumL);
    reduce (r, sumR);
    if (auxOn)
        reduce (a, sumA);
    if (feedbackOn)
        reduce (f, sumF);
}
} // namespace vx::dsp
