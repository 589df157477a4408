/*
 * Checks how files are handed to other programs: as an encoded URL, by a drag, or by revealing
 * them when no drag starts.
 */
#include "shared/plugin/FileDrag.h"
#include "shared/plugin/MidiExport.h"

#include <gtest/gtest.h>

namespace fd = vx::plugin::filedrag;

TEST (FileDrag, FileUrlsAreEncodedSoSpacesSurviveTheUriList)
{
    EXPECT_EQ (fd::fileUrl (juce::File ("/tmp/MIDI/Tambrel - pattern 1.mid")), "file:///tmp/MIDI/Tambrel%20-%20pattern%201.mid");
    // A percent sign in a name must be encoded itself, or "%c#" would be read as the start of an
    // escape; a bare # would cut the path short.
    EXPECT_EQ (fd::fileUrl (juce::File ("/a/b%c#d.mid")), "file:///a/b%25c%23d.mid");
    EXPECT_EQ (fd::fileUrl (juce::File ("/plain/x_y-z.(1).mid")), "file:///plain/x_y-z.(1).mid");
}

TEST (FileDrag, ARefusedDragRevealsAndAClickOnlyReveals)
{
    juce::StringArray log;
    bool dragStarts = false;
    fd::setForTesting ([&] (const juce::File& f) { log.add ("drag " + f.getFileName()); return dragStarts; },
                       [&] (const juce::File& f) { log.add ("reveal " + f.getFileName()); });
    const juce::File file ("/tmp/x.mid");

    // The refused drag logs both a drag and a reveal, the click only a reveal, and the drag that
    // starts no reveal.
    EXPECT_TRUE (fd::dragOrReveal (file, true));
    EXPECT_TRUE (fd::dragOrReveal (file, false));
    dragStarts = true;
    EXPECT_TRUE (fd::dragOrReveal (file, true));
    // The MIDI exports reveal through the same seam.
    vx::plugin::midiexport::reveal (file);
    EXPECT_EQ (log, juce::StringArray ({ "drag x.mid", "reveal x.mid", "reveal x.mid", "drag x.mid", "reveal x.mid" }));

    // The callbacks refer to local variables, so they must be removed before the test ends.
    fd::setForTesting ({}, {});
    // Without a window there is nothing to start a real drag from.
    EXPECT_FALSE (fd::start (juce::File ("/nonexistent/x.mid")));
}
