#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <utility>
#include <vector>

namespace vx::plugin
{
namespace hostnotice
{
    /** What the user has seen: shared by every plug-in of the maker in Notices.json. */
    struct Record
    {
        juce::StringArray dismissed;
        std::vector<std::pair<juce::String, juce::String>> shown; // id -> time text, file order
    };

    constexpr juce::int64 kShowAgainAfterMs = 86400 * 1000LL;

    juce::File file();
    Record load();
    void save (const Record& record);
    /** Notices are for Ableton Live only. */
    bool hostPasses();

    // The natives' bodies, callable without a web view; noticeId may be null.
    juce::var status (const char* noticeId);
    void markShown (const char* noticeId, const juce::var& id);
    void dismiss (const char* noticeId, const juce::var& id);
} // namespace hostnotice

/** Adds hostNoticeStatus, hostNoticeShown and hostNoticeDismiss for one notice id (null:
    this plug-in has none, so nothing is ever due and Notices.json is left alone). */
juce::WebBrowserComponent::Options hostNoticeBridge (juce::Component& editor, juce::WebBrowserComponent::Options options,
                                                     const char* noticeId);
} // namespace vx::plugin
