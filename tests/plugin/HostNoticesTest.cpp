/*
 * Checks when a host notice is due and what is recorded about it. Calls go through the native
 * functions that the page uses, while the clock and host type are replaced by fixture fields that
 * a test can change between calls. Showing or dismissing a notice writes to a file, and later
 * status calls take that record into account, so most tests look at both the reply and the file.
 */
#include "plugin/TestProcessor.h"

#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/HostNotices.h"

#include <gtest/gtest.h>

using namespace vx;
namespace notice = plugin::hostnotice;
using Host = juce::PluginHostType::HostType;

namespace
{
constexpr juce::int64 kNow = 1798502400000LL;
// In milliseconds, like the test clock.
constexpr juce::int64 kDay = 86400 * 1000LL;
constexpr const char* kId = "liveSetupTest";

class HostNoticesTest : public test::UserDataTest
{
protected:
    void SetUp() override
    {
        test::UserDataTest::SetUp();
        // Both hooks read the fixture's fields at each call, so assigning to now or host takes
        // effect at once.
        plugin::environment::setClockForTesting ([this] { return now; });
        plugin::environment::setHostTypeForTesting ([this] { return host; });
    }

    void TearDown() override
    {
        // The hooks hold a pointer to this fixture, so they are cleared before it is destroyed;
        // otherwise a later test could call into a dead object.
        plugin::environment::setClockForTesting ({});
        plugin::environment::setHostTypeForTesting ({});
        test::UserDataTest::TearDown();
    }

    /** Goes through the registered natives, as the page does. */
    juce::var call (const char* noticeId, const char* name, juce::Array<juce::var> args = {})
    {
        juce::Component editor;
        // The component and options are built anew for each call, so nothing stored in them
        // carries over. The native has to reply before this function returns, since the callback
        // writes to a local variable.
        const auto options = plugin::hostNoticeBridge (editor, {}, noticeId);
        juce::var reply;
        options.getNativeFunctions().at (juce::Identifier (name)) (args, [&] (juce::var r) { reply = r; });
        return reply;
    }

    // An empty string means that no notice is due.
    juce::String due (const char* noticeId = kId) { return call (noticeId, "hostNoticeStatus")["notice"].toString(); }

    juce::int64 now = kNow;
    Host host = Host::AbletonLive11;
};
} // namespace

TEST_F (HostNoticesTest, WithoutANoticeIdNothingIsEverDue)
{
    for (auto h : { Host::AbletonLive11, Host::AbletonLiveGeneric, Host::Reaper })
    {
        host = h;
        EXPECT_EQ (due (nullptr), "");
        // The native still answers true although there is nothing to record.
        EXPECT_TRUE ((bool) call (nullptr, "hostNoticeShown", { kId }));
        EXPECT_TRUE ((bool) call (nullptr, "hostNoticeDismiss", { kId }));
    }
    EXPECT_FALSE (notice::file().exists());
}

TEST_F (HostNoticesTest, OutsideLiveNothingIsDueOrRecorded)
{
    host = Host::Reaper;
    EXPECT_EQ (due(), "");
    // The id is the right one here, so it is the host alone that keeps the file from being
    // written.
    call (kId, "hostNoticeShown", { kId });
    call (kId, "hostNoticeDismiss", { kId });
    EXPECT_FALSE (notice::file().exists());
}

TEST_F (HostNoticesTest, ShownAgainAfterADayUnlessDismissed)
{
    EXPECT_EQ (due(), kId); // no file yet
    EXPECT_TRUE ((bool) call (kId, "hostNoticeShown", { kId }));
    EXPECT_EQ (due(), "");

    // The limit is inclusive: one millisecond short of a day is too early, and exactly a day is
    // due.
    now = kNow + kDay - 1;
    EXPECT_EQ (due(), "");
    now = kNow + kDay;
    EXPECT_EQ (due(), kId);
    now = kNow - 1000; // the clock went back
    EXPECT_EQ (due(), kId);

    const auto text = notice::file().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_TRUE (text.contains (plugin::timeText (kNow)));

    call (kId, "hostNoticeDismiss", { kId });
    // By age alone the notice would be due again, so the dismissal must outweigh the time it was
    // shown.
    now = kNow + 10 * kDay;
    EXPECT_EQ (due(), "");
}

TEST_F (HostNoticesTest, OnlyTheExactIdCounts)
{
    // Different case, a missing last letter and no argument at all must each be ignored.
    call (kId, "hostNoticeShown", { "LIVESETUPTEST" });
    call (kId, "hostNoticeDismiss", { "liveSetupTes" });
    call (kId, "hostNoticeDismiss", {});
    EXPECT_FALSE (notice::file().exists());
    EXPECT_EQ (due(), kId);
}

TEST_F (HostNoticesTest, DismissingTwiceWritesOnce)
{
    call (kId, "hostNoticeDismiss", { kId });
    // A marker the record does not carry: a second save would drop it.
    auto json = juce::JSON::parse (notice::file());
    json.getDynamicObject()->setProperty ("marker", 1);
    notice::file().replaceWithText (juce::JSON::toString (json));

    call (kId, "hostNoticeDismiss", { kId });
    EXPECT_TRUE (juce::JSON::parse (notice::file()).hasProperty ("marker"));
}

TEST_F (HostNoticesTest, WrongTypesAreSkippedOneByOne)
{
    // No native has saved anything yet, so the folder is created before the file is written by
    // hand.
    notice::file().getParentDirectory().createDirectory();
    notice::file().replaceWithText (R"({"dismissed": [3, "other", "other"], "shown": {"a": 5, "b": "2026-01-01T00:00:00.000Z"}})");
    const auto record = notice::load();
    // The number is dropped and the repeated "other" is kept once.
    EXPECT_EQ (record.dismissed, juce::StringArray ({ "other" }));
    ASSERT_EQ (record.shown.size(), 1u);
    EXPECT_EQ (record.shown[0].first, "b");

    // Saving writes back what was loaded plus the new entry, so the unusable "a" disappears while
    // "b" survives.
    call (kId, "hostNoticeShown", { kId });
    const auto saved = juce::JSON::parse (notice::file());
    EXPECT_FALSE (saved["shown"].hasProperty ("a"));
    EXPECT_TRUE (saved["shown"].hasProperty ("b"));
    EXPECT_TRUE (saved["shown"].hasProperty (kId));
}

TEST_F (HostNoticesTest, AnOversizedFileReadsAsEmpty)
{
    notice::file().getParentDirectory().createDirectory();
    auto text = juce::String (R"({"dismissed": ["liveSetupTest"]})");
    // Trailing spaces keep the JSON valid, so size is the sole reason to reject it. The total is
    // 32 * 1024 * 1024 + 1 bytes.
    text += juce::String::repeatedString (" ", 33554433 - (int) text.getNumBytesAsUTF8());
    notice::file().replaceWithText (text);
    ASSERT_EQ (notice::file().getSize(), 33554433);
    // Had the file been read, its dismissal of this id would have made the result empty.
    EXPECT_EQ (due(), kId);
}
