#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace vx::plugin::webface
{
/** Lets go of the web view's user scripts and its "__JUCE__" message handler before the
    browser is destroyed: a system web view that keeps them would keep the editor they point
    back into. Called once, by WebEditor's destructor. */
void releaseScripts (juce::WebBrowserComponent& browser);
} // namespace vx::plugin::webface
