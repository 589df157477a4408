#pragma once

#include <array>
#include <cstdint>

namespace vx::seq
{
/** One dice style of the step sequencer. A plain value: drum following hands the generator
    a copy with re-weighted grooves. */
struct Style
{
    const char* name;
    float density;
    std::array<std::array<float, 16>, 3> grooves;
    std::int32_t cellLengths[2];
    float repeatChance;
    float pitchWeights[12];
    float octaveWeight;
    std::uint8_t rootOctaveStep;
    float beatPull;
    float leapTolerance;
    float rootShare;
    std::int32_t minDistinct, maxDistinct;
    float contourPull;
    float lengthBase, lengthSpread;
    std::uint8_t accentMode;
    float accentAmount;
    float legatoChance, legatoSameChance;
    std::uint8_t octaveMode;
    float octaveChance;
    std::int32_t octaveDirection;
    float ratchetChance;
    float skipChance;
    std::uint8_t ccShapes[2];
    std::uint8_t lineKind;
    std::uint8_t answerPhrases;
    float legatoLeapFactor;
    float offBarBeatPull;
    float stepAfterStep;
    std::uint8_t sharedDirection;
    std::uint8_t notePool;
};

inline constexpr int kStyleCount = 6;

/** "Acid", "Acid 2", "Techno", "Bass", "Arp", "Melodic". */
extern const Style kStyles[kStyleCount];

/** Chord roots of the arpeggio line, as degrees of a seven-note scale. */
extern const std::uint8_t progressions[8][4];
} // namespace vx::seq
