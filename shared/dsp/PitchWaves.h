#pragma once

namespace vx::dsp::pitch
{
inline constexpr int kWaveCount = 24;

inline constexpr const char* kWaveNames[kWaveCount] = {
    "Sine",        "Triangle",    "Ramp Up",     "Ramp Down",  "Square",       "Pulse",
    "Rise & Hold", "Fall & Hold", "Swoop",       "Glide Steps", "Bounce",      "Dive",
    "Steps 8",     "Steps 16",    "Octaves",     "Arp Major",  "Arp Minor",    "Fifths",
    "Stairs Up",   "Stairs Down", "Stutter",     "Wander",     "Spiral",       "Saw Burst",
};

/** Wave i belongs to category i / 6. */
inline constexpr const char* kWaveCategoryNames[4] = { "Basic", "Glide", "Random", "Experimental" };

/** Beats per sequence cycle of the pitch rate choices. */
inline constexpr double kRateBeats[8] = { 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0 };

namespace waves
{
inline constexpr int kSteps8[8] = { 0, 7, 3, 12, 5, 10, 2, 8 };
inline constexpr int kSteps16[16] = { 0, 12, 7, 3, 10, 5, 12, 0, 8, 3, 7, 12, 2, 10, 5, 7 };
inline constexpr int kOctaves[8] = { 0, 12, 0, 0, 12, 0, 12, 12 };
inline constexpr int kArpMajor[6] = { 0, 4, 7, 12, 7, 4 };
inline constexpr int kArpMinor[6] = { 0, 3, 7, 12, 7, 3 };
inline constexpr int kFifths[8] = { 0, 7, 0, 12, 7, 12, 0, 7 };
inline constexpr int kStairsUp[8] = { 0, 2, 3, 5, 7, 8, 10, 12 };
inline constexpr int kStairsDown[8] = { 12, 10, 8, 7, 5, 3, 2, 0 };
inline constexpr int kStutter[16] = { 0, 12, 0, 12, 0, 12, 0, 12, 0, 12, 0, 12, 0, 12, 0, 12 };
inline constexpr double kWander[8] = { 0.15, 0.6, 0.35, 0.9, 0.5, 0.75, 0.05, 0.4 };
} // namespace waves

/** Value 0..1 of a wave at a phase (only its fraction counts); 0 for an unknown wave. */
double waveValue (int wave, double phase) noexcept;

/** Waves whose values the shifter rounds to whole semitones. */
bool isSteppedWave (int wave) noexcept;
} // namespace vx::dsp::pitch
