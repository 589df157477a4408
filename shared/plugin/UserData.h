#pragma once

#include <juce_core/juce_core.h>

namespace vx::plugin
{
/** The maker folder "Quillmere" in the user's application-data folder, which holds one
    folder per product and the files the products share.
    QUILLMERE_USER_DATA, when set to an absolute path, takes its place: tests and host
    runs use it so they never touch the real home folder. */
juce::File userDataRoot();

/** The folder of one product inside the maker folder. */
juce::File productDataFolder (const juce::String& productName);
} // namespace vx::plugin
