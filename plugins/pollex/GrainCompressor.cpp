/*
 * Derives one gain from both channels and applies it in place. For each sample, process
 * high-passes left and right, averages their squares into one smoothed power, turns that into dB,
 * asks the knee curve for a target and glides the gain reduction towards it before adding makeup.
 * Filter history, power and gain reduction carry over between blocks, so a signal must arrive in
 * order, and prepare must run first to set the coefficients.
 */
#include "GrainCompressor.h"

#include "shared/dsp/FastMath.h"
#include "shared/dsp/SoftKnee.h"

#include <cmath>

namespace vx::pollex
{
namespace
{
float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

float detect (float x, float b0, float b1, float b2, float a1, float a2, float& x1, float& x2, float& y1, float& y2) noexcept
{
    float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // A bad output would feed back through y1 and y2 for good, and a fading tail would sink into
    // denormals, so both become zero here.
    if (! std::isfinite (y) || std::abs (y) < 1.0e-20f)
        y = 0.0f;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}
} // namespace

void GrainCompressor::prepare (double sr) noexcept
{
    sampleRate = sr > 0.0 ? sr : 44100.0;
    thresholdTarget = threshold = kThresholdDb;
    slopeTarget = slope = kSlope;
    makeupTarget = makeup = kMakeupDb;
    // At 48 kHz the exponent is about -2.08, so one sample closes some 88 % of the gap.
    attack = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.00001)));
    release = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.03)));
    levelSmoothing = (float) (1.0 - std::exp (-1.0 / (0.024 * sampleRate)));
    parameterSmoothing = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));

    // RBJ high-pass at 80 Hz, Q 1/sqrt 2, normalised by a0.
    const double w = 2.0 * 3.14159265358979323846 * 80.0 / sampleRate;
    const double alpha = std::sin (w) / (2.0 * 0.7071067811865476);
    const double cosW = std::cos (w);
    const double a0 = 1.0 + alpha;
    b0 = (float) ((1.0 + cosW) * 0.5 / a0);
    b1 = (float) (-(1.0 + cosW) / a0);
    b2 = b0;
    a1 = (float) (-2.0 * cosW / a0);
    a2 = (float) ((1.0 - alpha) / a0);
    reset();
}

void GrainCompressor::reset() noexcept
{
    left = {};
    right = {};
    power = 0.0f;
    gainReductionDb = 0.0f;
    makeup = makeupTarget;
}

void GrainCompressor::process (float* l, float* r, float* send, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        threshold += (thresholdTarget - threshold) * parameterSmoothing;
        slope += (slopeTarget - slope) * parameterSmoothing;
        makeup += (makeupTarget - makeup) * parameterSmoothing;

        const float yL = detect (finiteOrZero (l[i]), b0, b1, b2, a1, a2, left.x1, left.x2, left.y1, left.y2);
        const float yR = detect (finiteOrZero (r[i]), b0, b1, b2, a1, a2, right.x1, right.x2, right.y1, right.y2);
        power += (0.5f * (yL * yL + yR * yR) - power) * levelSmoothing;
        // Zero is allowed because the 1e-18 added below keeps the logarithm finite: silence reads
        // about -181 dB.
        if (power <= 1.0e-18f)
            power = 0.0f;
        // 10 log10 (p) as 10 log10 (2) x log2 (p).
        const float levelDb = 3.0102999566f * dsp::fast::log2 (power + 1.0e-18f) + kLevelOffsetDb;

        const float target = dsp::softKneeGain (slope, levelDb - threshold);
        // Reduction is negative dB, so a target at or above the current value means recovery and
        // takes the slower release.
        gainReductionDb += (target - gainReductionDb) * (target >= gainReductionDb ? release : attack);
        if (! std::isfinite (gainReductionDb))
            gainReductionDb = 0.0f;

        const float gain = dsp::fast::dbToGain (gainReductionDb + makeup);
        l[i] *= gain;
        r[i] *= gain;
        if (send != nullptr)
            send[i] *= gain;
    }
}
} // namespace vx::pollex
