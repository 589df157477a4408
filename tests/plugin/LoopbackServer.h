/*
 * Serves HTTP from one accepting thread plus one thread per connection, while the test thread
 * fills the route table under a mutex and watches two atomic counters. The accept loop and the
 * handlers poll the same exit flag, so destroying the server also ends delayed and hanging
 * requests. pumpUntil and waitUntil let a test wait for a counter or a result, with or without
 * message delivery.
 */
#pragma once

// A tiny HTTP server on 127.0.0.1 for tests of the request services: canned replies per
// path, optional delay, or a connection that never answers.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vx::test
{
class LoopbackServer : private juce::Thread
{
public:
    struct Route
    {
        int status = 200;
        juce::String body;
        int delayMs = 0;
        bool hang = false;
    };

    LoopbackServer() : juce::Thread ("loopback server")
    {
        // Port 0 lets the system pick a free port. The thread starts last, once the listener and
        // port are set.
        listener.createListener (0, "127.0.0.1");
        port = listener.getBoundPort();
        startThread();
    }

    ~LoopbackServer() override
    {
        signalThreadShouldExit();
        // The accepting thread must end before the joins below, as it appends to handlers.
        stopThread (5000);
        for (auto& t : handlers)
            t.join();
    }

    void route (const juce::String& path, Route r)
    {
        const std::lock_guard<std::mutex> g (mutex);
        routes[path] = std::move (r);
    }

    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port) + path; }

    std::atomic<int> received { 0 }; // requests read
    std::atomic<int> answered { 0 }; // replies written

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 20) != 1)
                continue;
            if (auto* connection = listener.waitForNextConnection())
                handlers.emplace_back ([this, connection] { serve (std::unique_ptr<juce::StreamingSocket> (connection)); });
        }
    }

    void serve (std::unique_ptr<juce::StreamingSocket> connection)
    {
        juce::String request;
        char buffer[1024];
        while (! request.contains ("\r\n\r\n") && ! threadShouldExit())
        {
            if (connection->waitUntilReady (true, 20) != 1)
                continue;
            const int n = connection->read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                return;
            request += juce::String::fromUTF8 (buffer, n);
        }
        // Counted before any delay or hang, so received running ahead of answered means that a
        // request is in flight.
        ++received;

        // From "GET /a?b=1 HTTP/1.1" this takes "/a?b=1", so a query string is part of the route
        // key.
        const auto path = request.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
        Route r { 404, "missing" };
        {
            const std::lock_guard<std::mutex> g (mutex);
            if (auto it = routes.find (path); it != routes.end())
                r = it->second;
        }

        // Counts sleeps, not real time: delayMs 12 gives three sleeps of 5 ms.
        for (int waited = 0; (r.hang || waited < r.delayMs) && ! threadShouldExit(); waited += 5)
            juce::Thread::sleep (5);
        // Leaving destroys the socket without a reply, and answered stays as it was.
        if (r.hang)
            return;

        // Content-Length needs the number of UTF-8 bytes, not of characters.
        const auto bytes = r.body.toStdString();
        const auto reply = "HTTP/1.1 " + juce::String (r.status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                           + juce::String ((int) bytes.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
        connection->write (reply.toRawUTF8(), (int) reply.getNumBytesAsUTF8());
        ++answered;
    }

    juce::StreamingSocket listener;
    int port = 0;
    std::mutex mutex;
    std::map<juce::String, Route> routes;
    std::vector<std::thread> handlers;
};

/** Runs the message loop until pred holds or timeoutMs pass; returns pred(). */
template <typename Pred>
bool pumpUntil (Pred pred, int timeoutMs = 10000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! pred() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // Asked once more, so a condition met during the last slice still counts.
    return pred();
}

/** Waits without running the message loop (nothing is delivered meanwhile). */
template <typename Pred>
bool waitUntil (Pred pred, int timeoutMs = 10000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! pred() && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (2);
    return pred();
}
} // namespace vx::test
