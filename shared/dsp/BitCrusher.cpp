#include "BitCrusher.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
constexpr std::uint32_t kLeftSeed = 523124044u;
constexpr std::uint32_t kRightSeed = 983586875u;

SvfCoefficients design (float cutoff, double sampleRate) noexcept
{
    const double f = std::min ((double) std::max (cutoff, 10.0f), 0.49 * sampleRate);
    return SvfCoefficients::lowPass (f, sampleRate);
}

} // namespace

void BitCrusher::computeCoefficients() noexcept
{
    post = design (postCutoffSmoothed, sampleRate);
    pre = design (preCutoffSmoothed, sampleRate);
    postDesigned = postCutoffSmoothed;
    preDesigned = preCutoffSmoothed;
}

void BitCrusher::prepare (double rate) noexcept
{
    sampleRate = rate;
    holdFactor = 1;
    preCutoffTarget = preCutoffSmoothed = (float) (0.49 * rate);
    postCutoffTarget = postCutoffSmoothed = 20000.0f;
    controlCoefficient = (float) (1.0 - std::exp (-2.0 * 3.141592653589793 * 250.0 * 16.0 / rate));
    computeCoefficients();
    controlCounter = 0;
    for (auto& c : channels)
        c = Channel {};
    channels[0].random = Xorshift32 (kLeftSeed);
    channels[1].random = Xorshift32 (kRightSeed);
}

void BitCrusher::reset() noexcept
{
    controlCounter = 0;
    for (auto& c : channels)
        c = Channel {};
    channels[0].random = Xorshift32 (kLeftSeed);
    channels[1].random = Xorshift32 (kRightSeed);
    postCutoffSmoothed = postCutoffTarget;
    preCutoffSmoothed = preCutoffTarget;
    computeCoefficients();
}

void BitCrusher::process (float* left, float* right, int numSamples) noexcept
{
    const bool postBypass = postCutoffTarget >= 19000.0f && postCutoffSmoothed >= 19000.0f;
    const bool quantise = bits < 16.0f;
    if (numSamples < 1 || (postBypass && ! quantise && holdFactor <= 1))
        return;

    // State in locals: the sample stores could alias the members.
    float* io[2] = { left, right };
    const int hold = holdFactor;
    const float q = step;
    Channel state[2] = { channels[0], channels[1] };
    SvfCoefficients preNow = pre, postNow = post;
    int counter = controlCounter;
    for (int i = 0; i < numSamples; ++i)
    {
        if (counter == 0)
        {
            postCutoffSmoothed += (postCutoffTarget - postCutoffSmoothed) * controlCoefficient;
            preCutoffSmoothed += (preCutoffTarget - preCutoffSmoothed) * controlCoefficient;
            // The design is a pure function of the cutoff: once the glide has settled the
            // same coefficients would come out again.
            if (postCutoffSmoothed != postDesigned)
            {
                post = design (postCutoffSmoothed, sampleRate);
                postDesigned = postCutoffSmoothed;
            }
            if (preCutoffSmoothed != preDesigned)
            {
                pre = design (preCutoffSmoothed, sampleRate);
                preDesigned = preCutoffSmoothed;
            }
            preNow = pre;
            postNow = post;
        }

        for (int c = 0; c < 2; ++c)
        {
            if (io[c] == nullptr)
                continue;
            auto& ch = state[c];
            float x = io[c][i];
            if (hold > 1)
            {
                if (preFilterOn)
                    x = svfLowPass (preNow, ch.pre[0], ch.pre[1], x);
                if (ch.holdCounter < 1)
                {
                    ch.held = x;
                    ch.holdCounter = hold;
                    if (jitter > 0.0f)
                    {
                        const float r = ch.random.nextUnipolar();
                        const auto offset = (int) std::lround (jitter * 0.3f * (float) hold * (2.0f * r - 1.0f));
                        ch.holdCounter = std::max (1, hold + offset);
                    }
                }
                else
                {
                    x = ch.held;
                }
                --ch.holdCounter;
            }
            if (quantise)
                x = std::floor (x / q + 0.5f) * q;
            if (! postBypass)
                x = svfLowPass (postNow, ch.post[0], ch.post[1], x);
            io[c][i] = x;
        }

        counter = (counter + 1) & 15;
    }
    controlCounter = counter;
    channels[0] = state[0];
    channels[1] = state[1];
}
} // namespace vx::dsp
