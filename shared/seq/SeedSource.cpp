/*
 * Draws one 32-bit seed from JUCE's shared system random generator.
 */
#include "shared/seq/SeedSource.h"

#include <juce_core/juce_core.h>

namespace vx::seq
{
std::uint32_t systemSeed() noexcept
{
    // The cast keeps all 32 bits: -1 becomes 4294967295.
    return (std::uint32_t) juce::Random::getSystemRandom().nextInt();
}
} // namespace vx::seq
