// The drum song reader: any text gives a song within its ranges, the flat reader reads what
// it takes as the framework's parser does, and what the song writes reads back to the same text.

#include "shared/plugin/PluginState.h"
#include "shared/seq/DrumSongJson.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
using namespace vx::seq::drums;

// Compares bytes, so floats must match bit for bit: 0.0f and -0.0f differ, while identical NaNs
// are equal. Taking the arrays by reference keeps sizeof a the size of the whole array, not of a
// pointer.
template <typename T, size_t n>
bool same (const T (&a)[n], const T (&b)[n])
{
    return std::memcmp (a, b, sizeof a) == 0;
}

// Goes member by member, so padding inside the structs cannot count. A field left out here can
// differ between the two readers unnoticed.
bool sameSong (const DrumSong& a, const DrumSong& b)
{
    for (int p = 0; p < kPatternsPerSong; ++p)
        for (int r = 0; r < kRowsPerPattern; ++r)
        {
            const auto& x = a.patterns[p].rows[r];
            const auto& y = b.patterns[p].rows[r];
            if (! same (x.on, y.on) || ! same (x.velocity, y.velocity) || ! same (x.chance, y.chance) || ! same (x.ratchet, y.ratchet)
                || ! same (x.nudge, y.nudge) || x.length != y.length || ! same (x.lift, y.lift) || x.locked != y.locked
                || ! same (x.stepLocked, y.stepLocked) || ! same (x.laneLocked, y.laneLocked))
                return false;
        }
    return same (a.notes, b.notes) && same (a.muted, b.muted) && same (a.soloed, b.soloed) && a.kit == b.kit && a.linked == b.linked
           && same (a.order, b.order) && same (a.part, b.part);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    DrumSong song, viaFramework;
    const bool read = tambrel_state::songFromJson (text, song);
    // Both readers must agree on whether the text is a song; their results are compared only when
    // it is, so what a refused text leaves in each may differ.
    if (read != tambrel_state::songFromVar (vx::plugin::parseGuardedJson (text), viaFramework) || (read && ! sameSong (song, viaFramework)))
        __builtin_trap();

    // These checks run even when read is false: a refused text must still leave song within its
    // ranges.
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
            // The negated form also traps NaN, as for velocity, chance and nudge below.
            for (int l = 0; l < 4; ++l)
                if (! (r.lift[l] >= -1.0f && r.lift[l] <= 1.0f))
                    __builtin_trap();
            for (int s = 0; s < kStepsPerRow; ++s)
                if (r.ratchet[s] < 1 || r.ratchet[s] > 4 || ! (r.velocity[s] >= 0.0f && r.velocity[s] <= 1.0f)
                    || ! (r.chance[s] >= 0.0f && r.chance[s] <= 1.0f) || ! (r.nudge[s] >= -kMaxNudge && r.nudge[s] <= kMaxNudge))
                    __builtin_trap();
        }

    // Texts are compared, not songs: a value may change in the first write, as long as reading
    // that text and writing again reproduces it exactly.
    const auto written = tambrel_state::songText (song);
    DrumSong again;
    if (! tambrel_state::songFromJson (written, again) || tambrel_state::songText (again) != written)
        __builtin_trap();
    (void) tambrel_state::songFingerprint (again);
    return 0;
}
