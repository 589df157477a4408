#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace vx::plugin
{
/** Every file the plug-ins write goes through here. The bytes go to a hidden temporary file
    beside the target; every write, the synced size and the close are checked, and only then
    does the temporary file replace the target. On any failure the temporary file is removed,
    the target is left as it was, and the result says "Could not write to " and the folder.
    The folder is not created. */
juce::Result writeFileSafely (const juce::File& target, const void* data, size_t size);
juce::Result writeFileSafely (const juce::File& target, const juce::MemoryBlock& data);

struct WriteOptions
{
    /** Where the temporary file is made; empty: beside the target. It is renamed over the
        target, so it must lie on the same file system. */
    juce::File temporaryFolder;
    /** Whether the bytes and the new name are synced to the disk: off for files that are
        rewritten within seconds and read only while their writer lives. */
    bool sync = true;
};
juce::Result writeFileSafely (const juce::File& target, const void* data, size_t size, const WriteOptions& options);
} // namespace vx::plugin
