/*
 * Checks the writing side of the drum link: the JSON text made from a pattern, the rule for ids,
 * and a Publisher that keeps a file named after its current id in the link folder. The text and id
 * tests work on plain values, while the others run on a folder fixture and call update() with a
 * time in milliseconds, so seconds pass without waiting. What the publisher holds decides whether
 * a call writes, refreshes the time stamp, removes or does nothing. The last test closes the
 * circle by reading a published file back through list().
 */
#include "tests/plugin/DrumLinkFiles.h"

#include <gtest/gtest.h>

#include "tests/seq/DrumTestPatterns.h"

#include <algorithm>
#include <random>

#include <sys/stat.h>

namespace vx::plugin::drumlink
{
namespace
{
    using namespace vx::seq::drums;
    using LinkWriter = linktest::LinkFolderTest;

    // Indexed by stored row, giving the voice that row is written under; here each row keeps its
    // own number.
    constexpr std::uint8_t kIdentity[] { 0, 1, 2, 3, 4, 5, 6, 7 };
    constexpr juce::int64 kStart = 1767000000000; // a wall-clock time in whole seconds

    juce::String defaultText (const juce::String& id) { return linkText (id, "", 0.25, 0.0f, DrumPattern(), kIdentity); }

    // Replacing a file with a new one normally changes its inode, while setting its modification
    // time does not, so this tells a rewrite from a refresh. A failed stat gives 0.
    ino_t inode (const juce::File& f)
    {
        struct stat s {};
        return ::stat (f.getFullPathName().toRawUTF8(), &s) == 0 ? s.st_ino : 0;
    }

    TEST (DrumLinkText, DefaultPatternOfAnUnnamedTrack)
    {
        // The expected text is spelled out by hand, so key order, spacing and number format are
        // pinned too. The first 0.75 stands here and the loop adds fifteen more, one per step.
        juce::String row = R"({"length": 16, "on": "................", "velocity": [0.75)";
        for (int s = 1; s < 16; ++s)
            row << ", 0.75";
        row << "]}";
        juce::StringArray rows;
        for (int r = 0; r < 8; ++r)
            rows.add (row);
        EXPECT_EQ (defaultText ("0123456789abcdef"),
                   R"({"id": "0123456789abcdef", "name": "Tambrel 0123", "rate": 0.25, "swing": 0.0, "rows": [)" + rows.joinIntoString (", ") + "]}");
        // A given name keeps its leading spaces; only an empty one is replaced by a name made from
        // the first four characters of the id.
        EXPECT_EQ (juce::JSON::parse (linkText ("ab", "  Drums 1", 1.0 / 3.0, 0.5f, DrumPattern(), kIdentity))["name"].toString(), "  Drums 1");
    }

    // Parsing the text and writing it again on one line must change nothing, so linkText has to
    // agree with JUCE on escaping, spacing and number format.
    TEST (DrumLinkText, IsWhatTheFrameworksWriterMakesOfIt)
    {
        std::mt19937 g (5);
        for (int round = 0; round < 20; ++round)
        {
            const auto pattern = vx::seq::drums::testing::randomPattern (g);
            std::uint8_t part[] { 0, 1, 2, 3, 4, 5, 6, 7 };
            std::shuffle (std::begin (part), std::end (part), g);
            // Odd rounds need escapes for the quote and the backslash and carry a non-ASCII
            // letter; even rounds take the path for an empty name.
            const juce::String name = round % 2 ? juce::String ("Dr\"ums \u00e9 \\ 1") : juce::String();
            const auto text = linkText ("0123456789abcdef", name, 2.0 / 3.0, 0.3f, pattern, part);
            EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (text), true), text);
        }
    }

    TEST (DrumLinkText, RowsGoByVoiceLiftedAndRounded)
    {
        DrumPattern p;
        // Stored row 0 goes to voice 3 and stored row 1 to voice 0, so a mix-up of row and voice
        // shows in the checks below.
        std::uint8_t part[] { 3, 0, 1, 2, 4, 5, 6, 7 };
        auto& row = p.rows[0];
        row.length = 5;
        // Step 63 lies beyond the length of 5 and must not reach the text, which gives ".x...".
        row.on[1] = row.on[63] = true;
        // Velocities are written with two decimals: 0.125 becomes 0.13, 0.333 becomes 0.33 and
        // 0.994 becomes 0.99. Step 4 is not set and keeps the default 0.75.
        row.velocity[0] = 0.125f;
        row.velocity[1] = 0.333f;
        row.velocity[2] = 1.0f;
        row.velocity[3] = 0.994f;
        p.rows[1].lift[0] = 1.0f;
        p.rows[1].velocity[4] = 0.2f;

        const auto json = juce::JSON::parse (linkText ("ab", "", 0.125, 0.5f, p, part));
        EXPECT_EQ ((double) json["swing"], 0.5);
        const auto voice3 = json["rows"][3];
        EXPECT_EQ ((int) voice3["length"], 5);
        EXPECT_EQ (voice3["on"].toString(), ".x...");
        ASSERT_EQ (voice3["velocity"].size(), 5);
        const double expected[] { 0.13, 0.33, 1.0, 0.99, 0.75 };
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ ((double) voice3["velocity"][s], expected[s]) << s;
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ ((double) json["rows"][0]["velocity"][s], 1.0) << s; // stored row 1, lifted
        // Lifting affects the text alone; the stored 0.2 stays as it was although it was written
        // as 1.0.
        EXPECT_EQ (p.rows[1].velocity[4], 0.2f);
    }

    // The id becomes part of a file name, so separators, dots, spaces and letters past f are
    // refused. Either case is accepted, and the length must be 1 to 64.
    TEST (DrumLinkId, OnlyHexTextsUpTo64)
    {
        for (const char* good : { "0", "0123456789abcdef", "ABCDEF0123456789abcdef" })
            EXPECT_TRUE (isLinkId (good)) << good;
        for (const char* bad : { "", "../x", "../../x", "ab.json", "ab/cd", "12 34", "g1" })
            EXPECT_FALSE (isLinkId (bad)) << bad;
        EXPECT_TRUE (isLinkId (juce::String::repeatedString ("f", 64)));
        EXPECT_FALSE (isLinkId (juce::String::repeatedString ("f", 65)));
    }

    TEST_F (LinkWriter, WritesOnceThenRefreshesEverySecond)
    {
        const juce::String id = "0123456789abcdef";
        const auto file = folder().getChildFile (id + ".json");
        // Counts how often the publisher asks for the text, which it does on every update, even
        // when nothing is written.
        int asked = 0;
        {
            Publisher publisher;
            const auto text = [&] { ++asked; return defaultText (id); };
            publisher.update (id, text, kStart);
            ASSERT_TRUE (file.existsAsFile());
            EXPECT_EQ (file.loadFileAsString(), defaultText (id));
            EXPECT_EQ (folder().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1); // no temporary left inside
            const auto written = inode (file);

            juce::int64 lastStamp = file.getLastModificationTime().toMilliseconds();
            int refreshes = 0;
            // 200 updates over ten seconds. The stamp may change only when a new second begins,
            // and it is rounded down to that second, so ten refreshes are expected.
            for (juce::int64 t = 50; t <= 10000; t += 50)
            {
                publisher.update (id, text, kStart + t);
                const auto stamp = file.getLastModificationTime().toMilliseconds();
                if (stamp != lastStamp)
                {
                    ++refreshes;
                    EXPECT_EQ (stamp, (kStart + t) / 1000 * 1000);
                    lastStamp = stamp;
                }
            }
            EXPECT_EQ (refreshes, 10);
            EXPECT_EQ (inode (file), written); // never written again
            // One call for the first update and 200 from the loop.
            EXPECT_EQ (asked, 201);
        }
        EXPECT_FALSE (file.exists()); // the destructor withdraws
    }

    TEST_F (LinkWriter, ANewIdMovesTheFileAndAnEmptyOneRemovesIt)
    {
        Publisher publisher;
        publisher.update ("aaaa", [] { return defaultText ("aaaa"); }, kStart);
        publisher.update ("bbbb", [] { return defaultText ("bbbb"); }, kStart + 50);
        EXPECT_FALSE (folder().getChildFile ("aaaa.json").exists());
        EXPECT_TRUE (folder().getChildFile ("bbbb.json").existsAsFile());

        // With an empty id the old file goes and the text function is not even called.
        int asked = 0;
        publisher.update ("", [&] { ++asked; return juce::String ("x"); }, kStart + 100);
        EXPECT_FALSE (folder().getChildFile ("bbbb.json").exists());
        EXPECT_EQ (asked, 0);
        EXPECT_TRUE (folder().findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
    }

    TEST_F (LinkWriter, AnIdThatIsNoLinkIdNeverBecomesAPath)
    {
        // Files a raw stored id would name, and which must survive.
        const auto outside = root.getChildFile ("x.json");
        outside.replaceWithText ("keep");
        const auto inside = folder().getSiblingFile ("y.json");
        // The folder has to exist so that the ".." in the bad ids would really lead to the files
        // placed around it.
        folder().createDirectory();
        inside.replaceWithText ("keep");

        Publisher publisher;
        // Starting with a valid id gives the publisher a file of its own, which the first bad id
        // must still remove.
        publisher.update ("cafe", [] { return defaultText ("cafe"); }, kStart);
        for (const auto& bad : { juce::String ("../../x"), juce::String ("../y"), juce::String::repeatedString ("a", 65) })
        {
            SCOPED_TRACE (bad);
            publisher.update (bad, [] { return juce::String ("{}"); }, kStart + 50);
            // Withdrawing after a refused id must not build a path from that id either, or it
            // would delete one of the kept files.
            publisher.withdraw();
        }
        EXPECT_EQ (outside.loadFileAsString(), "keep");
        EXPECT_EQ (inside.loadFileAsString(), "keep");
        EXPECT_FALSE (folder().getChildFile ("cafe.json").exists());
        EXPECT_TRUE (folder().findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
    }

    TEST_F (LinkWriter, AFileDeletedFromOutsideComesBack)
    {
        Publisher publisher;
        const auto text = [] { return defaultText ("beef"); };
        publisher.update ("beef", text, kStart);
        const auto file = folder().getChildFile ("beef.json");
        file.deleteFile();
        publisher.update ("beef", text, kStart + 500);
        EXPECT_FALSE (file.exists()); // nothing looked at within the second
        // The check is due again at 1000 ms. The file may come back in this call or the next, so
        // only the state after both is tested.
        publisher.update ("beef", text, kStart + 1000);
        publisher.update ("beef", text, kStart + 1050);
        EXPECT_EQ (file.loadFileAsString(), text());
    }

    TEST_F (LinkWriter, AFailedWriteIsTriedAgain)
    {
        // A file where the link folder should be: nothing can be written until it goes.
        folder().getParentDirectory().createDirectory();
        folder().replaceWithText ("in the way");
        Publisher publisher;
        const auto text = [] { return defaultText ("d00d"); };
        publisher.update ("d00d", text, kStart);
        // A failed write leaves lastText empty, so the next update tries again after 50 ms instead
        // of taking the text as already written.
        EXPECT_TRUE (publisher.lastText.isEmpty());
        folder().deleteFile();
        publisher.update ("d00d", text, kStart + 50);
        EXPECT_EQ (folder().getChildFile ("d00d.json").loadFileAsString(), text());
        EXPECT_EQ (publisher.lastWrite, kStart + 50);
    }

    TEST_F (LinkWriter, NothingOutsideAPluginClient)
    {
        {
            Publisher publisher (false);
            publisher.update ("abcd", [] { return defaultText ("abcd"); }, kStart);
            EXPECT_FALSE (folder().exists());
            // This file has the id the publisher was given but was put there by someone else, so
            // the destructor must leave it alone.
            linktest::writeLinkFile ("abcd.json", defaultText ("abcd"));
        }
        EXPECT_TRUE (folder().getChildFile ("abcd.json").existsAsFile()); // not its file to withdraw
    }

    TEST_F (LinkWriter, TheReaderListsWhatTheWriterWrote)
    {
        DrumPattern p;
        p.rows[2].on[0] = p.rows[2].on[8] = true;
        p.rows[2].velocity[8] = 0.35f;
        // Stored row 2 is written under voice 5, where the reader must find it.
        std::uint8_t part[] { 0, 1, 5, 3, 4, 2, 6, 7 };
        Publisher publisher;
        // The reader leaves out files that are some seconds old, so the time must come from the
        // current clock and not from kStart.
        const auto now = environment::nowMs();
        publisher.update ("12ab", [&] { return linkText ("12ab", "Kit", 0.5, 0.25f, p, part); }, now);
        const auto listed = list();
        ASSERT_EQ (listed.size(), 1u);
        EXPECT_EQ (listed[0].name, "Kit");
        EXPECT_EQ (listed[0].rate, 0.5);
        EXPECT_TRUE (listed[0].rows[5].on[0] && listed[0].rows[5].on[8]);
        EXPECT_EQ (listed[0].rows[5].velocity[8], 0.35f);
    }
} // namespace
} // namespace vx::plugin::drumlink
