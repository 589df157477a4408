// The tube drive renders settled stretches in runs: both channels' filter chains in the
// lanes of one vector, the second biquad a tick behind, and the shaper over the whole run.
// Here it is held against the stage written one sample at a time, with the library's asinh.

#include "dsp/PlainForms.h"

#include "shared/dsp/TubeDrive.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
using vx::test::Buffer;
namespace plain = vx::test::plain;
using plain::Biquad;

// Trim at drives 0, 0.1 and so on up to 1. The eleventh entry is the upper neighbour of the last
// segment, i = 9.
constexpr float kTrimDb[11] = { 0.0f, -1.63f, -2.14f, -2.18f, -1.82f, -1.12f, -0.18f, 0.95f, 2.19f, 3.52f, 4.89f };

// Both halves have slope 1 at zero, so they join smoothly; the 0.961 makes the negative one bend a
// little earlier.
float shape (float u)
{
    return u >= 0.0f ? (float) std::asinh ((double) u) : (float) (-0.961 * std::asinh (-(double) u / 0.961));
}

/** The drive stage, sample by sample. */
struct Drive
{
    struct Channel
    {
        float pre = 0.0f, post = 0.0f, dc = 0.0f;
        Biquad up1, up2, down1, down2;

        void clear()
        {
            pre = post = dc = 0.0f;
            for (auto* b : { &up1, &up2, &down1, &down2 })
                b->s1 = b->s2 = 0.0f;
        }
    };

    double sr = 44100.0;
    // The drive passes through two smoothers in series, target to smoothed1 to smoothed2, and the
    // coefficients follow the second. gate blends from dry to driven.
    float target = 0.0f, smoothed1 = 0.0f, smoothed2 = 0.0f, gate = 0.0f, coefficient = 0.0f, gateStep = 0.0f;
    bool idle = false;
    float preGain = 0.25f, bias = 0.0f, shapedBias = 0.0f, makeup = 4.0f;
    float preB0 = 1.0f, preB1 = 0.0f, preA1 = 0.0f, postB0 = 1.0f, postB1 = 0.0f, postA1 = 0.0f, dcB0 = 1.0f, dcB1 = 0.0f, dcA1 = 0.0f;
    Channel channels[2];

    void prepare (double rate)
    {
        sr = rate;
        const double cutoff = std::min (0.49 * 2.0 * sr, 19000.0);
        for (auto& c : channels)
        {
            c.up1.lowPass (cutoff, 2.0 * sr, 1.0823922);
            c.down1.lowPass (cutoff, 2.0 * sr, 1.0823922);
            c.up2.lowPass (cutoff, 2.0 * sr, 2.6131258);
            c.down2.lowPass (cutoff, 2.0 * sr, 2.6131258);
            c.clear();
        }
        // Each smoother has a time constant of 10 ms; the gate ramps in a straight line over 10
        // ms, 480 steps at 48 kHz.
        coefficient = (float) (1.0 - std::exp (-100.0 / sr));
        gateStep = (float) (100.0 / sr);
        // First-order high-pass at 8.43 Hz; dcB1 = -dcB0 puts its zero exactly at DC.
        const double k = 2.0 * sr / (plain::kTwoPi * 8.43);
        dcB0 = (float) (k / (1.0 + k));
        dcB1 = -dcB0;
        dcA1 = (float) ((1.0 - k) / (1.0 + k));
        smoothed1 = smoothed2 = target;
        gate = target > 0.0f ? 1.0f : 0.0f;
        idle = false;
        update();
    }

    void update()
    {
        const float x = smoothed2, p = x < 0.0f ? 0.0f : std::pow (std::min (x, 1.0f), 0.6f);
        preGain = x < 0.0f ? 0.25f : 0.25f * std::pow (79.6f, p);
        bias = -0.461f * p;
        // Subtracted after the shaper in render(), so that silence comes out as zero despite the
        // bias.
        shapedBias = shape (bias);
        const double e = std::pow (9.812008, (double) p), s = std::pow (5.5901165, (double) p), W = 2.0 * sr;
        // The pre filter keeps DC at unity and lifts the highs by h / l = e, up to 9.81; the post
        // filter cuts them by s, up to 5.59. At p = 0 numerator and denominator match in both, so
        // they are flat.
        const double h = W / (plain::kTwoPi * 164.9), l = W / (plain::kTwoPi * 164.9 * e);
        preB0 = (float) ((1.0 + h) / (1.0 + l));
        preB1 = (float) ((1.0 - h) / (1.0 + l));
        preA1 = (float) ((1.0 - l) / (1.0 + l));
        const double o = W / (plain::kTwoPi * 344.0 * s), q = W / (plain::kTwoPi * 344.0);
        postB0 = (float) ((1.0 + o) / (1.0 + q));
        postB1 = (float) ((1.0 - o) / (1.0 + q));
        postA1 = (float) ((1.0 - q) / (1.0 + q));
        const float t = x < 0.0f ? 0.0f : 10.0f * x;
        // Drive 0.25 gives t = 2.5 and i = 2, halfway between -2.14 and -2.18 dB: -2.16. The limit
        // of 9 keeps i + 1 inside the table at drive 1.
        const int i = std::min ((int) t, 9);
        const float trim = kTrimDb[i] + (kTrimDb[i + 1] - kTrimDb[i]) * (t - (float) i);
        // Divides out the gain a small signal meets: the pre-gain times the slope of shape() at
        // the bias. At drive 0 that leaves 1 / 0.25 = 4.
        makeup = std::pow (10.0f, trim / 20.0f) / (preGain / std::sqrt ((bias / 0.961f) * (bias / 0.961f) + 1.0f));
    }

    /** One render of n samples of a channel: its states checked once, at the start. */
    void render (Channel& c, float* x, int n)
    {
        const auto usable = [] (float s) { return std::isfinite (s); };
        if (! usable (c.pre) || ! usable (c.post) || ! usable (c.dc))
            c.clear();
        for (int i = 0; i < n; ++i)
        {
            // The dry side of the gate blend uses a as well, so a broken input sample counts as
            // silence on both paths.
            const float a = std::isfinite (x[i]) ? x[i] : 0.0f;
            const float y = preB0 * a + c.pre;
            c.pre = preB1 * a - preA1 * y;
            // Two ticks at double rate, the second fed a zero. Braced initialisers are evaluated
            // left to right, which the filter states rely on.
            const float u[2] = { c.up2.tick (c.up1.tick (2.0f * y)), c.up2.tick (c.up1.tick (0.0f)) };
            float v = 0.0f;
            for (int k = 0; k < 2; ++k)
            {
                const float d = c.down2.tick (c.down1.tick (shape (u[k] * preGain + bias) - shapedBias));
                // The second tick's output is dropped, yet the filters have to take it.
                v = k == 0 ? d : v;
            }
            const float pv = v * makeup;
            const float post = postB0 * pv + c.post;
            c.post = postB1 * pv - postA1 * post;
            float out = dcB0 * post + c.dc;
            c.dc = dcB1 * post - dcA1 * out;
            if (! std::isfinite (out))
            {
                c.clear();
                out = 0.0f;
            }
            x[i] = gate < 1.0f ? a + (out - a) * gate : out;
        }
    }

    void process (float* l, float* r, int n)
    {
        // Fully off: the buffers are left as they are. The filter states go stale meanwhile, hence
        // the clearing below on the way out of idle.
        if (target <= 0.0f && smoothed1 <= 0.0f && smoothed2 <= 0.0f && gate <= 0.0f)
        {
            idle = true;
            return;
        }
        if (idle)
        {
            channels[0].clear(), channels[1].clear();
            idle = false;
        }
        int i = 0;
        for (; i < n; ++i)
        {
            // After the target drops to zero the gate stays open until the smoothed drive has
            // fallen to 0.02, then closes.
            const float gateTarget = target > 0.0f || smoothed2 > 0.02f ? 1.0f : 0.0f;
            const bool moving = target != smoothed1 || target != smoothed2;
            if (! moving && gate == gateTarget)
                break;
            gate = gate < gateTarget ? std::min (gate + gateStep, gateTarget) : std::max (gate - gateStep, gateTarget);
            if (moving)
            {
                smoothed1 += (target - smoothed1) * coefficient;
                // Without the snap the value could creep towards the target and never equal it, so
                // moving would stay true and the settled render would not be reached.
                if (std::abs (target - smoothed1) <= 0.00001f)
                    smoothed1 = target;
                smoothed2 += (smoothed1 - smoothed2) * coefficient;
                if (std::abs (target - smoothed2) <= 0.00001f)
                    smoothed2 = target;
                update();
            }
            // One-sample renders check the states at each sample; the settled rest below goes
            // through in one call with fixed coefficients and a single check.
            render (channels[0], l + i, 1);
            if (r != nullptr)
                render (channels[1], r + i, 1);
        }
        if (i < n)
        {
            render (channels[0], l + i, n - i);
            if (r != nullptr)
                render (channels[1], r + i, n - i);
        }
    }
};

struct Case
{
    double rate;
    std::array<float, 4> drives; // one for each quarter of the render
};

// At 8 kHz the stage begins idle; at 48 kHz the drive stays at zero for two quarters, long enough
// for the gate to close. Equal first quarters at 96 kHz set a target that is already reached.
const Case kCases[] = {
    { 8000.0, { 0.0f, 0.5f, 1.0f, 0.0f } },
    { 44100.0, { 0.3f, 1.0f, 0.05f, 0.7f } },
    { 48000.0, { 1.0f, 0.0f, 0.0f, 0.9f } },
    { 96000.0, { 0.6f, 0.6f, 0.2f, 1.0f } },
};
} // namespace

TEST (TubeDrivePlain, StaysWithinARoundingOfThePlainStage)
{
    // Runs in vector lanes, the shaper over a run and its own asinh keep every sample within
    // 1e-5 of the plain stage's peak: the drive gliding and settled, the gate opening and
    // closing into idle, broken inputs, one channel or two, mixed host blocks.
    for (const auto& c : kCases)
        for (const bool stereo : { true, false })
        {
            SCOPED_TRACE (testing::Message() << c.rate << (stereo ? " Hz, two channels" : " Hz, one channel"));
            const int total = (int) (0.3 * c.rate);
            auto in = plain::burstsAndSines (2, total, c.rate, 0.6f);
            const float broken[] = { std::nanf (""), INFINITY, -INFINITY };
            // Nine broken samples, alternating between the channels and cycling through NaN and
            // both infinities.
            for (int i = total / 3; i < total / 3 + 9; ++i)
                in.setSample (i % 2, i, broken[i % 3]);
            const std::vector<int> changes { 0, total / 4, total / 2, 3 * total / 4 };
            // Valid for positions listed in changes; another one would index past the four drives.
            const auto driveAt = [&] (int at) { return c.drives[(size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin())]; };

            vx::dsp::TubeDrive drive;
            Drive reference;
            drive.setDriveTarget (c.drives[0]);
            reference.target = c.drives[0];
            drive.prepare (c.rate);
            reference.prepare (c.rate);
            auto got = in, expected = in;
            const auto right = [&] (Buffer& b, int at) { return stereo ? b.getWritePointer (1, at) : nullptr; };
            plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int at) { drive.setDriveTarget (driveAt (at)); },
                               [&] (int at, int n) { drive.process (got.getWritePointer (0, at), right (got, at), n); });
            plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int at) { reference.target = driveAt (at); },
                               [&] (int at, int n) { reference.process (expected.getWritePointer (0, at), right (expected, at), n); });
            ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
            // A sample that is broken in just one of the renders stays as it is for the
            // comparison.
            for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
                for (int i = 0; i < total; ++i)
                    if (! std::isfinite (got.getSample (ch, i)) && ! std::isfinite (expected.getSample (ch, i)))
                        got.setSample (ch, i, 0.0f), expected.setSample (ch, i, 0.0f); // idle passes broken samples on
            Buffer a (1, total), b (1, total);
            for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
            {
                // Channels are compared one at a time, so each is measured against its own
                // reference and not the other's peak.
                a.copyFrom (0, 0, got, ch, 0, total);
                b.copyFrom (0, 0, expected, ch, 0, total);
                EXPECT_LT (plain::relativeDifference (a, b), 1.0e-5f) << "channel " << ch;
            }
        }
}
