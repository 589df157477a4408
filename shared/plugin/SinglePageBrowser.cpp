#include "shared/plugin/SinglePageBrowser.h"

#ifndef QUILLMERE_DEV_SERVER
 #if JUCE_DEBUG
  #define QUILLMERE_DEV_SERVER "http://127.0.0.1:5173/"
 #else
  #define QUILLMERE_DEV_SERVER ""
 #endif
#endif

#include <dlfcn.h>

namespace vx::plugin
{
namespace
{
/** JUCE loads the web engine into the host's process and unloads it when the plug-in goes,
    but the engine's heap leaves a scavenger thread of its own running there, which wakes
    later into unmapped code and crashes the host. Once loaded, the engine stays. */
void keepWebEngineLoaded()
{
    for (const auto* name : { "libjavascriptcoregtk-4.1.so", "libjavascriptcoregtk-4.0.so" })
        if (auto* engine = ::dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            ::dlclose (engine); // NODELETE sticks to the loaded library, not to this handle
}
} // namespace

const juce::String SinglePageBrowser::devServerAddress { QUILLMERE_DEV_SERVER };

SinglePageBrowser::SinglePageBrowser (const Options& options) : juce::WebBrowserComponent (options)
{
    keepWebEngineLoaded();
}

bool SinglePageBrowser::isAllowedPage (const juce::String& url, const juce::String& devServer)
{
    return (devServer.isNotEmpty() && url == devServer) || url == juce::WebBrowserComponent::getResourceProviderRoot();
}

juce::String SinglePageBrowser::originOf (const juce::String& url)
{
    const auto schemeEnd = url.indexOf ("://");
    if (schemeEnd <= 0)
        return {};

    const auto hostStart = schemeEnd + 3;
    auto hostEnd = url.length();
    for (const auto c : { '/', '?', '#' })
    {
        const auto at = url.indexOfChar (hostStart, c);
        if (at >= 0)
            hostEnd = juce::jmin (hostEnd, at);
    }
    return hostEnd > hostStart ? url.substring (0, hostEnd) : juce::String();
}

bool SinglePageBrowser::pageLoadHadNetworkError (const juce::String&)
{
    if (retried)
        return true;

    retried = true;
    goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    return false;
}
} // namespace vx::plugin
