#include "shared/dsp/TapeMachine.h"

#include "dsp/RenderHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vx::dsp;

namespace
{
constexpr double kRate = 48000.0;

struct Settings
{
    float saturation = 0.0f, flutter = 0.0f, wear = 0.0f, noise = 0.0f, stereo = 0.0f;
};

void applySettings (TapeMachine& tape, const Settings& s)
{
    tape.setSaturation (s.saturation);
    tape.setFlutter (s.flutter);
    tape.setWear (s.wear);
    tape.setNoise (s.noise);
    tape.setStereo (s.stereo);
}

vx::test::Buffer renderTape (TapeMachine& tape, const vx::test::Buffer& in, int block = 512)
{
    return vx::test::renderInBlocks (in, block, [&] (vx::test::Buffer& b) {
        tape.process (b.getWritePointer (0), b.getNumChannels() > 1 ? b.getWritePointer (1) : nullptr, b.getNumSamples());
    });
}
} // namespace

TEST (TapeMachine, AllOffIsAPureDelayOfItsLatency)
{
    TapeMachine tape;
    tape.prepare (kRate);
    EXPECT_EQ (tape.getLatencySamples(), 89 + 72);

    const auto out = renderTape (tape, vx::test::impulse (2, 1024, 10));
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_FLOAT_EQ (out.getSample (ch, 10 + 161), 1.0f);
        EXPECT_FLOAT_EQ (vx::test::peak (out, ch), 1.0f);
        EXPECT_EQ (vx::test::firstAbove (out, ch, 1.0e-7f), 171);
        EXPECT_EQ (vx::test::firstAbove (out, ch, 1.0e-7f, 172), -1);
    }

    TapeMachine at44;
    at44.prepare (44100.0);
    EXPECT_EQ (at44.getLatencySamples(), 82 + 66);
}

TEST (TapeMachine, RepeatsExactlyAfterReset)
{
    struct Case
    {
        const char* name;
        Settings settings;
        int channels;
    };
    const Case cases[] = {
        { "everything on, stereo", { 0.8f, 0.7f, 0.6f, 0.5f, 1.0f }, 2 },
        { "saturation and noise, mono", { 1.0f, 0.3f, 0.2f, 1.0f, 0.0f }, 1 },
    };
    const auto input = vx::test::noiseBursts (2, 24000, 3000, 3000, 0.4f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vx::test::Buffer in (c.channels, input.getNumSamples());
        for (int ch = 0; ch < c.channels; ++ch)
            in.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

        TapeMachine tape;
        applySettings (tape, c.settings);
        tape.prepare (kRate);
        const auto first = renderTape (tape, in);
        tape.reset();
        const auto second = renderTape (tape, in, 300); // host block size does not matter either
        EXPECT_TRUE (vx::test::allFinite (first));
        EXPECT_GT (vx::test::maxDifference (first, in), 0.01f);
        EXPECT_EQ (vx::test::maxDifference (first, second), 0.0f);

        // A non-finite input enters the lines as silence; nothing non-finite comes out.
        auto poisoned = in;
        poisoned.setSample (0, 5000, std::nanf (""));
        tape.reset();
        EXPECT_TRUE (vx::test::allFinite (renderTape (tape, poisoned)));
    }
}

TEST (TapeMachine, NoiseFromSampleOrSynthesised)
{
    // A mono sample whose loop (0.75 x length - 1) is an even number of samples.
    constexpr int length = 4004, loop = 3002, fade = 1001;
    std::vector<float> data (length);
    for (int i = 0; i < length; ++i)
        data[(size_t) i] = (float) std::sin (0.05 * i) * 0.5f + 0.001f * (float) (i % 7);
    const float* channels[] = { data.data() };

    TapeMachine tape;
    tape.setNoiseSample (channels, 1, length, kRate);
    tape.setNoise (1.0f);
    tape.prepare (kRate);
    ASSERT_TRUE (tape.playsNoiseSample());
    const auto out = renderTape (tape, vx::test::silence (2, 4800));

    // Gain 0.4 at full noise; the right side starts half a loop later than the left.
    EXPECT_NEAR (out.getSample (0, 2000), 0.4f * data[2000], 1.0e-6f);
    for (int i = 0; i < loop / 2; i += 37)
        EXPECT_NEAR (out.getSample (1, i), out.getSample (0, i + loop / 2), 1.0e-6f) << i;
    // Past the loop end the read wraps into the cross-faded start.
    EXPECT_NEAR (out.getSample (0, loop + fade + 10), 0.4f * data[(size_t) fade + 10], 1.0e-6f);

    // Without a sample the machine synthesises quieter band-limited noise, repeatable after reset.
    TapeMachine synth;
    synth.setNoiseSample (nullptr, 2, 1000, kRate);
    synth.setNoise (1.0f);
    synth.prepare (kRate);
    EXPECT_FALSE (synth.playsNoiseSample());
    const auto hiss = renderTape (synth, vx::test::silence (2, 4800));
    synth.reset();
    const auto again = renderTape (synth, vx::test::silence (2, 4800));
    EXPECT_EQ (vx::test::maxDifference (hiss, again), 0.0f);
    EXPECT_GT (vx::test::rms (hiss, 0), 1.0e-4f);
    EXPECT_LT (vx::test::peak (hiss, 0), 0.02f);
    EXPECT_GT (vx::test::maxDifference (hiss, vx::test::silence (2, 4800)), 0.0f);
}

TEST (TapeMachine, ShaperGivesTheSameSamplesWhateverTheBlockSize)
{
    // Blocks while the settings glide run sample by sample, settled blocks as passes over
    // runs of samples: a glide ending inside a block, odd block sizes and single samples
    // all give the same output.
    const auto in = vx::test::noiseBursts (2, 16000, 1500, 700, 0.6f);
    const auto render = [&] (int block) {
        TapeMachine tape;
        applySettings (tape, { 0.8f, 0.4f, 0.3f, 0.2f, 1.0f });
        tape.prepare (kRate);
        tape.setSaturation (0.3f); // glides from 0.8 over the first few thousand samples
        return renderTape (tape, in, block);
    };
    const auto reference = render (512);
    EXPECT_GT (vx::test::maxDifference (reference, in), 0.01f);
    for (int block : { 1, 37, 65, 300 })
    {
        SCOPED_TRACE (block);
        EXPECT_EQ (vx::test::maxDifference (render (block), reference), 0.0f);
    }
}

TEST (TapeMachine, SettledPassesMatchTheSampleLoopAtEveryRate)
{
    // Settled blocks take the two-tick resampling passes (or, below about 19.4 kHz, the
    // tick-by-tick ones) and the diagonal allpass spread; blocks that glide run sample by
    // sample. Uneven block sizes move where each kind starts, blocks shorter than the spread's
    // six sections included, so they all agree only if every pass gives the loop's samples.
    // A non-finite burst halfway through must come out finite as well.
    struct Case
    {
        double rate;
        float stereo;
    };
    const Case cases[] = { { 16000.0, 1.0f }, { 22050.0, 1.0f }, { 44100.0, 0.5f }, { 96000.0, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto in = vx::test::noiseBursts (2, 12000, 1100, 500, 0.7f);
        for (int i = 6000; i < 6040; ++i)
            in.setSample (i % 2, i, i % 3 == 0 ? std::nanf ("") : INFINITY);
        const auto render = [&] (const std::vector<int>& blocks) {
            TapeMachine tape;
            applySettings (tape, { 0.9f, 0.3f, 0.5f, 0.2f, 0.0f });
            tape.prepare (c.rate);
            tape.setSaturation (0.2f); // glides down from 0.9
            tape.setStereo (c.stereo); // glides up from 0
            vx::test::Buffer out (in);
            for (int start = 0, b = 0; start < out.getNumSamples(); ++b)
            {
                const int n = std::min (blocks[(size_t) b % blocks.size()], out.getNumSamples() - start);
                tape.process (out.getWritePointer (0, start), out.getWritePointer (1, start), n);
                start += n;
            }
            return out;
        };
        const auto reference = render ({ 512 });
        EXPECT_TRUE (vx::test::allFinite (reference));
        EXPECT_GT (vx::test::maxDifference (reference, in), 0.01f);
        for (const auto& blocks : { std::vector<int> { 1 }, std::vector<int> { 7, 61, 333 }, std::vector<int> { 2, 4, 3, 2048 } })
            EXPECT_EQ (vx::test::maxDifference (render (blocks), reference), 0.0f) << blocks.front();
    }
}

TEST (TapeMachine, SettingsGlideReachesItsTargetExactly)
{
    // A glide that gets close to its target must land on it: near 1 a smoothing step becomes
    // too small to move the value, and a value stalled short of its target leaves the
    // saturation a little low for ever. Gliding over silence keeps the filters at zero (wear
    // and noise, whose generators run on, stay off), so the glided machine must then give the
    // samples of one prepared at the target.
    const auto burst = vx::test::noiseBursts (2, 4800, 600, 1200, 0.5f);
    struct Case
    {
        const char* name;
        int channels;
        float from, to;
    };
    const Case cases[] = {
        { "stereo, up to 0.9", 2, 0.5f, 0.9f },
        { "stereo, up to 1", 2, 0.2f, 1.0f },
        { "stereo, down to 0.55", 2, 0.95f, 0.55f },
        { "mono, up to 0.7", 1, 0.3f, 0.7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vx::test::Buffer in (c.channels, burst.getNumSamples());
        for (int ch = 0; ch < c.channels; ++ch)
            in.copyFrom (ch, 0, burst, ch, 0, burst.getNumSamples());

        TapeMachine glided, direct;
        glided.setSaturation (c.from);
        glided.setStereo (c.from);
        glided.prepare (kRate);
        glided.setSaturation (c.to);
        glided.setStereo (c.to);
        renderTape (glided, vx::test::silence (c.channels, 3 * (int) kRate));

        direct.setSaturation (c.to);
        direct.setStereo (c.to);
        direct.prepare (kRate);
        const auto want = renderTape (direct, in);
        const auto got = renderTape (glided, in);
        EXPECT_GT (vx::test::peak (want, 0), 0.01f);
        EXPECT_EQ (vx::test::maxDifference (got, want), 0.0f);
    }
}
