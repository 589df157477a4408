/*
 * Runs BackgroundRequests against a loopback server and checks on which thread, in what order and
 * when callbacks run. Callbacks made by recordInto append to a vector the test owns, and the test
 * waits in one of two ways: pumpUntil runs the message loop so replies can arrive, while waitUntil
 * leaves it stopped so finished jobs pile up. The vector is declared before the requests object,
 * so it is destroyed after it.
 */
#include "plugin/LoopbackServer.h"

#include "shared/plugin/BackgroundRequests.h"

#include <gtest/gtest.h>

using namespace vx;

namespace
{
struct Reply
{
    juce::String tag;
    int status = -1;
    juce::String body;
    bool onMessageThread = false;
};

// The vector is captured by reference and must outlive the request; the tag is copied, so a
// temporary will do.
plugin::BackgroundRequests::Callback recordInto (std::vector<Reply>& replies, juce::String tag)
{
    return [&replies, tag] (int status, const juce::String& body)
    { replies.push_back ({ tag, status, body, juce::MessageManager::existsAndIsCurrentThread() }); };
}

int closedPort()
{
    juce::StreamingSocket s;
    // Port 0 lets the system pick a free port. The number is read while the socket is still open;
    // after the close nothing of ours listens there.
    s.createListener (0, "127.0.0.1");
    const int port = s.getBoundPort();
    s.close();
    return port;
}
} // namespace

TEST (BackgroundRequests, DeliversOnTheMessageThread)
{
    test::LoopbackServer server;
    server.route ("/hello", { 200, "{\"a\":1}" });
    server.route ("/broken", { 500, "oops" });

    std::vector<Reply> replies;
    plugin::BackgroundRequests requests;
    requests.start (juce::URL (server.url ("/hello")), false, "X-Test: 1", 5000, recordInto (replies, "hello"));
    requests.start (juce::URL (server.url ("/broken")), false, {}, 5000, recordInto (replies, "broken"));
    requests.start (juce::URL ("http://127.0.0.1:" + juce::String (closedPort()) + "/"), false, {}, 2000,
                    recordInto (replies, "unreachable"));
    requests.start (juce::URL (server.url ("/hello")), false, {}, 5000, {}); // delivered silently

    // Four requests started, but three replies expected: the one with an empty callback records
    // nothing. Arrival order is left open, so the loop picks its checks by tag.
    ASSERT_TRUE (test::pumpUntil ([&] { return replies.size() == 3; }));
    for (auto& r : replies)
    {
        SCOPED_TRACE (r.tag);
        EXPECT_TRUE (r.onMessageThread);
        if (r.tag == "hello")
        {
            EXPECT_EQ (r.status, 200);
            EXPECT_EQ (r.body, "{\"a\":1}");
        }
        else if (r.tag == "broken")
        {
            // A server error is the caller's to judge.
            EXPECT_EQ (r.status, 500);
            EXPECT_EQ (r.body, "oops");
        }
        else
        {
            // Without a connection there is no HTTP status, and the callback still runs, with 0
            // and an empty body.
            EXPECT_EQ (r.status, 0);
            EXPECT_EQ (r.body, "");
        }
    }
}

TEST (BackgroundRequests, JobsDoneTogetherAreDeliveredInStartOrder)
{
    test::LoopbackServer server;
    server.route ("/slow", { 200, "slow", 150 });
    server.route ("/fast", { 200, "fast" });

    std::vector<Reply> replies;
    plugin::BackgroundRequests requests;
    requests.start (juce::URL (server.url ("/slow")), false, {}, 5000, recordInto (replies, "slow"));
    requests.start (juce::URL (server.url ("/fast")), false, {}, 5000, recordInto (replies, "fast"));

    // Both finish while the message loop is not running: fast first, slow after it.
    ASSERT_TRUE (test::waitUntil ([&] { return server.answered == 2; }));
    juce::Thread::sleep (500); // for the clients to finish reading
    ASSERT_TRUE (test::pumpUntil ([&] { return replies.size() == 2; }));
    // Start order beats finishing order here, because both jobs were already done when the loop
    // first ran.
    EXPECT_EQ (replies[0].tag, "slow");
    EXPECT_EQ (replies[1].tag, "fast");
}

TEST (BackgroundRequests, AJobDoneAloneIsDeliveredOnItsOwn)
{
    test::LoopbackServer server;
    // The delay must be long enough for the pumped loop to deliver the fast reply first; if both
    // were done together, slow would lead, as in the test above.
    server.route ("/slow", { 200, "slow", 1000 });
    server.route ("/fast", { 200, "fast" });

    std::vector<Reply> replies;
    plugin::BackgroundRequests requests;
    requests.start (juce::URL (server.url ("/slow")), false, {}, 5000, recordInto (replies, "slow"));
    requests.start (juce::URL (server.url ("/fast")), false, {}, 5000, recordInto (replies, "fast"));

    ASSERT_TRUE (test::pumpUntil ([&] { return replies.size() == 2; }));
    EXPECT_EQ (replies[0].tag, "fast");
    EXPECT_EQ (replies[1].tag, "slow");
}

TEST (BackgroundRequests, SeventeenthStartDeliversTheFinished)
{
    test::LoopbackServer server;
    server.route ("/fast", { 200, "ok" });

    std::vector<Reply> replies;
    plugin::BackgroundRequests requests;
    for (int i = 0; i < 16; ++i)
        requests.start (juce::URL (server.url ("/fast")), false, {}, 5000, recordInto (replies, juce::String (i)));

    ASSERT_TRUE (test::waitUntil ([&] { return server.answered == 16; }));
    juce::Thread::sleep (300);
    // All sixteen are answered, yet none is delivered, since the message loop has not run.
    EXPECT_TRUE (replies.empty());

    requests.start (juce::URL (server.url ("/fast")), false, {}, 5000, recordInto (replies, "17"));
    ASSERT_EQ (replies.size(), 16u); // delivered inside start
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (replies[(size_t) i].tag, juce::String (i));
}

TEST (BackgroundRequests, DestroyingTheOwnerCancelsAHangingRequest)
{
    test::LoopbackServer server;
    server.route ("/hang", { 200, "", 0, true });

    bool called = false;
    {
        plugin::BackgroundRequests requests;
        requests.start (juce::URL (server.url ("/hang")), false, {}, 5000, [&] (int, const juce::String&) { called = true; });
        // Leaves the scope only once the server holds the request, so the destructor meets one in
        // flight.
        ASSERT_TRUE (test::waitUntil ([&] { return server.received == 1; }));
    }
    // The condition is never true, so this pumps for the full 50 ms to give a stray callback time
    // to show up.
    test::pumpUntil ([] { return false; }, 50);
    EXPECT_FALSE (called);
}
