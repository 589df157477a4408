#include "shared/plugin/WebFace.h"

namespace vx::plugin::webface
{
void releaseScripts (juce::WebBrowserComponent&)
{
    // Only macOS's WKWebView holds its scripts and handler past the browser; the WebKitGTK
    // view lets them go with its own child process, so there is nothing to release here.
}
} // namespace vx::plugin::webface
