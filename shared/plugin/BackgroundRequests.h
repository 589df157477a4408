#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vx::plugin
{
/** HTTP requests off the message thread: one thread per request, each outcome (status
    code and body) handed to its callback on the message thread. Destroying the owner
    cancels what is still running and drops undelivered callbacks. */
class BackgroundRequests : public juce::AsyncUpdater
{
public:
    using Callback = std::function<void (int status, const juce::String& body)>;

    class Job : public juce::Thread
    {
    public:
        Job (BackgroundRequests& ownerIn, const juce::URL& urlIn, bool usePostIn, const juce::String& extraHeadersIn,
             int timeoutMsIn, Callback callbackIn);
        ~Job() override = default;
        void run() override;

        BackgroundRequests* owner;
        juce::URL url;
        bool usePost;
        juce::String extraHeaders;
        int timeoutMs;
        Callback callback;

        juce::CriticalSection lock;
        std::unique_ptr<juce::WebInputStream> stream;
        bool cancelled = false;
        std::atomic<bool> done { false };
        int status = 0;
        juce::String body;
    };

    BackgroundRequests() = default;
    ~BackgroundRequests() override;

    /** Message thread. */
    void start (const juce::URL& url, bool usePost, const juce::String& extraHeaders, int timeoutMs, Callback callback);
    void handleAsyncUpdate() override;

private:
    void deliverFinished();

    juce::OwnedArray<Job> jobs;

    JUCE_DECLARE_NON_COPYABLE (BackgroundRequests)
};
} // namespace vx::plugin
