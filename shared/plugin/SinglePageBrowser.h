#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace vx::plugin
{
/** The editor's web view: it stays on the resource provider's root page (and, in
    development builds, on the page's development server). */
class SinglePageBrowser : public juce::WebBrowserComponent
{
public:
    /** The page's development server, a loopback origin; empty in release builds. */
    static const juce::String devServerAddress;

    explicit SinglePageBrowser (const Options& options);
    ~SinglePageBrowser() override = default;

    /** Exact comparisons: a query or fragment added to the root is refused. */
    static bool isAllowedPage (const juce::String& url, const juce::String& devServer = devServerAddress);
    /** scheme://host[:port] of a URL; empty for an empty or unreadable one. */
    static juce::String originOf (const juce::String& url);

    bool pageAboutToLoad (const juce::String& newURL) override { return isAllowedPage (newURL); }
    /** The first error reloads the root; later ones show the web view's own error page. */
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;

    bool retried = false;
};
} // namespace vx::plugin
