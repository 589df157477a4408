// Host session restore. An input that starts with the record's magic is handed over as it
// is; any other is first wrapped as the record's text, so the parser behind it is reached.
// Whatever restores must save again into a record that restores.

#include "fuzz/FuzzProcessor.h"
#include "shared/plugin/PluginState.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = vx::fuzz::processor();

    juce::MemoryBlock record;
    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
    {
        record.append (data, size);
    }
    else
    {
        const auto length = (juce::uint32) size + 1;
        record.append ("VC2!", 4);
        record.append (&length, 4);
        record.append (data, size);
        record.append ("", 1);
    }

    if (! vx::plugin::restoreHostState (record.getData(), (int) record.getSize(), p.parameters, p.store, p.face))
        return 0;

    juce::MemoryBlock saved;
    vx::plugin::saveHostState (p.parameters, p.store, p.face, saved);
    if (! vx::plugin::restoreHostState (saved.getData(), (int) saved.getSize(), p.parameters, p.store, p.face))
        __builtin_trap(); // a session we saved would not load again
    return 0;
}
