/*
 * Holds the chunked PitchShift to exact float equality with a scalar model of the same algorithm.
 * PlainShifter writes each sample into one ring per channel, reads two moving heads from it and
 * crossfades them, at speeds that updateControl has set beforehand. A control step must therefore
 * precede each run of 32 samples, and drive ensures this for both shifters with a countdown
 * carried between calls. The test feeds one signal to both, in mixed pieces for PitchShift and in
 * one piece for the model.
 */
#include "dsp/PlainForms.h"

#include "shared/dsp/PitchShift.h"
#include "shared/dsp/PitchWaves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using vx::dsp::PitchShift;
using vx::test::Buffer;
namespace plain = vx::test::plain;

/** The two-head shifter one sample at a time: both heads read with Catmull-Rom and crossfaded
    by sin^2, re-placed where their weight is zero, hurried to a fresh head on an onset during
    a downward shift; its control step every 32 samples follows the pitch sequence. */
struct PlainShifter
{
    double rate = 44100.0, window = 0.0, nearest = 0.0, farthest = 0.0;
    std::vector<float> rings[2];
    int mask = 0, write = 0;
    // headRate is how much a head's delay changes per sample, so it grows in a downward shift. One
    // turn of phase lasts as long as a drift of one window: at 48000 Hz and -12 semitones, 480 /
    // 0.5 = 960 samples.
    double ratio = 1.0, headRate = 0.0, fadeStep = 0.0, phase = 0.0, headA = 0.0, headB = 0.0;
    bool active = false;
    float wet = 0.0f, wetStep = 0.0f, low = -12.0f, high = -12.0f;
    int wave = 0;
    double sequencePeriod = 96000.0, sequencePhase = 0.0;
    float fast = 0.0f, slow = 0.0f, fastUp = 0.0f, fastDown = 0.0f, slowUp = 0.0f;
    double fastestJump = 0.0, jump = 0.0, period = 0.0;
    bool retrigger = false;
    int hold = 0, holdLength = 0;

    static float follow (double seconds, double r) { return (float) (1.0 - std::exp (-1.0 / (seconds * r))); }

    void prepare (double r)
    {
        rate = r;
        window = std::max (0.01 * r, 16.0);
        // At least two samples of delay keep the last interpolation point, i + 2, no newer than
        // the sample just written.
        nearest = std::max (0.00005 * r, 2.0);
        // Leaves room for a placement one 25 ms period out plus a drift of one window. At 48000 Hz
        // that is 2.4 + 1200 + 480 = 1682.4, and the ring becomes 2048 long, a power of two so
        // that mask can wrap indices.
        farthest = nearest + r / 40.0 + window;
        int length = 1;
        while (length < (int) farthest + 8)
            length *= 2;
        for (auto& ring : rings)
            ring.assign ((size_t) length, 0.0f);
        mask = length - 1;
        wetStep = (float) (1.0 / std::max (0.02 * r, 1.0));
        fastUp = follow (0.0005, r);
        fastDown = follow (0.06, r);
        slowUp = follow (0.015, r);
        fastestJump = 1.0 / std::max (0.002 * r, 1.0);
        holdLength = (int) (0.04 * r);
        headRate = 1.0 - ratio;
        fadeStep = std::abs (1.0 - ratio) / window;
        reset();
    }

    void reset()
    {
        for (auto& ring : rings)
            std::fill (ring.begin(), ring.end(), 0.0f);
        write = 0;
        phase = period = 0.0;
        headA = headRate >= 0.0 ? nearest : nearest + window;
        headB = nearest + 0.5 * window;
        fast = slow = 0.0f;
        hold = 0;
        jump = 0.0;
        retrigger = false;
        sequencePhase = 0.0;
        // Uses up one sequence step, so the first driven sample already plays the second. wet
        // comes after it because active is decided here.
        updateControl();
        wet = active ? 1.0f : 0.0f;
    }

    void updateControl()
    {
        double c = low;
        if (low != high)
        {
            c = low + ((double) high - low) * vx::dsp::pitch::waveValue (wave, sequencePhase);
            // Stepped waves land on whole semitones counted from low: from -12 to 7, a wave value
            // of 5/12 gives an offset of 7.92, rounded to 8, hence -4.
            if (vx::dsp::pitch::isSteppedWave (wave) && std::abs ((double) high - low) >= 1.0)
                c = low + std::round (c - low);
        }
        sequencePhase += 32.0 / sequencePeriod;
        sequencePhase -= std::floor (sequencePhase);
        active = std::abs (c) >= 0.01;
        // When the shift stops, the last speeds stay in force, so the heads keep moving while wet
        // fades out.
        if (active)
        {
            ratio = std::pow (2.0, c / 12.0);
            headRate = 1.0 - ratio;
            fadeStep = std::abs (1.0 - ratio) / window;
        }
        else if (wet == 0.0f)
        {
            // Once fully dry, phase 0.5 gives head A all the weight. Both heads wait near the
            // write position if the range reaches below zero, else far back, because an upward
            // shift uses up delay.
            phase = 0.5;
            headA = headB = nearest + (std::min (low, high) >= 0.0f ? window + period : 0.0);
        }
    }

    float read (const std::vector<float>& ring, double delay) const
    {
        double position = write - delay;
        if (position < 0.0)
            position += (double) ring.size();
        const int i = (int) position;
        const auto t = (float) (position - i);
        const float x0 = ring[(size_t) ((i - 1) & mask)], x1 = ring[(size_t) (i & mask)];
        const float x2 = ring[(size_t) ((i + 1) & mask)], x3 = ring[(size_t) ((i + 2) & mask)];
        return ((((x3 - x0) * 0.5f + (x1 - x2) * 1.5f) * t + (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3)) * t + (x2 - x0) * 0.5f) * t + x1;
    }

    double place (double other)
    {
        if (retrigger)
        {
            retrigger = false;
            return headRate >= 0.0 ? nearest : nearest + window;
        }
        // Keeps the new head a whole number of periods from the other, so the waveforms line up.
        // With nearest 2.4, period 100 and other 262.4, fmod leaves 60 and the head goes to 62.4,
        // two periods away. The upward branch counts back from the far end instead.
        if (headRate >= 0.0)
            return nearest + (period > 0.0 ? std::fmod (std::max (other - nearest, 0.0), period) : 0.0);
        const double start = window + nearest + period;
        return period > 0.0 ? start - std::fmod (std::max (start - other, 0.0), period) : start;
    }

    void process (const float* inL, const float* inR, float* outL, float* outR, int n)
    {
        const float target = active ? 1.0f : 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float in[2] = { inL[i], inR[i] };
            rings[0][(size_t) write] = in[0];
            rings[1][(size_t) write] = in[1];

            const float p = std::max (std::abs (in[0]), std::abs (in[1]));
            fast += (p - fast) * (p > fast ? fastUp : fastDown);
            slow += (fast - slow) * (slow < fast ? slowUp : fastDown);
            // hold keeps detection off for 40 ms after an onset, so one attack gives one jump. The
            // slow envelope lags the fast one, which is why a sudden rise shows as a ratio above
            // 2.
            if (hold > 0)
                --hold;
            else if (active && headRate > 0.0 && fast > 0.0031622776f && fast > 2.0f * slow)
            {
                // Distance to the phase where the fresh head is heard alone. From 0.3 the jump is
                // 0.7: head B is re-placed at 0.5 and has full weight at 1.0. From 0.7, head A is
                // placed at 1.0 and is full at 1.5.
                jump = (phase < 0.5 ? 1.0 : 1.5) - phase;
                retrigger = true;
                hold = holdLength;
            }

            const double s = std::sin (3.141592653589793 * phase);
            const auto w = (float) (s * s);
            // min and max land exactly on target, which the wet == 0 test in updateControl relies
            // on.
            wet = wet < target ? std::min (wet + wetStep, target) : std::max (wet - wetStep, target);
            float* out[2] = { outL, outR };
            for (int c = 0; c < 2; ++c)
            {
                const float heard = read (rings[c], headA) * w + read (rings[c], headB) * (1.0f - w);
                out[c][i] = in[c] + (heard - in[c]) * wet;
            }

            headA = std::clamp (headA + headRate, nearest, farthest);
            headB = std::clamp (headB + headRate, nearest, farthest);
            double step = fadeStep;
            if (jump > 0.0)
            {
                step = std::max (fastestJump, fadeStep);
                jump -= step;
            }
            double next = phase + step;
            if (next >= 1.0)
            {
                next -= 1.0;
                headA = place (headB);
            }
            if (phase < 0.5 && next >= 0.5)
                headB = place (headA);
            phase = next;
            write = (write + 1) & mask;
        }
    }
};

/** Drives a shifter as its owner does: a control step every 32 samples, chunks up to it. */
template <typename Shifter>
void drive (Shifter& s, int& countdown, const Buffer& in, Buffer& out, int at, int n)
{
    // The countdown outlives the call, so control steps fall on the same samples however the
    // blocks are cut. From zero, pieces of 1 and 7 leave it at 24, and a piece of 61 then runs as
    // 24, 32 and 5.
    for (int end = at + n; at < end;)
    {
        if (countdown < 1)
        {
            s.updateControl();
            countdown = PitchShift::kControlInterval;
        }
        const int k = std::min (countdown, end - at);
        s.process (in.getReadPointer (0, at), in.getReadPointer (1, at), out.getWritePointer (0, at), out.getWritePointer (1, at), k);
        countdown -= k;
        at += k;
    }
}
} // namespace

TEST (PitchShiftPlain, GivesThePlainFormsSamplesExactly)
{
    // The shifter runs its control path a run ahead and reads both heads of both channels
    // from one interleaved ring, four at a time, with its own sine kernel, and claims the
    // per-sample order's samples: the plain form with the library's sine and power lands on
    // the same floats, up and down, with splices on a tracked period, onsets hurrying the
    // crossfade, the shift parked and resumed, over mixed host blocks.
    struct Case
    {
        double rate;
        float low, high;
        int wave;
        double period;
    };
    const Case cases[] = {
        { 8000.0, -12.0f, -12.0f, 0, 8000.0 / 300.0 },
        { 44100.0, -12.0f, 7.0f, 12, 0.0 },
        { 48000.0, -24.0f, 24.0f, 20, 48000.0 / 196.0 },
        { 96000.0, 12.0f, 12.0f, 0, 96000.0 / 110.0 },
        { 48000.0, 0.0f, -5.0f, 4, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.low << " .. " << c.high);
        const int total = (int) (0.6 * c.rate);
        const auto in = plain::burstsAndSines (2, total, c.rate, 0.5f);

        PitchShift shift;
        PlainShifter reference;
        // Settings precede prepare because the model's prepare runs a control step with them. The
        // tracked period must follow it, since the model's reset sets period back to 0.
        shift.setLow (c.low);
        shift.setHigh (c.high);
        shift.setWave (c.wave);
        shift.setSequencePeriod (0.25 * c.rate);
        reference.low = c.low;
        reference.high = c.high;
        reference.wave = c.wave;
        reference.sequencePeriod = 0.25 * c.rate;
        shift.prepare (c.rate);
        reference.prepare (c.rate);
        shift.setTrackedPeriod (c.period);
        reference.period = c.period;

        Buffer got (2, total), expected (2, total);
        int countdown = 0, plainCountdown = 0;
        plain::walkPieces (total, plain::kMixedBlocks, {}, [] (int) {}, [&] (int at, int n) { drive (shift, countdown, in, got, at, n); });
        plain::walkPieces (total, { total }, {}, [] (int) {}, [&] (int at, int n) { drive (reference, plainCountdown, in, expected, at, n); });
        // Guards against two silent outputs agreeing.
        ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}
