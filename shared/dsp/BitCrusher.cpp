#include "BitCrusher.h"
#include "Coefficients.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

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


/** std::lround for the small jitter offsets, without the library call. */
int roundHalfAway (float v) noexcept
{
    const int whole = (int) v;
    const float rest = v - (float) whole; // exact
    if (rest >= 0.5f)
        return whole + 1;
    if (rest <= -0.5f)
        return whole - 1;
    return whole;
}

/** x = floor (x / q + 0.5) * q, four at a time: the floor from a truncation corrected
    downwards, values of 2^23 and above (already whole) and NaN passed as they are. */
void quantiseRun (float* x, float q, int n) noexcept
{
    const __m128 qV = _mm_set1_ps (q), half = _mm_set1_ps (0.5f), one = _mm_set1_ps (1.0f);
    const __m128 big = _mm_set1_ps (8388608.0f), absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    int k = 0;
    for (; k + 3 < n; k += 4)
    {
        const __m128 y = _mm_add_ps (_mm_div_ps (_mm_loadu_ps (x + k), qV), half);
        const __m128 t = _mm_cvtepi32_ps (_mm_cvttps_epi32 (y));
        const __m128 f = _mm_sub_ps (t, _mm_and_ps (_mm_cmpgt_ps (t, y), one));
        const __m128 small = _mm_cmplt_ps (_mm_and_ps (y, absMask), big);
        const __m128 whole = _mm_or_ps (_mm_and_ps (small, f), _mm_andnot_ps (small, y));
        _mm_storeu_ps (x + k, _mm_mul_ps (whole, qV));
    }
    for (; k < n; ++k)
        x[k] = std::floor (x[k] / q + 0.5f) * q;
}

void svfRun (const SvfCoefficients& c, float* state, float* x, int n) noexcept
{
    const SvfCoefficients k = c; // a local copy: the sample stores could alias c
    float s1 = state[0], s2 = state[1];
    for (int i = 0; i < n; ++i)
        x[i] = svfLowPass (k, s1, s2, x[i]);
    state[0] = s1;
    state[1] = s2;
}

void svfRunPair (const SvfCoefficients& c, float* stateL, float* stateR, float* l, float* r, int n) noexcept
{
    // Left and right in the low two lanes of one vector; the same operations per lane as
    // svfLowPass.
    const __m128 a1 = _mm_set1_ps (c.a1), a2 = _mm_set1_ps (c.a2), a3 = _mm_set1_ps (c.a3), two = _mm_set1_ps (2.0f);
    __m128 s1 = _mm_setr_ps (stateL[0], stateR[0], 0.0f, 0.0f);
    __m128 s2 = _mm_setr_ps (stateL[1], stateR[1], 0.0f, 0.0f);
    for (int k = 0; k < n; ++k)
    {
        const __m128 x = _mm_unpacklo_ps (_mm_load_ss (l + k), _mm_load_ss (r + k));
        const __m128 u = _mm_sub_ps (x, s2);
        const __m128 b = _mm_add_ps (_mm_mul_ps (a1, s1), _mm_mul_ps (a2, u));
        const __m128 low = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (a2, s1)), _mm_mul_ps (a3, u));
        s1 = _mm_sub_ps (_mm_mul_ps (two, b), s1);
        s2 = _mm_sub_ps (_mm_mul_ps (two, low), s2);
        _mm_store_ss (l + k, low);
        _mm_store_ss (r + k, _mm_shuffle_ps (low, low, 1));
    }
    stateL[0] = _mm_cvtss_f32 (s1);
    stateR[0] = _mm_cvtss_f32 (_mm_shuffle_ps (s1, s1, 1));
    stateL[1] = _mm_cvtss_f32 (s2);
    stateR[1] = _mm_cvtss_f32 (_mm_shuffle_ps (s2, s2, 1));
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
    controlCoefficient = (float) onePoleForHz (250.0 * 16.0, rate);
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
    const bool holding = hold > 1;
    const bool preOn = holding && preFilterOn;
    const float jitterNow = jitter;
    const float q = step;
    Channel state[2] = { channels[0], channels[1] };
    int counter = controlCounter;
    const bool both = left != nullptr && right != nullptr && left != right;

    // Each stage runs over the samples up to the next control tick, where the coefficients
    // may change; the stages of a sample keep their order, so the result is the same as
    // sample by sample.
    for (int start = 0; start < numSamples;)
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
        }
        const int count = std::min (16 - counter, numSamples - start);
        const SvfCoefficients preNow = pre, postNow = post;

        // Both channels' filters in one loop, so that their recursions overlap.
        if (preOn && both)
            svfRunPair (preNow, state[0].pre, state[1].pre, left + start, right + start, count);
        for (int c = 0; c < 2; ++c)
        {
            if (io[c] == nullptr)
                continue;
            auto& ch = state[c];
            float* x = io[c] + start;
            if (preOn && ! both)
                svfRun (preNow, ch.pre, x, count);
            if (holding)
            {
                int remaining = ch.holdCounter;
                float held = ch.held;
                for (int k = 0; k < count; ++k)
                {
                    if (remaining < 1)
                    {
                        held = x[k];
                        remaining = hold;
                        if (jitterNow > 0.0f)
                        {
                            const float r = ch.random.nextUnipolar();
                            const int offset = roundHalfAway (jitterNow * 0.3f * (float) hold * (2.0f * r - 1.0f));
                            remaining = std::max (1, hold + offset);
                        }
                    }
                    x[k] = held;
                    --remaining;
                }
                ch.holdCounter = remaining;
                ch.held = held;
            }
            if (quantise)
                quantiseRun (x, q, count);
            if (! postBypass && ! both)
                svfRun (postNow, ch.post, x, count);
        }
        if (! postBypass && both)
            svfRunPair (postNow, state[0].post, state[1].post, left + start, right + start, count);

        start += count;
        counter = (counter + count) & 15;
    }
    controlCounter = counter;
    channels[0] = state[0];
    channels[1] = state[1];
}
} // namespace vx::dsp
