/*
 * Answers a web view's requests for page files out of a zip archive held in memory. The request
 * path becomes an entry name, the archive is searched for it, and the unpacked bytes go back as a
 * copy with a content type taken from the name's extension. A request for index.html that the
 * archive cannot meet gets the built-in page instead.
 */
#include "shared/plugin/ZipResourceProvider.h"

namespace vx::plugin
{
const char* const ZipResourceProvider::kNoFacePage =
    "<!DOCTYPE html><html><meta charset=\"utf-8\"><style>body{margin:0;height:100vh;display:flex;align-items:center;"
    "justify-content:center;text-align:center;background:#171d20;color:#b9d3d9;font:14px/1.6 system-ui,sans-serif}"
    "</style><body><div><b>This build of the plugin has no face.</b><br>Its jsui/dist was empty when it was compiled."
    "</div></body>";

juce::String ZipResourceProvider::entryName (const juce::String& path)
{
    // Without this case the root would give an empty name, which operator() does not look up, and
    // the view would get no page.
    if (path == "/")
        return "index.html";

    const auto slash = path.indexOfChar ('/');
    if (slash < 0)
        return {};

    const auto rest = path.substring (slash + 1);
    // The name must lose its query to match an entry: "/js/app.js?v=2" gives "js/app.js".
    const auto query = rest.indexOfChar ('?');
    return query < 0 ? rest : rest.substring (0, query);
}

juce::String ZipResourceProvider::mimeType (const juce::String& name)
{
    const auto dot = name.lastIndexOfChar ('.');
    const auto extension = (dot < 0 ? name : name.substring (dot + 1)).toLowerCase();

    static const std::pair<const char*, const char*> kTypes[] = {
        { "html", "text/html" },      { "js", "text/javascript" }, { "css", "text/css" },
        { "json", "application/json" }, { "svg", "image/svg+xml" }, { "png", "image/png" },
        { "woff2", "font/woff2" },    { "woff", "font/woff" },
    };
    for (const auto& [ext, type] : kTypes)
        if (extension == ext)
            return type;
    return "application/octet-stream";
}

std::optional<juce::WebBrowserComponent::Resource> ZipResourceProvider::operator() (const juce::String& path) const
{
    const auto name = entryName (path);

    if (data != nullptr && size > 0 && name.isNotEmpty())
    {
        // The zip object owns and deletes the stream, but the stream reads the archive bytes in
        // place, so they must stay valid throughout the call.
        juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

        // getEntry (name) ignores case; the page's names must match exactly.
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);
            if (entry == nullptr || entry->filename != name)
                continue;

            std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (i));
            // An entry that cannot be opened counts as missing: index.html falls through to the
            // built-in page, other names to nullopt.
            if (stream == nullptr)
                break;

            juce::MemoryBlock bytes;
            stream->readIntoMemoryBlock (bytes);
            const auto* begin = static_cast<const std::byte*> (bytes.getData());
            return juce::WebBrowserComponent::Resource { std::vector<std::byte> (begin, begin + bytes.getSize()), mimeType (name) };
        }
    }

    if (name == "index.html")
    {
        const auto* begin = reinterpret_cast<const std::byte*> (kNoFacePage);
        return juce::WebBrowserComponent::Resource { std::vector<std::byte> (begin, begin + std::strlen (kNoFacePage)),
                                                     "text/html" };
    }
    return std::nullopt;
}
} // namespace vx::plugin
