/*
 * Compares the equaliser, sample for sample, with a scalar walk through the same bands. Both sides
 * share the band type and its design function, so the test covers scheduling, glides, fades and
 * filter arithmetic rather than the coefficient formulas. Settings are written before prepare,
 * which snaps to them; a second set written partway through has to be reached by gliding and
 * fading. Both walks use the same host blocks because chunks are counted from the start of each
 * call.
 */
#include "dsp/PlainForms.h"

#include "shared/dsp/Equaliser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using vx::dsp::Equaliser;
using vx::test::Buffer;
namespace plain = vx::test::plain;

/** The equaliser band by band, chunk by chunk and sample by sample: every band advances
    over each 16-sample chunk (snap while silent, fade, log-domain glide), then runs its
    sections in double on the left channel and then the right, fading per sample. The
    coefficients come from the band's own design. */
struct PlainEqualiser
{
    double rate = 44100.0, glide = 1.0;
    float fadeStep = 1.0f;
    Equaliser::Band bands[Equaliser::kNumBands];

    static bool gainType (int t) { return t == Equaliser::lowShelf || t == Equaliser::bell || t == Equaliser::highShelf; }
    // Types with a gain count as silent within 0.01 dB of zero, where they would change almost
    // nothing. Cuts and notches have no such neutral setting, so being enabled is enough.
    static bool audible (const Equaliser::Band& b) { return b.enabled && (! gainType (b.type) || std::abs (b.gain) > 0.01f); }
    double logFrequency (const Equaliser::Band& b) const
    {
        // The ceiling follows the sample rate: at 8000 Hz a 12000 Hz corner is designed at 3600
        // Hz.
        return b.frequency < 10.0f ? std::log (10.0) : std::log (std::min (0.45 * rate, (double) b.frequency));
    }
    static double logQ (const Equaliser::Band& b) { return b.q < 0.1f ? std::log (0.1) : std::log (std::min (18.0, (double) b.q)); }

    // Jumps straight to the settings and clears the filter memory. That would click in a sounding
    // band, so after prepare it is used just when the fade has reached zero.
    void snap (Equaliser::Band& b, bool silent)
    {
        b.designType = b.type;
        b.logFrequency = logFrequency (b);
        b.currentGain = b.gain;
        b.logQ = logQ (b);
        b.fade = b.fadeTarget = silent || ! audible (b) ? 0.0f : 1.0f;
        std::fill (&b.states[0][0][0], &b.states[0][0][0] + 16, 0.0);
        b.design (rate);
    }

    void prepare (double r)
    {
        rate = r;
        // A 20 ms time constant taken in steps of 16 samples, about 0.0165 per step at 48 kHz.
        // Widening 0.02f keeps the float's rounding, which a double literal would not have.
        glide = 1.0 - std::exp (-16.0 / ((double) 0.02f * r));
        fadeStep = 1.0f / (0.015f * (float) r);
        for (auto& b : bands)
            snap (b, false);
    }

    // Moves one band on by a chunk and returns false if it can be skipped. A type change takes
    // several calls: the old design fades to zero, a later call snaps to the new type, and that
    // same call starts the fade back in.
    bool advance (Equaliser::Band& b, int n)
    {
        if (b.fade <= 0.0f && ! (audible (b) && b.designType == b.type))
        {
            snap (b, true);
            if (! audible (b))
                return false;
        }
        // The fade moves by the samples in this chunk, so a short last chunk does not speed it up.
        // A full chunk at 48 kHz adds 16/720, about 0.022.
        b.fadeTarget = audible (b) && b.designType == b.type ? std::min (1.0f, b.fade + (float) n * fadeStep)
                                                             : std::max (0.0f, b.fade - (float) n * fadeStep);
        const double tf = logFrequency (b), tg = b.gain, tq = logQ (b);
        // One value outside its tolerance keeps all three gliding. Once they are all close they
        // land exactly on their targets, and later chunks then need no new design.
        if (std::abs (tf - b.logFrequency) > 0.0001 || std::abs (tg - b.currentGain) > 0.001 || std::abs (tq - b.logQ) > 0.0001)
        {
            b.logFrequency += (tf - b.logFrequency) * glide;
            b.currentGain += (tg - b.currentGain) * glide;
            b.logQ += (tq - b.logQ) * glide;
            b.design (rate);
        }
        else if (tf != b.logFrequency || tg != b.currentGain || tq != b.logQ)
        {
            b.logFrequency = tf;
            b.currentGain = tg;
            b.logQ = tq;
            b.design (rate);
        }
        return true;
    }

    void process (float* left, float* right, int n)
    {
        for (int start = 0; start < n; start += Equaliser::kChunk)
        {
            const int count = std::min (Equaliser::kChunk, n - start);
            // The bands run in series, each reading what the one before it wrote into the buffer.
            for (auto& b : bands)
            {
                if (! advance (b, count))
                    continue;
                for (int c = 0; c < 2; ++c)
                {
                    float* x = (c == 0 ? left : right) + start;
                    // Each channel starts from the stored fade, so both follow the same ramp. The
                    // band's own value has to wait until both are done.
                    float g = b.fade;
                    for (int i = 0; i < count; ++i)
                    {
                        double y = x[i];
                        for (int s = 0; s < b.sectionCount; ++s)
                        {
                            const auto& k = b.sections[s];
                            double* st = b.states[s][c];
                            const double in = y;
                            y = k.b0 * in + st[0];
                            // The first state takes in the second one's old value, so these two
                            // updates cannot change places.
                            st[0] = k.b1 * in - k.a1 * y + st[1];
                            st[1] = k.b2 * in - k.a2 * y;
                        }
                        // The min and max stop the last step at the target instead of overshooting
                        // it.
                        g = g < b.fadeTarget ? std::min (g + fadeStep, b.fadeTarget) : std::max (g - fadeStep, b.fadeTarget);
                        // The mix is formed in double and rounded to float here, once per band, so
                        // carrying double from band to band would give different samples.
                        x[i] = (float) (x[i] + (y - x[i]) * g);
                    }
                }
                b.fade = b.fadeTarget;
            }
        }
    }
};

struct Slot
{
    int band, type;
    float frequency, gain, q;
    bool enabled;
};

// Touches settings and no running state, which is what lets the next chunk see a difference and
// glide towards it.
void write (Equaliser::Band* bands, const Slot& s)
{
    auto& b = bands[s.band];
    b.type = s.type;
    b.frequency = s.frequency;
    b.gain = s.gain;
    b.q = s.q;
    b.enabled = s.enabled;
}
} // namespace

TEST (EqualiserPlain, GivesThePlainFormsSamplesExactly)
{
    // The equaliser tests a band resting silent once a call, runs two bands side by side one
    // sample apart and both channels in one register, and claims the plain walk's samples,
    // through glides, fades in and out, a type change and bands crossing 0 dB, with every
    // type in play, mixed host blocks and every rate.
    const std::vector<Slot> start = {
        { 0, Equaliser::lowCut48, 60.0f, 0.0f, 1.2f, true },   { 1, Equaliser::lowShelf, 150.0f, 4.0f, 0.7f, true },
        { 2, Equaliser::bell, 800.0f, -6.0f, 2.0f, true },     { 3, Equaliser::notch, 2500.0f, 0.0f, 4.0f, true },
        { 4, Equaliser::highShelf, 6000.0f, 3.0f, 0.7f, true }, { 5, Equaliser::highCut12, 12000.0f, 0.0f, 0.9f, true },
        { 6, Equaliser::bell, 400.0f, 0.0f, 1.0f, true },      { 7, Equaliser::lowCut12, 30.0f, 0.0f, 0.71f, false },
    };
    // Band 1 fades out at 0 dB and band 6 fades in from it. Band 2 changes from bell to notch,
    // band 3 is switched off, band 5 moves to a steeper cut, and band 7 is switched on.
    const std::vector<Slot> later = {
        { 0, Equaliser::lowCut48, 120.0f, 0.0f, 5.0f, true },  { 1, Equaliser::lowShelf, 150.0f, 0.0f, 0.7f, true },
        { 2, Equaliser::notch, 800.0f, -6.0f, 2.0f, true },    { 3, Equaliser::notch, 1800.0f, 0.0f, 1.0f, false },
        { 4, Equaliser::highShelf, 3000.0f, -9.0f, 1.4f, true }, { 5, Equaliser::highCut48, 9000.0f, 0.0f, 3.0f, true },
        { 6, Equaliser::bell, 400.0f, 5.0f, 1.0f, true },      { 7, Equaliser::lowCut12, 80.0f, 0.0f, 0.71f, true },
    };
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int total = (int) (0.4 * rate);
        const auto in = plain::burstsAndSines (2, total, rate, 0.5f);

        Equaliser eq;
        PlainEqualiser reference;
        for (const auto& s : start)
        {
            write (eq.bands, s);
            write (reference.bands, s);
        }
        eq.prepare (rate);
        reference.prepare (rate);

        auto got = in, expected = in;
        const std::vector<int> changes { total / 3 };
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { for (const auto& s : later) write (eq.bands, s); },
                           [&] (int at, int n) {
                               float* channels[] = { got.getWritePointer (0, at), got.getWritePointer (1, at) };
                               eq.process (channels, 2, n);
                           });
        // The same host blocks: a chunk of 16 starts at each call.
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int) { for (const auto& s : later) write (reference.bands, s); },
                           [&] (int at, int n) { reference.process (expected.getWritePointer (0, at), expected.getWritePointer (1, at), n); });
        // Two silent outputs would also be equal, so the reference must carry a real signal.
        ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}
