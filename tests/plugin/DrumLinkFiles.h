#pragma once

#include "shared/plugin/DrumLink.h"
#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/SafeFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cmath>

namespace vx::plugin::linktest
{
/** A link file's text as a drum sequencer instance writes it: one line, rows by voice, each
    row's steps up to its length, velocities to 2 decimals. */
inline juce::String linkText (const drumlink::Drums& d)
{
    juce::Array<juce::var> rows;
    for (const auto& row : d.rows)
    {
        juce::String on;
        juce::Array<juce::var> velocity;
        for (int j = 0; j < row.length; ++j)
        {
            on << (row.on[j] ? "x" : ".");
            velocity.add (std::round ((double) row.velocity[j] * 100.0) / 100.0);
        }
        auto* r = new juce::DynamicObject();
        r->setProperty ("length", (int) row.length);
        r->setProperty ("on", on);
        r->setProperty ("velocity", velocity);
        rows.add (r);
    }
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", d.id);
    o->setProperty ("name", d.name);
    o->setProperty ("rate", d.rate);
    o->setProperty ("swing", (double) d.swing);
    o->setProperty ("rows", rows);
    return juce::JSON::toString (juce::var (o), true);
}

/** Writes a file into the link folder, replaced whole, stamped ageMs before now. */
inline juce::File writeLinkFile (const juce::String& fileName, const juce::String& text, juce::int64 ageMs = 0)
{
    drumlink::folder().createDirectory();
    const auto file = drumlink::folder().getChildFile (fileName);
    const auto bytes = text.toStdString();
    writeFileSafely (file, bytes.data(), bytes.size());
    file.setLastModificationTime (juce::Time (environment::nowMs() - ageMs));
    return file;
}

/** Gives a test an empty user data folder of its own. */
class LinkFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* p = std::getenv ("QUILLMERE_USER_DATA"))
            previous = p;
        root = juce::File::createTempFile ("quillmere-link");
        root.createDirectory();
        ::setenv ("QUILLMERE_USER_DATA", root.getFullPathName().toRawUTF8(), 1);
        // A still clock, so a loaded machine cannot age a file between its stamp and the read;
        // files rewritten later by real time only look newer.
        const auto now = juce::Time::currentTimeMillis();
        environment::setClockForTesting ([now] { return now; });
    }

    void TearDown() override
    {
        environment::setClockForTesting ({});
        if (previous.isEmpty())
            ::unsetenv ("QUILLMERE_USER_DATA");
        else
            ::setenv ("QUILLMERE_USER_DATA", previous.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    juce::String previous;
    juce::File root;
};
} // namespace vx::plugin::linktest
