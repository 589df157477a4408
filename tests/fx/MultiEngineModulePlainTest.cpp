#include "dsp/PlainForms.h"

#include "shared/dsp/Ramp.h"
#include "shared/fx/MultiEngineModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using vx::test::Buffer;
namespace plain = vx::test::plain;

/** One engine that hands its input on, without latency. */
class PassModule : public vx::fx::MultiEngineModule
{
public:
    int engineCount() const override { return 1; }

protected:
    void prepareEngines (double, int) override {}
    void resetEngine (int) override {}
    void renderEngine (int, const Buffer& input, Buffer& output, int numChannels, int n) override
    {
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, 0, input, std::min (c, numChannels - 1), 0, n);
    }
};

/** The tone tilt and the mix of such a module one sample at a time: a 700 Hz low-pass
    follower per channel that always runs, whose low part is scaled by 1/g and the rest by g
    while the tone is on. */
struct PlainToneAndMix
{
    float coefficient = 0.0f, dry = 1.0f, wet = 0.0f, tone = 0.0f;
    vx::dsp::LinearRamp ramp;
    float low[2] {};

    void prepare (double rate, float mix)
    {
        coefficient = std::clamp ((float) (1.0 - std::exp (-4398.23 / rate)), 0.0f, 1.0f);
        dry = std::cos (mix * 1.5707964f);
        wet = std::sin (mix * 1.5707964f);
        ramp.reset (vx::dsp::rampSamples (rate));
        ramp.setCurrentAndTargetValue (tone);
    }

    void process (float* left, float* right, int n)
    {
        ramp.setTargetValue (tone);
        for (int i = 0; i < n; ++i)
        {
            const float t = ramp.getNextValue();
            const bool active = std::abs (t) > 0.0001f;
            const float g = t * 5.62f > -100.0f ? std::pow (10.0f, t * 5.62f / 20.0f) : 0.0f;
            for (int c = 0; c < 2; ++c)
            {
                float& x = (c == 0 ? left : right)[i];
                low[c] += (x - low[c]) * coefficient;
                const float w = active ? low[c] * (1.0f / g) + (x - low[c]) * g : x;
                x = x * dry + w * wet;
            }
        }
    }
};
} // namespace

TEST (MultiEngineModulePlain, ToneTiltStaysWithTheRoundingRuleOfThePlainForm)
{
    // While the tone is off the module carries its filter state over each block as one
    // weighted sum instead of stepping it: when the tone comes back on (and glides), the
    // output must stay within 1e-5 of the plain follower's, whatever the host blocks.
    struct Case
    {
        double rate;
        std::vector<float> tones; // one for each quarter of the render
    };
    const Case cases[] = {
        { 8000.0, { 0.0f, 0.7f, 0.0f, -0.5f } },
        { 44100.0, { 0.0f, 0.0f, 1.0f, 1.0f } },
        { 48000.0, { 0.4f, 0.0f, 0.0f, -1.0f } },
        { 96000.0, { 0.0f, -0.3f, 0.0f, 0.9f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const int total = (int) (0.5 * c.rate);
        const auto in = plain::burstsAndSines (2, total, c.rate, 0.5f);
        const std::vector<int> changes { 0, total / 4, total / 2, 3 * total / 4 };
        const auto toneAt = [&] (int at) { return c.tones[(size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin())]; };

        PassModule module;
        PlainToneAndMix reference;
        module.setMix (0.6f);
        module.setTone (c.tones[0]);
        reference.tone = c.tones[0];
        module.prepare (c.rate, 2048);
        reference.prepare (c.rate, 0.6f);

        auto got = in, expected = in;
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int at) { module.setTone (toneAt (at)); }, [&] (int at, int n) {
            Buffer view (got.getArrayOfWritePointers(), 2, at, n);
            module.process (view, 2, n);
        });
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int at) { reference.tone = toneAt (at); },
                           [&] (int at, int n) { reference.process (expected.getWritePointer (0, at), expected.getWritePointer (1, at), n); });
        EXPECT_LT (plain::relativeDifference (got, expected), 1.0e-5f);
    }
}
