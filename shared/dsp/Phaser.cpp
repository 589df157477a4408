#include "Phaser.h"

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
    const float* ins[2] = { inLeft, inRight };
    float* outs[2] = { outLeft, outRight };

    for (int i = 0; i < n; ++i)
    {
        const float twoPiPhase = (float) (2.0 * 3.141592653589793 * phase);
        for (int c = 0; c < 2; ++c)
        {
            const float lfo = std::sin (c == 0 ? twoPiPhase : twoPiPhase + 1.5707963f);
            float corner = std::exp (lfo * depth * halfRange + centre);
            corner = std::min (corner < 20.0f ? 20.0f : corner, maxCorner);
            const float t = std::tan (piOverRate * corner);
            const float a = (t - 1.0f) / (t + 1.0f);

            if (! std::isfinite (feedbackValue[c]) || ! std::isfinite (feedbackLowPass[c]))
                feedbackValue[c] = feedbackLowPass[c] = 0.0f;

            const float in = ins[c][i];
            float x = in + 0.62f * feedbackValue[c];
            float* xs = allpassIn[c];
            float* ys = allpassOut[c];
            for (int k = 0; k < kStages; ++k)
            {
                const float y = a * x + xs[k] - a * ys[k];
                xs[k] = x;
                ys[k] = y;
                x = y;
            }
            feedbackLowPass[c] += (x - feedbackLowPass[c]) * feedbackCoefficient;
            feedbackValue[c] = x - feedbackLowPass[c];
            outs[c][i] = 0.5f * in + 0.5f * x;
        }

        phase += phaseStep;
        if (phase >= 1.0)
            phase -= std::floor (phase);
    }
}
} // namespace vx::dsp
