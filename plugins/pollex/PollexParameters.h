#pragma once

#include "shared/dsp/GrainSyncMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::pollex
{
/** The 94 host parameters in host order: the 42 own ones from `size` to `shapefamily`, the
    header equaliser, then the seven added later (`offset` .. `loopsync`). */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The parameters the audio path reads, by cell; `eqpos` closes the list. */
enum Cell : int
{
    size, density, offset, feedback, stretch, freeze, loopsync, shape, shapefamily, scatter, reverse, stereo, chance, mod,
    bit, scale, root, plow, puni, phigh, pmix, ltime, rtime, dlink, dtsync, dtype, dfb, dmix, decay, rlocut, rmix, droute,
    rroute, stretchlen, dry, grains, mlink, filter, reso, drive, on, lforate, lfosync, lfoon, scaleon, delon, revon, level,
    eqpos,
    cellCount
};

/** Parameter ids by cell. */
extern const char* const kCellIds[cellCount];

// The knob maps: positions 0..1 read as times, rates and tempo divisions.
const dsp::GrainSyncMap& sizeMap();
const dsp::GrainSyncMap& densityMap();
const dsp::GrainSyncMap& delayMap();
const dsp::GrainSyncMap& offsetMap();

struct LfoDivision
{
    const char* label;
    float quarters;
};
inline constexpr LfoDivision kLfoDivisions[] = { { "1/8", 0.5f }, { "1/4", 1.0f }, { "1/2", 2.0f },
                                                 { "1/1", 4.0f }, { "2", 8.0f },   { "4", 16.0f } };
inline constexpr int kLfoDivisionCount = 6;

/** The LFO division a rate position selects: 1 is "1/8", 0 is "4". */
int lfoDivisionIndex (float position) noexcept;

/** Stretch lengths by `stretchlen`: quarters, and whether they count in bars. */
inline constexpr float kStretchLenQuarters[] = { 0.25f, 0.5f, 1.0f, 2.0f, 1.0f, 2.0f };
inline constexpr bool kStretchLenBars[] = { false, false, false, false, true, true };

/** The `dry` and `grains` level curve: 75 is unity, 100 about +6 dB. */
float levelGain (float position) noexcept;

/** The cloud filter's cutoff in Hz for a `filter` value; above 20 kHz the filter is open. */
float filterCutoffHz (float value) noexcept;
} // namespace vx::pollex
