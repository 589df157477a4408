// The artifact module's degrader ("Rust") renders in three passes over a run: envelope,
// dirt and wow with both channels in one vector, the grind shaper over the run, then hold,
// quantiser and low-pass. Here it is held against the engine written one sample at a time,
// channel by channel, with the shared tanh and sine the passes use.

#include "dsp/PlainForms.h"

#include "shared/dsp/FastMath.h"
#include "shared/fx/ArtifactModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using vx::test::Buffer;
namespace plain = vx::test::plain;

// Opens the engine call to the test and keeps the Settings between calls, so that a change of the
// degrader sends the other settings along unchanged.
struct Exposed : vx::fx::ArtifactModule
{
    using vx::fx::ArtifactModule::renderEngine;

    void setDegrader (float grind, float mode)
    {
        all.rust = { grind, (int) mode };
        setSettings (all);
    }

private:
    Settings all;
};

/** The degrader, sample by sample. */
struct Rust
{
    // What one side carries from sample to sample and across blocks. The ring has 8192 places but
    // only the first `length` are in use, so indices wrap at `length` and not at the vector's
    // size.
    struct Channel
    {
        std::vector<float> ring = std::vector<float> (8192, 0.0f);
        float envelope = 0.0f, dirt = 0.0f, held = 0.0f, s1 = 0.0f, s2 = 0.0f, quantStep = 0.0f;
        int holdCounter = 0, holdFactor = 1;
        bool bypass = true;
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    };

    double sr = 44100.0;
    float grind = 0.0f, toneBase = 0.65f, lowPassTarget = 20000.0f, lowPass = 20000.0f;
    int mode = 0, length = 8192, w = 0, counter = 0;
    float envAttack = 0, envRelease = 0, cutoffK = 0, dirtAttack = 0, dirtRelease = 0, lfoPhase = 0, lfoIncrement = 0, walk = 0, ms = 44.1f;
    std::uint32_t random = 2654435769u;
    Channel channels[2];

    static float pole (double hz, double rate) { return (float) (1.0 - std::exp (-plain::kTwoPi * hz / rate)); }
    // Coefficients of a two-pole low-pass in state-variable form with Butterworth damping. The
    // upper limit keeps tan() off its pole at half the rate: at 8 kHz a cutoff of 10 kHz is held
    // at 3920 Hz. The states s1 and s2 stay as they are, so it can run in mid-signal.
    void design (Channel& c, float cutoff) const
    {
        const double f = std::min ((double) std::max (cutoff, 10.0f), 0.49 * sr), g = std::tan (3.141592653589793 * f / sr);
        c.a1 = (float) (1.0 / (1.0 + g * (g + std::sqrt (2.0))));
        c.a2 = (float) (g * c.a1);
        c.a3 = (float) (g * c.a2);
    }
    // Leaves lowPass itself alone; process() glides it to the new target. Mode 0 gives 300 *
    // 66.67^(0.65^0.4), about 10.3 kHz, and mode 1 about 6.1 kHz.
    void set (float grindPercent, float modeIndex)
    {
        grind = std::clamp (grindPercent / 100.0f, 0.0f, 1.0f);
        mode = (int) modeIndex == 1 ? 1 : 0;
        toneBase = std::clamp (mode == 1 ? 0.65f * 0.667f : 0.65f, 0.0f, 1.0f);
        lowPassTarget = 300.0f * std::pow (66.666664f, std::pow (toneBase, 0.4f));
    }
    // Call set() first: lowPass starts right at the tone of the current mode, with no glide.
    void prepare (double rate)
    {
        sr = rate;
        envAttack = pole (100.0, sr), envRelease = pole (3.333, sr), cutoffK = pole (4000.0, sr);
        // Dirt moves once in 16 samples, hence the 16 over a time constant of 0.4 s up and 1.5 s
        // down. At 8 kHz a rising step covers 1 - exp(-0.005), about 0.5 % of the gap.
        dirtAttack = (float) (1.0 - std::exp (-16.0 / (0.4 * sr)));
        dirtRelease = (float) (1.0 - std::exp (-16.0 / (1.5 * sr)));
        lfoIncrement = (float) (0.7 / sr);
        ms = (float) (0.001 * sr);
        // 24 ms and four spare places, 2308 at 96 kHz; the cap of 8188 + 4 is just the ring's
        // size.
        length = std::min ((int) (0.024 * sr), 8188) + 4;
        lowPassTarget = lowPass = std::min (20000.0f, 300.0f * std::pow (66.666664f, std::pow (toneBase, 0.4f)));
        for (auto& c : channels)
        {
            std::fill (c.ring.begin(), c.ring.end(), 0.0f);
            c.envelope = c.dirt = c.held = c.s1 = c.s2 = c.quantStep = 0.0f;
            c.holdCounter = 0, c.holdFactor = 1;
            c.bypass = lowPass >= 19000.0f;
            design (c, lowPass);
        }
        // The generator must start from a nonzero value, since shifts and xors would keep zero at
        // zero. The fixed start makes the walk the same in each run.
        random = 2654435769u, walk = 0.0f, lfoPhase = 0.0f, counter = 0, w = 0;
    }
    void process (float* left, float* right, int n)
    {
        const bool contact = mode == 1;
        for (int i = 0; i < n; ++i)
        {
            // The control step, once in 16 samples. The counter lives on between calls, so the
            // block sizes do not move it.
            if (counter == 0)
            {
                lowPass += (lowPassTarget - lowPass) * cutoffK;
                random ^= random << 13;
                random ^= random >> 17;
                random ^= random << 5;
                // The random word is scaled to -1..1 and moves the walk by at most 0.015. The
                // limit of 0.825 plus the 0.175 offset of a side keeps b within -1..1.
                walk = std::clamp (walk + (2.0f * ((float) random * 2.3283064365386963e-10f) - 1.0f) * 0.015f, -0.825f, 0.825f);
            }
            lfoPhase += lfoIncrement;
            lfoPhase -= std::floor (lfoPhase);
            const float v = 0.5f * vx::dsp::fast::sinCycles (lfoPhase);
            for (int k = 0; k < 2; ++k)
            {
                auto& c = channels[k];
                float& out = (k == 0 ? left : right)[i];
                float x = out;
                const float b = (k == 0 ? -0.175f : 0.175f) + walk;
                c.envelope += (std::abs (x) - c.envelope) * (std::abs (x) > c.envelope ? envAttack : envRelease);
                if (counter == 0)
                {
                    // An envelope of 0.006 or less gives 0, 0.1 or more gives 1, with a smooth
                    // S-curve between: 0.0295 maps to 0.25 and then to 0.156.
                    float u = std::clamp ((c.envelope - 0.006f) / 0.094f, 0.0f, 1.0f);
                    u = u * u * (3.0f - 2.0f * u);
                    c.dirt += (u - c.dirt) * (u > c.dirt ? dirtAttack : dirtRelease);
                    const float D = grind * c.dirt;
                    if (D > 0.001f)
                    {
                        // At D = 1 the hold is 11 + 1 = 12 samples in mode 0 and 20 + 1 = 21 in
                        // mode 1.
                        c.holdFactor = (int) std::lround (11.0f * D * (contact ? 1.8f : 1.0f)) + 1;
                        // D = 1 leaves 5 bits, a step of 2 / 32 = 0.0625. From 15.5 bits up, that
                        // is D up to about 0.045, the quantiser is off.
                        const float bits = 16.0f - 11.0f * D;
                        c.quantStep = bits < 15.5f ? 2.0f / std::pow (2.0f, bits) : 0.0f;
                    }
                    else
                        c.holdFactor = 1, c.quantStep = 0.0f;
                    // Full dirt pulls the cutoff down to 35 % in mode 0; in mode 1 only the tone
                    // sets it.
                    const float cutoff = contact ? lowPass : lowPass * (1.0f - 0.65f * c.dirt);
                    c.bypass = cutoff >= 19000.0f;
                    if (! c.bypass)
                        design (c, cutoff);
                }
                // Stored before any processing and also while the dirt is near zero, so the wow
                // has a dry history to read as soon as it starts.
                c.ring[(size_t) w] = x;
                if (c.dirt > 0.0001f)
                {
                    const float d = (contact ? 0.15f : 0.6f) * c.dirt;
                    if (d > 0.0001f)
                    {
                        // With 0.5 * b + v within -1..1, full dirt swings the delay between 3 and
                        // 9 ms in mode 0 and between 5.25 and 6.75 ms in mode 1.
                        const float delay = std::clamp (((0.5f * b + v) * 5.0f * d + 6.0f) * ms, 1.0f, (float) (length - 3));
                        float p = (float) w - delay;
                        p = p < 0.0f ? p + (float) length : p;
                        const int j = (int) p;
                        // Linear interpolation; the neighbour of the last used place is place 0.
                        const float f = p - (float) j, a = c.ring[(size_t) j], z = c.ring[(size_t) (j + 1 < length ? j + 1 : 0)];
                        x = x + d * (a + f * (z - a) - x);
                    }
                    const float G = grind * c.dirt;
                    if (G > 0.0001f)
                        x = vx::dsp::fast::tanh (x * (1.0f + 7.0f * G)) * (1.0f - 0.8f * G);
                    if (c.holdFactor > 1)
                    {
                        // Takes one sample and repeats it until the counter runs out: a factor of
                        // 12 gives one fresh sample and 11 repeats. A new factor counts from the
                        // next capture.
                        if (c.holdCounter < 1)
                            c.held = x, c.holdCounter = c.holdFactor;
                        else
                            x = c.held;
                        --c.holdCounter;
                    }
                    // Rounds to the nearest multiple of the step: with 0.0625, an input of 0.1
                    // becomes 0.125.
                    if (c.quantStep > 0.0f)
                        x = std::floor (x / c.quantStep + 0.5f) * c.quantStep;
                    if (contact)
                        x = std::clamp (x, -(1.0f - 0.7f * c.dirt), 1.0f - 0.7f * c.dirt);
                }
                if (! c.bypass)
                {
                    // Both outputs come from the old s1 and s2, so the states may only be updated
                    // after this line.
                    const float u = x - c.s2, bp = c.a1 * c.s1 + c.a2 * u, l = c.s2 + c.a2 * c.s1 + c.a3 * u;
                    c.s1 = 2.0f * bp - c.s1;
                    c.s2 = 2.0f * l - c.s2;
                    x = l;
                }
                out = x;
            }
            // Position and counter are shared by the sides and must move only after both have used
            // them.
            w = w + 1 == length ? 0 : w + 1;
            counter = (counter + 1) % 16;
        }
    }
};

struct Case
{
    double rate;
    std::array<float, 3> grinds, modes; // at the start, a third and two thirds in
};

// The rows take the grind to and from zero and switch the mode both ways, so the dirt stages start
// and stop within a run.
const Case kCases[] = {
    { 8000.0, { 100.0f, 40.0f, 0.0f }, { 0.0f, 1.0f, 0.0f } },
    { 44100.0, { 70.0f, 100.0f, 20.0f }, { 1.0f, 1.0f, 0.0f } },
    { 48000.0, { 0.0f, 100.0f, 60.0f }, { 0.0f, 0.0f, 1.0f } },
    { 96000.0, { 90.0f, 10.0f, 100.0f }, { 0.0f, 1.0f, 1.0f } },
};
} // namespace

TEST (ArtifactRustPlain, StaysWithinARoundingOfThePlainEngine)
{
    // The three passes reorder nothing but a product or two of the wow's delay: within 1e-5
    // of the plain engine's peak as the dirt rises and falls, in both modes, with the hold,
    // the quantiser and the low-pass following it, mixed blocks, every rate.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.rate);
        const int total = (int) (0.5 * c.rate);
        const auto in = plain::burstsAndSines (2, total, c.rate, 0.5f);
        const std::vector<int> changes { 0, total / 3, 2 * total / 3 };
        // Maps a change position to its column in the case. A position that is not in the list
        // would give 3, past the end of the arrays.
        const auto index = [&] (int at) { return (size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin()); };

        Exposed module;
        Rust reference;
        module.setDegrader (c.grinds[0], c.modes[0]);
        reference.set (c.grinds[0], c.modes[0]);
        module.prepare (c.rate, 2048);
        reference.prepare (c.rate);
        // The reference works in place, so it starts from a copy of the input, while the module
        // reads the untouched original.
        Buffer got (2, total), expected = in, block (2, 2048);
        plain::walkPieces (total, plain::kMixedBlocks, changes,
                           [&] (int at)
                           {
                               module.setDegrader (c.grinds[index (at)], c.modes[index (at)]);
                               reference.set (c.grinds[index (at)], c.modes[index (at)]);
                           },
                           [&] (int at, int n)
                           {
                               Buffer input (2, n);
                               for (int ch = 0; ch < 2; ++ch)
                                   input.copyFrom (ch, 0, in, ch, at, n);
                               module.renderEngine (vx::fx::ArtifactModule::rust, input, block, 2, n);
                               for (int ch = 0; ch < 2; ++ch)
                                   got.copyFrom (ch, at, block, ch, 0, n);
                               reference.process (expected.getWritePointer (0, at), expected.getWritePointer (1, at), n);
                           });
        // A silent reference would make the comparison below say nothing.
        ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
        EXPECT_LT (plain::relativeDifference (got, expected), 1.0e-5f);
    }
}
