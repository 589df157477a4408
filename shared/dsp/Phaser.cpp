#include "Phaser.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

namespace vx::dsp
{
namespace
{
// The coefficient curves eight wide where the processor has AVX2: the same inline functions
// lane by lane (no fused multiply-add), so the values are those of the four-wide passes.
bool cpuHasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}

const bool hasAvx2 = cpuHasAvx2();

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
    if (! std::isfinite (phase))
        phase = 0.0;
    if (inRight == nullptr)
        inRight = inLeft;

    const float r = (float) sampleRate;
    const float maxCorner = 0.45f * r;
    const float piOverRate = 3.14159265f / r;
    const double phaseStep = (double) rate / sampleRate;
    const float swing = depth * halfRange, mid = centre, highPass = feedbackCoefficient;
    const float* ins[2] = { inLeft, inRight };
    float* outs[2] = { outLeft, outRight };

    // Running state in locals: the sample pointers could alias members.
    float xs[2][kStages], ys[2][kStages], lp[2], fb[2];
    for (int c = 0; c < 2; ++c)
    {
        std::copy (allpassIn[c], allpassIn[c] + kStages, xs[c]);
        std::copy (allpassOut[c], allpassOut[c] + kStages, ys[c]);
        lp[c] = feedbackLowPass[c];
        fb[c] = feedbackValue[c];
    }
    double ph = phase;

    // The allpass coefficients follow only the LFO: they are worked out for a chunk at a
    // time with the vector curves, then the filters run sample by sample.
    constexpr int kChunk = 32;
    float coefficient[2][kChunk], work[kChunk], input[2][kChunk];

    for (int start = 0; start < n; start += kChunk)
    {
        const int count = std::min (kChunk, n - start);
        for (int c = 0; c < 2; ++c)
        {
            double p = ph;
            for (int k = 0; k < count; ++k)
            {
                // The right LFO runs a quarter cycle ahead.
                work[k] = (float) p + (c == 0 ? 0.0f : 0.25f);
                p += phaseStep;
                if (p >= 1.0)
                    p -= std::floor (p);
            }
            sinCyclesBlock (work, work, count);
            for (int k = 0; k < count; ++k)
                work[k] = work[k] * swing + mid;
            expBlock (work, work, count);
            for (int k = 0; k < count; ++k)
                work[k] = piOverRate * std::min (work[k] < 20.0f ? 20.0f : work[k], maxCorner);
            tanBlock (work, work, count);
            for (int k = 0; k < count; ++k)
                coefficient[c][k] = (work[k] - 1.0f) / (work[k] + 1.0f);
        }
        for (int k = 0; k < count; ++k)
        {
            ph += phaseStep;
            if (ph >= 1.0)
                ph -= std::floor (ph);
        }

        // Inputs first: an output may be an input, or both inputs the same buffer.
        for (int c = 0; c < 2; ++c)
            std::copy (ins[c] + start, ins[c] + start + count, input[c]);

        // Both channels in the lanes of one register: their feedback loops are independent
        // chains, and each lane does the scalar operations in the scalar order.
        {
            __m128 x1[kStages], y1[kStages];
            for (int s = 0; s < kStages; ++s)
            {
                x1[s] = _mm_setr_ps (xs[0][s], xs[1][s], 0.0f, 0.0f);
                y1[s] = _mm_setr_ps (ys[0][s], ys[1][s], 0.0f, 0.0f);
            }
            __m128 low = _mm_setr_ps (lp[0], lp[1], 0.0f, 0.0f), back = _mm_setr_ps (fb[0], fb[1], 0.0f, 0.0f);
            const __m128 hp = _mm_set1_ps (highPass), feedback = _mm_set1_ps (0.62f), half = _mm_set1_ps (0.5f);
            const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
            float* const outL = outs[0] + start;
            float* const outR = outs[1] + start;
            for (int k = 0; k < count; ++k)
            {
                const __m128 a = _mm_setr_ps (coefficient[0][k], coefficient[1][k], 0.0f, 0.0f);
                // A lane whose feedback or low-pass state is not finite restarts both at 0.
                const __m128 finite = _mm_and_ps (_mm_cmple_ps (_mm_and_ps (back, magnitudeMask), largest),
                                                  _mm_cmple_ps (_mm_and_ps (low, magnitudeMask), largest));
                back = _mm_and_ps (back, finite);
                low = _mm_and_ps (low, finite);

                const __m128 in = _mm_setr_ps (input[0][k], input[1][k], 0.0f, 0.0f);
                __m128 x = _mm_add_ps (in, _mm_mul_ps (feedback, back));
                for (int s = 0; s < kStages; ++s)
                {
                    const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (a, x), x1[s]), _mm_mul_ps (a, y1[s]));
                    x1[s] = x;
                    y1[s] = y;
                    x = y;
                }
                low = _mm_add_ps (low, _mm_mul_ps (_mm_sub_ps (x, low), hp));
                back = _mm_sub_ps (x, low);
                const __m128 out = _mm_add_ps (_mm_mul_ps (half, in), _mm_mul_ps (half, x));
                outL[k] = _mm_cvtss_f32 (out);
                outR[k] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
            }
            float lanes[4];
            for (int s = 0; s < kStages; ++s)
            {
                _mm_storeu_ps (lanes, x1[s]);
                xs[0][s] = lanes[0];
                xs[1][s] = lanes[1];
                _mm_storeu_ps (lanes, y1[s]);
                ys[0][s] = lanes[0];
                ys[1][s] = lanes[1];
            }
            _mm_storeu_ps (lanes, low);
            lp[0] = lanes[0];
            lp[1] = lanes[1];
            _mm_storeu_ps (lanes, back);
            fb[0] = lanes[0];
            fb[1] = lanes[1];
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        std::copy (xs[c], xs[c] + kStages, allpassIn[c]);
        std::copy (ys[c], ys[c] + kStages, allpassOut[c]);
        feedbackLowPass[c] = lp[c];
        feedbackValue[c] = fb[c];
    }
    phase = ph;
}
} // namespace vx::dsp
