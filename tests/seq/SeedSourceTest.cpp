#include "shared/seq/SeedSource.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace vx::seq
{
namespace
{
    TEST (SeedSource, SystemSeedTakesOneValueOfTheSystemGenerator)
    {
        // A twin built from the system generator's state: the system generator itself is never seeded.
        for (int i = 0; i < 3; ++i)
        {
            juce::Random twin (juce::Random::getSystemRandom().getSeed());
            const auto expected = (std::uint32_t) twin.nextInt();
            EXPECT_EQ (systemSeed(), expected);
            EXPECT_EQ (juce::Random::getSystemRandom().getSeed(), twin.getSeed());
        }

        const SeedSource fixed = [] { return 42u; };
        EXPECT_EQ (fixed(), 42u);
    }
} // namespace
} // namespace vx::seq
