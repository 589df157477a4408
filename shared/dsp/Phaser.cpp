#include "Phaser.h"
#include "CpuFeatures.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace vx::dsp
{
namespace
{
// The coefficient curves eight wide where the processor has AVX2: the same inline functions
// lane by lane (no fused multiply-add), so the values are those of the four-wide passes.
const bool hasAvx2 = vx::dsp::cpuHasAvx2();

using V4 = __m128;
inline V4 splat (float x) noexcept { return _mm_set1_ps (x); }
inline V4 load (const float* p) noexcept { return _mm_load_ps (p); }
inline void store (float* p, V4 v) noexcept { _mm_store_ps (p, v); }

__attribute__ ((target ("avx2"))) void sinCyclesBlockAvx2 (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = fast::sinCycles (in[i]);
}

__attribute__ ((target ("avx2"))) void expBlockAvx2 (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = fast::exp (in[i]);
}

__attribute__ ((target ("avx2"))) void tanBlockAvx2 (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = fast::tan (in[i]);
}

void sinCyclesBlock (const float* in, float* out, int n) noexcept
{
    if (hasAvx2)
        sinCyclesBlockAvx2 (in, out, n);
    else
        fast::sinCyclesBlock (in, out, n);
}

void expBlock (const float* in, float* out, int n) noexcept
{
    if (hasAvx2)
        expBlockAvx2 (in, out, n);
    else
        fast::expBlock (in, out, n);
}

void tanBlock (const float* in, float* out, int n) noexcept
{
    if (hasAvx2)
        tanBlockAvx2 (in, out, n);
    else
        fast::tanBlock (in, out, n);
}
} // namespace

void Phaser::prepare (double newRate)
{
    sampleRate = newRate > 0.0 ? newRate : 44100.0;
    centre = 6.5085015f;
    halfRange = 0.98704052f;
    feedbackCoefficient = (float) (1.0 - std::exp (-2.0 * 3.141592653589793 * 90.0 / sampleRate));
    reset();
}

void Phaser::reset() noexcept
{
    phase = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        feedbackLowPass[c] = feedbackValue[c] = 0.0f;
        std::fill (allpassOut[c], allpassOut[c] + kStages, 0.0f);
        std::fill (allpassIn[c], allpassIn[c] + kStages, 0.0f);
    }
}

void Phaser::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    if (hasAvx2)
        processAvx2 (inLeft, inRight, outLeft, outRight, n);
    else
        processSse2 (inLeft, inRight, outLeft, outRight, n);
}

// The same body twice: with AVX2 the compiler only encodes the same operations (no fused
// multiply-add), so both give the same samples.
__attribute__ ((target ("avx2"))) void Phaser::processAvx2 (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    processBody (inLeft, inRight, outLeft, outRight, n);
}

void Phaser::processSse2 (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    processBody (inLeft, inRight, outLeft, outRight, n);
}

inline __attribute__ ((always_inline)) void Phaser::processBody (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    if (! std::isfinite (phase))
        phase = 0.0;
    if (inRight == nullptr)
        inRight = inLeft;

    const float r = (float) sampleRate;
    const float maxCorner = 0.45f * r;
    const float piOverRate = 3.14159265f / r;
    const double phaseStep = (double) rate / sampleRate;
    const float swing = depth * halfRange, mid = centre, highPass = feedbackCoefficient;
    const float keep = 0.62f * (1.0f - highPass);
    const float* ins[2] = { inLeft, inRight };
    float* outs[2] = { outLeft, outRight };

    // Running state in locals, left and right as the first two lanes: the sample pointers
    // could alias members.
    V4 x0 {}, y[kStages] {}, lp {}, fb {};
    for (int c = 0; c < 2; ++c)
    {
        x0[c] = allpassIn[c][0];
        for (int s = 0; s < kStages; ++s)
            y[s][c] = allpassOut[c][s];
        lp[c] = feedbackLowPass[c];
        fb[c] = feedbackValue[c];
    }
    const V4 highPassV = splat (highPass), keepV = splat (keep), half = splat (0.5f);
    double ph = phase;

    // The allpass coefficients follow only the LFO: they are worked out for a chunk at a
    // time with the vector curves, both channels in one pass, then the filters run sample
    // by sample.
    constexpr int kChunk = 32;
    alignas (16) float coefficient[3][kChunk][4] {}; // a, a^2, a^3 per sample, lanes left and right
    alignas (16) float lanes[kChunk][4] {};          // the inputs, then the outputs
    float work[2 * kChunk];

    for (int start = 0; start < n; start += kChunk)
    {
        const int count = std::min (kChunk, n - start);
        for (int k = 0; k < count; ++k)
        {
            // The right LFO runs a quarter cycle ahead.
            work[k] = (float) ph;
            work[count + k] = (float) ph + 0.25f;
            ph += phaseStep;
            if (ph >= 1.0)
                ph -= std::floor (ph);
        }
        const int both = 2 * count;
        sinCyclesBlock (work, work, both);
        for (int k = 0; k < both; ++k)
            work[k] = work[k] * swing + mid;
        expBlock (work, work, both);
        for (int k = 0; k < both; ++k)
            work[k] = piOverRate * std::min (work[k] < 20.0f ? 20.0f : work[k], maxCorner);
        tanBlock (work, work, both);
        for (int k = 0; k < both; ++k)
            work[k] = (work[k] - 1.0f) / (work[k] + 1.0f);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < count; ++k)
            {
                const float a = work[c * count + k], a2 = a * a;
                coefficient[0][k][c] = a;
                coefficient[1][k][c] = a2;
                coefficient[2][k][c] = a2 * a;
            }

        // Inputs first: an output may be an input, or both inputs the same buffer.
        for (int k = 0; k < count; ++k)
        {
            lanes[k][0] = ins[0][start + k];
            lanes[k][1] = ins[1][start + k];
        }

        // Both channels as two lanes of one vector. Stage by stage the chain through the
        // feedback would be six multiply-adds long; the third and sixth outputs are instead
        // a^3 times their triple's input plus the triple's state terms, worked out beside
        // the chain, so it is two multiply-adds long. The stages between keep their form.
        for (int k = 0; k < count; ++k)
        {
            const V4 a = load (coefficient[0][k]), a2 = load (coefficient[1][k]), a3 = load (coefficient[2][k]);
            // isfinite on the lanes: x - x is 0 exactly for finite x.
            const V4 finite = (fb - fb) + (lp - lp);
            if (__builtin_expect (_mm_movemask_ps (_mm_cmpneq_ps (finite, V4 {})) != 0, 0))
            {
                const V4 ok = _mm_cmpeq_ps (finite, V4 {});
                fb = _mm_and_ps (fb, ok);
                lp = _mm_and_ps (lp, ok);
            }
            const V4 in = load (lanes[k]);
            const V4 c0 = x0 - a * y[0], c1 = y[0] - a * y[1], c2 = y[1] - a * y[2];
            const V4 c3 = y[2] - a * y[3], c4 = y[3] - a * y[4], c5 = y[4] - a * y[5];
            const V4 first = (c2 + a * c1) + a2 * c0, second = (c5 + a * c4) + a2 * c3;
            const V4 feedback = fb;
            x0 = in + feedback;
            y[0] = a * feedback + (a * in + c0);
            y[1] = a * y[0] + c1;
            y[2] = a3 * feedback + (a3 * in + first);
            y[3] = a * y[2] + c3;
            y[4] = a * y[3] + c4;
            y[5] = a3 * y[2] + second;
            const V4 rise = y[5] - lp;
            lp += rise * highPassV;
            fb = rise * keepV;
            store (lanes[k], half * in + half * y[5]);
        }
        for (int k = 0; k < count; ++k)
        {
            outs[0][start + k] = lanes[k][0];
            outs[1][start + k] = lanes[k][1];
        }
    }

    // Back to the members; the second to sixth stage inputs are the outputs before them.
    for (int c = 0; c < 2; ++c)
    {
        allpassIn[c][0] = x0[c];
        for (int s = 0; s < kStages; ++s)
            allpassOut[c][s] = y[s][c];
        for (int s = 1; s < kStages; ++s)
            allpassIn[c][s] = allpassOut[c][s - 1];
        feedbackLowPass[c] = lp[c];
        feedbackValue[c] = fb[c];
    }
    phase = ph;
}
} // namespace vx::dsp
