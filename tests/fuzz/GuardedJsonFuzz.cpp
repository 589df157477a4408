// The guarded JSON read: whatever the nesting scan lets through must parse without fault
// and never be deeper than the limit.

#include "fuzz/Depth.h"
#include "shared/plugin/PluginState.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    const bool within = vx::plugin::jsonNestingWithin (text, vx::plugin::kMaxNesting);
    const auto parsed = vx::plugin::parseGuardedJson (text);

    if (! within && ! parsed.isVoid())
        __builtin_trap(); // the guard refused it, yet it was parsed
    if (vx::fuzz::depthOf (parsed) > vx::plugin::kMaxNesting)
        __builtin_trap();
    return 0;
}
