#include "TapeCharacter.h"
#include "Coefficients.h"
#include "CpuFeatures.h"

#include "CubicLine.h"
#include "CubicLineWide.h"
#include "FastMath.h"
#include "XorshiftSteps.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{

float onePole (double corner, double rate)
{
    return (float) std::clamp (onePoleForHz (corner, rate), 0.0, 1.0);
}

/** The head's reads of one line from sample from of the chunk on: four successive samples
    a step, the rest one by one. */
inline __attribute__ ((always_inline)) void readHead (const float* line, int length, const float* at, const float* offsets,
                                                     float base, float* out, int from, int count) noexcept
{
    const float* lanesFrom[4] = { line, line, line, line };
    const __m128 baseV = _mm_set1_ps (base);
    int k = from;
    for (; k + 3 < count; k += 4)
        _mm_storeu_ps (out + k, readDelayed4 (lanesFrom, length, _mm_loadu_ps (at + k), _mm_add_ps (baseV, _mm_loadu_ps (offsets + k))));
    for (; k < count; ++k)
        out[k] = readDelayed (line, length, (int) at[k], base + offsets[k]);
}

/** Both lines' writes of a span from write position wp on (a non-finite input as 0), the
    write position of each sample into at; returns the write position after the span. */
inline __attribute__ ((always_inline)) int writeLinePair (float* l0, float* l1, const float* sL, const float* sR, int len, int wp,
                                                         float* at, int count) noexcept
{
    // Four writes a step up to the line's end: x - x is 0 only for a finite x.
    const __m128 zero = _mm_setzero_ps();
    for (int k = 0; k < count;)
    {
        const int end = k + std::min (count - k, len - wp);
        for (; k + 3 < end; k += 4, wp += 4)
        {
            const __m128 x0 = _mm_loadu_ps (sL + k), x1 = _mm_loadu_ps (sR + k);
            _mm_storeu_ps (l0 + wp, _mm_and_ps (_mm_cmpeq_ps (_mm_sub_ps (x0, x0), zero), x0));
            _mm_storeu_ps (l1 + wp, _mm_and_ps (_mm_cmpeq_ps (_mm_sub_ps (x1, x1), zero), x1));
            _mm_storeu_ps (at + k, _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (wp), _mm_setr_epi32 (0, 1, 2, 3))));
        }
        for (; k < end; ++k, ++wp)
        {
            const float x0 = sL[k], x1 = sR[k];
            l0[wp] = std::isfinite (x0) ? x0 : 0.0f;
            l1[wp] = std::isfinite (x1) ? x1 : 0.0f;
            at[k] = (float) wp;
        }
        if (wp >= len)
            wp = 0;
    }
    return wp;
}

/** The same reads eight successive samples a step where the processor has AVX2. */
__attribute__ ((target ("avx2"))) void readHeadAvx2 (const float* line, int length, const float* at, const float* offsets,
                                                     float base, float* out, int count) noexcept
{
    const float* lanesFrom[8] = { line, line, line, line, line, line, line, line };
    const __m256 baseV = _mm256_set1_ps (base);
    int k = 0;
    for (; k + 7 < count; k += 8)
        _mm256_storeu_ps (out + k, readDelayed8 (lanesFrom, length, _mm256_loadu_ps (at + k),
                                                 _mm256_add_ps (baseV, _mm256_loadu_ps (offsets + k))));
    readHead (line, length, at, offsets, base, out, k, count);
}

float unitVarianceScale (float k)
{
    return k > 0.0f ? std::sqrt ((2.0f - k) / k) : 0.0f;
}
} // namespace

void TapeCharacter::prepare (double newRate)
{
    sampleRate = newRate > 0.0 ? newRate : 44100.0;
    baseDelay = (int) std::round (0.0015 * sampleRate);
    length = std::max (4, (int) (0.0045f * (float) sampleRate) + 4);
    for (auto& c : channels)
        c.line.assign ((size_t) length, 0.0f);

    lossCoefficient = onePole (lossCorner, sampleRate);
    dcCoefficient = onePole (dcCorner, sampleRate);
    amountCoefficient = (float) std::clamp (1.0 - std::exp (-75.398224 / sampleRate), 0.0, 1.0);
    wowCoefficient = onePole (std::max (0.05f, wowCorner), sampleRate);
    flutterCoefficient = onePole (std::max (0.05f, flutterCorner), sampleRate);
    scrapeCoefficient = onePole (std::max (0.05f, scrapeCorner), sampleRate);
    wowScale = unitVarianceScale (wowCoefficient);
    flutterScale = unitVarianceScale (flutterCoefficient);
    scrapeScale = unitVarianceScale (scrapeCoefficient);
    modulationDepth = (float) (wowDepth * sampleRate);

    const double f = outputCorner < 200.0f ? 200.0 : std::min (0.45 * sampleRate, (double) outputCorner);
    const double q = std::max (0.1, (double) outputQ);
    const auto k = lowPassBiquadForHz (f, sampleRate, q);
    b0 = k.b0;
    b2 = k.b2;
    b1 = k.b1;
    a1 = k.a1;
    a2 = k.a2;

    deriveFromAmount();
    reset();
}

void TapeCharacter::clearChannel (Channel& c) noexcept
{
    std::fill (c.line.begin(), c.line.end(), 0.0f);
    c.writePosition = 0;
    c.lossState = c.dcState = c.lowPass1 = c.lowPass2 = 0.0f;
}

void TapeCharacter::reset() noexcept
{
    generator = Xorshift32 (kSeed);
    wowNoise = flutterNoise = scrapeNoise = 0.0f;
    amountSmoothed = 0.0f;
    for (auto& c : channels)
        clearChannel (c);
}

void TapeCharacter::setAmount (float newAmount) noexcept
{
    if (newAmount == amount)
        return;
    amount = newAmount;
    deriveFromAmount();
}

void TapeCharacter::deriveFromAmount() noexcept
{
    const double a = amount;
    const double g = drive * a + 1.0;
    const double b = bias * a;
    const double t = std::tanh (b);
    const double p = makeup * a + 1.0;
    double r = p / ((1.0 - t * t) * g);

    const double sigma = normalisationLevel;
    if (sigma > 0.0)
    {
        double s0 = 0.0, s1 = 0.0;
        for (int k = 0; k < 64; ++k)
        {
            const double x = (k + 0.5) * 0.125 - 4.0;
            const double weight = std::exp (-x * x / 2.0);
            s0 += weight * (sigma * x) * (sigma * x);
            const double d = std::tanh (g * sigma * x + b) - t;
            s1 += weight * d * d;
        }
        if (s0 > 0.0 && s1 > 0.0)
            r = p * std::sqrt (s0 / s1);
    }

    driveGain = (float) g;
    biasOffset = (float) b;
    tanhBias = (float) t;
    normaliser = (float) r;
    makeupP = (float) p;
    lossBlend = (float) (1.0 - lossBlendAmount * a);
}

void TapeCharacter::process (float* left, float* right, int n) noexcept
{
    runForCpu ([&] (auto build) VX_CPU_BODY { processBody (left, right, n, decltype (build)::avx2); });
}

inline __attribute__ ((always_inline)) void TapeCharacter::processBody (float* left, float* right, int n, bool avx2) noexcept
{
    if (channels[0].line.empty())
        return;

    for (auto& c : channels)
        if (! std::isfinite (c.lossState) || ! std::isfinite (c.dcState) || ! std::isfinite (c.lowPass1)
            || ! std::isfinite (c.lowPass2))
            clearChannel (c);

    // Running state in locals: the sample pointers could alias members.
    struct Running
    {
        float* line;
        int write;
        float loss, dc, lp1, lp2;
    };
    Running st[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& c = channels[ch];
        st[ch] = { c.line.data(), c.writePosition, c.lossState, c.dcState, c.lowPass1, c.lowPass2 };
    }

    float* io[2] = { left, right };
    const float base = (float) baseDelay;
    const float a = amount;
    const bool shaping = a > 0.0f;
    const float g = driveGain, bo = biasOffset, tb = tanhBias, rn = normaliser, w = lossBlend;
    const float lossK = lossCoefficient, dcK = dcCoefficient, amountK = amountCoefficient;
    const float wowK = wowCoefficient, flutterK = flutterCoefficient, scrapeK = scrapeCoefficient;
    const float wowS = wowScale, flutterS = flutterScale, scrapeS = scrapeScale;
    const float depth = 0.57735026f * modulationDepth, maxDev = maximumDeviation;
    const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
    const int len = length;
    float wow = wowNoise, flutter = flutterNoise, scrape = scrapeNoise, smoothed = amountSmoothed;
    Xorshift32 random = generator;

    // Each stage runs over a chunk (offsets, line writes and reads, saturation, filters),
    // which lets the reads and curves of successive samples overlap. The writes and reads go
    // in spans no longer than the shortest read delay, all writes of a span before its
    // reads, so no read reaches a later sample's write: the result equals the
    // sample-by-sample order. (With both channels on one buffer a chunk is one span, which
    // keeps the order of the channels' writes and copies as it was.)
    constexpr int kSpan = 32, kChunk = 64;
    const int fit = (int) std::floor (std::max (base - maxDev, 2.0f)) - 3;
    // Whole eight-sample reads where the delay allows.
    const int span = std::clamp (fit >= 8 ? fit / 8 * 8 : fit, 1, kSpan);
    const int chunk = left == right ? span : std::max (1, kChunk / span) * span;
    // The reads of both channels back to back, so the shaping runs over both at once.
    float offsets[kChunk], reads[2 * kChunk];
    const bool wholeBase = baseDelay >= 2 && baseDelay <= len - 3;

    // The noise filters and the amount sample by sample (their recursions overlap the
    // generator's); the offsets then go over the chunk (vectorised).
    float wowAt[kChunk], flutterAt[kChunk], scrapeAt[kChunk], smoothedAt[kChunk];
    const auto noiseStep = [&] (int k) noexcept {
        // The state three steps on straight from the tables keeps the generator's chain
        // short; the two states between come off it.
        Xorshift32 between = random;
        const float ra = between.nextBipolar();
        const float rb = between.nextBipolar();
        random.state = xorshiftThreeSteps (random.state);
        const float rc = (float) (std::int32_t) random.state * 4.656612873077393e-10f; // as nextBipolar reads it
        wow += (ra - wow) * wowK;
        flutter += (rb - flutter) * flutterK;
        scrape += (rc - scrape) * scrapeK;
        smoothed += (a - smoothed) * amountK;
        wowAt[k] = wow;
        flutterAt[k] = flutter;
        scrapeAt[k] = scrape;
        smoothedAt[k] = smoothed;
    };
    // True when the filter loop of the chunk before already stepped this chunk's noise.
    bool noiseReady = false;

    for (int start = 0; start < n; start += chunk)
    {
        const int count = std::min (chunk, n - start);
        float* const y[2] = { reads, reads + count };
        // The amount at rest at 0 stays there: every offset of the chunk is then 0. (Noise
        // is only stepped ahead while shaping, that is with the amount above 0.)
        const bool resting = ! noiseReady && a == 0.0f && smoothed == 0.0f;
        if (! noiseReady)
            for (int k = 0; k < count; ++k)
                noiseStep (k);
        noiseReady = false;
        bool still = wholeBase;
        if (resting)
            std::fill (offsets, offsets + count, 0.0f);
        else
        {
            for (int k = 0; k < count; ++k)
            {
                const float noise = wowAt[k] * wowS + flutterAt[k] * flutterS + scrapeAt[k] * scrapeS;
                offsets[k] = std::clamp (noise * depth * smoothedAt[k], -maxDev, maxDev);
            }
            // At amount 0 (and once the smoothed amount is back at 0) the head stands still:
            // a read at a whole-sample delay is the sample itself.
            for (int k = 0; still && k < count; ++k)
                still = offsets[k] == 0.0f;
        }

        // Lines written in step (the usual case): both lines' writes, then the reads.
        const bool paired = ! still && st[0].write == st[1].write && left != right;
        for (int from = 0; from < count; from += span)
        {
            const int spanCount = std::min (span, count - from);
            const float* spanOffsets = offsets + from;
            if (paired)
            {
                float* l0 = st[0].line;
                float* l1 = st[1].line;
                const float* sL = io[0] + start + from;
                const float* sR = io[1] + start + from;
                float at[kSpan];
                st[0].write = st[1].write = writeLinePair (l0, l1, sL, sR, len, st[0].write, at, spanCount);
                for (int ch = 0; ch < 2; ++ch)
                {
                    if (avx2)
                        readHeadAvx2 (ch == 0 ? l0 : l1, len, at, spanOffsets, base, y[ch] + from, spanCount);
                    else
                        readHead (ch == 0 ? l0 : l1, len, at, spanOffsets, base, y[ch] + from, 0, spanCount);
                }
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                auto& r = st[ch];
                float* samples = io[ch] + start + from;
                float* read = y[ch] + from;
                if (still)
                {
                    // All writes of the span first: no read of the span reaches them. A read at a
                    // whole-sample delay is the sample itself.
                    writeRing (r.line, len, r.write, samples, spanCount);
                    const int back = r.write - baseDelay;
                    readRing (r.line, len, back < 0 ? back + len : back, read, spanCount);
                    r.write += spanCount;
                    if (r.write >= len)
                        r.write -= len;
                }
                else if (! paired)
                {
                    // All writes of the span first: no read of the span reaches them.
                    int wp = r.write;
                    for (int k = 0; k < spanCount; ++k)
                    {
                        const float x = samples[k];
                        // A broken input would otherwise sit in the line for its whole length.
                        r.line[wp] = std::isfinite (x) ? x : 0.0f;
                        read[k] = (float) wp;
                        if (++wp >= len)
                            wp = 0;
                    }
                    for (int k = 0; k < spanCount; ++k)
                        read[k] = readDelayed (r.line, len, (int) read[k], base + spanOffsets[k]);
                    r.write = wp;
                }

                if (! shaping && chunk == span)
                    std::copy (read, read + spanCount, samples);
            }
        }
        if (! shaping && chunk != span)
            for (int ch = 0; ch < 2; ++ch)
                std::copy (y[ch], y[ch] + count, io[ch] + start);

        if (! shaping)
            continue;

        for (int k = 0; k < 2 * count; ++k)
            reads[k] = reads[k] * g + bo;
        fast::tanhBlock (reads, reads, 2 * count);
        for (int k = 0; k < 2 * count; ++k)
            reads[k] = (reads[k] - tb) * rn;

        // Both channels in the same step, in lanes left, right: their filter chains are
        // independent. A broken output leaves the vector step for the channel-wise restart.
        const __m128 lossV = _mm_set1_ps (lossK), wV = _mm_set1_ps (w), keepV = _mm_set1_ps (1.0f - w);
        const __m128 dcV = _mm_set1_ps (dcK), aV = _mm_set1_ps (a);
        const __m128 c0V = _mm_set1_ps (c0), c1V = _mm_set1_ps (c1), c2V = _mm_set1_ps (c2);
        const __m128 d1V = _mm_set1_ps (d1), d2V = _mm_set1_ps (d2);
        const __m128 lo = _mm_set1_ps (-64.0f), hi = _mm_set1_ps (64.0f);
        __m128 loss = _mm_setr_ps (st[0].loss, st[1].loss, 0.0f, 0.0f);
        __m128 dc = _mm_setr_ps (st[0].dc, st[1].dc, 0.0f, 0.0f);
        __m128 lp1 = _mm_setr_ps (st[0].lp1, st[1].lp1, 0.0f, 0.0f);
        __m128 lp2 = _mm_setr_ps (st[0].lp2, st[1].lp2, 0.0f, 0.0f);
        // The next chunk's noise steps along with this chunk's filters: the two recursions
        // are independent and overlap.
        const int nextCount = std::min (chunk, n - start - count);
        noiseReady = nextCount > 0;
        for (int k = 0; k < count; ++k)
        {
            if (k < nextCount)
                noiseStep (k);
            __m128 v = _mm_setr_ps (y[0][k], y[1][k], 0.0f, 0.0f);
            loss = _mm_add_ps (loss, _mm_mul_ps (_mm_sub_ps (v, loss), lossV));
            v = _mm_add_ps (_mm_mul_ps (v, wV), _mm_mul_ps (keepV, loss));
            dc = _mm_add_ps (dc, _mm_mul_ps (_mm_sub_ps (v, dc), dcV));
            v = _mm_sub_ps (v, dc);
            const __m128 z = _mm_add_ps (_mm_mul_ps (c0V, v), lp1);
            // max (lo, x) then min (hi, x): a NaN passes as it does through std::clamp.
            lp1 = _mm_min_ps (hi, _mm_max_ps (lo, _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c1V, v), _mm_mul_ps (d1V, z)), lp2)));
            lp2 = _mm_min_ps (hi, _mm_max_ps (lo, _mm_sub_ps (_mm_mul_ps (c2V, v), _mm_mul_ps (d2V, z))));
            const __m128 out = _mm_add_ps (v, _mm_mul_ps (_mm_sub_ps (z, v), aV));
            alignas (16) float o[4];
            _mm_store_ps (o, out);
            if ((_mm_movemask_ps (_mm_cmpeq_ps (_mm_sub_ps (out, out), _mm_setzero_ps())) & 3) == 3)
            {
                io[0][start + k] = o[0];
                io[1][start + k] = o[1];
                continue;
            }

            alignas (16) float states[4][4];
            _mm_store_ps (states[0], loss);
            _mm_store_ps (states[1], dc);
            _mm_store_ps (states[2], lp1);
            _mm_store_ps (states[3], lp2);
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& r = st[ch];
                float* samples = io[ch] + start;
                r.loss = states[0][ch];
                r.dc = states[1][ch];
                r.lp1 = states[2][ch];
                r.lp2 = states[3][ch];
                if (! std::isfinite (o[ch]))
                {
                    // The channel starts again from silence: the rest of the chunk's
                    // inputs go into the cleared line and are read (and shaped) from it
                    // sample by sample, the first ones finding nothing yet.
                    std::fill (r.line, r.line + len, 0.0f);
                    r.write = 0;
                    for (int rest = k + 1; rest < count; ++rest)
                    {
                        const float x = samples[rest];
                        r.line[r.write] = std::isfinite (x) ? x : 0.0f;
                        const float again = readDelayed (r.line, len, r.write, base + offsets[rest]);
                        y[ch][rest] = (fast::tanh (again * g + bo) - tb) * rn;
                        if (++r.write >= len)
                            r.write = 0;
                    }
                    r.loss = r.dc = r.lp1 = r.lp2 = 0.0f;
                    o[ch] = 0.0f;
                }
                samples[k] = o[ch];
            }
            loss = _mm_setr_ps (st[0].loss, st[1].loss, 0.0f, 0.0f);
            dc = _mm_setr_ps (st[0].dc, st[1].dc, 0.0f, 0.0f);
            lp1 = _mm_setr_ps (st[0].lp1, st[1].lp1, 0.0f, 0.0f);
            lp2 = _mm_setr_ps (st[0].lp2, st[1].lp2, 0.0f, 0.0f);
        }
        alignas (16) float states[4][4];
        _mm_store_ps (states[0], loss);
        _mm_store_ps (states[1], dc);
        _mm_store_ps (states[2], lp1);
        _mm_store_ps (states[3], lp2);
        for (int ch = 0; ch < 2; ++ch)
        {
            st[ch].loss = states[0][ch];
            st[ch].dc = states[1][ch];
            st[ch].lp1 = states[2][ch];
            st[ch].lp2 = states[3][ch];
        }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& c = channels[ch];
        c.writePosition = st[ch].write;
        c.lossState = st[ch].loss;
        c.dcState = st[ch].dc;
        c.lowPass1 = st[ch].lp1;
        c.lowPass2 = st[ch].lp2;
    }
    wowNoise = wow;
    flutterNoise = flutter;
    scrapeNoise = scrape;
    amountSmoothed = smoothed;
    generator = random;
}
} // namespace vx::dsp
