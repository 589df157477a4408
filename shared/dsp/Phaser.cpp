#include "Phaser.h"
#include "Coefficients.h"
#include "CpuFeatures.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace vx::dsp
{
namespace
{
using V4 = __m128;
inline V4 splat (float x) noexcept { return _mm_set1_ps (x); }
/** Two floats into the low lanes, zeros above. */
inline V4 pair (const float* p) noexcept { return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p)); }

} // namespace

void Phaser::prepare (double newRate)
{
    sampleRate = newRate > 0.0 ? newRate : 44100.0;
    centre = 6.5085015f;
    halfRange = 0.98704052f;
    feedbackCoefficient = (float) onePoleForHz (90.0, sampleRate);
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
    runForCpu ([&] (auto) VX_CPU_BODY { processBody (inLeft, inRight, outLeft, outRight, n); });
}

inline __attribute__ ((always_inline)) void Phaser::processBody (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    if (! std::isfinite (phase))
        phase = 0.0;
    if (inRight == nullptr)
        inRight = inLeft;

    const float r = (float) sampleRate;
    const float maxCorner = 0.45f * r;
    const float piOverRate = kPiF / r;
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
    // time, left and right interleaved, in vector passes through the curves; then the
    // filters run sample by sample.
    constexpr int kChunk = 32;
    alignas (16) float coefficient[3][2 * kChunk]; // a, a^2 and a^3, left and right in turn
    float phases[2 * kChunk], input[2][kChunk];
    // The LFO's phases, left and right in turn; the right LFO runs a quarter cycle ahead.
    const auto nextPhase = [&ph, phaseStep, &phases] (int k) noexcept {
        phases[2 * k] = (float) ph;
        phases[2 * k + 1] = (float) ph + 0.25f;
        ph += phaseStep;
        if (ph >= 1.0)
            ph -= std::floor (ph);
    };
    for (int k = 0; k < std::min (kChunk, n); ++k)
        nextPhase (k);

    for (int start = 0; start < n; start += kChunk)
    {
        const int count = std::min (kChunk, n - start);
        const int nextCount = std::min (kChunk, n - start - count); // the next chunk's, at most count
        float* const as = coefficient[0];
        // Short passes rather than one long one: within a pass the values are independent,
        // so the processor overlaps many more of them.
        const int both = 2 * count;
        for (int j = 0; j < both; ++j)
            as[j] = fast::sinCycles (phases[j]) * swing + mid;
        for (int j = 0; j < both; ++j)
        {
            const float corner = fast::exp (as[j]);
            as[j] = piOverRate * std::min (corner < 20.0f ? 20.0f : corner, maxCorner);
        }
        for (int j = 0; j < both; ++j)
            as[j] = fast::tan (as[j]);
        for (int j = 0; j < both; ++j)
        {
            const float t = as[j];
            const float a = (t - 1.0f) / (t + 1.0f), a2 = a * a;
            as[j] = a;
            coefficient[1][j] = a2;
            coefficient[2][j] = a2 * a;
        }

        // Inputs first: an output may be an input, or both inputs the same buffer.
        for (int c = 0; c < 2; ++c)
            std::copy (ins[c] + start, ins[c] + start + count, input[c]);
        float* const outL = outs[0] + start;
        float* const outR = outs[1] + start;

        // Both channels as two lanes of one vector. Stage by stage the chain through the
        // feedback would be six multiply-adds long; the third and sixth outputs are instead
        // a^3 times their triple's input plus the triple's state terms, worked out beside
        // the chain, so it is two multiply-adds long. The stages between keep their form.
        for (int k = 0; k < count; ++k)
        {
            const V4 a = pair (coefficient[0] + 2 * k), a2 = pair (coefficient[1] + 2 * k), a3 = pair (coefficient[2] + 2 * k);
            // isfinite on the lanes: x - x is 0 exactly for finite x.
            const V4 finite = (fb - fb) + (lp - lp);
            if (__builtin_expect (_mm_movemask_ps (_mm_cmpneq_ps (finite, V4 {})) != 0, 0))
            {
                // A non-finite input reached the loop: that side starts again from silence, its
                // allpass states too, or they would hold the NaN for good.
                const V4 ok = _mm_cmpeq_ps (finite, V4 {});
                fb = _mm_and_ps (fb, ok);
                lp = _mm_and_ps (lp, ok);
                x0 = _mm_and_ps (x0, ok);
                for (auto& stage : y)
                    stage = _mm_and_ps (stage, ok);
            }
            const V4 in = _mm_unpacklo_ps (_mm_load_ss (input[0] + k), _mm_load_ss (input[1] + k));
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
            const V4 out = half * in + half * y[5];
            _mm_store_ss (outL + k, out);
            _mm_store_ss (outR + k, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
            // The next chunk's phases here, where their chain of adds runs beside the filters'.
            if (k < nextCount)
                nextPhase (k);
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
