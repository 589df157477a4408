#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <optional>

namespace vx::plugin
{
/** Serves the page from a zip archive compiled into the plug-in. The archive is opened
    anew for every request: it lies in memory, and nothing is cached between requests. */
class ZipResourceProvider
{
public:
    ZipResourceProvider (const void* zipData, size_t zipSize) : data (zipData), size (zipSize) {}

    /** "/" -> index.html; any other path -> the text after its first "/" up to its first
        "?". Empty when the path holds no "/". */
    static juce::String entryName (const juce::String& path);
    /** By the text after the last "." (the whole name without one), compared in lower case. */
    static juce::String mimeType (const juce::String& name);

    /** The entry of exactly that name (case and folders count); the built-in "no face"
        page for a missing index.html; nothing (404) otherwise. */
    std::optional<juce::WebBrowserComponent::Resource> operator() (const juce::String& path) const;

    /** Shown when the build embedded an empty front end. */
    static const char* const kNoFacePage;

private:
    const void* data;
    size_t size;
};
} // namespace vx::plugin
