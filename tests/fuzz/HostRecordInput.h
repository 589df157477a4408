#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vx::fuzz
{
/** A host record from fuzz input: handed over as it is when it starts with the record's
    magic, else wrapped as the record's text, so the parser behind it is reached. */
inline juce::MemoryBlock hostRecordFrom (const uint8_t* data, size_t size)
{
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
    return record;
}
} // namespace vx::fuzz
