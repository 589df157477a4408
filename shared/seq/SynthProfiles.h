#pragma once

#include <juce_core/juce_core.h>

namespace ostin_state
{
/** One clean profile {"name", "targets": [[controller, label], ...]}, or void when the value
    yields none (not an object, or no name left after trimming). */
juce::var synthProfileFromVar (const juce::var& value);

/** At most 32 clean profiles with distinct names (case counts), in the order met. */
juce::var synthProfilesFromVar (const juce::var& value);
} // namespace ostin_state
