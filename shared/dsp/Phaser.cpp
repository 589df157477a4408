#include "Phaser.h"
#include "CpuFeatures.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
// The coefficient curves eight wide where the processor has AVX2: the same inline functions
// lane by lane (no fused multiply-add), so the values are those of the four-wide passes.
const bool hasAvx2 = vx::dsp::cpuHasAvx2();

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

        // Both channels in the same step: their feedback loops are independent chains.
        for (int k = 0; k < count; ++k)
        {
            for (int c = 0; c < 2; ++c)
            {
                float* output = outs[c] + start;
                const float a = coefficient[c][k];
                if (! std::isfinite (fb[c]) || ! std::isfinite (lp[c]))
                    fb[c] = lp[c] = 0.0f;

                // fb holds the feedback already scaled by its 0.62 gain. The first stage
                // takes it as a (in + fb) = a fb + a in, the input's part off the chain.
                const float in = input[c][k];
                const float feedback = fb[c];
                float x = in + feedback;
                {
                    const float y = a * feedback + (a * in + (xs[c][0] - a * ys[c][0]));
                    xs[c][0] = x;
                    ys[c][0] = y;
                    x = y;
                }
                for (int s = 1; s < kStages; ++s)
                {
                    // The state terms are summed first, off the chain through the stages.
                    const float y = a * x + (xs[c][s] - a * ys[c][s]);
                    xs[c][s] = x;
                    ys[c][s] = y;
                    x = y;
                }
                // 0.62 (x - lp) after the low-pass step, as (x - lp) 0.62 (1 - c): shorter
                // on the way back to the input.
                const float rise = x - lp[c];
                lp[c] += rise * highPass;
                fb[c] = rise * keep;
                output[k] = 0.5f * in + 0.5f * x;
            }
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
