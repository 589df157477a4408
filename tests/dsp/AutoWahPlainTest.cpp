/*
 * Renders the same signal through AutoWah and through a plain per-sample model of it, then bounds
 * the difference between the two outputs. In the model, the mono sum drives the envelope and the
 * onset detector, these steer the LFO, the LFO moves one cutoff per side, and each side's input
 * then runs through its own resonator and output stages. The model needs prepare() before
 * process(), since the smoothing factors and filter coefficients are derived there from the sample
 * rate.
 */
#include "dsp/PlainForms.h"

#include "shared/dsp/AutoWah.h"
#include "shared/dsp/MorphWave.h"
#include "shared/dsp/OnsetDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using vx::dsp::AutoWah;
using vx::test::Buffer;
namespace plain = vx::test::plain;

/** The wah one sample at a time: the detector, the restarting LFO, the cutoff glide, a
    retune every 16 samples, each side's wave-digital series RLC circuit stepped by its own
    process(), the saturator and the output stages. */
struct PlainWah
{
    // One side's output memory: the DC tracker, the two states of the high-pass and the one-pole
    // low-pass.
    struct Stage
    {
        float dc = 0.0f, s1 = 0.0f, s2 = 0.0f, lowPass = 0.0f;
    };

    double rate = 44100.0;
    float highest = 0.0f;
    float range = 0.55f, rangeTarget = 0.55f, wet = 1.0f, wetTarget = 1.0f, q = 1.8f, qTarget = 1.8f;
    float base = 200.0f, baseTarget = 200.0f, shape = 0.5f;
    // While initialised is false, the next process() call jumps to the targets instead of gliding.
    bool stereo = false, initialised = false;
    float smoothing = 0.0f, hp = 0.0f, hpK = 0.0f, envelope2 = 0.0f, attack2 = 0.0f, release2 = 0.0f;
    vx::dsp::OnsetDetector detector;
    // Phase counts LFO cycles from 0 up to 1, and increment is cycles per sample.
    double phase = 0.0, increment = 0.0;
    float offsetL = 0.0f, offsetR = 0.0f, offsetDecay = 0.0f;
    float cutoffL = 200.0f, cutoffR = 200.0f, cutoffK = 0.0f;
    int counter = 0;
    float dcK = 0.0f, lowPassK = 0.0f, hb0 = 0.0f, hb1 = 0.0f, hb2 = 0.0f, ha1 = 0.0f, ha2 = 0.0f;
    Stage stages[2];
    AutoWah::Resonator resonators[2];

    // One-pole factor that covers about 63 % of a step in the given time: 0.015 s at 44100 Hz is
    // 661.5 samples, giving about 0.0015.
    static float follow (double seconds, double r) { return (float) (1.0 - std::exp (-1.0 / (seconds * r))); }

    PlainWah()
    {
        // The coil stays at this value; retuneSide() works out the capacitor from the same 0.5, so
        // the two must change together.
        for (auto& r : resonators)
            r.port.port.port2.port1.setInductance (0.5);
    }

    void prepare (double r)
    {
        rate = r;
        highest = (float) (0.45 * r);
        wet = wetTarget = 1.0f;
        smoothing = follow (0.015, r);
        hpK = (float) (1.0 - std::exp (-plain::kTwoPi * 30.0 / r));
        detector.prepare (r, 0.003, 3.0);
        attack2 = follow (0.005, r);
        release2 = follow (0.18, r);
        offsetDecay = follow (0.012, r);
        cutoffK = follow (0.004, r);
        dcK = (float) (1.0 - std::exp (-plain::kTwoPi * 12.0 / r));
        lowPassK = (float) (1.0 - std::exp (-plain::kTwoPi * 8000.0 / r));
        // Second-order Butterworth high-pass at 90 Hz, already divided by its leading coefficient
        // 1 + alpha.
        const double w = plain::kTwoPi * std::min (0.45 * r, 90.0) / r, alpha = std::sin (w) / 1.4142135, cw = std::cos (w);
        hb0 = hb2 = (float) ((1.0 + cw) / 2.0 / (1.0 + alpha));
        hb1 = (float) (-(1.0 + cw) / (1.0 + alpha));
        ha1 = (float) (-2.0 * cw / (1.0 + alpha));
        ha2 = (float) ((1.0 - alpha) / (1.0 + alpha));
        for (auto& res : resonators)
            res.prepare (r);
        reset();
    }

    void reset()
    {
        detector.clear();
        hp = envelope2 = offsetL = offsetR = 0.0f;
        initialised = false;
        phase = 0.0;
        counter = 0;
        // The smoothed range, q and base keep their values here; only the cutoffs go straight to
        // the target base.
        cutoffL = cutoffR = baseTarget;
        stages[0] = stages[1] = {};
        for (auto& res : resonators)
            res.reset();
        retune();
    }

    void retuneSide (AutoWah::Resonator& r, float cutoff)
    {
        // From w0 = 1 / sqrt (L C) with L = 0.5. A cutoff of 200 Hz gives w0 = 1256.6, c = 1.27e-6
        // and, at q = 1.8, about 349 ohms. The 20 Hz floor keeps c finite.
        const double w0 = plain::kTwoPi * std::max ((double) cutoff, 20.0);
        const double c = 1.0 / (0.5 * w0 * w0);
        const double ohms = std::max (1.0, std::sqrt (0.5 / c) / (double) q);
        auto& capacitor = r.port.port.port2.port2;
        auto& resistor = r.port.port.port1;
        if (c != capacitor.getCapacitance() || ohms != resistor.getResistance())
        {
            // New part values take effect in the adaptors only once the impedances are recomputed,
            // so that call comes last.
            capacitor.setCapacitance (c);
            resistor.setResistance (ohms);
            r.updateImpedances();
        }
    }

    void retune()
    {
        retuneSide (resonators[0], cutoffL);
        retuneSide (resonators[1], cutoffR);
    }

    float target (float lfo) const
    {
        // The sweep is exponential: with base 200, an lfo * range of 1 gives 1000 Hz and -1 gives
        // 40 Hz. The LFO's restart offset is included in lfo, so the clamp also bounds what it
        // adds.
        return std::clamp (base * (float) std::pow (5.0, (double) (lfo * range)), 20.0f, highest);
    }

    float output (int side, float in)
    {
        auto& r = resonators[side];
        r.process ((double) in);
        const auto v = (float) -r.port.port.port2.port2.voltage(); // the capacitor's voltage, the right way up
        // Small signals gain about 1.68, large ones level off at 1 / 0.9, about 1.11.
        float s = std::tanh (1.678804f * v * 0.9f) / 0.9f;
        auto& st = stages[side];
        st.dc += (s - st.dc) * dcK;
        s -= st.dc;
        // Transposed direct form II: y needs the old s1, and s1 needs the old s2, so the three
        // lines must stay in this order.
        const float y = hb0 * s + st.s1;
        st.s1 = hb1 * s - ha1 * y + st.s2;
        st.s2 = hb2 * s - ha2 * y;
        st.lowPass += (y - st.lowPass) * lowPassK;
        return in * (1.0f - wet) + st.lowPass * wet;
    }

    void process (float* left, float* right, int n)
    {
        if (! initialised)
        {
            range = rangeTarget;
            wet = wetTarget;
            q = qTarget;
            base = baseTarget;
            cutoffL = cutoffR = base;
            initialised = true;
        }
        for (int i = 0; i < n; ++i)
        {
            // A null right pointer means one side: the input then drives the detector directly and
            // side 1 is not rendered.
            const float x = left[i], y = right != nullptr ? right[i] : x;
            const float m = right != nullptr ? (x + y) * 0.5f : x;
            // A NaN on either side makes the sum non-finite, so one bad channel silences both for
            // this sample and clears both resonators. The rest of the block goes on with the
            // smoothed settings as they are.
            if (! std::isfinite (m))
            {
                reset();
                left[i] = 0.0f;
                if (right != nullptr)
                    right[i] = 0.0f;
                continue;
            }
            range += (rangeTarget - range) * smoothing;
            wet += (wetTarget - wet) * smoothing;
            q += (qTarget - q) * smoothing;
            base += (baseTarget - base) * smoothing;

            hp += (m - hp) * hpK;
            const float r = std::max (std::abs (m - hp) - 0.0016f, 0.0f);
            // Fast rise, slow fall; this follower only speeds up the LFO, while onsets come from
            // the detector.
            envelope2 += (r - envelope2) * (r > envelope2 ? attack2 : release2);
            if (detector.step (m))
            {
                const double o = stereo ? 0.5 : 0.0;
                const auto wave = [&] (double p) { return vx::dsp::morphWave (shape, (float) (p - std::floor (p))); };
                // Takes up the jump before the phase is cleared: wave (0) plus the new offset
                // equals the old wave plus the old offset. The LFO thus stays continuous, and the
                // offset then fades away.
                offsetL += wave (phase) - wave (0.0);
                offsetR += wave (phase + o) - wave (o);
                phase = 0.0;
            }
            const auto wave = [&] (double p) { return vx::dsp::morphWave (shape, (float) (p - std::floor (p))); };
            const float lfoL = wave (phase) + offsetL;
            const float lfoR = stereo ? wave (phase + 0.5) + offsetR : lfoL;
            offsetL -= offsetL * offsetDecay;
            offsetR -= offsetR * offsetDecay;
            // A loud input runs the LFO up to 15 % faster, reached once the envelope is at 1/3.
            phase += increment * (1.0 + 0.15 * std::min (1.0, 3.0 * (double) envelope2));
            if (phase >= 1.0)
                phase -= 1.0;

            cutoffL += (target (lfoL) - cutoffL) * cutoffK;
            cutoffR += (target (lfoR) - cutoffR) * cutoffK;
            // The cutoffs glide on each sample but reach the circuit on one in 16. A reset sets
            // the counter to 0, so the next sample retunes.
            if (counter == 0)
                retune();
            counter = (counter + 1) % 16;

            left[i] = output (0, x);
            if (right != nullptr)
                right[i] = output (1, y);
        }
    }
};

// Gives both forms the same three settings; in the plain form only the targets move, so later
// changes glide.
struct Settings
{
    float base, q, range;

    void apply (AutoWah& w) const
    {
        w.setBaseFrequency (base);
        w.setResonance (q);
        w.setRange (range);
    }
    void apply (PlainWah& w) const
    {
        w.baseTarget = base;
        w.qTarget = q;
        w.rangeTarget = range;
    }
};
} // namespace

TEST (AutoWahPlain, StaysWithinTheWahsRoundingRuleOfTheCircuit)
{
    // The paired resonators step from a closed form of the circuit's adaptors, the sweep's
    // exponentials and the saturator's tanh are vector approximations, and the chunks run
    // the output stages inside the next chunk's loop. Against the circuit itself, sample by
    // sample with the library's pow and tanh, the output stays within 3e-4 of the plain
    // form's peak (its output stages amplify a one-ulp difference). Settings glide mid-render,
    // a NaN resets it, onsets restart the LFO.
    struct Case
    {
        const char* name;
        double rate;
        bool stereoLfo, rightSide;
        float shape;
        Settings start, later;
    };
    const Case cases[] = {
        { "8 kHz, stereo LFO, triangle", 8000.0, true, true, 0.5f, { 300.0f, 8.0f, 0.9f }, { 1200.0f, 3.0f, 0.4f } },
        { "44.1 kHz, ramp, both sides", 44100.0, false, true, 0.25f, { 200.0f, 1.8f, 0.55f }, { 800.0f, 10.0f, 1.0f } },
        { "48 kHz, stereo LFO, square", 48000.0, true, true, 1.0f, { 1600.0f, 10.0f, 1.0f }, { 400.0f, 5.0f, 0.7f } },
        { "96 kHz, stereo LFO, between shapes", 96000.0, true, true, 0.6f, { 500.0f, 4.0f, 0.8f }, { 250.0f, 9.0f, 0.2f } },
        { "48 kHz, one side, decay", 48000.0, false, false, 0.1f, { 700.0f, 6.0f, 0.6f }, { 300.0f, 2.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int total = (int) (0.5 * c.rate);
        auto in = plain::burstsAndSines (2, total, c.rate, 0.4f);
        // The NaN sits on the right channel, ahead of the settings change at the middle. The
        // one-side case never passes that channel on, so it renders without a reset.
        in.setSample (1, total / 5, std::nanf (""));

        AutoWah wah;
        PlainWah reference;
        c.start.apply (wah);
        c.start.apply (reference);
        wah.setWaveShape (c.shape);
        reference.shape = c.shape;
        wah.setStereo (c.stereoLfo);
        reference.stereo = c.stereoLfo;
        wah.setLfoIncrement (3.0 / c.rate);
        reference.increment = 3.0 / c.rate;
        wah.prepare (c.rate);
        reference.prepare (c.rate);

        auto got = in, expected = in;
        const auto right = [&] (Buffer& b, int at) { return c.rightSide ? b.getWritePointer (1, at) : nullptr; };
        const std::vector<int> changes { total / 2 };
        // The same host blocks: after the NaN the settings jump to their targets at the next block.
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { c.later.apply (wah); },
                           [&] (int at, int n) { wah.process (got.getWritePointer (0, at), right (got, at), n); });
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { c.later.apply (reference); },
                           [&] (int at, int n) { reference.process (expected.getWritePointer (0, at), right (expected, at), n); });

        // The unrendered right channel still holds the input with its NaN, which would fail the
        // finite check, so it is cut off.
        if (! c.rightSide)
        {
            got.setSize (1, total, true);
            expected.setSize (1, total, true);
        }
        // Two silent outputs would also agree, so the reference must carry a real signal.
        ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
        ASSERT_TRUE (vx::test::allFinite (got));
        EXPECT_LT (plain::relativeDifference (got, expected), 3.0e-4f);
    }
}
