// The artifact module's ring modulator works in runs: control steps and phases first, both
// sines over the run, then modulation and low-pass with both channels in one vector, in
// segments between control steps. Here it is held against the engine written one sample
// at a time from what it does.

#include "dsp/PlainForms.h"

#include "shared/dsp/FastMath.h"
#include "shared/fx/ArtifactModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
using vx::test::Buffer;
namespace plain = vx::test::plain;

/** The module with its engine render in reach. */
struct Exposed : vx::fx::ArtifactModule
{
    using vx::fx::ArtifactModule::renderEngine;

    void setRingMod (float frequency, float tweak, float lowPass, float rect, float mode)
    {
        all.ringMod = { frequency, tweak, lowPass, rect, (int) mode };
        setSettings (all);
    }

private:
    Settings all;
};

/** The ring modulator, sample by sample. */
struct RingMod
{
    double sr = 44100.0;
    float frequencyTarget = 125.0f, frequency = 125.0f, lowPassTarget = 20000.0f, lowPass = 20000.0f, rectTarget = 0.0f, rect = 0.0f;
    float tweak = 0.0f, carrierPhase = 0.0f, wobblePhase = 0.0f, k = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    int mode = 0, counter = 0;
    float s1[2] {}, s2[2] {}, memory[2] {}, accumulator[2] {};

    void set (float frequencyPercent, float tweakPercent, float lowPassPercent, float rectPercent, float modeIndex)
    {
        const auto share = [] (float x) { return std::min (1.0f, x / 100.0f); };
        frequencyTarget = frequencyPercent < 0.0f ? 2.0f : std::clamp (2.0f * std::pow (1500.0f, std::pow (share (frequencyPercent), 0.6f)), 2.0f, 3000.0f);
        lowPassTarget = lowPassPercent < 0.0f ? 300.0f : std::clamp (300.0f * std::pow (66.666664f, std::pow (share (lowPassPercent), 0.4f)), 300.0f, 20000.0f);
        tweak = std::clamp (tweakPercent / 100.0f, 0.0f, 1.0f);
        rectTarget = std::clamp (rectPercent / 100.0f, -1.0f, 1.0f);
        mode = (int) modeIndex == 1 ? 1 : 0;
    }
    void design()
    {
        const double f = std::min ((double) std::max (lowPass, 10.0f), 0.49 * sr);
        const double g = std::tan (3.141592653589793 * f / sr);
        a1 = (float) (1.0 / (1.0 + g * (g + std::sqrt (2.0))));
        a2 = (float) (g * a1);
        a3 = (float) (g * a2);
    }
    void prepare (double rate)
    {
        sr = rate;
        k = (float) (1.0 - std::exp (-plain::kTwoPi * 250.0 * 16.0 / sr));
        counter = 0;
        carrierPhase = wobblePhase = 0.0f;
        for (int c = 0; c < 2; ++c)
            s1[c] = s2[c] = memory[c] = accumulator[c] = 0.0f;
        frequency = frequencyTarget, lowPass = lowPassTarget, rect = rectTarget;
        design();
    }
    void process (float* left, float* right, int n)
    {
        const float fs = (float) sr;
        for (int i = 0; i < n; ++i)
        {
            if (counter == 0)
            {
                frequency += (frequencyTarget - frequency) * k;
                lowPass += (lowPassTarget - lowPass) * k;
                rect += (rectTarget - rect) * k;
                design();
            }
            float F = frequency;
            // The shared sine of the cycles, as the tremolo and transport references read it:
            // the wobble's phase error would otherwise add up in the carrier's phase.
            if (mode != 1)
                F = F * (1.0f + 0.6f * tweak * vx::dsp::fast::sinCycles (wobblePhase));
            float s = vx::dsp::fast::sinCycles (carrierPhase);
            if (rect != 0.0f)
                s = (1.0f - std::abs (rect)) * s + std::abs (s) * rect;
            carrierPhase += std::clamp (F, 0.0f, 0.49f * fs) / fs;
            carrierPhase -= std::floor (carrierPhase);
            wobblePhase += 4.0f / fs;
            wobblePhase -= std::floor (wobblePhase);
            for (int c = 0; c < 2; ++c)
            {
                float& x = (c == 0 ? left : right)[i];
                float y = s * x;
                if (mode == 1)
                {
                    accumulator[c] = accumulator[c] * 0.999f + (std::abs (x) - memory[c]);
                    memory[c] = std::abs (x);
                    y = y + (1.4f * accumulator[c] - y) * tweak;
                }
                if (! (lowPassTarget >= 19000.0f && lowPass >= 19000.0f))
                {
                    const float u = y - s2[c], b = a1 * s1[c] + a2 * u, l = s2[c] + a2 * s1[c] + a3 * u;
                    s1[c] = 2.0f * b - s1[c];
                    s2[c] = 2.0f * l - s2[c];
                    y = l;
                }
                x = y;
            }
            counter = (counter + 1) % 16;
        }
    }
};

struct Settings
{
    float frequency, tweak, lowPass, rect, mode;
};

struct Case
{
    double rate;
    std::array<Settings, 3> settings; // at the start, a third and two thirds in
};

const Case kCases[] = {
    { 8000.0, { { { 30.0f, 50.0f, 100.0f, 0.0f, 0.0f }, { 100.0f, 100.0f, 40.0f, 100.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, -60.0f, 0.0f } } } },
    { 44100.0, { { { 60.0f, 80.0f, 70.0f, 30.0f, 0.0f }, { 60.0f, 100.0f, 70.0f, 30.0f, 1.0f }, { 90.0f, 20.0f, 100.0f, -100.0f, 0.0f } } } },
    { 48000.0, { { { 10.0f, 0.0f, 100.0f, 0.0f, 1.0f }, { 45.0f, 60.0f, 20.0f, 50.0f, 1.0f }, { 75.0f, 35.0f, 85.0f, 0.0f, 0.0f } } } },
    { 96000.0, { { { 100.0f, 100.0f, 0.0f, 100.0f, 0.0f }, { 5.0f, 40.0f, 100.0f, -20.0f, 0.0f }, { 50.0f, 70.0f, 50.0f, 80.0f, 1.0f } } } },
};
} // namespace

TEST (ArtifactRingModPlain, StaysWithinARoundingOfThePlainEngine)
{
    // Runs, segments and vector lanes reorder nothing but the filter design's precision:
    // every sample within 1e-5 of the plain engine's peak, both modes, the carrier wobbling,
    // rectified either way, the low-pass gliding in and out of its bypass, mixed blocks.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.rate);
        const int total = (int) (0.4 * c.rate);
        const auto in = plain::burstsAndSines (2, total, c.rate, 0.5f);
        const std::vector<int> changes { 0, total / 3, 2 * total / 3 };
        const auto settingsAt = [&] (int at) { return c.settings[(size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin())]; };

        Exposed module;
        RingMod reference;
        const auto& first = c.settings[0];
        module.setRingMod (first.frequency, first.tweak, first.lowPass, first.rect, first.mode);
        reference.set (first.frequency, first.tweak, first.lowPass, first.rect, first.mode);
        module.prepare (c.rate, 2048);
        reference.prepare (c.rate);
        Buffer got (2, total), expected = in, block (2, 2048);
        plain::walkPieces (total, plain::kMixedBlocks, changes,
                           [&] (int at)
                           {
                               const auto s = settingsAt (at);
                               module.setRingMod (s.frequency, s.tweak, s.lowPass, s.rect, s.mode);
                               reference.set (s.frequency, s.tweak, s.lowPass, s.rect, s.mode);
                           },
                           [&] (int at, int n)
                           {
                               Buffer input (2, n);
                               for (int ch = 0; ch < 2; ++ch)
                                   input.copyFrom (ch, 0, in, ch, at, n);
                               module.renderEngine (vx::fx::ArtifactModule::ringMod, input, block, 2, n);
                               for (int ch = 0; ch < 2; ++ch)
                                   got.copyFrom (ch, at, block, ch, 0, n);
                               reference.process (expected.getWritePointer (0, at), expected.getWritePointer (1, at), n);
                           });
        ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
        EXPECT_LT (plain::relativeDifference (got, expected), 1.0e-5f);
    }
}
