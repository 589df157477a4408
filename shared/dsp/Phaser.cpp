#include "Phaser.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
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
    const float swing = depth * halfRange, mid = centre, k = feedbackCoefficient;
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

    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            // The right LFO runs a quarter cycle ahead.
            const float lfo = fast::sinCycles ((float) ph + (c == 0 ? 0.0f : 0.25f));
            float corner = fast::exp (lfo * swing + mid);
            corner = std::min (corner < 20.0f ? 20.0f : corner, maxCorner);
            const float t = fast::tan (piOverRate * corner);
            const float a = (t - 1.0f) / (t + 1.0f);

            if (! std::isfinite (fb[c]) || ! std::isfinite (lp[c]))
                fb[c] = lp[c] = 0.0f;

            const float in = ins[c][i];
            float x = in + 0.62f * fb[c];
            for (int s = 0; s < kStages; ++s)
            {
                const float y = a * x + xs[c][s] - a * ys[c][s];
                xs[c][s] = x;
                ys[c][s] = y;
                x = y;
            }
            lp[c] += (x - lp[c]) * k;
            fb[c] = x - lp[c];
            outs[c][i] = 0.5f * in + 0.5f * x;
        }

        ph += phaseStep;
        if (ph >= 1.0)
            ph -= std::floor (ph);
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
