#include "shared/plugin/SinglePageBrowser.h"

#ifndef QUILLMERE_DEV_SERVER
 #if JUCE_DEBUG
  #define QUILLMERE_DEV_SERVER "http://127.0.0.1:5173/"
 #else
  #define QUILLMERE_DEV_SERVER ""
 #endif
#endif

namespace vx::plugin
{
const juce::String SinglePageBrowser::devServerAddress { QUILLMERE_DEV_SERVER };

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
