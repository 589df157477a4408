#pragma once

// What the whole-processor benchmarks share.

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace vx::bench
{
/** JUCE up, and a user-data folder of our own so the bench never writes into the home folder. */
inline void setUpProcessorBench()
{
    static const bool done = []
    {
        if (std::getenv ("QUILLMERE_USER_DATA") == nullptr)
        {
            static const auto root = juce::File::createTempFile ("quillmere-bench");
            root.createDirectory();
            ::setenv ("QUILLMERE_USER_DATA", root.getFullPathName().toRawUTF8(), 1);
        }
        // Kept for the life of the program: tearing JUCE down among the other statics at
        // exit would crash.
        new juce::ScopedJuceInitialiser_GUI();
        return true;
    }();
    (void) done;
}
} // namespace vx::bench
