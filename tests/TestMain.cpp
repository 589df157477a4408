#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Tests never touch the real home folder: everything the services store goes here.
    const auto root = juce::File::createTempFile ("quillmere-tests");
    root.createDirectory();
    ::setenv ("QUILLMERE_USER_DATA", root.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    root.deleteRecursively();
    return result;
}
