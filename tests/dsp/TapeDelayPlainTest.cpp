/*
 * Holds the chunked TapeDelay to a reference that computes the same delay one sample at a time,
 * and demands equal floats, not close ones. For each sample the reference glides its settings,
 * reads the taps of both sides, shapes the loop signals, mixes them by routing and only then
 * writes both lines, because ping pong feeds each side from the other. Settings puts the same
 * values into both forms, which then render the same input in the same host blocks. Regrouping the
 * reference's arithmetic can change the rounding and so fail the comparison.
 */
#include "dsp/PlainForms.h"

#include "shared/dsp/TapeDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <type_traits>
#include <vector>

namespace
{
using vx::dsp::TapeDelay;
using vx::test::Buffer;
namespace plain = vx::test::plain;

/** The tape delay one sample at a time: both taps, the loop crossfade, drift, wear, drive,
    attack softening, the routings and their crossfade, and the runaway guard. */
struct PlainTapeDelay
{
    // All positions are delays in samples. The output tap follows glided, which slides to target;
    // the feedback tap reads at loop, which jumps to target while previous keeps the old position
    // until fade reaches 1.
    struct Side
    {
        std::vector<float> line;
        int write = 0;
        float target = 2.0f, glided = 2.0f, loop = 2.0f, previous = 2.0f, fade = 1.0f, phase = 0.0f;
        float spread = 0.0f, spreadTarget = 0.0f, wearOut = 0.0f, wearLoop = 0.0f, fast = 0.0f, slow = 0.0f;
    };

    double rate = 44100.0;
    Side sides[2];
    int routing = 0;
    // The mix a routing crossfade starts from; it has no effect once routingFade is 1.
    float previousWeights[3] = { 1.0f, 0.0f, 0.0f };
    float routingFade = 1.0f, routingStep = 1.0f;
    float feedback = 0.0f, amount = 0.0f, glide = 1.0f, loopStep = 1.0f, wear = 1.0f;
    float drive = 0.0f, driveTarget = 0.0f, loss = 0.0f, lossTarget = 0.0f;
    float fastAttack = 1.0f, slowAttack = 1.0f, release = 1.0f, driftStep = 0.0f, driftDepth = 0.0f;

    static float pole (double seconds, double r) { return (float) std::clamp (1.0 - std::exp (-1.0 / (seconds * r)), 0.0, 1.0); }

    void prepare (double r)
    {
        rate = r;
        // A one-pole step with a time constant of 1 / 16.33628 s, about 61 ms, whatever the rate.
        glide = (float) std::clamp (1.0 - std::exp (-16.33628 / r), 0.0, 1.0);
        loopStep = 1.0f / (float) std::max (0.02 * r, 1.0);
        routingStep = 1.0f / (float) std::max (0.03 * r, 1.0);
        fastAttack = pole (0.0005, r);
        slowAttack = pole (0.025, r);
        release = pole (0.12, r);
        for (auto& s : sides)
        {
            // The line must outlast the longest read: 6 s of delay plus 18 ms of spread plus 3.2
            // ms of drift is 6.0212 s, inside the 6.1 s allocated.
            s.line.assign ((size_t) std::max (4, (int) (6.1f * (float) r) + 4), 0.0f);
            s.write = 0;
        }
        setSpreadTargets();
        updateCharacter();
        clearRunning();
    }

    // Only the output tap adds the spread, so wide delays what is heard on the right (864 samples
    // at 48 kHz) without changing the repeat time in the loop.
    void setSpreadTargets()
    {
        sides[0].spreadTarget = 0.0f;
        sides[1].spreadTarget = routing == 1 ? 0.018f * (float) rate : 0.0f;
    }

    void updateCharacter()
    {
        // The corner falls from 20 kHz at amount 0 to 20000 * 0.3 = 6 kHz at amount 1.
        const double t = std::clamp (20000.0 * std::pow (0.3, (double) amount), 1400.0, 20000.0);
        // From 0.4 of the rate upwards the filter is bypassed. At 44.1 kHz that limit is 17640 Hz,
        // so amount 0 is open; at 8 kHz it is 3200 Hz, so no amount closes it.
        wear = t >= 0.4 * rate ? 1.0f : plain::cornerPole (t, rate);
        driftStep = (float) (0.42 / rate);
        driftDepth = amount * 0.0032f * (float) rate;
    }

    // Leaves the delays, the loop crossfade, drive and loss as they are, so after a runaway the
    // delay goes on with its settings. A running routing crossfade ends at once in the new
    // routing.
    void clearRunning()
    {
        for (int s = 0; s < 2; ++s)
        {
            auto& side = sides[s];
            side.wearOut = side.wearLoop = side.fast = side.slow = 0.0f;
            side.phase = s == 0 ? 0.0f : 0.27f;
            side.spread = side.spreadTarget;
        }
        routingFade = 1.0f;
    }

    void clearAll()
    {
        for (auto& s : sides)
        {
            std::fill (s.line.begin(), s.line.end(), 0.0f);
            s.write = 0;
        }
        clearRunning();
    }

    // Converts at the rate held at the time of the call, and prepare does not rescale the targets.
    // Non-finite values count as 0 and so end at the minimum of 2 samples.
    void setDelaySeconds (float left, float right)
    {
        const float values[2] = { left, right };
        for (int s = 0; s < 2; ++s)
        {
            const float v = (std::isfinite (values[s]) ? values[s] : 0.0f) * (float) rate;
            sides[s].target = v < 2.0f ? 2.0f : std::min (v, 6.0f * (float) rate);
        }
    }

    // Ends every glide and crossfade at its target; the lines, filters, envelopes and drift phase
    // stay untouched.
    void snapDelays()
    {
        for (auto& s : sides)
        {
            s.glided = s.loop = s.previous = s.target;
            s.fade = 1.0f;
            s.spread = s.spreadTarget;
        }
        drive = driveTarget;
        loss = lossTarget;
        routingFade = 1.0f;
    }

    // Smoothstep from previousWeights to the current routing. The old weights shrink by 1 - s and
    // the current routing gains s, so a mix that summed to 1 still does: halfway from normal to
    // wide gives 0.5 and 0.5.
    void weights (float* w) const
    {
        const float p = routingFade, s = p > 1.0f ? 1.0f : p * p * (3.0f - 2.0f * p);
        for (int r = 0; r < 3; ++r)
            w[r] = (1.0f - s) * previousWeights[r] + (r == routing ? s : 0.0f);
    }

    void setRouting (int r)
    {
        if (r == routing)
            return;
        // Must come before routing and routingFade change, so that a switch in the middle of a
        // crossfade starts from the mix heard now. Writing into its own source works because each
        // weight reads only its own old entry.
        weights (previousWeights);
        routing = r;
        routingFade = 0.0f;
        setSpreadTargets();
    }

    void setFeedback (float f) { feedback = std::clamp (f, 0.0f, 1.0f) * 0.86f; }
    void setLoopDrive (float d) { driveTarget = std::isfinite (d) && d > 0.0f ? d : 0.0f; }
    void setLoopAttackLoss (float l) { lossTarget = std::isfinite (l) && l > 0.0f ? l : 0.0f; }
    void setModulation (float m)
    {
        m = std::clamp (m, 0.0f, 1.0f);
        if (m == amount)
            return;
        amount = m;
        updateCharacter();
    }

    // The last step lands exactly on the target. Without it a drive gliding to 0 would linger just
    // above it and keep the drive branch in process running.
    static float glideTowards (float current, float target, float k)
    {
        if (current == target)
            return current;
        current += (target - current) * k;
        return std::abs (target - current) < 0.0001f ? target : current;
    }

    void process (const float* inL, const float* inR, float* outL, float* outR, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float in[2] = { std::isfinite (inL[i]) ? inL[i] : 0.0f, std::isfinite (inR[i]) ? inR[i] : 0.0f };
            const float mono = (in[0] + in[1]) * 0.5f;
            drive = glideTowards (drive, driveTarget, glide);
            loss = glideTowards (loss, lossTarget, glide);

            float out[2], loopSignal[2];
            for (int s = 0; s < 2; ++s)
            {
                auto& side = sides[s];
                side.glided += (side.target - side.glided) * glide;
                side.spread += (side.spreadTarget - side.spread) * glide;
                // A new jump waits until the running crossfade is over, so a target that moves
                // meanwhile is taken up afterwards. Changes of up to one sample leave the loop tap
                // where it is.
                if (side.fade >= 1.0f && std::abs (side.target - side.loop) > 1.0f)
                {
                    side.previous = side.loop;
                    side.loop = side.target;
                    side.fade = 0.0f;
                }
                float drift = 0.0f;
                // The sides drift at 0.42 and about 0.35 cycles per second, so they move apart
                // over time. At depth 0 the phase stands still and later goes on from there.
                if (driftDepth > 0.0f)
                {
                    side.phase += driftStep * (s == 0 ? 1.0f : 0.83f);
                    if (side.phase > 1.0f)
                        side.phase -= 1.0f;
                    drift = driftDepth * vx::dsp::fast::sinCycles (side.phase);
                }
                float a = plain::cubicRead (side.line, side.write, side.loop + drift);
                float b = plain::cubicRead (side.line, side.write, side.glided + side.spread + drift);
                if (side.fade < 1.0f)
                {
                    const float c = plain::cubicRead (side.line, side.write, side.previous + drift);
                    // The fade is used before it advances, so the first sample of a crossfade is
                    // wholly the old position and the jump makes no step.
                    const float p = side.fade;
                    a = c + (a - c) * (p * p * (3.0f - 2.0f * p));
                    side.fade = std::min (1.0f, p + loopStep);
                }
                if (wear < 1.0f)
                {
                    side.wearLoop += (a - side.wearLoop) * wear;
                    side.wearOut += (b - side.wearOut) * wear;
                    a = side.wearLoop;
                    b = side.wearOut;
                }
                out[s] = b;
                float y = a;
                // Dividing by the drive again keeps small signals at their level and limits loud
                // ones to about 1 / drive, 0.4 for a drive of 2.5.
                if (drive > 0.0f)
                    y = vx::dsp::fast::tanh (y * drive) / drive;
                const float m = std::abs (y);
                // Both envelopes run even when loss is 0, so they already follow the signal when
                // softening glides in.
                side.fast += (m - side.fast) * (m > side.fast ? fastAttack : release);
                side.slow += (m - side.slow) * (m > side.slow ? slowAttack : release);
                // The fast envelope (0.5 ms) leads the slow one (25 ms) only on an attack. With
                // slow 0.1, fast 0.4 and loss 0.25 the gain is 0.25 to the power 0.25, about 0.71;
                // it never falls below 0.63.
                if (loss > 0.0f && side.fast > side.slow)
                    y *= std::max (vx::dsp::fast::pow ((side.slow + 1e-9f) / (side.fast + 1e-9f), loss), 0.63f);
                loopSignal[s] = y;
            }

            const float f = feedback;
            // Rows follow the routing number. Normal keeps the sides apart, wide feeds both with
            // the mono input, and ping pong puts the input into the left line only and swaps the
            // repeats.
            const float forms[3][2] = { { in[0] + f * loopSignal[0], in[1] + f * loopSignal[1] },
                                        { mono + f * loopSignal[0], mono + f * loopSignal[1] },
                                        { mono + f * loopSignal[1], f * loopSignal[0] } };
            float wL, wR;
            if (routingFade < 1.0f)
            {
                float w[3];
                weights (w);
                wL = wR = 0.0f;
                for (int r = 0; r < 3; ++r)
                    if (w[r] > 0.0f)
                    {
                        wL += w[r] * forms[r][0];
                        wR += w[r] * forms[r][1];
                    }
                routingFade = std::min (1.0f, routingFade + routingStep);
            }
            else
            {
                wL = forms[routing][0];
                wR = forms[routing][1];
            }

            const auto wild = [] (float v) { return ! std::isfinite (v) || std::abs (v) > 64.0f; };
            // Checked before anything is written, so a wild value never enters a line. The rest of
            // this call is silenced and its input dropped, which makes the result depend on the
            // block size.
            if (wild (out[0]) || wild (out[1]) || wild (wL) || wild (wR))
            {
                std::fill (outL + i, outL + n, 0.0f);
                std::fill (outR + i, outR + n, 0.0f);
                clearAll();
                return;
            }
            outL[i] = out[0];
            outR[i] = out[1];
            const float written[2] = { wL, wR };
            for (int s = 0; s < 2; ++s)
            {
                sides[s].line[(size_t) sides[s].write] = written[s];
                sides[s].write = (sides[s].write + 1) % (int) sides[s].line.size();
            }
        }
    }
};

/** The same settings into both forms. */
struct Settings
{
    // The order matters to the case table, which fills these by position and leaves missing ones
    // at their defaults: a seventh value is the routing, 0 normal, 1 wide, 2 ping pong.
    float left = 0.3f, right = 0.3f, feedback = 0.0f, drive = 0.0f, attackLoss = 0.0f, modulation = 0.0f;
    int routing = 0;

    template <typename Delay>
    void apply (Delay& d) const
    {
        d.setDelaySeconds (left, right);
        d.setFeedback (feedback);
        d.setLoopDrive (drive);
        d.setLoopAttackLoss (attackLoss);
        d.setModulation (modulation);
        if constexpr (std::is_same_v<Delay, TapeDelay>)
            d.setRouting ((TapeDelay::Routing) routing);
        else
            d.setRouting (routing);
    }
};
} // namespace

TEST (TapeDelayPlain, GivesThePlainFormsSamplesExactly)
{
    // The chunked delay claims the samples of the per-sample steps, so every float must be
    // the same: through glides and loop crossfades that start mid-chunk, routing crossfades,
    // drift and wear, the drive and attack softening gliding in, delays of 2 samples at
    // 8 kHz (chunks of one), NaN inputs and a runaway that clears the lines.
    struct Case
    {
        const char* name;
        double rate;
        Settings start, later;
        bool runaway;
    };
    const Case cases[] = {
        { "normal, plain repeats, 44.1 kHz", 44100.0, { 0.05f, 0.071f, 0.6f }, { 0.031f, 0.09f, 0.7f }, false },
        { "wide with drift, wear and drive, 48 kHz", 48000.0, { 0.04f, 0.05f, 0.8f, 2.5f, 0.25f, 0.7f, 1 },
          { 0.02f, 0.043f, 0.9f, 4.0f, 0.5f, 1.0f, 2 }, false },
        { "ping pong into normal, 96 kHz", 96000.0, { 0.011f, 0.03f, 0.95f, 5.0f, 0.5f, 0.3f, 2 },
          { 0.012f, 0.02f, 0.95f, 0.0f, 0.0f, 0.0f, 0 }, false },
        { "shortest delays, 8 kHz", 8000.0, { 0.0f, 0.0003f, 0.9f, 1.0f, 0.2f, 1.0f, 1 }, { 0.004f, 0.0f, 0.5f, 3.0f, 0.0f, 0.5f, 0 },
          false },
        { "runaway, 48 kHz", 48000.0, { 0.01f, 0.02f, 1.0f }, { 0.01f, 0.02f, 1.0f }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int total = (int) (0.5 * c.rate);
        auto in = plain::burstsAndSines (2, total, c.rate, 0.4f);
        // Both forms must take these as silence; they are no runaway. The 1.0e6 below is finite
        // but far above the guard's 64, so it trips the guard on the sample where it arrives.
        in.setSample (0, total / 3, std::nanf (""));
        in.setSample (1, total / 3 + 5, INFINITY);
        if (c.runaway)
            in.setSample (0, total / 2 + 3, 1.0e6f);
        const int change = total / 4;

        TapeDelay delay;
        PlainTapeDelay reference;
        // Applied before prepare, so the reference converts the first delays at its initial 44100
        // Hz: 0.04 s is 1764 samples in every case. The later settings use the case's own rate.
        c.start.apply (delay);
        c.start.apply (reference);
        delay.prepare (c.rate);
        reference.prepare (c.rate);
        delay.snapDelays();
        reference.snapDelays();

        Buffer got (2, total), expected (2, total);
        plain::walkPieces (total, plain::kMixedBlocks, { change }, [&] (int) { c.later.apply (delay); }, [&] (int at, int n) {
            delay.process (in.getReadPointer (0, at), in.getReadPointer (1, at), got.getWritePointer (0, at), got.getWritePointer (1, at), n);
        });
        // The same host blocks: a runaway silences the rest of its block.
        plain::walkPieces (total, plain::kMixedBlocks, { change }, [&] (int) { c.later.apply (reference); }, [&] (int at, int n) {
            reference.process (in.getReadPointer (0, at), in.getReadPointer (1, at), expected.getWritePointer (0, at),
                               expected.getWritePointer (1, at), n);
        });

        // Two silent renders would also be equal, so the reference must be audible first.
        ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}
