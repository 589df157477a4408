// The drum song reader: any text gives a song within its ranges, and what it writes reads
// back to the same text.

#include "shared/seq/DrumSongJson.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace vx::seq::drums;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    DrumSong song;
    tambrel_state::songFromJson (text, song);

    if (song.kit < 0 || song.kit > kCustomKit || ! isVoicePermutation (song.part) || ! isVoicePermutation (song.order))
        __builtin_trap();
    for (const auto n : song.notes)
        if (n > 127)
            __builtin_trap();
    for (const auto& p : song.patterns)
        for (const auto& r : p.rows)
        {
            if (r.length < 1 || r.length > kStepsPerRow)
                __builtin_trap();
            for (int l = 0; l < 4; ++l)
                if (! (r.lift[l] >= -1.0f && r.lift[l] <= 1.0f))
                    __builtin_trap();
            for (int s = 0; s < kStepsPerRow; ++s)
                if (r.ratchet[s] < 1 || r.ratchet[s] > 4 || ! (r.velocity[s] >= 0.0f && r.velocity[s] <= 1.0f)
                    || ! (r.chance[s] >= 0.0f && r.chance[s] <= 1.0f) || ! (r.nudge[s] >= -kMaxNudge && r.nudge[s] <= kMaxNudge))
                    __builtin_trap();
        }

    const auto written = tambrel_state::songText (song);
    DrumSong again;
    if (! tambrel_state::songFromJson (written, again) || tambrel_state::songText (again) != written)
        __builtin_trap();
    (void) tambrel_state::songFingerprint (again);
    return 0;
}
