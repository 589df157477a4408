/*
 * Hands a file to the user by an external drag, or by showing it in the file browser when no drag
 * is wanted or none starts. dragOrReveal tries start first and falls back on reveal. Two
 * replaceable functions, empty until set, take over the drag and the reveal.
 */
#include "shared/plugin/FileDrag.h"

namespace vx::plugin::filedrag
{
namespace
{
std::function<bool (const juce::File&)>& dragOverride()
{
    // Held inside a function so that it exists before its first use, whatever order the program's
    // statics are built in.
    static std::function<bool (const juce::File&)> f;
    return f;
}

std::function<void (const juce::File&)>& revealOverride()
{
    static std::function<void (const juce::File&)> f;
    return f;
}

juce::Component* dragSource (juce::Component* source)
{
    if (source != nullptr)
        return source;
    auto& desktop = juce::Desktop::getInstance();
    if (auto* under = desktop.getMainMouseSource().getComponentUnderMouse())
        return under;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing())
            return c;
    return nullptr;
}
} // namespace

juce::String fileUrl (const juce::File& file)
{
    // The framework prefixes a bare path with "file://" unencoded, which a space breaks;
    // a full URL it passes as it is.
    juce::StringArray parts;
    parts.addTokens (file.getFullPathName(), "/", {});
    // Encoded part by part, as encoding the whole path would also escape its slashes: "/a b/c.mid"
    // splits into an empty part, "a b" and "c.mid", and only the space changes.
    for (auto& p : parts)
        p = juce::URL::addEscapeChars (p, false);
    return "file://" + parts.joinIntoString ("/");
}

bool start (const juce::File& file, juce::Component* source)
{
    // A replacement is asked before the checks below, so it also receives files that do not exist.
    if (auto& f = dragOverride())
        return f (file);
    if (! file.existsAsFile())
        return false;
    auto* from = dragSource (source);
    if (from == nullptr || from->getPeer() == nullptr)
        return false;
    return juce::DragAndDropContainer::performExternalDragDropOfFiles ({ fileUrl (file) }, false, from);
}

void reveal (const juce::File& file)
{
    if (auto& f = revealOverride())
        f (file);
    else
        file.revealToUser();
}

bool dragOrReveal (const juce::File& file, bool drag, juce::Component* source)
{
    if (! drag || ! start (file, source))
        reveal (file);
    return true;
}

void setForTesting (std::function<bool (const juce::File&)> drag, std::function<void (const juce::File&)> revealWith)
{
    dragOverride() = std::move (drag);
    revealOverride() = std::move (revealWith);
}

void setRevealForTesting (std::function<void (const juce::File&)> revealWith) { revealOverride() = std::move (revealWith); }
} // namespace vx::plugin::filedrag
