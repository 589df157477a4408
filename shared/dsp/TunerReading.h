#pragma once

#include <cstdint>

namespace vx::dsp
{
/** What the tuner shows. */
struct TunerReading
{
    bool signal = false;
    bool holding = false;
    std::int32_t note = 0;
    float cents = 0.0f;
    float hz = 0.0f;
};

inline constexpr const char* kNoteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

/** Name of a MIDI note; a negative note wraps into the octave below. */
inline const char* noteName (int note) noexcept
{
    int index = note % 12;
    if (index < 0)
        index += 12;
    return kNoteNames[index];
}

/** Octave shown with a note: note / 12 (truncated) - 1, so note 69 is in octave 4. */
inline int noteOctave (int note) noexcept
{
    return note / 12 - 1;
}
} // namespace vx::dsp
