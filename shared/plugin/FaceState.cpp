/*
 * Stores the theme name the page reports in the face record, where an empty name means that none
 * is set.
 */
#include "shared/plugin/FaceState.h"

namespace vx::plugin
{
void FaceState::rememberFaceTheme (const juce::Array<juce::var>& args)
{
    if (args.isEmpty())
        return;

    // Converted before the lock is taken, so the spin lock covers only the check and the
    // assignment. "dark-blue" is kept; "Dark2" clears the theme because of its capital and digit.
    const auto theme = args[0].toString();
    const juce::SpinLock::ScopedLockType sl (lock);
    faceTheme = isValidTheme (theme) ? theme : juce::String();
}

juce::WebBrowserComponent::Options FaceState::bridge (juce::WebBrowserComponent::Options options)
{
    return std::move (options).withNativeFunction ("rememberFaceTheme",
                                                   [this] (const juce::Array<juce::var>& args,
                                                           juce::WebBrowserComponent::NativeFunctionCompletion done)
                                                   {
                                                       rememberFaceTheme (args);
                                                       done (true);
                                                   });
}
} // namespace vx::plugin
