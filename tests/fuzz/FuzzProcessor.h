#pragma once

#include "plugin/TestProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace vx::fuzz
{
/** The unit tests' small processor over a private user data folder, made once per run
    and kept to the end: JUCE is initialised for it as the test program does. */
inline test::TestProcessor& processor()
{
    static test::TestProcessor* p = []
    {
        static const auto root = juce::File::createTempFile ("quillmere-fuzz");
        root.createDirectory();
        ::setenv ("QUILLMERE_USER_DATA", root.getFullPathName().toRawUTF8(), 1);
        // Never shut down: at exit JUCE's own statics may already be gone.
        static auto* juce = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (juce);
        return new test::TestProcessor();
    }();
    return *p;
}
} // namespace vx::fuzz
