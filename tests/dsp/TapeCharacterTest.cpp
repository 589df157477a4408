#include "dsp/RenderHarness.h"

#include "shared/dsp/TapeCharacter.h"
#include "shared/dsp/XorshiftSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

TEST (TapeCharacter, AtAmountZeroIsAPureBaseDelay)
{
    vx::dsp::TapeCharacter character;
    character.prepare (44100.0);
    ASSERT_EQ (character.getBaseDelay(), 66);
    const auto in = vx::test::noise (2, 2000);
    auto out = in;
    character.process (out.getWritePointer (0), out.getWritePointer (1), 2000);
    for (int i = 66; i < 2000; i += 31)
    {
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i - 66));
        ASSERT_EQ (out.getSample (1, i), in.getSample (1, i - 66));
    }
}

TEST (TapeCharacter, FullAmountKeepsASmallSignalNearItsLevelTimesTheMakeup)
{
    vx::dsp::TapeCharacter character;
    character.prepare (44100.0);
    character.setAmount (1.0f);
    EXPECT_FLOAT_EQ (character.getMakeup(), 1.086f);
    EXPECT_FLOAT_EQ (character.getLossBlend(), 0.96f);

    // A near-Gaussian signal of standard deviation 0.1 (many partials between 100 and
    // 400 Hz, below every corner) keeps its level times the makeup despite the drive.
    auto in = vx::test::silence (2, 44100);
    vx::dsp::Xorshift32 random (99u);
    for (int k = 0; k < 60; ++k)
    {
        const double hz = 100.0 + 5.0 * k, phase = 6.283185307 * random.nextUnipolar();
        for (int i = 0; i < 44100; ++i)
            for (int c = 0; c < 2; ++c)
                in.addSample (c, i, (float) std::sin (phase + 6.283185307 * hz * i / 44100.0));
    }
    in.applyGain (0.1f / vx::test::rms (in, 0));
    auto out = in;
    character.process (out.getWritePointer (0), out.getWritePointer (1), 44100);
    EXPECT_TRUE (vx::test::allFinite (out));
    const float ratio = vx::test::rms (out, 0, 22050) / vx::test::rms (in, 0, 22050);
    EXPECT_NEAR (ratio, 1.086f, 0.04f);

    // A reset repeats the same noise.
    auto again = in;
    character.reset();
    character.process (again.getWritePointer (0), again.getWritePointer (1), 44100);
    auto first = in;
    vx::dsp::TapeCharacter fresh;
    fresh.prepare (44100.0);
    fresh.setAmount (1.0f);
    fresh.process (first.getWritePointer (0), first.getWritePointer (1), 44100);
    EXPECT_EQ (vx::test::maxDifference (again, first), 0.0f);
}

TEST (TapeCharacter, AChannelWhoseFiltersBreakStartsAgainFromSilenceAndTheOtherRunsOn)
{
    // An absurd amount overflows the right channel's chain on its first loud read; the
    // silent left channel is untouched. Both recover once the amount is sane again.
    vx::dsp::TapeCharacter character;
    character.prepare (44100.0);
    character.setAmount (1.0e30f);
    auto in = vx::test::noise (2, 4000, 0.5f);
    for (int i = 0; i < 4000; ++i)
        in.setSample (0, i, 0.0f);
    auto out = in;
    character.process (out.getWritePointer (0), out.getWritePointer (1), 4000);
    for (int i = 0; i < 4000; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
        ASSERT_EQ (out.getSample (1, i), 0.0f) << i;
    }

    character.setAmount (0.25f);
    auto more = vx::test::noise (2, 4000, 0.5f, 777u);
    character.process (more.getWritePointer (0), more.getWritePointer (1), 4000);
    EXPECT_TRUE (vx::test::allFinite (more));
    EXPECT_GT (vx::test::rms (more, 0, 2000, 2000), 0.05f);
    EXPECT_GT (vx::test::rms (more, 1, 2000, 2000), 0.05f);
}

TEST (TapeCharacter, SplitRendersMatchOneRenderAsTheAmountRisesAndFalls)
{
    // The amount glides up from rest and back down, so the head moves and stands still;
    // blocks of 37 cut the chunks into every mix of wide, four-wide and single reads, and
    // 8000 samples wrap the line many times.
    auto render = [] (int blockSize)
    {
        vx::dsp::TapeCharacter character;
        character.prepare (48000.0);
        auto buffer = vx::test::noise (2, 8000, 0.4f);
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            character.setAmount (start < 999 ? 0.0f : (start < 5994 ? 1.0f : 0.0f)); // block starts of both sizes
            const int n = std::min (blockSize, buffer.getNumSamples() - start);
            character.process (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), n);
        }
        return buffer;
    };
    const auto whole = render (999);
    EXPECT_EQ (vx::test::maxDifference (render (37), whole), 0.0f);
}

TEST (TapeCharacter, ThreeTableStepsAreThreeGeneratorSteps)
{
    // The wow-and-flutter noise jumps its generator three steps through per-byte tables; the
    // jump must land on the generator's own state, from single set bits to dense states.
    std::vector<std::uint32_t> states = { 0u, 1u, 0x80000000u, 0xffffffffu, 0x00ff00ffu, 625341585u };
    for (int bit = 0; bit < 32; ++bit)
        states.push_back (1u << bit);
    vx::dsp::Xorshift32 walk (12345u);
    for (int i = 0; i < 2000; ++i)
        states.push_back (walk.next());
    for (const auto s : states)
    {
        vx::dsp::Xorshift32 plain (s);
        plain.next();
        plain.next();
        EXPECT_EQ (vx::dsp::xorshiftThreeSteps (s), plain.next()) << s;
    }
}

TEST (TapeCharacter, ARestartInsideAChunkReadsWhatFollowsAsSampleBySample)
{
    // An absurd amount breaks the chain on every negative read; each break clears the line,
    // and the inputs after it are written and read again within the same chunk. Rendered in
    // single samples or in long blocks, the breaks and the line they leave must be the same,
    // which the samples after a return to a sane amount show.
    constexpr int absurd = 8000, total = 12000;
    auto in = vx::test::silence (2, total);
    for (int i = 1000; i < absurd; ++i)
        in.setSample (1, i, i % 7 == 0 ? -0.9f : 0.2f + 0.001f * (float) (i % 13));
    for (int i = absurd; i < total; ++i)
        in.setSample (0, i, 0.3f * (float) std::sin (0.01 * i));
    const auto render = [&] (int block) {
        vx::dsp::TapeCharacter character;
        character.prepare (44100.0);
        vx::test::Buffer out (in);
        for (int start = 0; start < out.getNumSamples();)
        {
            const int end = start < absurd ? absurd : total;
            const int n = std::min (block, end - start);
            character.setAmount (start < absurd ? 1.0e30f : 0.25f);
            character.process (out.getWritePointer (0, start), out.getWritePointer (1, start), n);
            start += n;
        }
        return out;
    };
    const auto reference = render (1);
    EXPECT_TRUE (vx::test::allFinite (reference));
    EXPECT_GT (vx::test::rms (reference, 0, absurd, total - absurd), 0.01f);
    for (int block : { 61, absurd })
        EXPECT_EQ (vx::test::maxDifference (render (block), reference), 0.0f) << block;
}

TEST (TapeCharacter, BrokenInputsLeaveTheLineAsZerosInFourWideAndSingleWrites)
{
    // NaN and both infinities land on every position of a four-wide write and across the
    // line's wrap; long blocks write four a step, single samples one by one. The line must
    // hold zeros for them either way, so the renders agree and stay finite.
    auto in = vx::test::noise (2, 6000, 0.4f);
    const float broken[] = { std::nanf (""), INFINITY, -INFINITY };
    for (int i = 1500; i < 1700; ++i)
        if (i % 5 != 0)
            in.setSample (i % 2, i, broken[i % 3]);
    for (int i = 4000; i < 4011; ++i)
        in.setSample (0, i, broken[i % 3]);
    const auto render = [&] (int block, float amount) {
        vx::dsp::TapeCharacter character;
        character.prepare (48000.0);
        character.setAmount (amount);
        vx::test::Buffer out (in);
        for (int start = 0; start < out.getNumSamples(); start += block)
            character.process (out.getWritePointer (0, start), out.getWritePointer (1, start),
                               std::min (block, out.getNumSamples() - start));
        return out;
    };
    for (const float amount : { 0.3f, 1.0f })
    {
        SCOPED_TRACE (amount);
        const auto reference = render (1, amount);
        EXPECT_TRUE (vx::test::allFinite (reference));
        EXPECT_EQ (vx::test::maxDifference (render (512, amount), reference), 0.0f);
        EXPECT_EQ (vx::test::maxDifference (render (333, amount), reference), 0.0f);
    }
}
