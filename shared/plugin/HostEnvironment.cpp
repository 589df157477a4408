/*
 * Supplies the time, host type and update address, and converts times and JSON files to and from
 * text. The first two consult a replaceable function before the real source, so callers that go
 * through them follow a test's clock or host.
 */
#include "shared/plugin/HostEnvironment.h"

#include "shared/plugin/PluginState.h"
#include "shared/plugin/SafeFile.h"

#include <cstdlib>

#ifndef QUILLMERE_UPDATE_SERVER
 #define QUILLMERE_UPDATE_SERVER ""
#endif

namespace vx::plugin
{
namespace environment
{
    namespace
    {
        // A function-local static is built on first use, so it is ready even during another file's
        // static initialisation.
        std::function<juce::int64()>& clockOverride()
        {
            static std::function<juce::int64()> f;
            return f;
        }

        std::function<juce::PluginHostType::HostType()>& hostOverride()
        {
            static std::function<juce::PluginHostType::HostType()> f;
            return f;
        }
    } // namespace

    juce::int64 nowMs()
    {
        if (auto& f = clockOverride())
            return f();
        return juce::Time::currentTimeMillis();
    }

    juce::PluginHostType::HostType hostType()
    {
        if (auto& f = hostOverride())
            return f();
        return juce::PluginHostType().type;
    }

    juce::String updateServer()
    {
        // A variable that is set but blank still wins over the build's setting and gives an empty
        // address.
        if (const char* fromEnvironment = std::getenv ("QUILLMERE_UPDATE_SERVER"))
            return juce::String::fromUTF8 (fromEnvironment).trim();
        return juce::String (QUILLMERE_UPDATE_SERVER).trim();
    }

    void setClockForTesting (std::function<juce::int64()> clock) { clockOverride() = std::move (clock); }
    void setHostTypeForTesting (std::function<juce::PluginHostType::HostType()> host) { hostOverride() = std::move (host); }
} // namespace environment

juce::String timeText (juce::int64 millisSince1970)
{
    return juce::Time (millisSince1970).toISO8601 (true);
}

juce::int64 parseTimeText (const juce::String& text)
{
    if (text.trim().isEmpty())
        return 0;
    return juce::Time::fromISO8601 (text).toMilliseconds();
}

bool writeJsonFile (const juce::File& target, const juce::var& json)
{
    target.getParentDirectory().createDirectory();

    juce::MemoryOutputStream text;
    // The two false flags select UTF-8 without a byte order mark.
    text.writeText (juce::JSON::toString (json, false), false, false, "\r\n");
    return writeFileSafely (target, text.getData(), text.getDataSize()).wasOk();
}

juce::var readJsonFile (const juce::File& file)
{
    // The size is checked first, so an oversized file is never loaded into memory.
    if (! file.existsAsFile() || file.getSize() > kMaxTextBytes)
        return {};
    return parseGuardedJson (file.loadFileAsString());
}
} // namespace vx::plugin
