/*
 * Holds the module's chorus engine against a reference that computes each sample on its own. Both
 * get the same settings, then the same input in the same mixed pieces, with a second group of
 * settings from the middle of the run on. In the reference, set() only stores targets, prepare()
 * sizes and clears the state, and process() turns the targets into ramps, writes the mono input to
 * the delay lines, reads the four voices and filters each side's sum. The largest allowed
 * difference is relative, so it holds for each rate alike.
 */
#include "dsp/PlainForms.h"

#include "shared/dsp/Ramp.h"
#include "shared/fx/ModulationModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using vx::fx::ModulationModule;
using vx::test::Buffer;
namespace plain = vx::test::plain;

class ChorusProbe : public ModulationModule
{
public:
    using ModulationModule::renderEngine;
};

/** The four-line chorus one sample at a time: two voices a side on one mono input, swept
    by one sine LFO, their sum through a 100 Hz high-pass and a 9 kHz low-pass follower. */
struct PlainChorus
{
    double rate = 44100.0;
    // The same values that set (0.6, 45, 110) gives: 5 * 0.45 = 2.25 ms and 110 / 180 * 0.33 =
    // 0.2017 of a cycle.
    float rate01 = 0.6f, depth = 2.25f, stereoPhase = 0.2016667f, wetValue = 1.0f;
    vx::dsp::LinearRamp rateRamp, depthRamp, phaseRamp, wetRamp;
    // True until the first block after prepare(), which then starts at its targets instead of
    // ramping to them.
    bool snap = true;
    double phase = 0.0;
    float hc = 0.0f, lc = 0.0f, high[2] {}, low[2] {};
    std::vector<float> lines[4];
    int write = 0;

    void set (float hz, float depthPercent, float degrees)
    {
        rate01 = std::clamp (hz, 0.05f, 8.0f);
        depth = 5.0f * std::clamp (depthPercent / 100.0f, 0.0f, 1.0f);
        stereoPhase = std::clamp (degrees, 0.0f, 180.0f) / 180.0f * 0.33f;
    }

    void prepare (double r)
    {
        rate = r;
        // The longest delay is the 18 ms base plus 5 ms of depth, so 31 ms leaves room; at 8 kHz
        // the line has 252 places and the longest read is 184 back.
        for (auto& l : lines)
            l.assign ((size_t) ((int) (0.031 * r) + 4), 0.0f);
        hc = plain::cornerPole (100.0, r);
        lc = plain::cornerPole (9000.0, r);
        for (auto* ramp : { &rateRamp, &depthRamp, &phaseRamp, &wetRamp })
            ramp->reset (vx::dsp::rampSamples (r));
        write = 0;
        phase = 0.0;
        high[0] = high[1] = low[0] = low[1] = 0.0f;
        snap = true;
    }

    /** A read at the write index minus the delay, the position worked out exactly. */
    float read (const std::vector<float>& line, float delay) const
    {
        const int length = (int) line.size();
        // Two samples is the least the four-point read can take: its last point, j + 2, is then
        // the sample just written. A delay that is not finite falls back to that minimum, as clamp
        // does not catch NaN.
        delay = std::isfinite (delay) ? std::clamp (delay, 2.0f, (float) (length - 3)) : 2.0f;
        double position = write - (double) delay;
        if (position < 0.0)
            position += length;
        const int j = (int) position;
        const auto t = (float) (position - j);
        // Adding the length first keeps j - 1 valid when j is 0.
        const auto at = [&] (int i) { return line[(size_t) ((i + length) % length)]; };
        const float ym1 = at (j - 1), y0 = at (j), y1 = at (j + 1), y2 = at (j + 2);
        // A cubic through four points that meets the samples exactly: t = 0 gives y0 and t = 1
        // would give y1.
        return ((((y2 - ym1) * 0.5f + (y0 - y1) * 1.5f) * t + (ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2)) * t + (y1 - ym1) * 0.5f) * t + y0;
    }

    void process (const float* inL, const float* inR, float* outL, float* outR, int n)
    {
        const float targets[4] = { rate01, depth, stereoPhase, wetValue };
        vx::dsp::LinearRamp* ramps[4] = { &rateRamp, &depthRamp, &phaseRamp, &wetRamp };
        for (int k = 0; k < 4; ++k)
            if (snap)
                ramps[k]->setCurrentAndTargetValue (targets[k]);
            else
                ramps[k]->setTargetValue (targets[k]);
        snap = false;

        // Voices 0 and 2 belong to the left, 1 and 3 to the right. The shortest base less the full
        // depth is still 4 ms, 32 samples at 8 kHz.
        const float bases[4] = { (float) (0.009 * rate), (float) (0.0125 * rate), (float) (0.014 * rate), (float) (0.018 * rate) };
        for (int i = 0; i < n; ++i)
        {
            const float m = (inL[i] + inR[i]) * 0.5f;
            // Each ramp moves once a sample, whatever the number of voices. The depth turns from
            // ms into samples here: 2.25 ms at 48 kHz is 108.
            const float f = rateRamp.getNextValue(), d = depthRamp.getNextValue() * (float) (0.001 * rate);
            const float o = phaseRamp.getNextValue(), w = wetRamp.getNextValue();
            const auto p = (float) phase;
            const float sweeps[4] = { p, p + o, p + 0.35f, p + 0.35f + o };
            float voices[4];
            for (int v = 0; v < 4; ++v)
            {
                // One NaN in the line would reach the followers below and stay there for good, so
                // it is stored as zero. The write comes before the read.
                lines[v][(size_t) write] = std::isfinite (m) ? m : 0.0f;
                voices[v] = read (lines[v], bases[v] + d * vx::dsp::fast::sinCycles (sweeps[v]));
            }
            write = (write + 1) % (int) lines[0].size();

            const float in[2] = { inL[i], inR[i] };
            float* out[2] = { outL, outR };
            for (int c = 0; c < 2; ++c)
            {
                const float sum = (voices[c] + voices[2 + c]) * 0.70710677f; // A and B of this side
                // high[] holds the part below 100 Hz; taking its new value off the sum makes the
                // high-pass that feeds the second follower.
                high[c] += (sum - high[c]) * hc;
                low[c] += ((sum - high[c]) - low[c]) * lc;
                out[c][i] = in[c] * (1.0f - w) + low[c] * w;
            }
            // At 8 Hz and 8 kHz a step is 0.001 of a cycle, so one subtraction is enough to wrap.
            phase += f * (1.0 / rate);
            if (phase >= 1.0)
                phase -= 1.0;
        }
    }
};
} // namespace

TEST (ChorusPlain, StaysWithTheRoundingRuleOfThePlainForm)
{
    // The chorus steps its filters four samples at a time in a closed form of the followers
    // and reads its voices eight at a time: within 1e-5 of the plain form's peak, through
    // setting ramps, NaN input and mixed host blocks at every rate.
    struct Case
    {
        double rate;
        float hz, depth, degrees, laterHz, laterDepth, laterDegrees;
    };
    const Case cases[] = {
        { 8000.0, 8.0f, 100.0f, 180.0f, 0.05f, 10.0f, 0.0f },
        { 44100.0, 0.6f, 45.0f, 110.0f, 3.0f, 100.0f, 170.0f },
        { 48000.0, 2.0f, 0.0f, 90.0f, 8.0f, 80.0f, 30.0f },
        { 96000.0, 1.2f, 70.0f, 0.0f, 0.3f, 20.0f, 180.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const int total = (int) (0.5 * c.rate);
        auto in = plain::burstsAndSines (2, total, c.rate, 0.5f);
        // Placed before the change of settings, so the second half also shows that the lines and
        // filters got over it.
        in.setSample (0, total / 3, std::nanf (""));

        ChorusProbe chorus;
        PlainChorus reference;
        chorus.setChorus (c.hz, c.depth, c.degrees);
        reference.set (c.hz, c.depth, c.degrees);
        chorus.prepare (c.rate, 2048);
        reference.prepare (c.rate);

        Buffer got (2, total), expected (2, total), piece (2, 2048), out (2, 2048);
        const std::vector<int> changes { total / 2 };
        // The module and the reference each walk the whole run on their own, with the same pieces
        // and the same change point.
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { chorus.setChorus (c.laterHz, c.laterDepth, c.laterDegrees); },
                           [&] (int at, int n) {
                               for (int ch = 0; ch < 2; ++ch)
                                   piece.copyFrom (ch, 0, in, ch, at, n);
                               chorus.renderEngine (ModulationModule::chorusEngine, piece, out, 2, n);
                               for (int ch = 0; ch < 2; ++ch)
                                   got.copyFrom (ch, at, out, ch, 0, n);
                           });
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { reference.set (c.laterHz, c.laterDepth, c.laterDegrees); },
                           [&] (int at, int n) {
                               reference.process (in.getReadPointer (0, at), in.getReadPointer (1, at), expected.getWritePointer (0, at),
                                                  expected.getWritePointer (1, at), n);
                           });
        // Measured from the middle on, past the NaN sample, which would spoil the sum.
        ASSERT_GT (vx::test::rms (expected, 0, total / 2), 0.01f);
        // The NaN sample itself is heard on its own side through the dry part of the blend.
        for (auto* b : { &got, &expected })
            b->setSample (0, total / 3, 0.0f);
        ASSERT_TRUE (vx::test::allFinite (got));
        EXPECT_LT (plain::relativeDifference (got, expected), 1.0e-5f);
    }
}
