// The guarded XML read: the nesting scan reads raw bytes without fault, and whatever it lets
// through parses without fault (or hang) and is never deeper than the limit.

#include "fuzz/Depth.h"
#include "shared/plugin/PluginState.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);
    vx::plugin::xmlNestingWithin (bytes, size, vx::plugin::kMaxNesting);

    if (auto xml = vx::plugin::parseXmlText (juce::String::fromUTF8 (bytes, (int) size)))
        if (vx::fuzz::depthOf (*xml) > vx::plugin::kMaxNesting)
            __builtin_trap();
    return 0;
}
