#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** How a file the plug-in wrote reaches the user from a page's button: dragged out onto a
    host's track, or shown in the system's file browser when no drag can start. */
namespace vx::plugin::filedrag
{
/** Starts an external drag of the file (message thread). Best effort: a press inside the web
    view is no mouse drag the framework saw, so this can fail; false then. source picks the
    window the drag starts from; null takes the one under the mouse, else the first shown. */
bool start (const juce::File& file, juce::Component* source = nullptr);

/** Shows the file in the system's file browser. */
void reveal (const juce::File& file);

/** A drag when asked and one starts, else the file revealed; true either way. */
bool dragOrReveal (const juce::File& file, bool drag, juce::Component* source = nullptr);

/** The file as an encoded file URL ("file:///a%20b/c.mid"): the drop target reads a URI list. */
juce::String fileUrl (const juce::File& file);

/** Tests replace the drag and the reveal; empty functions restore the real ones. */
void setForTesting (std::function<bool (const juce::File&)> drag, std::function<void (const juce::File&)> reveal);
void setRevealForTesting (std::function<void (const juce::File&)> reveal);
} // namespace vx::plugin::filedrag
