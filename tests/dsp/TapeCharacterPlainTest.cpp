#include "dsp/PlainForms.h"

#include "shared/dsp/TapeCharacter.h"
#include "shared/dsp/TapeTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using vx::test::Buffer;
namespace plain = vx::test::plain;

/** Every float of the first channels the same. */
void expectSameSamples (const Buffer& got, const Buffer& expected, int channels = 2)
{
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

struct Case
{
    double rate;
    std::vector<float> amounts; // one for each quarter of the render
};

const Case kCases[] = {
    { 8000.0, { 0.0f, 1.0f, 0.4f, 0.0f } },
    { 44100.0, { 0.5f, 0.5f, 0.0f, 1.0f } },
    { 48000.0, { 0.0f, 0.25f, 1.0f, 0.0f } },
    { 96000.0, { 1.0f, 0.0f, 0.7f, 0.7f } },
};

Buffer testInput (double rate)
{
    const int total = (int) (0.4 * rate);
    auto in = plain::burstsAndSines (2, total, rate, 0.6f);
    const float broken[] = { std::nanf (""), INFINITY, -INFINITY };
    for (int i = total / 3; i < total / 3 + 9; ++i)
        in.setSample (i % 2, i, broken[i % 3]);
    return in;
}
} // namespace

TEST (TapeCharacterPlain, GivesThePlainFormsSamplesExactly)
{
    // The character's chunks (noise stepped three states at a time through tables and one
    // chunk ahead, reads in spans, shaping over both channels) claim the per-sample order's
    // samples: the head still and moving, the amount gliding up from rest and back to it,
    // broken inputs, every rate's spans and mixed host blocks.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.rate);
        const auto in = testInput (c.rate);
        const int total = in.getNumSamples();
        const std::vector<int> changes { 0, total / 4, total / 2, 3 * total / 4 };

        vx::dsp::TapeCharacter character;
        plain::Character reference;
        character.prepare (c.rate);
        reference.prepare (c.rate);
        auto got = in, expected = in;
        const auto amountAt = [&] (int at) { return c.amounts[(size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin())]; };
        plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int at) { character.setAmount (amountAt (at)); },
                           [&] (int at, int n) { character.process (got.getWritePointer (0, at), got.getWritePointer (1, at), n); });
        plain::walkPieces (total, { total }, changes, [&] (int at) { reference.setAmount (amountAt (at)); },
                           [&] (int at, int n) { reference.process (expected.getWritePointer (0, at), expected.getWritePointer (1, at), n); });
        ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
        expectSameSamples (got, expected);
    }
}

TEST (TapeTransportPlain, GivesThePlainFormsSamplesExactly)
{
    // The transport's chunks read both lines four or eight at a time where they are written
    // in step, and stand the head still at amount 0: the per-sample order's samples too,
    // with one line or two.
    for (const auto& c : kCases)
        for (const bool stereo : { true, false })
        {
            SCOPED_TRACE (testing::Message() << c.rate << (stereo ? " Hz, two lines" : " Hz, one line"));
            const auto in = testInput (c.rate);
            const int total = in.getNumSamples();
            const std::vector<int> changes { 0, total / 4, total / 2, 3 * total / 4 };

            vx::dsp::TapeTransport transport;
            plain::Transport reference;
            transport.setShortHead (true);
            transport.prepare (c.rate);
            reference.prepare (c.rate);
            auto got = in, expected = in;
            const auto amountAt = [&] (int at) { return c.amounts[(size_t) (std::find (changes.begin(), changes.end(), at) - changes.begin())]; };
            const auto right = [&] (Buffer& b, int at) { return stereo ? b.getWritePointer (1, at) : nullptr; };
            plain::walkPieces (total, plain::kMixedBlocks, changes, [&] (int at) { transport.setAmount (amountAt (at)); },
                               [&] (int at, int n) { transport.process (got.getWritePointer (0, at), right (got, at), n); });
            plain::walkPieces (total, { total }, changes, [&] (int at) { reference.target = amountAt (at); },
                               [&] (int at, int n) { reference.process (expected.getWritePointer (0, at), right (expected, at), n); });
            ASSERT_GT (vx::test::rms (expected, 0), 0.01f);
            expectSameSamples (got, expected, stereo ? 2 : 1);
        }
}
