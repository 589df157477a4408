// The preset store's read path: a user preset file of any bytes is loaded, compared and
// reconciled against the current sound without fault.

#include "fuzz/FuzzProcessor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = vx::fuzz::processor();
    auto& store = p.store;

    static const auto file = store.userDirectory().getChildFile ("Fuzz.xml");
    if (! file.replaceWithData (data, size))
        return 0;

    store.load (vx::plugin::PresetStore::Kind::user, "Fuzz");
    juce::int64 stamp = 0;
    store.presetValues (vx::plugin::PresetStore::Kind::user, "Fuzz", stamp);
    store.select (vx::plugin::PresetStore::Kind::user, "Fuzz");
    store.modifiedParameter();
    return 0;
}
