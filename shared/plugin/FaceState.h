#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace vx::plugin
{
/** The processor's face record: the editor's saved size, the design size it was
    saved with and the page's theme. Every access holds `lock`; the host's state
    calls read it from their own thread. */
struct FaceState
{
    static constexpr int minSize = 50;
    static constexpr int maxSize = 16384;
    static constexpr int maxThemeLength = 24;

    juce::SpinLock lock;
    int faceWidth = 0;
    int faceHeight = 0;
    int faceBaseWidth = 0;
    int faceBaseHeight = 0;
    juce::String faceTheme;

    /** 1 to 24 characters, each a-z or "-". */
    static bool isValidTheme (const juce::String& theme)
    {
        return theme.isNotEmpty() && theme.length() <= maxThemeLength
               && theme.containsOnly ("abcdefghijklmnopqrstuvwxyz-");
    }

    /** A stored size outside 50..16384 reads as "not set". */
    static int acceptedSize (int value) { return value >= minSize && value <= maxSize ? value : 0; }

    /** Adds rememberFaceTheme: a valid theme is stored, an invalid one clears it, no
        argument changes nothing; the reply is always true. */
    juce::WebBrowserComponent::Options bridge (juce::WebBrowserComponent::Options options);
    void rememberFaceTheme (const juce::Array<juce::var>& args);
};
} // namespace vx::plugin
