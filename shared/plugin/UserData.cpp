/*
 * Works out where user files live. Both functions build paths and create nothing on disk, and the
 * environment variable is read afresh on each call.
 */
#include "shared/plugin/UserData.h"

#include <cstdlib>

namespace vx::plugin
{
juce::File userDataRoot()
{
    if (const char* overridden = std::getenv ("QUILLMERE_USER_DATA"))
    {
        const juce::String path = juce::String::fromUTF8 (overridden);
        // A relative override is ignored and the default folder below is used.
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quillmere");
}

juce::File productDataFolder (const juce::String& productName)
{
    return userDataRoot().getChildFile (productName);
}
} // namespace vx::plugin
