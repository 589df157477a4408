/*
 * Holds two engines of the modulation module, chorus and tremolo, against references that compute
 * one sample at a time. In each test the module and the reference get the same start settings
 * before prepare(), then walk the same input in the same mixed pieces and change settings in the
 * middle. The references keep their phases, ramps and filter states between calls, so the pieces
 * must come in order and without gaps. At the end the two outputs are compared relative to the
 * reference, after a check that the reference is not silent.
 */
#include "dsp/PlainForms.h"

#include "shared/dsp/MorphWave.h"
#include "shared/dsp/OnsetDetector.h"
#include "shared/dsp/Ramp.h"
#include "shared/dsp/RateMap.h"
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

// Opens the engine call to the tests and keeps one Settings object, so that setting one engine
// sends the other engine's values along unchanged.
class EngineProbe : public ModulationModule
{
public:
    using ModulationModule::renderEngine;

    void setChorus (float hz, float depth, float degrees)
    {
        settings.chorus = { hz, depth, degrees };
        setSettings (settings);
    }
    void setTremolo (float rate, bool synced, double tempo, float amount, float shape, float tube, float attack)
    {
        settings.tempo = tempo;
        settings.tremolo = { rate, synced, amount, shape, tube, attack };
        setSettings (settings);
    }

private:
    Settings settings;
};

/** One engine of the module through renderEngine, in the walk's pieces. */
void renderEngine (EngineProbe& m, int engine, const Buffer& in, Buffer& got, int at, int n)
{
    // The engine sees a piece that starts at index 0 and writes to a buffer of its own; the result
    // then goes back to its place in the run.
    Buffer piece (2, n), out (2, n);
    for (int ch = 0; ch < 2; ++ch)
        piece.copyFrom (ch, 0, in, ch, at, n);
    m.renderEngine (engine, piece, out, 2, n);
    for (int ch = 0; ch < 2; ++ch)
        got.copyFrom (ch, at, out, ch, 0, n);
}

/** The four-line chorus one sample at a time: two voices a side on one mono input, swept
    by one sine LFO, their sum through a 100 Hz high-pass and a 9 kHz low-pass follower. */
struct PlainChorus
{
    double rate = 44100.0;
    // The same values that set (0.6, 45, 110) gives: a depth of 5 * 0.45 = 2.25 ms and a side
    // offset of 110 / 180 * 0.33 = 0.2017 of a cycle.
    float rate01 = 0.6f, depth = 2.25f, stereoPhase = 0.2016667f, wetValue = 1.0f;
    vx::dsp::LinearRamp rateRamp, depthRamp, phaseRamp, wetRamp;
    bool snap = true;
    double phase = 0.0;
    float hc = 0.0f, lc = 0.0f, high[2] {}, low[2] {};
    std::vector<float> lines[4];
    int write = 0;

    // Only stores limited targets; the next process() call starts the ramps towards them.
    void set (float hz, float depthPercent, float degrees)
    {
        rate01 = std::clamp (hz, 0.05f, 8.0f);
        depth = 5.0f * std::clamp (depthPercent / 100.0f, 0.0f, 1.0f);
        stereoPhase = std::clamp (degrees, 0.0f, 180.0f) / 180.0f * 0.33f;
    }

    void prepare (double r)
    {
        rate = r;
        // The longest delay is 18 + 5 = 23 ms, so lines of 31 ms and four places leave room for
        // the neighbours the cubic read needs.
        for (auto& l : lines)
            l.assign ((size_t) ((int) (0.031 * r) + 4), 0.0f);
        hc = plain::cornerPole (100.0, r);
        lc = plain::cornerPole (9000.0, r);
        for (auto* ramp : { &rateRamp, &depthRamp, &phaseRamp, &wetRamp })
            ramp->reset (vx::dsp::rampSamples (r));
        write = 0;
        phase = 0.0;
        high[0] = high[1] = low[0] = low[1] = 0.0f;
        // Makes the next block start at its targets, with no ramp from older values.
        snap = true;
    }

    /** A read at the write index minus the delay, the position worked out exactly. */
    float read (const std::vector<float>& line, float delay) const
    {
        const int length = (int) line.size();
        // Below two samples the point j + 2 would lie past the write index, where the oldest
        // sample of the ring still stands.
        delay = std::isfinite (delay) ? std::clamp (delay, 2.0f, (float) (length - 3)) : 2.0f;
        // Worked out in double, since a float near a large write index has few bits left for the
        // fraction.
        double position = write - (double) delay;
        if (position < 0.0)
            position += length;
        const int j = (int) position;
        const auto t = (float) (position - j);
        const auto at = [&] (int i) { return line[(size_t) ((i + length) % length)]; };
        const float ym1 = at (j - 1), y0 = at (j), y1 = at (j + 1), y2 = at (j + 2);
        // Catmull-Rom cubic in nested form: the slope at y0 is half of y1 - ym1, and t = 0 returns
        // y0 itself.
        return ((((y2 - ym1) * 0.5f + (y0 - y1) * 1.5f) * t + (ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2)) * t + (y1 - ym1) * 0.5f) * t + y0;
    }

    void process (const float* inL, const float* inR, float* outL, float* outR, int n)
    {
        const float targets[4] = { rate01, depth, stereoPhase, wetValue };
        vx::dsp::LinearRamp* ramps[4] = { &rateRamp, &depthRamp, &phaseRamp, &wetRamp };
        // Targets are taken once a call, so a change of settings begins at a block's first sample.
        for (int k = 0; k < 4; ++k)
            if (snap)
                ramps[k]->setCurrentAndTargetValue (targets[k]);
            else
                ramps[k]->setTargetValue (targets[k]);
        snap = false;

        const float bases[4] = { (float) (0.009 * rate), (float) (0.0125 * rate), (float) (0.014 * rate), (float) (0.018 * rate) };
        for (int i = 0; i < n; ++i)
        {
            const float m = (inL[i] + inR[i]) * 0.5f;
            const float f = rateRamp.getNextValue(), d = depthRamp.getNextValue() * (float) (0.001 * rate);
            const float o = phaseRamp.getNextValue(), w = wetRamp.getNextValue();
            const auto p = (float) phase;
            // The right side runs o ahead of the left, at most 0.33 of a cycle, and the second
            // voice of each side 0.35 ahead of the first.
            const float sweeps[4] = { p, p + o, p + 0.35f, p + 0.35f + o };
            float voices[4];
            for (int v = 0; v < 4; ++v)
            {
                // All four lines get the same mono sample, with NaN and infinity stored as zero so
                // that they cannot settle in the followers.
                lines[v][(size_t) write] = std::isfinite (m) ? m : 0.0f;
                voices[v] = read (lines[v], bases[v] + d * vx::dsp::fast::sinCycles (sweeps[v]));
            }
            write = (write + 1) % (int) lines[0].size();

            const float in[2] = { inL[i], inR[i] };
            float* out[2] = { outL, outR };
            for (int c = 0; c < 2; ++c)
            {
                const float sum = (voices[c] + voices[2 + c]) * 0.70710677f; // A and B of this side
                // This follower keeps what lies below 100 Hz. The next line needs its new value,
                // so the order of the two matters.
                high[c] += (sum - high[c]) * hc;
                low[c] += ((sum - high[c]) - low[c]) * lc;
                // A NaN input gets through here even with the wet at 1, because 0 * NaN is still
                // NaN.
                out[c][i] = in[c] * (1.0f - w) + low[c] * w;
            }
            phase += f * (1.0 / rate);
            if (phase >= 1.0)
                phase -= 1.0;
        }
    }
};

/** The tremolo one sample at a time: the smoothed morphing LFO, the level compensation, the
    attack's ducking after onsets and the tube's biased tanh in the quiet phase. */
struct PlainTremolo
{
    double rate = 44100.0;
    float period = 0.5f, amount = 0.0f, shape = 0.0f, tube = 0.0f, attack = 0.0f;
    vx::dsp::LinearRamp amountRamp, compensationRamp, tubeRamp;
    vx::dsp::OnsetDetector detector;
    // The gain starts at 1, so the tremolo runs at full depth until a first onset pulls it down.
    float duckStep = 0.0f, smoothing = 0.0f, dcK = 0.0f, smoothed = 0.0f, gain = 1.0f, dc[2] {};
    bool ducking = false;
    double phase = 0.0;

    static float compensation (float a)
    {
        // The bracket is the mean square of 1 - a * p for p spread evenly over 0..1, so this gain
        // restores the level: 1 at no amount, about 1.31 at 0.5 and 1.73 at full.
        a = std::clamp (a, 0.0f, 1.0f);
        return 1.0f / std::sqrt (a * a / 3.0f + (1.0f - a));
    }

    void set (float v, float amountPercent, float shapePercent, float tubePercent, float attackSeconds)
    {
        // The floor keeps the period above zero for the division in process().
        period = std::max ((float) vx::dsp::RateMap { 10.0f, 2000.0f, 300.0f }.periodSeconds (v, false, 120.0), 0.0001f);
        amount = std::clamp (amountPercent / 100.0f, 0.0f, 1.0f);
        shape = std::clamp (shapePercent / 100.0f, 0.0f, 1.0f);
        tube = std::clamp (tubePercent / 100.0f, 0.0f, 1.0f);
        attack = std::clamp (attackSeconds, 0.0f, 4.0f);
    }

    // Call set() first, since the ramps start at the stored values. Phase, duck gain and DC states
    // are not cleared here, so each run takes a new object.
    void prepare (double r)
    {
        rate = r;
        for (auto* ramp : { &amountRamp, &compensationRamp, &tubeRamp })
            ramp->reset (vx::dsp::rampSamples (r));
        amountRamp.setCurrentAndTargetValue (amount);
        compensationRamp.setCurrentAndTargetValue (compensation (amount));
        tubeRamp.setCurrentAndTargetValue (tube);
        detector.prepare (r, 0.003, 0.12);
        // The duck falls from 1 to 0 in 15 ms, which is 120 samples at 8 kHz.
        duckStep = (float) (1.0 / (r * 0.015));
        // One-pole smoothing of the LFO with a time constant of 2.5 ms, which rounds off the jumps
        // of steep wave shapes.
        smoothing = (float) (1.0 - std::exp (-1.0 / (0.0025 * r)));
        dcK = plain::cornerPole (20.0, r);
    }

    void process (float* left, float* right, int n)
    {
        const double increment = std::min (1.0 / ((double) period * rate), 1.0);
        amountRamp.setTargetValue (amount);
        compensationRamp.setTargetValue (compensation (amount));
        tubeRamp.setTargetValue (tube);
        const bool attacking = attack > 0.0f;
        for (int k = 0; k < n; ++k)
        {
            // Scales the whole effect: 1 is the full tremolo, 0 leaves the signal as it is.
            // Without an attack time it stays at 1.
            float q = 1.0f;
            if (attacking)
            {
                // The detector gets each sample, also during a duck, because its followers need
                // the unbroken signal. An onset while the gain climbs back starts a new duck from
                // wherever the gain stands.
                if (detector.step ((left[k] + right[k]) / 2.0f))
                    ducking = true;
                if (ducking)
                {
                    // Down at a fixed speed to zero, then up over the attack time: with 0.3 s at
                    // 44.1 kHz the climb takes 13230 samples.
                    gain -= duckStep;
                    if (gain <= 0.0f)
                    {
                        gain = 0.0f;
                        ducking = false;
                    }
                }
                else
                    gain = std::min (gain + (float) (1.0 / (rate * attack)), 1.0f);
                q = gain;
            }
            // Reads the wave at the present phase, before the increment.
            smoothed += (vx::dsp::morphWave (shape, (float) phase) - smoothed) * smoothing;
            phase += increment;
            phase -= std::floor (phase);

            // The ramps move on each sample, also where the tube is off, so they stay in step with
            // the block.
            const float a = amountRamp.getNextValue(), u = tubeRamp.getNextValue();
            float g = compensationRamp.getNextValue();
            // The make-up gain fades with the duck. At q = 0 it is 1 and G is 1 too, so the signal
            // right after the fall passes unchanged.
            if (attacking)
                g = (g - 1.0f) * q + 1.0f;
            // Turns the wave round: +1 gives 0, the loudest point, and -1 gives 1, the quietest.
            float p = 0.5f - 0.5f * smoothed;
            // The exponent falls from 1 to 0.4 as the tube rises, which widens the quiet phase: at
            // full tube a p of 0.25 becomes 0.57. A base below zero with a broken exponent would
            // give NaN, hence the clamp.
            if (u > 0.0f)
                p = (float) std::pow ((double) std::clamp (p, 0.0f, 1.0f), (double) (1.0f - 0.6f * u));
            const float G = g * (1.0f - q * a * p);
            if (! (u > 0.0f))
            {
                left[k] *= G;
                right[k] *= G;
                continue;
            }
            // Q is 0 at the loud point, where the curve is a plain tanh, and at most 1 at the
            // quiet one: a drive of 11, a bias of 0.7 and a trim of 1/6.
            const float Q = q * a * u * p, drive = 1.0f + 10.0f * Q, bias = 0.7f * Q, norm = 1.0f / (1.0f + 5.0f * Q);
            for (int c = 0; c < 2; ++c)
            {
                float& sample = (c == 0 ? left : right)[k];
                const float x = sample * G;
                // Taking off tanh (bias) makes silence in give silence out, whatever the bias.
                const float y = (std::tanh (drive * x + bias) - std::tanh (bias)) * norm;
                // The bias bends the two half-waves differently and so leaves an offset that moves
                // with the LFO; a 20 Hz follower tracks it for removal.
                dc[c] += (y - dc[c]) * dcK;
                // A blend: near u = 0 the result is close to x, and at u = 1 it is the curve less
                // its offset.
                sample = x + (y - dc[c] - x) * u;
            }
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
    // Rates and depths jump between their extremes, among them a depth of zero that opens up
    // later.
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
        in.setSample (0, total / 3, std::nanf (""));

        EngineProbe chorus;
        PlainChorus reference;
        chorus.setChorus (c.hz, c.depth, c.degrees);
        reference.set (c.hz, c.depth, c.degrees);
        chorus.prepare (c.rate, 2048);
        reference.prepare (c.rate);

        // Unlike the tremolo's reference, this one reads and writes separate buffers, so both
        // sides can take the same input.
        Buffer got (2, total), expected (2, total);
        const std::vector<int> changes { total / 2 };
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { chorus.setChorus (c.laterHz, c.laterDepth, c.laterDegrees); },
                           [&] (int at, int n) { renderEngine (chorus, ModulationModule::chorusEngine, in, got, at, n); });
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { reference.set (c.laterHz, c.laterDepth, c.laterDegrees); },
                           [&] (int at, int n) {
                               reference.process (in.getReadPointer (0, at), in.getReadPointer (1, at), expected.getWritePointer (0, at),
                                                  expected.getWritePointer (1, at), n);
                           });
        ASSERT_GT (vx::test::rms (expected, 0, total / 2), 0.01f);
        // The NaN sample itself is heard on its own side through the dry part of the blend.
        for (auto* b : { &got, &expected })
            b->setSample (0, total / 3, 0.0f);
        // With the one NaN sample zeroed on both sides, this fails if it spread to any other.
        ASSERT_TRUE (vx::test::allFinite (got));
        EXPECT_LT (plain::relativeDifference (got, expected), 1.0e-5f);
    }
}

TEST (TremoloPlain, StaysWithTheRoundingRuleOfThePlainForm)
{
    // The tremolo runs its LFO shape, ramps, tube powers and curves as passes over the block
    // with fast approximations, and the tube's DC followers four samples a step: within 1e-5
    // of the plain form's peak (library pow and tanh), with the tube on, off and gliding in
    // part of a block, the attack ducking after onsets, and mixed host blocks at every rate.
    struct Settings
    {
        float rate, amount, shape, tube, attack;
    };
    struct Case
    {
        double rate;
        Settings start, later;
    };
    // The tube goes from off to on, from on to off and between two levels; the attack also starts
    // in one row and stops in another.
    const Case cases[] = {
        { 8000.0, { 0.9f, 100.0f, 100.0f, 0.0f, 0.0f }, { 0.4f, 60.0f, 30.0f, 70.0f, 0.5f } },
        { 44100.0, { 0.6f, 80.0f, 50.0f, 100.0f, 0.3f }, { 0.95f, 100.0f, 75.0f, 20.0f, 0.0f } },
        { 48000.0, { 0.3f, 50.0f, 0.0f, 40.0f, 2.0f }, { 0.7f, 90.0f, 100.0f, 0.0f, 0.05f } },
        { 96000.0, { 1.0f, 100.0f, 25.0f, 60.0f, 0.0f }, { 0.2f, 30.0f, 60.0f, 100.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const int total = (int) (0.5 * c.rate);
        const auto in = plain::burstsAndSines (2, total, c.rate, 0.5f);

        EngineProbe module;
        PlainTremolo reference;
        // Sets only one side per call, because the module and the reference walk the run one after
        // the other and each meets the change in its own walk.
        const auto setBoth = [&] (const Settings& s, bool module_) {
            if (module_)
                module.setTremolo (s.rate, false, 120.0, s.amount, s.shape, s.tube, s.attack);
            else
                reference.set (s.rate, s.amount, s.shape, s.tube, s.attack);
        };
        setBoth (c.start, true);
        setBoth (c.start, false);
        module.prepare (c.rate, 2048);
        reference.prepare (c.rate);

        // The reference overwrites its buffer, so it begins as a copy of the input.
        Buffer got (2, total), expected = in;
        const std::vector<int> changes { total / 2 };
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { setBoth (c.later, true); },
                           [&] (int at, int n) { renderEngine (module, ModulationModule::tremoloEngine, in, got, at, n); });
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { setBoth (c.later, false); },
                           [&] (int at, int n) { reference.process (expected.getWritePointer (0, at), expected.getWritePointer (1, at), n); });
        ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
        ASSERT_TRUE (vx::test::allFinite (got));
        EXPECT_LT (plain::relativeDifference (got, expected), 1.0e-5f);
    }
}
