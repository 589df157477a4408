// The step song reader: any text gives a song within its ranges, and what it writes reads
// back to the same text.

#include "shared/seq/StepSongJson.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace vx::seq;
    // The fuzzer's bytes carry no terminating zero, so the length goes along with the pointer.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    Song song;
    juce::String name ("Minor");
    ostin_state::songFromJson (text, song, name);

    if (name.isEmpty() || name.length() > 40 || ! song.scale.inScale[song.scale.root] || song.scale.toneCount() < 2)
        __builtin_trap();
    // The velocity test is written as a negated range, so a NaN, which fails both comparisons,
    // traps too.
    for (const auto& p : song.patterns)
        for (int s = 0; s < kSteps; ++s)
            if (p.degree[s] > 24 || p.octave[s] < -2 || p.octave[s] > 2 || p.ratchet[s] < 1 || p.ratchet[s] > 4
                || ! (p.velocity[s] >= 0.0f && p.velocity[s] <= 1.0f) || (s < kLanes && (p.lengths[s] < 1 || p.lengths[s] > 64)))
                __builtin_trap();

    const auto written = ostin_state::songText (song, name);
    // The second read starts from a fresh song and an empty name, so matching text can only come
    // from what was written, not from values left by the first read.
    Song again;
    juce::String againName;
    ostin_state::songFromJson (written, again, againName);
    if (ostin_state::songText (again, againName) != written)
        __builtin_trap();
    (void) ostin_state::songFingerprint (again);
    return 0;
}
