#pragma once

#include "plugin/TestProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace vx::fuzz
{
/** The unit tests' small processor over a private user data folder, made once per run:
    JUCE is initialised for it as the test program does. */
inline test::TestProcessor& processor()
{
    static test::TestProcessor* p = []
    {
        static const auto root = juce::File::createTempFile ("quillmere-fuzz");
        root.createDirectory();
        ::setenv ("QUILLMERE_USER_DATA", root.getFullPathName().toRawUTF8(), 1);
        static juce::ScopedJuceInitialiser_GUI juce;
        return new test::TestProcessor();
    }();
    return *p;
}
} // namespace vx::fuzz
