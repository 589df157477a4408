/*
 * Drives the update feed against a local server, a settable clock and an updates.json in a
 * temporary folder. A test writes the file it needs, constructs a feed, which may start a check by
 * itself, and pumps messages until "checking" is false. It then compares the feed's status, the
 * saved file and the number of requests the server received. Where no server is set a check fails
 * at once, which lets some tests see that one was attempted without waiting.
 */
#include "plugin/LoopbackServer.h"
#include "plugin/TestProcessor.h"

#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/UpdateChecker.h"

#include <gtest/gtest.h>

using namespace vx;
using plugin::UpdateChecker;
using plugin::UpdateFeed;

namespace
{
constexpr juce::int64 kNow = 1798502400000LL; // a fixed "now"
// In milliseconds like kNow: 86,400,000.
constexpr juce::int64 kDay = 86400 * 1000LL;

class UpdateCheckerTest : public test::UserDataTest
{
protected:
    void SetUp() override
    {
        test::UserDataTest::SetUp();
        // The clock reads the member on each call, so it points into this fixture and TearDown()
        // has to remove it. The variable is unset next, so that a server configured on the machine
        // is not contacted.
        plugin::environment::setClockForTesting ([this] { return now; });
        ::unsetenv ("QUILLMERE_UPDATE_SERVER");
    }

    void TearDown() override
    {
        ::unsetenv ("QUILLMERE_UPDATE_SERVER");
        plugin::environment::setClockForTesting ({});
        test::UserDataTest::TearDown();
    }

    // The server has to stay alive until the check has finished, as the feed contacts it by
    // address.
    void useServer (const test::LoopbackServer& server)
    {
        ::setenv ("QUILLMERE_UPDATE_SERVER", server.url ("").toRawUTF8(), 1);
    }

    // Writes straight to disk, past an existing feed, so a test can also play another plug-in that
    // shares the file.
    static void writeUpdates (const juce::String& json) { UpdateChecker::file().replaceWithText (json); }
    // A file that is absent or cannot be parsed gives an empty value, whose fields read as false
    // or as no text.
    static juce::var updates() { return juce::JSON::parse (UpdateChecker::file()); }

    juce::int64 now = kNow;
};

juce::var field (const juce::var& status, const char* name) { return status["updates"][name]; }
} // namespace

TEST (UpdateVersions, CompareAndValidate)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // Parts are compared as numbers, so 1.2 is below 1.10. Missing or empty parts count as 0,
    // which makes "1.2" equal to "1.2.0" and "1..2" equal to "1.0.2"; the "x" in "1.x" counts as 0
    // as well.
    const Case cases[] = {
        { "1.2", "1.10", -1 }, { "2", "1.9.9", 1 }, { "", "0", 0 },      { "1.2", "1.2.0", 0 },
        { "0.15", "0.14.3", 1 }, { " 1.0 ", "1", 0 }, { "1..2", "1.0.2", 0 }, { "1.x", "1.0", 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " vs " + c.b);
        EXPECT_EQ (plugin::update::compareVersions (c.a, c.b), c.expected);
    }

    // Two entries survive: " 0.15 " is trimmed, and the number 2 is accepted as "2". Dropped are a
    // version with a suffix, one of 21 digits, an entry that is not an object, and the product
    // "other".
    const auto json = juce::JSON::parse (R"({"halden": {"version": " 0.15 "}, "grittle": {"version": "0.15-beta"},
        "wavern": {"version": "123456789012345678901"}, "reflet": {"version": 2}, "pollex": "1.0", "other": {"version": "9"}})");
    const auto latest = plugin::update::latestVersions (json);
    const std::map<juce::String, juce::String> expected { { "halden", "0.15" }, { "reflet", "2" } };
    EXPECT_EQ (latest, expected);
}

TEST_F (UpdateCheckerTest, FirstEditorQueriesAndAnnouncesANewerVersion)
{
    test::LoopbackServer server;
    server.route ("/updates.json", { 200, R"({"halden": {"version": "0.15"}, "vaulta": {"version": "1.0"}})" });
    useServer (server);

    UpdateFeed feed ("halden", "0.14.3"); // no updates.json: due at once
    std::vector<juce::var> events;
    feed.onEvent = [&] (const juce::var& s) { events.push_back (s); };
    // The constructor started the check, but its answer is handled later by the message loop, so
    // the state can still be seen here.
    EXPECT_TRUE ((bool) field (feed.status(), "checking"));
    ASSERT_TRUE (test::pumpUntil ([&] { return ! (bool) field (feed.status(), "checking"); }));

    auto s = feed.status();
    EXPECT_EQ (s["product"].toString(), "halden");
    EXPECT_EQ (s["version"].toString(), "0.14.3");
    EXPECT_TRUE ((bool) field (s, "enabled"));
    EXPECT_TRUE ((bool) field (s, "reached"));
    EXPECT_EQ (field (s, "latest").toString(), "0.15");
    EXPECT_TRUE ((bool) field (s, "available"));
    EXPECT_TRUE ((bool) field (s, "announce"));
    EXPECT_EQ (field (s, "checked").toString(), plugin::timeText (kNow));
    EXPECT_FALSE (events.empty());

    const auto file = UpdateChecker::file().loadFileAsString();
    // The file's form is fixed as well as its content: CRLF line ends, and keys in a set order, so
    // that it stays readable and stable for whoever opens it.
    EXPECT_TRUE (file.contains ("\r\n"));
    EXPECT_LT (file.indexOf ("\"automatic\""), file.indexOf ("\"reached\""));
    EXPECT_LT (file.indexOf ("\"lastCheck\""), file.indexOf ("\"latest\""));
    EXPECT_LT (file.indexOf ("\"halden\""), file.indexOf ("\"vaulta\""));
    // The entry of another product is stored too, as one file serves the whole family.
    EXPECT_EQ (updates()["latest"]["vaulta"]["version"].toString(), "1.0");

    // Marking a version as announced ends the notice but not the update's availability.
    s = feed.updateAnnounced ({ "0.15" });
    EXPECT_FALSE ((bool) field (s, "announce"));
    EXPECT_TRUE ((bool) field (s, "available"));
    EXPECT_EQ (updates()["announced"].toString(), "0.15");

    // An older version must not lower the record. Compared as plain text "0.9" would come after
    // "0.15"; as version numbers it comes before.
    feed.updateAnnounced ({ "0.9" });
    EXPECT_EQ (updates()["announced"].toString(), "0.15");
    EXPECT_EQ (server.received, 1);
}

TEST_F (UpdateCheckerTest, CheckWhileCheckingStartsNothing)
{
    test::LoopbackServer server;
    server.route ("/updates.json", { 200, "{}", 300 });
    useServer (server);
    // Switched off, so that the constructor makes no request and the one counted below comes from
    // updateCheck().
    writeUpdates (R"({"automatic": false})");

    UpdateFeed feed ("halden", "0.14.3");
    EXPECT_TRUE ((bool) field (feed.updateCheck(), "checking"));
    // Comes while the first check is still running, so it reports that one and must not send a
    // second request.
    EXPECT_TRUE ((bool) field (feed.updateCheck(), "checking"));
    ASSERT_TRUE (test::pumpUntil ([&] { return ! (bool) field (feed.status(), "checking"); }));
    EXPECT_EQ (server.received, 1);
}

TEST_F (UpdateCheckerTest, FailedAnswersAreNotReachedButCountAsChecked)
{
    struct Case
    {
        const char* what;
        int status;
        const char* body;
        bool serverSet;
    };
    // The 500 answer carries a valid 9.9, which must be ignored because of its status. The array
    // is valid JSON but not the object expected.
    const Case cases[] = {
        { "status 500", 500, R"({"halden": {"version": "9.9"}})", true },
        { "not an object", 200, "[1, 2]", true },
        { "no server set", 200, "{}", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::LoopbackServer server;
        server.route ("/updates.json", { c.status, c.body });
        if (c.serverSet)
            useServer (server);
        else
            ::unsetenv ("QUILLMERE_UPDATE_SERVER");
        // The stored 0.14.9 differs from both the running version and the 9.9 in the failed
        // answer, so the check below shows which of them was kept.
        writeUpdates (R"({"automatic": false, "latest": {"halden": {"version": "0.14.9"}}})");

        UpdateFeed feed ("halden", "0.14.3");
        feed.updateCheck();
        ASSERT_TRUE (test::pumpUntil ([&] { return ! (bool) field (feed.status(), "checking"); }));
        const auto s = feed.status();
        EXPECT_FALSE ((bool) field (s, "reached"));
        EXPECT_EQ (field (s, "checked").toString(), plugin::timeText (kNow));
        EXPECT_EQ (field (s, "latest").toString(), "0.14.9"); // kept
        EXPECT_FALSE ((bool) updates()["reached"]);
        // With the variable unset the server is running but must not be asked.
        EXPECT_EQ (server.received, c.serverSet ? 1 : 0);
    }
}

TEST_F (UpdateCheckerTest, AutomaticCheckWaitsADay)
{
    struct Case
    {
        const char* what;
        juce::String file;
        bool queries;
    };
    // The wait has to be exceeded: exactly a day is too early, a second more is enough. A time in
    // the future does not trigger a check either. Text that cannot be parsed, or is nested 65
    // deep, counts as no file, so even the "automatic" setting inside the malformed one has no
    // effect.
    const Case cases[] = {
        { "no file", {}, true },
        { "exactly a day ago", "{\"lastCheck\": \"" + plugin::timeText (kNow - kDay) + "\"}", false },
        { "a day and a second ago", "{\"lastCheck\": \"" + plugin::timeText (kNow - kDay - 1000) + "\"}", true },
        { "in the future", "{\"lastCheck\": \"" + plugin::timeText (kNow + kDay) + "\"}", false },
        { "switched off", "{\"automatic\": false}", false },
        { "malformed file", "{\"automatic\": false", true },
        { "nested too deep", juce::String::repeatedString ("[", 65) + juce::String::repeatedString ("]", 65), true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An earlier case may have saved its own check time, which would hold back the next query.
        UpdateChecker::file().deleteFile();
        if (c.file.isNotEmpty())
            writeUpdates (c.file);

        // With no server set a query fails at once, which shows as lastCheck = now.
        UpdateFeed feed ("halden", "0.14.3");
        // None of the cases stores the present time, so finding it here means that a check ran
        // during construction.
        const bool queried = field (feed.status(), "checked").toString() == plugin::timeText (kNow);
        EXPECT_EQ (queried, c.queries);
    }
}

TEST_F (UpdateCheckerTest, SetAutomaticSavesAndMayCheck)
{
    // Two days old and switched off: overdue, yet the constructor leaves it alone.
    writeUpdates ("{\"automatic\": false, \"lastCheck\": \"" + plugin::timeText (kNow - 2 * kDay) + "\"}");
    UpdateFeed feed ("halden", "0.14.3");
    EXPECT_FALSE ((bool) field (feed.status(), "automatic"));

    // Switching on starts the overdue check. With no server set it fails at once, so the returned
    // status already carries the new time.
    auto s = feed.updateSetAutomatic ({ true });
    EXPECT_TRUE ((bool) field (s, "automatic"));
    EXPECT_EQ (field (s, "checked").toString(), plugin::timeText (kNow)); // overdue: checked
    EXPECT_TRUE ((bool) updates()["automatic"]);

    // An empty argument list counts as false.
    s = feed.updateSetAutomatic ({});
    EXPECT_FALSE ((bool) field (s, "automatic"));
    EXPECT_FALSE ((bool) updates()["automatic"]);
}

TEST_F (UpdateCheckerTest, SaveKeepsANewerAnnouncementOfAnotherPlugin)
{
    writeUpdates (R"({"automatic": false, "announced": "0.15"})");
    UpdateFeed feed ("halden", "0.14.3");
    // Another plug-in announces 0.16 meanwhile.
    writeUpdates (R"({"automatic": false, "announced": "0.16"})");
    // The feed read 0.15 when it was constructed. Saving must take in the newer 0.16 from the file
    // instead of writing its own value back, or that version would be announced again.
    feed.updateSetAutomatic ({ false });
    EXPECT_EQ (updates()["announced"].toString(), "0.16");
}
