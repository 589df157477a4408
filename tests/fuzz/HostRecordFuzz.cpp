// Host session restore. An input that starts with the record's magic is handed over as it
// is; any other is first wrapped as the record's text, so the parser behind it is reached.
// Whatever restores must save again into a record that restores.

#include "fuzz/FuzzProcessor.h"
#include "fuzz/HostRecordInput.h"
#include "shared/plugin/PluginState.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = vx::fuzz::processor();

    const auto record = vx::fuzz::hostRecordFrom (data, size);

    if (! vx::plugin::restoreHostState (record.getData(), (int) record.getSize(), p.parameters, p.store, p.face))
        return 0;

    juce::MemoryBlock saved;
    vx::plugin::saveHostState (p.parameters, p.store, p.face, saved);
    if (! vx::plugin::restoreHostState (saved.getData(), (int) saved.getSize(), p.parameters, p.store, p.face))
        __builtin_trap(); // a session we saved would not load again
    return 0;
}
