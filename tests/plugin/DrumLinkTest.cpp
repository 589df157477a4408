/*
 * Checks the reading side of the drum link, where list() turns the JSON files of the link folder
 * into Drums records. The tests put files there with writeLinkFile, some with a chosen age, and
 * then look at which are listed, how odd fields are repaired and in what order the records come.
 * Later tests make random records, write them with linkText and compare what is read back. The
 * last one does so while a second thread keeps replacing the file.
 */
#include "tests/plugin/DrumLinkFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace vx::plugin::drumlink
{
namespace
{
    using linktest::linkText;
    using linktest::writeLinkFile;
    using LinkReader = linktest::LinkFolderTest;

    // The texts go in without escaping, so callers must not pass quotes or backslashes.
    juce::String record (const juce::String& id, const juce::String& name) { return "{\"id\":\"" + id + "\",\"name\":\"" + name + "\"}"; }

    TEST_F (LinkReader, FolderFollowsTheUserDataRoot)
    {
        EXPECT_EQ (folder(), root.getChildFile ("Link").getChildFile ("Drums"));
        EXPECT_TRUE (list().empty());
    }

    TEST_F (LinkReader, AgeAndSizeDecideWhatIsListedAndKept)
    {
        // The last argument is the file's age in milliseconds. At 4 s a file is listed, at 6 s it
        // is left out but kept, and after 61 minutes it is deleted. A negative age puts the stamp
        // in the future, which still counts as fresh.
        const auto fresh = writeLinkFile ("fresh.json", record ("fresh", "F"), 4000);
        const auto resting = writeLinkFile ("rest.json", record ("rest", "R"), 6000);
        const auto gone = writeLinkFile ("gone.json", record ("gone", "G"), 61 * 60 * 1000);
        const auto future = writeLinkFile ("future.json", record ("future", "U"), -60000);
        // Made too large by a name of 300000 spaces: it is left out of the list but not deleted.
        const auto big = writeLinkFile ("big.json", record ("big", "B").replace ("\"B\"", "\"" + juce::String::repeatedString (" ", 300000) + "\""));
        writeLinkFile ("other.txt", record ("txt", "T"));

        // Reading the list is also what deletes the expired file, so it has to come before the
        // checks on the files.
        const auto listed = list();
        ASSERT_EQ (listed.size(), 2u);
        EXPECT_EQ (listed[0].id, "fresh");
        EXPECT_EQ (listed[1].id, "future");
        EXPECT_TRUE (resting.existsAsFile());
        EXPECT_TRUE (big.existsAsFile());
        EXPECT_FALSE (gone.existsAsFile());
    }

    TEST_F (LinkReader, FieldsAreClampedAndNeverDropTheRecord)
    {
        struct Case
        {
            juce::String json;
            std::function<void (const Drums&)> check; // empty: the file is left out
        };
        // A record is dropped only if the text does not parse, is not an object or has no text as
        // its id. Other bad fields fall back to a default or are clamped.
        const Case cases[] {
            { R"({"id":7})", {} },
            { R"(["id"])", {} },
            { R"({"id":"a")", {} },
            { R"({"id":"a"})",
              [] (const Drums& d) {
                  EXPECT_EQ (d.rate, 0.25);
                  EXPECT_EQ (d.name, "");
                  for (const auto& r : d.rows)
                  {
                      EXPECT_EQ (r.length, 16);
                      EXPECT_FALSE (r.on[0]);
                      EXPECT_EQ (r.velocity[0], 0.75f);
                      EXPECT_EQ (r.chance[0], 1.0f);
                  }
              } },
            { R"({"id":"a","name":12,"rate":"0.5","swing":-1})",
              [] (const Drums& d) {
                  // A number is accepted as a name and turned into text, but a rate given as text
                  // is ignored and the default 0.25 stays.
                  EXPECT_EQ (d.name, "12");
                  EXPECT_EQ (d.rate, 0.25);
                  EXPECT_EQ (d.swing, 0.0f);
              } },
            { R"({"id":"a","rate":10,"swing":2})", [] (const Drums& d) { EXPECT_EQ (d.rate, 4.0); EXPECT_EQ (d.swing, 1.0f); } },
            { R"({"id":"a","rate":0.01})", [] (const Drums& d) { EXPECT_EQ (d.rate, 0.0625); } },
            { R"({"id":"a","rows":[{"length":0},{"length":3.9},{"length":100},{"length":1e300},{"length":-1e300},{"length":"8"}]})",
              [] (const Drums& d) {
                  // 3.9 is cut to 3, and huge values are clamped to 64 or 1 instead of overflowing
                  // an int. The text "8" gives the default 16, as do the two rows that are not in
                  // the file.
                  const int expected[] { 1, 3, 64, 64, 1, 16, 16, 16 };
                  for (int r = 0; r < 8; ++r)
                      EXPECT_EQ (d.rows[r].length, expected[r]) << r;
              } },
            { R"({"id":"a","rows":[{"length":4,"on":"xX.xxxx","velocity":[2,-1,"x",0.5,0.2]}]})",
              [] (const Drums& d) {
                  // Only a lower-case x switches a step on, so the X at step 1 stays off. The
                  // length is 4, so step 4 keeps its defaults although the file has an x and 0.2
                  // for it.
                  const bool on[] { true, false, false, true, false };
                  // 2 and -1 are clamped to 1 and 0, and the text "x" falls back to 0.75 without
                  // shifting the values after it.
                  const float velocity[] { 1.0f, 0.0f, 0.75f, 0.5f, 0.75f };
                  for (int j = 0; j < 5; ++j)
                  {
                      EXPECT_EQ (d.rows[0].on[j], on[j]) << j;
                      EXPECT_EQ (d.rows[0].velocity[j], velocity[j]) << j;
                  }
              } },
            { "{\"id\":\"" + juce::String::repeatedString ("i", 70) + "\",\"name\":\"" + juce::String::repeatedString ("n", 100) + "\"}",
              [] (const Drums& d) {
                  // Texts that are too long are cut, not refused: the id from 70 to 64 characters,
                  // the name from 100 to 80.
                  EXPECT_EQ (d.id.length(), 64);
                  EXPECT_EQ (d.name.length(), 80);
              } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.json);
            // Each case needs an empty folder, since it expects either no record or exactly one.
            folder().deleteRecursively();
            writeLinkFile ("one.json", c.json);
            const auto listed = list();
            if (! c.check)
                EXPECT_TRUE (listed.empty());
            else
            {
                ASSERT_EQ (listed.size(), 1u);
                c.check (listed[0]);
            }
        }
    }

    // Capitals sort before small letters: A is 65, B is 66 and a is 97. The files are named in
    // another order, so the result cannot come from the file names.
    TEST_F (LinkReader, SortedByCodePoint)
    {
        writeLinkFile ("1.json", record ("1", "a"));
        writeLinkFile ("2.json", record ("2", "B"));
        writeLinkFile ("3.json", record ("3", "A"));
        const auto listed = list();
        ASSERT_EQ (listed.size(), 3u);
        EXPECT_EQ (listed[0].name, "A");
        EXPECT_EQ (listed[1].name, "B");
        EXPECT_EQ (listed[2].name, "a");
    }

    // Fills 64 steps in each row whatever its length, so steps past the end hold values that the
    // comparison has to skip.
    Drums randomDrums (std::mt19937& rng, const juce::String& id)
    {
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        Drums d;
        d.id = id;
        d.name = "Tambrel " + id.substring (0, 4).toUpperCase();
        d.rate = 1.0 / 6.0;
        d.swing = 0.5f;
        for (auto& row : d.rows)
        {
            row.length = std::uniform_int_distribution<int> (1, 64) (rng);
            for (int j = 0; j < 64; ++j)
            {
                row.on[j] = unit (rng) < 0.4f;
                row.velocity[j] = unit (rng);
            }
        }
        return d;
    }

    // Compares steps only up to the row's length, because the reader leaves defaults after it.
    void expectSameByVoice (const Drums& written, const Drums& read)
    {
        EXPECT_EQ (read.id, written.id);
        EXPECT_EQ (read.name, written.name);
        EXPECT_NEAR (read.rate, written.rate, 1e-9);
        EXPECT_EQ (read.swing, written.swing);
        for (int r = 0; r < 8; ++r)
        {
            ASSERT_EQ (read.rows[r].length, written.rows[r].length);
            for (int j = 0; j < written.rows[r].length; ++j)
            {
                ASSERT_EQ (read.rows[r].on[j], written.rows[r].on[j]);
                // Rounding to two decimals moves a value by at most 0.005, as when 0.333 becomes
                // 0.33; the small extra covers float error.
                ASSERT_NEAR (read.rows[r].velocity[j], written.rows[r].velocity[j], 0.005 + 1e-6);
            }
        }
    }

    TEST_F (LinkReader, WrittenLinkFilesReadBack)
    {
        std::mt19937 rng (27);
        const auto a = randomDrums (rng, "0123456789abcdef"), b = randomDrums (rng, "fedcba9876543210");
        writeLinkFile (a.id + ".json", linkText (a));
        writeLinkFile (b.id + ".json", linkText (b));
        // The names end in 0123 and FEDC, so sorting by name puts a before b.
        const auto listed = list();
        ASSERT_EQ (listed.size(), 2u);
        expectSameByVoice (a, listed[0]);
        expectSameByVoice (b, listed[1]);
    }

    TEST_F (LinkReader, AFileBeingReplacedIsReadWholeOrNotAtAll)
    {
        std::mt19937 rng (5);
        // Both versions share one id and one file but differ in content, so a mixture of the two
        // can be recognised.
        const Drums versions[] { randomDrums (rng, "00000000000000aa"), randomDrums (rng, "00000000000000aa") };
        const juce::String texts[] { linkText (versions[0]), linkText (versions[1]) };
        const auto file = writeLinkFile ("00000000000000aa.json", texts[0]);

        // Both ways of replacing a file whole: ours, and the framework's, whose hidden
        // temporary file also ends in ".json".
        for (const bool framework : { false, true })
        {
            SCOPED_TRACE (framework);
            std::atomic<bool> stop { false };
            // The writer shares the texts and the file with the reading loop without a lock, as
            // neither object is changed while it runs; only the stop flag has to be atomic.
            std::thread writer ([&] {
                for (int i = 0; ! stop.load(); ++i)
                {
                    const auto bytes = texts[i % 2].toStdString();
                    if (framework)
                        file.replaceWithText (texts[i % 2]);
                    else
                        writeFileSafely (file, bytes.data(), bytes.size());
                }
            });
            // doubled counts rounds in which a temporary file was listed beside the real one,
            // broken those whose record matches neither version.
            int seen = 0, doubled = 0, broken = 0;
            for (int round = 0; round < 300; ++round)
            {
                const auto listed = list();
                doubled += listed.size() > 1 ? 1 : 0;
                // Finding nothing during a replacement is allowed; a damaged record is not.
                if (listed.empty())
                    continue;
                ++seen;
                // Writing the record out again allows an exact comparison, because values already
                // rounded stay the same when rounded once more.
                const auto again = linkText (listed[0]);
                broken += again == texts[0] || again == texts[1] ? 0 : 1;
            }
            stop = true;
            // The thread must be joined before it leaves scope, since destroying a joinable
            // std::thread ends the program.
            writer.join();
            // Without at least one successful read the two checks below would pass without testing
            // anything.
            EXPECT_GT (seen, 0);
            EXPECT_EQ (doubled, 0);
            EXPECT_EQ (broken, 0);
        }
    }
} // namespace
} // namespace vx::plugin::drumlink
