/*
 * Renders the same material through the block-based bit crusher and through a scalar model of it,
 * then demands equal samples. One template writes the settings into both objects, and both get the
 * same host blocks and the same settings change halfway through. Because the comparison is exact,
 * the model has to keep the order and precision of the float operations, not just the maths.
 * Prepare comes before the settings, since it resets the pre-filter target that the settings then
 * overwrite.
 */
#include "dsp/PlainForms.h"

#include "shared/dsp/BitCrusher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace
{
using vx::dsp::BitCrusher;
using vx::test::Buffer;
namespace plain = vx::test::plain;

/** The bit crusher one sample at a time: the cutoffs glide at each 16th sample, then per
    channel the anti-alias low-pass, the hold with its jittered length, the quantiser and
    the post low-pass (state-variable low-passes, k = sqrt 2). */
struct PlainCrusher
{
    // Holds coefficients and no signal state: the caller passes two floats of state, so one design
    // serves both channels.
    struct Filter
    {
        float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;

        void design (float cutoff, double rate)
        {
            // The upper clamp keeps the tangent below its pole at half the sample rate. At 8000 Hz
            // a 20000 Hz cutoff is designed at 3920 Hz.
            const double f = std::min ((double) std::max (cutoff, 10.0f), 0.49 * rate);
            const auto g = (float) std::tan (3.141592653589793 * f / rate);
            a1 = 1.0f / (1.0f + g * (g + 1.4142135f));
            a2 = g * a1;
            a3 = g * a2;
        }
        float operator() (float* s, float x) const
        {
            const float u = x - s[1];
            const float band = a1 * s[0] + a2 * u, low = s[1] + a2 * s[0] + a3 * u;
            // Each new state is twice the integrator's output less its old state, so both outputs
            // have to be worked out before either state is overwritten.
            s[0] = 2.0f * band - s[0];
            s[1] = 2.0f * low - s[1];
            return low;
        }
    };
    struct Channel
    {
        // Samples left in the current hold. Zero at the start makes the first sample a fresh one.
        int count = 0;
        float held = 0.0f, pre[2] {}, post[2] {};
        plain::Xorshift random { 0 };
    };

    double rate = 44100.0;
    // The step is not derived from the bits here, so whoever sets one must set the other.
    float bits = 16.0f, step = 2.0f / 65536.0f, jitter = 0.0f;
    int hold = 1;
    bool preOn = true;
    float postTarget = 20000.0f, post = 20000.0f, preTarget = 0.0f, pre = 0.0f, control = 0.0f;
    Filter postFilter, preFilter;
    // Kept between calls, so control ticks stay 16 processed samples apart however the host cuts
    // its blocks.
    int counter = 0;
    Channel channels[2];

    void prepare (double r)
    {
        rate = r;
        preTarget = pre = (float) (0.49 * r);
        // Share of the remaining distance that a cutoff covers per tick. At 44100 Hz the exponent
        // is about -0.57, which gives roughly 0.43.
        control = (float) (1.0 - std::exp (-2.0 * 3.141592653589793 * 250.0 * 16.0 / r));
        postFilter.design (post, r);
        preFilter.design (pre, r);
        // The channels get different seeds, and these must lead to the crusher's own random
        // sequence or the jittered hold lengths would part ways.
        channels[0] = { 0, 0.0f, {}, {}, { 523124044u } };
        channels[1] = { 0, 0.0f, {}, {}, { 983586875u } };
    }

    void process (float* left, float* right, int n)
    {
        // Both the target and the gliding value must be high before the post low-pass drops out,
        // so a cutoff rising from 3000 to 20000 Hz keeps filtering until the glide has passed
        // 19000.
        const bool bypass = postTarget >= 19000.0f && post >= 19000.0f, quantise = bits < 16.0f;
        // With no stage to run, the call leaves the counter, the glides and the filter states
        // where they were.
        if (n < 1 || (bypass && ! quantise && hold <= 1))
            return;
        for (int i = 0; i < n; ++i)
        {
            // The tick precedes the sample, so the first sample after prepare already uses a moved
            // cutoff.
            if (counter == 0)
            {
                post += (postTarget - post) * control;
                pre += (preTarget - pre) * control;
                postFilter.design (post, rate);
                preFilter.design (pre, rate);
            }
            for (int c = 0; c < 2; ++c)
            {
                auto& ch = channels[c];
                float& x = (c == 0 ? left : right)[i];
                if (hold > 1)
                {
                    // The low-pass also runs on samples that the hold then replaces, which keeps
                    // its state following the input without gaps.
                    if (preOn)
                        x = preFilter (ch.pre, x);
                    if (ch.count < 1)
                    {
                        ch.held = x;
                        ch.count = hold;
                        if (jitter > 0.0f)
                        {
                            // The draw is made to advance the generator; the length comes from its
                            // state, scaled by 2 to the power -32. A state of 2^31 gives r = 0.5
                            // and leaves the hold unchanged.
                            ch.random.bipolar();
                            const float r = (float) ch.random.s * 2.3283064365386963e-10f;
                            // With hold 7 and jitter 1 the offset reaches 2.1 at most and rounds
                            // to 2, so lengths run from 5 to 9. The floor of 1 keeps a hold from
                            // having no length.
                            ch.count = std::max (1, hold + (int) std::lround (jitter * 0.3f * (float) hold * (2.0f * r - 1.0f)));
                        }
                    }
                    else
                        x = ch.held;
                    --ch.count;
                }
                if (quantise)
                    x = std::floor (x / step + 0.5f) * step;
                if (! bypass)
                    x = postFilter (ch.post, x);
            }
            counter = (counter + 1) % 16;
        }
    }
};

// One set of controls for either crusher. A pre-filter cutoff of zero stands for 0.49 of the
// sample rate.
struct Settings
{
    float bits;
    int hold;
    float jitter;
    bool preOn;
    float postCutoff, preCutoff;

    template <typename Crusher>
    void apply (Crusher& c, double rate) const
    {
        c.bits = bits;
        c.step = 2.0f / std::pow (2.0f, bits);
        c.jitter = jitter;
        // The two types name the same controls differently. The branch not taken is discarded at
        // compile time, so member names missing from a type cause no error.
        if constexpr (std::is_same_v<Crusher, BitCrusher>)
        {
            c.holdFactor = hold;
            c.preFilterOn = preOn;
            c.postCutoffTarget = postCutoff;
            c.preCutoffTarget = preCutoff > 0.0f ? preCutoff : (float) (0.49 * rate);
        }
        else
        {
            c.hold = hold;
            c.preOn = preOn;
            c.postTarget = postCutoff;
            c.preTarget = preCutoff > 0.0f ? preCutoff : (float) (0.49 * rate);
        }
    }
};
} // namespace

TEST (BitCrusherPlain, GivesThePlainFormsSamplesExactly)
{
    // The crusher runs each stage over the samples up to the next control tick, both
    // channels' filters side by side and the quantiser four at a time, and claims the
    // per-sample order's samples: holds with and without jitter, cutoff glides, the
    // pre-filter on and off, no hold at all, mixed host blocks and every rate.
    struct Case
    {
        double rate;
        Settings start, later;
        bool nearHalves = false; // inputs a hair around half a quantiser step, which goes up
    };
    const Case cases[] = {
        { 8000.0, { 8.0f, 4, 0.0f, true, 3000.0f, 1500.0f }, { 4.0f, 7, 1.0f, false, 20000.0f, 0.0f } },
        { 44100.0, { 16.0f, 1, 0.0f, true, 5000.0f, 0.0f }, { 6.0f, 3, 0.6f, true, 12000.0f, 4000.0f } },
        { 48000.0, { 5.0f, 6, 0.8f, true, 20000.0f, 6000.0f }, { 12.0f, 1, 0.0f, true, 2000.0f, 0.0f } },
        { 96000.0, { 10.0f, 12, 0.3f, false, 8000.0f, 0.0f }, { 3.0f, 2, 1.0f, true, 19500.0f, 9000.0f } },
        { 48000.0, { 4.0f, 1, 0.0f, true, 20000.0f, 0.0f }, { 7.0f, 1, 0.0f, true, 20000.0f, 0.0f }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const int total = (int) (0.3 * c.rate);
        auto in = plain::burstsAndSines (2, total, c.rate, 0.7f);
        if (c.nearHalves)
            for (int i = 0; i < total; ++i)
            {
                // The step must be that of the settings in force at sample i, so it switches at
                // the same midpoint as the settings do.
                const float q = 2.0f / std::pow (2.0f, i < total / 2 ? c.start.bits : c.later.bits);
                const float offsets[] = { -3.0e-4f, -1.0e-4f, 0.0f, 1.0e-4f };
                for (int ch = 0; ch < 2; ++ch)
                    in.setSample (ch, i, ((float) ((i + ch) % 13 - 6) + 0.5f + offsets[(i / 13) % 4]) * q);
            }

        BitCrusher crusher;
        PlainCrusher reference;
        crusher.prepare (c.rate);
        reference.prepare (c.rate);
        c.start.apply (crusher, c.rate);
        c.start.apply (reference, c.rate);

        auto got = in, expected = in;
        const std::vector<int> changes { total / 2 };
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { c.later.apply (crusher, c.rate); },
                           [&] (int at, int n) { crusher.process (got.getWritePointer (0, at), got.getWritePointer (1, at), n); });
        // The same host blocks: whether the post low-pass is bypassed is decided once a call.
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { c.later.apply (reference, c.rate); },
                           [&] (int at, int n) { reference.process (expected.getWritePointer (0, at), expected.getWritePointer (1, at), n); });
        // Guards against an empty pass: if both crushers returned early, their outputs would match
        // without a stage having run.
        ASSERT_GT (vx::test::maxDifference (expected, in), 0.001f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}
