// The drum link file reader: another process's file never yields a record out of range.

#include "shared/plugin/DrumLink.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    vx::plugin::drumlink::Drums d;
    // A refused text ends the run here, so the ranges below bind only records the reader accepts.
    if (! vx::plugin::drumlink::drumsFromJson (text, d))
        return 0;
    // Ranges are written as negated inclusions so that NaN, which fails every ordered comparison,
    // traps too; rate < 0.0625 || rate > 4.0 would let it through.
    if (d.id.length() > 64 || d.name.length() > 80 || ! (d.rate >= 0.0625 && d.rate <= 4.0) || ! (d.swing >= 0.0f && d.swing <= 1.0f))
        __builtin_trap();
    for (const auto& row : d.rows)
    {
        if (row.length < 1 || row.length > 64)
            __builtin_trap();
        for (float v : row.velocity)
            if (! (v >= 0.0f && v <= 1.0f))
                __builtin_trap();
    }
    return 0;
}
