#include "shared/fx/AlignDelay.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A line kept up with feed (its output unused, as for a warm engine nobody hears) must hold
// the same samples as one run with process: after any mix of the two, the output matches.
TEST (AlignDelay, FeedKeepsTheLineAsProcessDoes)
{
    struct Case
    {
        int delay;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { 1, { 1, 3, 1 } },
        { 5, { 3, 1, 7, 2, 5 } },
        { 288, { 512, 7, 100, 300, 61, 1 } },
        { 288, { 1, 287, 288, 289, 2048 } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.delay);
        vx::fx::AlignDelay reference, fed;
        reference.prepare (k.delay);
        fed.prepare (k.delay);
        float next = 1.0f;
        for (size_t round = 0; round < 3 * k.blocks.size(); ++round)
        {
            const int n = k.blocks[round % k.blocks.size()];
            juce::AudioBuffer<float> a (2, n), b (2, n);
            for (int i = 0; i < n; ++i, next += 1.0f)
                for (int c = 0; c < 2; ++c)
                    a.setSample (c, i, c == 0 ? next : -next);
            b.makeCopyOf (a);
            reference.process (a, n);
            if (round % 3 == 2)
            {
                fed.process (b, n);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (b.getSample (c, i), a.getSample (c, i)) << "round " << round << " sample " << i;
            }
            else
            {
                fed.feed (b, n);
            }
        }
    }
}
} // namespace
