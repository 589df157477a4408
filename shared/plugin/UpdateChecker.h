#pragma once

#include "shared/plugin/BackgroundRequests.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <memory>

namespace vx::plugin
{
namespace update
{
    /** The maker's product slugs, in table order. */
    extern const char* const kProductSlugs[10];

    /** 1 to 20 characters of digits and dots. */
    bool isValidVersion (const juce::String& version);
    /** -1, 0 or +1, comparing dotted parts as integers from the left ("1.10" > "1.9"). */
    int compareVersions (const juce::String& a, const juce::String& b);
    /** slug -> trimmed valid "version" of each product in the document. */
    std::map<juce::String, juce::String> latestVersions (const juce::var& json);
} // namespace update

/** What the maker's update server says, remembered in updates.json and shared by every
    editor of the plug-in in this process (hold it through juce::SharedResourcePointer). */
class UpdateChecker : public juce::ChangeBroadcaster
{
public:
    struct Impl
    {
        bool automatic = true;
        bool checking = false;
        bool reached = true;
        juce::int64 lastCheck = 0; // ms since 1970, 0 = never
        std::map<juce::String, juce::String> latest;
        juce::String announced;
    };

    static constexpr juce::int64 kCheckIntervalMs = 86400 * 1000LL;

    UpdateChecker();
    ~UpdateChecker() override;

    /** Starts a query unless one is under way. */
    void check();
    void save();
    /** Adopts a newer announced version that another plug-in wrote to updates.json. */
    void takeAnnounced();
    /** Automatic checks are on and the last one lies more than a day back. */
    bool dueForAutomaticCheck() const;

    Impl& getState() { return *state; }
    const Impl& getState() const { return *state; }

    static juce::File file();

private:
    void handleReply (int status, const juce::String& body);

    // Destroyed in reverse: the requests (cancelled and joined) go before the state.
    std::shared_ptr<Impl> state;
    BackgroundRequests requests;

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};

/** An editor's view of the update checker: holds the shared handle, registers the update
    natives for its product and forwards every change to the page as "updateChanged". */
class UpdateFeed : private juce::ChangeListener
{
public:
    UpdateFeed (juce::String productSlug, juce::String runningVersion);
    ~UpdateFeed() override;

    /** Adds updateCheck, updateSetAutomatic, updateAnnounced and updateStatus. */
    juce::WebBrowserComponent::Options bridge (juce::WebBrowserComponent::Options options);
    /** Where change events go; the editor points it at its browser. */
    void setBrowser (juce::WebBrowserComponent* browserIn) { browser = browserIn; }

    juce::var status() const;

    // The natives' bodies, callable without a web view.
    juce::var updateCheck();
    juce::var updateSetAutomatic (const juce::Array<juce::var>& args);
    juce::var updateAnnounced (const juce::Array<juce::var>& args);

    /** Receives each change event instead of the browser (tests). */
    std::function<void (const juce::var&)> onEvent;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    const juce::String product, version;
    juce::SharedResourcePointer<UpdateChecker> checker;
    juce::WebBrowserComponent* browser = nullptr;
};
} // namespace vx::plugin
