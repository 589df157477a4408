#pragma once

#include <cstdint>
#include <functional>

namespace vx::seq
{
/** Where each song action of a sequencer takes its seed. Tests hand in their own source and
    never seed JUCE's system generator (its setSeed asserts in JUCE 8, and temporary files
    draw from it too). */
using SeedSource = std::function<std::uint32_t()>;

/** The default source: one nextInt of juce::Random::getSystemRandom(). */
std::uint32_t systemSeed() noexcept;
} // namespace vx::seq
