#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace vx::halden
{
namespace id
{
/** One engine's band parameter ids and the display prefix of their names. */
struct BandIds
{
    const char* bandLo;
    const char* bandMid;
    const char* bandHi;
    const char* splitLo;
    const char* splitHi;
    const char* prefix;
};

// One record per engine, in each module's engine order.
extern const std::array<BandIds, 5> artBands;
extern const std::array<BandIds, 6> modBands;
extern const std::array<BandIds, 4> revBands;
} // namespace id

/** Module numbers in processing order for a "chain.order" index 0..23: the lexicographic
    permutations of artifact 0, modulation 1, delay 2, reverb 3. */
std::array<int, 4> chainOrderModules (int index) noexcept;

/** "Art-Mod-Dly-Rev" ... "Rev-Dly-Mod-Art". */
juce::StringArray chainOrderLabels();

/** The multi-effect's 222 parameters in host order; the processor's static
    createParameterLayout returns this. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace vx::halden
