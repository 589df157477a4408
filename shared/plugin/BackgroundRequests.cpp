/*
 * Runs each request on its own thread and returns the outcome through an async update on the
 * message thread. The job list is touched only by the owner's methods, never by a job's run(),
 * which just fills in its own result, raises done and triggers the update. A job's lock covers its
 * stream and cancel flag, which the destructor uses from outside.
 */
#include "shared/plugin/BackgroundRequests.h"

namespace vx::plugin
{
namespace
{
constexpr int kJoinTimeoutMs = 5000;
constexpr int kDeliverAt = 16; // finished jobs are pruned before they pile up
} // namespace

BackgroundRequests::Job::Job (BackgroundRequests& ownerIn, const juce::URL& urlIn, bool usePostIn,
                              const juce::String& extraHeadersIn, int timeoutMsIn, Callback callbackIn)
    : juce::Thread ("Quillmere request"),
      owner (&ownerIn),
      url (urlIn),
      usePost (usePostIn),
      extraHeaders (extraHeadersIn),
      timeoutMs (timeoutMsIn),
      callback (std::move (callbackIn))
{
}

void BackgroundRequests::Job::run()
{
    juce::WebInputStream* connection = nullptr;
    {
        // Either the destructor sees the stream and cancels it, or this thread sees cancelled and
        // opens none.
        const juce::ScopedLock sl (lock);
        if (cancelled)
        {
            done = true;
            owner->triggerAsyncUpdate();
            return;
        }

        stream = std::make_unique<juce::WebInputStream> (url, usePost);
        if (extraHeaders.isNotEmpty())
            stream->withExtraHeaders (extraHeaders);
        stream->withConnectionTimeout (timeoutMs);
        connection = stream.get();
    }

    // Outside the lock, so the owner can cancel a hanging connection.
    if (connection->connect (nullptr))
    {
        const int code = connection->getStatusCode();
        const auto text = connection->readEntireStreamAsString();

        // A failed connection or a cancelled job leaves status at 0 and the body empty.
        const juce::ScopedLock sl (lock);
        if (! cancelled)
        {
            status = code;
            body = text;
        }
    }

    // Set after the result is stored and before the trigger, so the delivery that follows finds a
    // complete job.
    done = true;
    owner->triggerAsyncUpdate();
}

BackgroundRequests::~BackgroundRequests()
{
    cancelPendingUpdate();

    // All jobs are cancelled before the first join, so they wind down in parallel instead of one
    // timeout after another.
    for (auto* job : jobs)
    {
        const juce::ScopedLock sl (job->lock);
        job->cancelled = true;
        if (job->stream != nullptr)
            job->stream->cancel();
    }

    for (auto* job : jobs)
        job->stopThread (kJoinTimeoutMs);

    jobs.clear(); // callbacks are dropped
}

void BackgroundRequests::start (const juce::URL& url, bool usePost, const juce::String& extraHeaders, int timeoutMs,
                                Callback callback)
{
    // Callbacks of earlier requests can therefore run inside start(), before the new job exists.
    if (jobs.size() >= kDeliverAt)
        deliverFinished();

    auto* job = jobs.add (std::make_unique<Job> (*this, url, usePost, extraHeaders, timeoutMs, std::move (callback)));
    job->startThread();
}

void BackgroundRequests::handleAsyncUpdate()
{
    deliverFinished();
}

void BackgroundRequests::deliverFinished()
{
    for (int i = 0; i < jobs.size();)
    {
        if (! jobs.getUnchecked (i)->done.load())
        {
            ++i;
            continue;
        }

        // Taken out of the list before its callback runs, because that callback may call start()
        // and change the list. The index stays put, as the next job moves into this slot.
        std::unique_ptr<Job> job (jobs.removeAndReturn (i));
        job->stopThread (kJoinTimeoutMs); // it has ended or is about to
        if (job->callback)
            job->callback (job->status, job->body);
    }
}
} // namespace vx::plugin
