#include "shared/plugin/SafeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::plugin
{
namespace
{
/** A full disk shows as a short write first and an error only on the next one, so a write
    is repeated until every byte is taken or it fails. */
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        data += written;
        size -= (size_t) written;
    }
    return true;
}

/** Opens a new file of a name no one else uses. It does not end in the target's extension,
    so a folder listing never takes it for one of the files, and it holds only the start of
    the target's name, so that a target whose name is near the longest allowed has one. */
int createTemporary (const juce::File& target, const juce::File& folder, juce::File& temporary)
{
    juce::Random random;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        temporary = folder.getChildFile ("." + target.getFileNameWithoutExtension().substring (0, 32) + "-"
                                         + juce::String::toHexString (random.nextInt64()) + ".tmp");
        const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

juce::Result writeFileSafely (const juce::File& target, const void* data, size_t size)
{
    return writeFileSafely (target, data, size, WriteOptions {});
}

juce::Result writeFileSafely (const juce::File& target, const void* data, size_t size, const WriteOptions& options)
{
    const auto folder = target.getParentDirectory();
    const auto failure = juce::Result::fail ("Could not write to " + folder.getFullPathName());

    juce::File temporary;
    const int fd = createTemporary (target, options.temporaryFolder == juce::File() ? folder : options.temporaryFolder, temporary);
    if (fd < 0)
        return failure;

    struct stat written {};
    bool ok = writeAll (fd, static_cast<const char*> (data), size);
    // The size is checked after the sync: only then has the file system taken every byte.
    ok = ok && (! options.sync || ::fsync (fd) == 0);
    ok = ok && ::fstat (fd, &written) == 0 && written.st_size == (off_t) size;
    ok = ::close (fd) == 0 && ok;
    ok = ok && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return failure;
    }

    if (options.sync)
        syncFolder (folder); // so that the new name survives a power cut too
    return juce::Result::ok();
}

juce::Result writeFileSafely (const juce::File& target, const juce::MemoryBlock& data)
{
    return writeFileSafely (target, data.getData(), data.getSize());
}
} // namespace vx::plugin
