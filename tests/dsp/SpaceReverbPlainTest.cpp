// The space reverb runs its input side a stage at a time over the block when every delay
// sits on a whole sample, reads its sixteen rings four or eight at a time and mixes by
// butterflies; its two instruction sets are compared with each other elsewhere. Here it is
// held against the room written one sample at a time, filters designed the slow way.

#include "dsp/PlainForms.h"

#include "shared/dsp/CpuFeatures.h"
#include "shared/dsp/CycleSine.h"
#include "shared/dsp/SpaceReverb.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
using vx::test::Buffer;
namespace plain = vx::test::plain;
using plain::paritySign;

constexpr double kPi = 3.141592653589793;
// Milliseconds at size 1, scaled by the size in use. The taps are rounded to whole samples, while
// the lines of kLineMs keep their fraction and are read between samples.
constexpr float kEarlyMs[3] = { 17.7f, 20.1f, 22.06f };
constexpr float kLineMs[16] = { 21.73f, 24.44f, 27.83f, 30.96f, 34.17f, 38.65f, 43.34f, 48.06f,
                                54.75f, 60.18f, 67.95f, 76.37f, 85.3f, 95.96f, 107.94f, 121.65f };
constexpr float kLfoHz[16] = { 0.31f, 0.67f, 0.43f, 0.89f, 0.53f, 1.03f, 0.61f, 0.37f,
                               0.97f, 0.71f, 0.47f, 1.09f, 0.83f, 0.57f, 0.29f, 0.77f };
constexpr float kMidMs[4] = { 1.53f, 2.87f, 4.61f, 6.83f }, kSideMs[4] = { 1.79f, 3.17f, 5.03f, 7.41f };
// Entries stand for decays of 0.5, 1, 2, 4 and 8 seconds; updateDerived interpolates between
// neighbours on a log2 scale.
constexpr float kCorrection[5] = { 1.085f, 1.08f, 1.05f, 0.98f, 0.99f };
constexpr float kLow[5][5] = { { 9.6f, 11.0f, 20.4f, 47.7f, 56.5f }, { 1.0f, 1.0f, 2.0f, 12.2f, 17.4f }, { 3.2f, 3.4f, 4.5f, 10.2f, 19.8f },
                               { 0.1f, 0.2f, 0.5f, 2.2f, 23.3f }, { 0.3f, 0.4f, 1.1f, 2.9f, 26.0f } };
constexpr float kMid[5][5] = { { 14.5f, 26.4f, 68.4f, 158.0f, 351.0f }, { 0.5f, 1.8f, 15.9f, 59.2f, 132.5f }, { 5.1f, 6.9f, 11.9f, 30.3f, 65.9f },
                               { 2.9f, 3.9f, 6.1f, 14.4f, 52.9f }, { 3.1f, 3.9f, 8.2f, 17.8f, 51.2f } };
constexpr float kHigh[5][5] = { { 42.2f, 96.7f, 207.8f, 389.5f, 1640.7f }, { 6.7f, 28.8f, 77.9f, 183.7f, 775.3f },
                                { 15.2f, 22.8f, 41.7f, 95.3f, 324.6f }, { 12.5f, 14.8f, 19.6f, 45.0f, 272.6f },
                                { 16.4f, 18.9f, 34.7f, 53.5f, 267.3f } };

/** One first-order section y = b0 x + b1 x1 - a1 y1, designed in double. */
struct Section
{
    float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f, x1 = 0.0f, y1 = 0.0f;

    float step (float x)
    {
        const float y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
    // Attenuation at f, positive when the section makes the tone quieter, taken from the squared
    // magnitudes of denominator and numerator. The floor on num avoids a division by zero where
    // the section has a null.
    double lossDb (double f, double sr) const
    {
        const double w = 2.0 * kPi * f / sr, c = std::cos (w);
        const double den = 1.0 + 2.0 * a1 * c + (double) a1 * a1;
        const double num = (double) b0 * b0 + 2.0 * (double) b0 * b1 * c + (double) b1 * b1;
        return 10.0 * std::log10 (den / std::max (1.0e-20, num));
    }
    // Changes the coefficients only, so x1 and y1 carry on into whatever is designed next.
    void identity() { b0 = 1.0f, b1 = a1 = 0.0f; }
    // Finds the pole and zero that lose a dB at f1 and b dB at f2, with unity gain at DC. The zero
    // is solved from the pole so that f2 is met exactly, and the pole is then searched until f1
    // fits.
    void design (double a, double b, double f1, double f2, double sr)
    {
        const double L = 0.49 * sr, w1 = std::tan (std::min (L, f1) * kPi / sr), w2 = std::tan (std::min (L, f2) * kPi / sr);
        const double B = std::max (b, 0.0), A = a < 0.0 ? 0.0 : std::min (a, B);
        // A first-order slope gains at most 20 log10 (w2 / w1) dB between the edges, so the loss
        // at f2 is held half a dB under that. Deeper requests are cut down rather than met.
        const double M = std::min (B, 20.0 * std::log10 (w2 / w1) - 0.5 + A);
        // Where both edges clamp to 0.49 sr no depth is left, and the pole below would be NaN.
        if (B < 1.0e-4 || ! (M > 0.0))
            return identity();
        // G is the power gain wanted at f2. A pole alone would reach it at w2 / sqrt (10^(M/10) -
        // 1); staying 0.1 percent below that leaves room for a real zero.
        const double G = std::pow (10.0, -M / 10.0), k = 0.999 * w2 / std::sqrt (std::pow (10.0, M / 10.0) - 1.0);
        const auto zOf = [&] (double p)
        {
            // z is the reciprocal of the zero's frequency, solved from the loss at w2. Zero means
            // that no finite zero is needed.
            const double z2 = ((w2 / p) * (w2 / p) + 1.0) * G - 1.0;
            return z2 > 0.0 ? std::sqrt (z2) / w2 : 0.0;
        };
        // The search runs over the logarithm of the pole, from 5 Hz, or from k if that is lower,
        // up to k.
        double lo = std::log (std::min (std::tan (std::min (L, 5.0) * kPi / sr), k)), hi = std::log (k);
        for (int i = 0; i < 40; ++i)
        {
            const double mid = 0.5 * (lo + hi), p = std::exp (mid), z = zOf (p);
            // Raising the pole lowers the loss at w1, so too much loss moves the lower bound up.
            const double loss = 10.0 * std::log10 (((w1 / p) * (w1 / p) + 1.0) / ((z * w1) * (z * w1) + 1.0));
            (loss > A ? lo : hi) = mid;
        }
        const double p = std::exp (0.5 * (lo + hi)), z = zOf (p), q = 1.0 / p;
        // Bilinear transform of (1 + z s) / (1 + q s). Since q is positive, a1 stays between -1
        // and 1 and the section is stable.
        b0 = (float) ((1.0 + z) / (1.0 + q));
        b1 = (float) ((1.0 - z) / (1.0 + q));
        a1 = (float) ((1.0 - q) / (1.0 + q));
    }
};

// Two sections in series, the loss applied on one pass through a delay line or an early tap.
struct Trip
{
    Section s1, s2;
    float step (float x) { return s2.step (s1.step (x)); }
    // Forgets the signal but keeps the design, so a reset needs no new call to designTrip.
    void clear() { s1.x1 = s1.y1 = s2.x1 = s2.y1 = 0.0f; }
};

/** The state-variable section of the cut filters. */
struct Svf
{
    float g = 0.0f, ic1 = 0.0f, ic2 = 0.0f;

    // The clamp keeps the tangent away from its pole at half the rate: at 8000 Hz a 20000 Hz cut
    // is tuned to 3600 Hz.
    void tune (float hz, double sr) { g = (float) std::tan (std::min (hz, (float) (0.45 * sr)) * 3.14159265f / sr); }
    void step (float x, float& low, float& high)
    {
        // The two integrators are solved together without a delay in the feedback, with
        // Butterworth damping of sqrt (2). Both outputs come from one step, and the caller takes
        // the one it needs.
        const float a1 = 1.0f / ((1.4142135f + g) * g + 1.0f), a2 = g * a1, a3 = g * a2;
        const float x3 = x - ic2, bp = a1 * ic1 + a2 * x3, lp = ic2 + a2 * ic1 + a3 * x3;
        ic1 = 2.0f * bp - ic1;
        ic2 = 2.0f * lp - ic2;
        low = lp;
        high = x - 1.4142135f * bp - lp;
    }
};

/** The room, sample by sample. */
struct Room
{
    double sr = 44100.0;
    float decay = 2.0f, damping = 0.25f, size = 1.0f, predelayMs = 0.0f, lowCutHz = 20.0f, highCutHz = 20000.0f;
    // stale asks process to run updateDerived at the start of its next block. glidedLastBlock asks
    // for one more run after a size glide, so that gains and filters land on the final size.
    bool stale = true, glidedLastBlock = false;
    // The size that gains and filters were last designed for; during a glide it trails size.
    float sizeInUse = 1.0f;

    plain::Glide sizeGlide, predelay, lowCut, highCut, taps[3], diffusers[8];
    plain::Ring preL, preR, lines[16];
    plain::PlainAllpass mid[4], side[4];
    float tapDelay[3] {}, length[16] {}, gain[16] {}, phase[16] {}, increment[16] {}, interp[16] {};
    Trip filters[16], earlyA, earlyB;
    float lowPass = 0.0f, lowPassL = 0.0f, lowPassR = 0.0f, depth = 0.0f;
    Svf lowCutSvf[2], highCutSvf[2];
    int fade = 0, fadeLength = 1;

    static float roundTo (double v) { return (float) std::round (v); }

    // Only marks the design stale when the clamped value differs, so repeating a setting costs no
    // redesign.
    void setDecayTime (float s)
    {
        const float t = std::clamp (s, 0.5f, 8.0f);
        stale = stale || t != decay;
        decay = t;
    }
    void setDamping (float d)
    {
        const float v = std::clamp (d, 0.0f, 1.0f);
        stale = stale || v != damping;
        damping = v;
    }
    // An unchanged size returns early, so applying the same settings again does not aim the glides
    // anew.
    void setSize (float f)
    {
        const float s = std::clamp (f, 0.5f, 1.5f);
        if (s == size)
            return;
        size = s;
        retargetSize (s, false);
    }
    // Rounded to a whole sample, as with 5 ms at 48000 Hz, which gives 240 samples.
    void setPredelay (float ms)
    {
        predelayMs = std::clamp (ms, 0.0f, 60.0f);
        predelay.aim (roundTo ((double) predelayMs * 0.001 * sr));
    }
    void setLowCut (float hz) { lowCut.aim (lowCutHz = std::clamp (hz, 20.0f, 800.0f)); }
    void setHighCut (float hz) { highCut.aim (highCutHz = std::clamp (hz, 1000.0f, 20000.0f)); }

    // Moves the size, taps and diffusers together, by a jump when snap is set and by a glide
    // otherwise. At 48000 Hz and size 1 the first tap goes to 849.6, rounded to 850 samples.
    void retargetSize (float s, bool snap)
    {
        const auto move = [snap] (plain::Glide& g, float v) { snap ? g.jump (v) : g.aim (v); };
        move (sizeGlide, s);
        for (int i = 0; i < 3; ++i)
            move (taps[i], roundTo ((double) kEarlyMs[i] * 0.001 * sr * s));
        for (int i = 0; i < 4; ++i)
        {
            move (diffusers[i], std::max (2.0f, roundTo ((double) kMidMs[i] * 0.001 * sr * s)));
            move (diffusers[i + 4], std::max (2.0f, roundTo ((double) kSideMs[i] * 0.001 * sr * s)));
        }
        stale = true;
    }

    // Bilinear read of a loss table at decay d and the current damping. Decay 2 with damping 0.25
    // gives r = 2 and c = 1, hence kLow[2][1] = 3.4. Capping the indices at 3 keeps the i + 1 and
    // j + 1 reads inside the table; at the top end the fraction becomes 1 instead.
    float lookup (const float (&table)[5][5], float d) const
    {
        const float r = std::clamp (std::log2 (2.0f * d), 0.0f, 4.0f), c = std::clamp (4.0f * damping, 0.0f, 4.0f);
        const int i = std::min ((int) r, 3), j = std::min ((int) c, 3);
        const float fr = r - (float) i, fc = c - (float) j;
        const float v0 = table[i][j] + fc * (table[i][j + 1] - table[i][j]);
        const float v1 = table[i + 1][j] + fc * (table[i + 1][j + 1] - table[i + 1][j]);
        return std::max (0.0f, v0 + fr * (v1 - v0));
    }
    // Designs the loss for s seconds of travel at decay d: s1 shapes 2 kHz to about 5.7 kHz, s2
    // from there to 16 kHz. The three targets are forced to rise with frequency, as the sections
    // can only lose more towards the top.
    void designTrip (Trip& f, float s, float d) const
    {
        const double fLo = 2000.0, fHi = 16000.0, fMid = std::sqrt (fLo * fHi);
        const double a = s * lookup (kLow, d), bdB = s * lookup (kMid, d), m = std::max (a, bdB);
        const double c = std::max ((double) (s * lookup (kHigh, d)), m);
        f.s2.identity();
        // Each section also loses something at the other's edge. That share is subtracted from the
        // target, and the second pass corrects s1 for the s2 found in the first.
        for (int pass = 0; pass < 2; ++pass)
        {
            f.s1.design (std::max (0.0, a - f.s2.lossDb (fLo, sr)), std::max (0.0, m - f.s2.lossDb (fMid, sr)), fLo, fMid, sr);
            f.s2.design (0.0, std::max (0.0, c - f.s1.lossDb (fHi, sr)), fMid, fHi, sr);
        }
    }

    // Recomputes everything that depends on decay, damping, size or rate. Filter histories are
    // left alone, so a redesign in mid-signal does not restart them. It reads the glides' current
    // values, so retargetSize has to come first in prepare.
    void updateDerived()
    {
        stale = false;
        const float T = decay, r = std::clamp (std::log2 (2.0f * T), 0.0f, 4.0f);
        const int i = std::min ((int) r, 3);
        const float Teff = T * (kCorrection[i] + (r - (float) i) * (kCorrection[i + 1] - kCorrection[i]));
        for (int k = 0; k < 16; ++k)
        {
            const float s = kLineMs[k] * 0.001f * sizeInUse;
            length[k] = s * (float) sr;
            // A loss of 60 dB over Teff seconds. At decay 2 the correction is 1.05 and Teff 2.1 s,
            // so the 21.73 ms line at size 1 gets a gain of about 0.931.
            gain[k] = std::pow (10.0f, -3.0f * s / Teff);
            designTrip (filters[k], s, T);
            increment[k] = kLfoHz[k] / (float) sr;
        }
        for (int k = 0; k < 4; ++k)
        {
            mid[k].delay = diffusers[k].current;
            side[k].delay = diffusers[k + 4].current;
        }
        for (int k = 0; k < 3; ++k)
            tapDelay[k] = taps[k].current;
        // The early taps use a fixed 9 ms of travel and a compressed decay: 2 s stays 2, while 8 s
        // becomes 4.
        designTrip (earlyA, 9.0f * 0.001f, std::sqrt (2.0f * T));
        // Both take the one design; each keeps its own state.
        earlyB.s1.b0 = earlyA.s1.b0, earlyB.s1.b1 = earlyA.s1.b1, earlyB.s1.a1 = earlyA.s1.a1;
        earlyB.s2.b0 = earlyA.s2.b0, earlyB.s2.b1 = earlyA.s2.b1, earlyB.s2.a1 = earlyA.s2.a1;
        // Peak swing of the line modulation, 0.35 ms, which is 16.8 samples at 48000 Hz.
        depth = 0.001f * 0.35f * (float) sr;
        // One-pole smoothing coefficient for a 9 kHz corner, about 0.69 at 48000 Hz.
        lowPass = std::clamp (1.0f - std::exp (-6.2831853f * 9000.0f / (float) sr), 0.0f, 1.0f);
    }

    void prepare (double rate)
    {
        sr = rate;
        // Sized for the longest tap at size 1.5 plus the 60 ms predelay and 10 ms to spare. The
        // clamps in setSize and setPredelay depend on these limits, so widening either means
        // enlarging the rings.
        const int P = std::max (4, (int) ((22.06 * 1.5 + 60.0 + 10.0) * 0.001 * sr) + 4);
        preL.allocate (P);
        preR.allocate (P);
        for (int i = 0; i < 4; ++i)
        {
            mid[i].ring.allocate ((int) ((kMidMs[i] * 1.5 + 2.0) * 0.001 * sr) + 4);
            side[i].ring.allocate ((int) ((kSideMs[i] * 1.5 + 2.0) * 0.001 * sr) + 4);
            mid[i].g = side[i].g = 0.3f;
        }
        for (int k = 0; k < 16; ++k)
        {
            lines[k].allocate (std::max (4, (int) ((kLineMs[k] * 1.5 + 0.35f + 5.0) * 0.001 * sr) + 4));
            // Spreads the sixteen modulators evenly over one cycle. reset leaves the phases alone,
            // so they run on after the guard trips.
            phase[k] = (float) k / 16.0f;
        }
        // Size and predelay glide over 0.3 s, the two cuts over 0.05 s.
        const int R = (int) std::floor (0.3 * sr), Rc = (int) std::floor (0.05 * sr);
        predelay.rearm (R);
        predelay.jump (roundTo ((double) predelayMs * 0.001 * sr));
        sizeGlide.rearm (R);
        for (auto& g : taps)
            g.rearm (R);
        for (auto& g : diffusers)
            g.rearm (R);
        sizeInUse = size;
        retargetSize (size, true);
        lowCut.rearm (Rc);
        highCut.rearm (Rc);
        lowCut.jump (lowCutHz);
        highCut.jump (highCutHz);
        for (int s = 0; s < 2; ++s)
        {
            lowCutSvf[s].tune (lowCutHz, sr);
            highCutSvf[s].tune (highCutHz, sr);
        }
        reset();
        updateDerived();
        predelay.jump (predelay.target);
    }

    // Empties every delay and filter state and restarts the input fade of 10 ms. Settings, glides,
    // modulator phases and coefficients survive, which lets process call it in mid-block.
    void reset()
    {
        preL.clear(), preR.clear();
        for (int k = 0; k < 16; ++k)
        {
            lines[k].clear();
            filters[k].clear();
            interp[k] = 0.0f;
        }
        for (int i = 0; i < 4; ++i)
            mid[i].ring.clear(), side[i].ring.clear();
        fade = 0;
        fadeLength = std::max (1, (int) (0.01 * sr));
        lowPassL = lowPassR = 0.0f;
        earlyA.clear(), earlyB.clear();
        for (int s = 0; s < 2; ++s)
            lowCutSvf[s].ic1 = lowCutSvf[s].ic2 = highCutSvf[s].ic1 = highCutSvf[s].ic2 = 0.0f;
    }

    // Renders one block. Gains and loss filters are fixed at the block start while lengths move
    // per sample, so the result of a size glide depends on how the host splits its blocks.
    void process (const float* inL, const float* inR, float* outL, float* outR, int n)
    {
        const bool gliding = sizeGlide.remaining > 0;
        if (gliding || glidedLastBlock)
        {
            sizeInUse = sizeGlide.current;
            updateDerived();
        }
        else if (stale)
            updateDerived();
        glidedLastBlock = gliding;
        if (n <= 0)
            return;
        // Late level falls slightly as decay grows: 0.325 at 2 s, about 0.299 at 8 s. The early
        // level e stays fixed.
        const float w = 1.3f * 0.25f * std::pow (2.0f / decay, 0.06f), e = 0.266f;

        for (int s = 0; s < n; ++s)
        {
            // A non-finite sample becomes silence here, before it can enter a ring and circulate.
            float xL = std::isfinite (inL[s]) ? inL[s] : 0.0f, xR = std::isfinite (inR[s]) ? inR[s] : 0.0f;
            if (fade < fadeLength)
            {
                ++fade;
                xL *= (float) fade / (float) fadeLength;
                xR *= (float) fade / (float) fadeLength;
            }
            if (gliding)
            {
                const float sz = sizeGlide.next();
                for (int k = 0; k < 16; ++k)
                    length[k] = kLineMs[k] * 0.001f * sz * (float) sr;
                for (int k = 0; k < 3; ++k)
                    tapDelay[k] = taps[k].next();
                for (int k = 0; k < 4; ++k)
                {
                    mid[k].delay = diffusers[k].next();
                    side[k].delay = diffusers[k + 4].next();
                }
            }
            // Stored before the predelay reads, with w advanced only after them, so the reads for
            // this sample share one write position.
            preL.data[(size_t) preL.w] = xL;
            preR.data[(size_t) preR.w] = xR;
            const float pd = predelay.next();
            // Each side hears its own channel at the first tap and the opposite channel at a later
            // one, 22.06 ms for left and 20.1 ms for right, which keeps the two sides different.
            const float eL = earlyA.step (preL.read (pd + tapDelay[0]) + preR.read (pd + tapDelay[2]));
            const float eR = earlyB.step (preR.read (pd + tapDelay[0]) + preL.read (pd + tapDelay[1]));
            lowPassL += (preL.read (pd) - lowPassL) * lowPass;
            lowPassR += (preR.read (pd) - lowPassR) * lowPass;
            // Mid and side pass through separate allpass chains; the factor 1 / sqrt (2) keeps
            // their combined energy equal to that of left and right.
            float M = (lowPassL + lowPassR) * 0.70710677f, S = (lowPassL - lowPassR) * 0.70710677f;
            for (int k = 0; k < 4; ++k)
            {
                M = mid[k].step (M);
                S = side[k].step (S);
            }
            preL.w = (preL.w + 1) % (int) preL.data.size();
            preR.w = (preR.w + 1) % (int) preR.data.size();

            float o[16];
            for (int k = 0; k < 16; ++k)
            {
                // The shared sine: a sine a few 1e-7 off moves a 15-sample read enough to
                // leave 1e-5 on a tone at a quarter of the rate.
                const float lfo = vx::dsp::sineOfCycles (phase[k]) * depth;
                phase[k] += increment[k];
                if (phase[k] >= 1.0f)
                    phase[k] -= 1.0f;
                const float D = length[k] + lfo;
                int m = (int) D;
                float f = D - (float) m;
                // Keeps the fraction within 0.1 to 1.1, because near 0 eta approaches 1 and the
                // interpolator would ring at half the rate. A delay of 100.05 becomes 99 plus
                // 1.05, with eta about -0.024.
                if (f < 0.1f)
                    f += 1.0f, --m;
                const float eta = (1.0f - f) / (1.0f + f);
                const int N = (int) lines[k].data.size();
                const auto at = [&] (int d)
                {
                    // Bounds the offset so that w - d + N cannot go negative before the modulo.
                    d = std::clamp (d, 2, N - 3);
                    return lines[k].data[(size_t) ((lines[k].w - d + N) % N)];
                };
                // First-order allpass interpolation: flat in level at a steady delay, unlike a
                // linear read. It needs its previous output, kept per line in interp.
                const float y = eta * at (m) + at (m + 1) - eta * interp[k];
                interp[k] = y;
                o[k] = gain[k] * filters[k].step (y);
            }
            float tL = 0.0f, tR = 0.0f;
            for (int k = 0; k < 16; ++k)
            {
                tL += paritySign (13, k) * o[k];
                tR += paritySign (14, k) * o[k];
            }

            // Read before next(), so a step that uses up the glide still retunes the filters with
            // its value.
            const bool lowMoving = lowCut.remaining > 0;
            const float lc = lowCut.next();
            const bool highMoving = highCut.remaining > 0;
            const float hc = highCut.next();
            for (int c = 0; c < 2; ++c)
            {
                if (lowMoving)
                    lowCutSvf[c].tune (lc, sr);
                if (highMoving)
                    highCutSvf[c].tune (hc, sr);
            }
            float y[2] = { w * tL + e * eL, w * tR + e * eR };
            for (int c = 0; c < 2; ++c)
            {
                float low, high;
                // At its lowest setting the low cut is bypassed and its state zeroed, so it starts
                // from silence when it is engaged again. The high cut does the same at its top
                // setting.
                if (lc > 20.01f)
                    lowCutSvf[c].step (y[c], low, high), y[c] = high;
                else
                    lowCutSvf[c].ic1 = lowCutSvf[c].ic2 = 0.0f;
                if (hc < 19999.99f)
                    highCutSvf[c].step (y[c], low, high), y[c] = low;
                else
                    highCutSvf[c].ic1 = highCutSvf[c].ic2 = 0.0f;
            }
            // Written as a negated comparison so that NaN trips it too. The current sample and the
            // rest of the block become zero, and glides and phases do not advance over that
            // stretch.
            if (! (std::abs (y[0]) <= 64.0f && std::abs (y[1]) <= 64.0f))
            {
                std::fill (outL + s, outL + n, 0.0f);
                std::fill (outR + s, outR + n, 0.0f);
                reset();
                return;
            }
            outL[s] = y[0];
            outR[s] = y[1];

            // The lines are written only after all sixteen have been read, so the feedback mix
            // sees a single instant.
            for (int l = 0; l < 16; ++l)
            {
                float h = 0.0f;
                for (int i = 0; i < 16; ++i)
                    h += paritySign (l, i) * o[i];
                // 0.25 is 1 / sqrt (16), the scale at which sixteen orthogonal sign rows keep
                // energy, leaving the decay to gain and filters. The clamp bounds what can
                // recirculate.
                lines[l].write (std::clamp (0.25f * h + 0.25f * (paritySign (7, l) * M + paritySign (11, l) * S), -48.0f, 48.0f));
            }
        }
    }
};

// Decay in seconds, damping from 0 to 1, size as a factor, predelay in ms and the cuts in Hz.
struct Settings
{
    float decay, damping, size, predelay, lowCut, highCut;
};

struct Case
{
    double rate;
    std::array<Settings, 3> settings; // at the start, a third and two thirds in
    float loudAt;                      // where a burst too loud for the guard starts, as a share; < 0 none
};

// Predelays of whole samples keep the input side on its stage-at-a-time path; a size glide,
// a predelay glide or a fractional tap moves it to the sample-at-a-time one.
const Case kCases[] = {
    { 8000.0, { { { 2.0f, 0.25f, 1.0f, 0.0f, 20.0f, 20000.0f }, { 0.5f, 1.0f, 0.5f, 30.0f, 300.0f, 2000.0f }, { 8.0f, 0.0f, 0.5f, 30.0f, 20.0f, 20000.0f } } }, -1.0f },
    { 44100.0, { { { 4.0f, 0.5f, 1.0f, 10.0f, 20.0f, 20000.0f }, { 4.0f, 0.5f, 1.5f, 10.0f, 20.0f, 20000.0f }, { 1.0f, 0.75f, 1.5f, 45.0f, 120.0f, 6000.0f } } }, -1.0f },
    { 48000.0, { { { 1.5f, 0.1f, 0.8f, 5.0f, 200.0f, 9000.0f }, { 3.0f, 0.6f, 0.8f, 5.0f, 20.0f, 20000.0f }, { 3.0f, 0.6f, 1.2f, 20.0f, 800.0f, 1000.0f } } }, 0.45f },
    { 96000.0, { { { 6.0f, 0.9f, 1.3f, 60.0f, 20.0f, 20000.0f }, { 2.0f, 0.3f, 1.3f, 60.0f, 60.0f, 12000.0f }, { 2.0f, 0.3f, 0.6f, 0.0f, 20.0f, 20000.0f } } }, -1.0f },
};

// A template because the reverb and the plain room share setter names but no base class. It is
// also called before prepare, which then snaps to these values.
template <typename Engine>
void apply (Engine& e, const Settings& s)
{
    e.setDecayTime (s.decay);
    e.setDamping (s.damping);
    e.setSize (s.size);
    e.setPredelay (s.predelay);
    e.setLowCut (s.lowCut);
    e.setHighCut (s.highCut);
}
} // namespace

TEST (SpaceReverbPlain, StaysWithinARoundingOfThePlainRoom)
{
    // Whole-sample runs, lanes and butterflies reorder only sums, so every sample stays within
    // 1e-5 of the plain room's peak on both instruction sets: the input faded in, the size,
    // the predelay and both cuts gliding, and the guard's silence and restart after a burst
    // too loud for it.
    for (const bool avx2 : { true, false })
        for (const auto& c : kCases)
        {
            SCOPED_TRACE (testing::Message() << c.rate << (avx2 ? " Hz, AVX2 allowed" : " Hz, SSE2"));
            const int total = (int) (0.45 * c.rate);
            auto in = plain::burstsAndSines (2, total, c.rate, 0.5f);
            // One NaN and one infinity, on different channels and samples, exercise the
            // replacement of bad input on both sides.
            in.setSample (0, total / 5, std::nanf (""));
            in.setSample (1, total / 5 + 3, INFINITY);
            const int loud = c.loudAt >= 0.0f ? (int) (c.loudAt * (float) total) : total;
            for (int i = loud; i < std::min (total, loud + 400); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    in.setSample (ch, i, 1.0e6f * in.getSample (ch, i));
            const std::vector<int> changes { 0, total / 3, 2 * total / 3 };

            vx::dsp::SpaceReverb reverb;
            Room reference;
            // Engaged before prepare and held to the end of the iteration, so setup and processing
            // both run under the baseline set.
            std::optional<vx::dsp::ScopedBaselineInstructionSet> baseline;
            if (! avx2)
                baseline.emplace();
            apply (reverb, c.settings[0]);
            apply (reference, c.settings[0]);
            reverb.prepare (c.rate);
            reference.prepare (c.rate);
            Buffer got (2, total), expected (2, total);
            // Maps a change position to its settings by its index in changes. The position must be
            // one of those three, since any other would index past the array.
            const auto settingsAt = [&] (int at) { return c.settings[(size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin())]; };
            // Both walk the same host blocks: the guard silences the rest of the block it trips in.
            plain::walkPieces (total, plain::kMixedBlocks, changes,
                               [&] (int at) { apply (reverb, settingsAt (at)), apply (reference, settingsAt (at)); },
                               [&] (int at, int n)
                               {
                                   reverb.process (in.getReadPointer (0, at), in.getReadPointer (1, at), got.getWritePointer (0, at), got.getWritePointer (1, at), n);
                                   reference.process (in.getReadPointer (0, at), in.getReadPointer (1, at), expected.getWritePointer (0, at),
                                                      expected.getWritePointer (1, at), n);
                               });
            // Guards against a hollow pass: two silent outputs would agree perfectly. The second
            // check covers the right channel in the middle third, after the first change of
            // settings.
            ASSERT_GT (vx::test::rms (expected, 0), 0.005f);
            ASSERT_GT (vx::test::rms (expected, 1, total / 3, total / 3), 0.005f);
            if (loud < total)
            {
                // Counts exact zeros from the start of the burst, which the guard's fill leaves
                // behind.
                int zeros = 0;
                for (int i = loud; i < total; ++i)
                    zeros += expected.getSample (0, i) == 0.0f ? 1 : 0;
                ASSERT_GT (zeros, 0) << "the burst never reached the guard";
                ASSERT_GT (vx::test::firstAbove (expected, 0, 0.0f, loud + 400), 0) << "the plain room never played after the guard";
            }
            EXPECT_LT (plain::relativeDifference (got, expected), 1.0e-5f);
        }
}
