/*
 * Fetches the latest product versions from the update server, remembers them in updates.json and
 * reports them to the editor's page. One UpdateChecker, shared by the UpdateFeeds in a process,
 * owns the state: check starts a request, handleReply stores the outcome, saves it and broadcasts
 * a change. Each feed answers that broadcast by sending its product's status to the page, and the
 * page calls back through the native functions added in bridge. The announced version is also
 * merged from the file, because other plug-ins write it, and it only ever moves forward.
 */
#include "shared/plugin/UpdateChecker.h"

#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/UserData.h"

#include <cstdlib>

namespace vx::plugin
{
namespace update
{
    // Reading and saving both go by this table, so an entry for any other slug is dropped at the
    // next save.
    const char* const kProductSlugs[10] = { "halden", "grittle", "wavern",  "reflet",  "vaulta",
                                            "pollex", "ostin",   "ostin-free", "tambrel", "tambrel-free" };

    bool isValidVersion (const juce::String& version)
    {
        // Only length and characters are checked, so "1..2" passes; compareVersions reads its
        // empty part as 0.
        return version.isNotEmpty() && version.length() <= 20 && version.containsOnly ("0123456789.");
    }

    int compareVersions (const juce::String& a, const juce::String& b)
    {
        juce::StringArray pa, pb;
        pa.addTokens (a.trim(), ".", {});
        pb.addTokens (b.trim(), ".", {});

        // A missing part counts as 0, so "1.2" equals "1.2.0" and is older than "1.2.1".
        auto part = [] (const juce::StringArray& parts, int i)
        { return i < parts.size() ? std::atoi (parts[i].toRawUTF8()) : 0; };

        for (int i = 0; i < std::max (pa.size(), pb.size()); ++i)
        {
            const int x = part (pa, i), y = part (pb, i);
            if (x != y)
                return x > y ? 1 : -1;
        }
        return 0;
    }

    std::map<juce::String, juce::String> latestVersions (const juce::var& json)
    {
        std::map<juce::String, juce::String> result;
        for (auto* slug : kProductSlugs)
        {
            // A missing product or a document that is no object yields an empty string here, which
            // fails the check below. The server's reply and the saved "latest" object share this
            // shape.
            const auto v = json[slug]["version"].toString().trim();
            if (isValidVersion (v))
                result[slug] = v;
        }
        return result;
    }
} // namespace update

juce::File UpdateChecker::file()
{
    return userDataRoot().getChildFile ("updates.json");
}

UpdateChecker::UpdateChecker() : state (std::make_shared<Impl>())
{
    // Without a JSON object in the file, the defaults in Impl stand. The checking flag is not
    // stored, so a new checker starts idle.
    const auto json = readJsonFile (file());
    if (json.getDynamicObject() == nullptr)
        return;

    auto& s = *state;
    s.automatic = json.getProperty ("automatic", true);
    s.reached = json.getProperty ("reached", true);
    s.lastCheck = parseTimeText (json["lastCheck"].toString());
    s.latest = update::latestVersions (json["latest"]);
    const auto announced = json["announced"].toString();
    if (update::isValidVersion (announced))
        s.announced = announced;
}

UpdateChecker::~UpdateChecker() = default;

bool UpdateChecker::dueForAutomaticCheck() const
{
    // A lastCheck of 0, meaning never, makes the check due at once. Failed checks set the time
    // too, so the next automatic try also waits a day.
    return state->automatic && environment::nowMs() - state->lastCheck > kCheckIntervalMs;
}

void UpdateChecker::check()
{
    if (state->checking)
        return;

    // Set before the request starts, so that a second editor calling check meanwhile returns
    // early. The change message is delivered asynchronously; listeners read the state as it is by
    // then.
    state->checking = true;
    sendChangeMessage();

    const auto server = environment::updateServer();
    if (server.isEmpty())
    {
        // No server configured: the check fails quietly.
        handleReply (0, {});
        return;
    }

    // Trailing slashes are trimmed so the path joins with exactly one. The callback uses this
    // object's state, which is why the requests must end before the state is destroyed.
    requests.start (juce::URL (server.trimCharactersAtEnd ("/") + "/updates.json"), false, {}, 10000,
                    [this] (int status, const juce::String& body) { handleReply (status, body); });
}

void UpdateChecker::handleReply (int status, const juce::String& body)
{
    const auto json = parseGuardedJson (body);
    auto& s = *state;
    s.checking = false;
    // Success needs both status 200 and a JSON object. Otherwise the versions already known are
    // kept; a good reply replaces the whole map, so products absent from it disappear.
    s.reached = status == 200 && json.getDynamicObject() != nullptr;
    s.lastCheck = environment::nowMs();
    if (s.reached)
        s.latest = update::latestVersions (json);

    save();
    sendChangeMessage();
}

void UpdateChecker::takeAnnounced()
{
    // The file is read afresh because the copy in memory dates from an earlier read. With "1.3" in
    // memory, "1.4" in the file is adopted and "1.2" ignored. No change is broadcast here.
    const auto a = readJsonFile (file())["announced"].toString();
    auto& s = *state;
    if (update::isValidVersion (a) && (s.announced.isEmpty() || update::compareVersions (a, s.announced) > 0))
        s.announced = a;
}

void UpdateChecker::save()
{
    // Merging first keeps this write from rolling back a newer announcement another plug-in saved.
    // The remaining fields are written from memory as they are.
    takeAnnounced();
    const auto& s = *state;

    auto* latest = new juce::DynamicObject();
    // The var takes a counted reference at once and owns the object; the raw pointer is only for
    // filling it in.
    juce::var latestVar (latest);
    for (auto* slug : update::kProductSlugs)
    {
        if (auto it = s.latest.find (slug); it != s.latest.end())
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("version", it->second);
            latest->setProperty (slug, juce::var (entry));
        }
    }

    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty ("automatic", s.automatic);
    root->setProperty ("reached", s.reached);
    root->setProperty ("lastCheck", s.lastCheck == 0 ? juce::String() : timeText (s.lastCheck));
    root->setProperty ("latest", latestVar);
    root->setProperty ("announced", s.announced);

    writeJsonFile (file(), rootVar); // a failed write keeps the old file
}

//==============================================================================
UpdateFeed::UpdateFeed (juce::String productSlug, juce::String runningVersion)
    : product (std::move (productSlug)), version (std::move (runningVersion))
{
    // Listening starts before any check, so this feed hears the check's own change message. The
    // checker may already exist for another editor, hence the fresh look at the announced version.
    checker->addChangeListener (this);
    checker->takeAnnounced();
    if (checker->dueForAutomaticCheck())
        checker->check();
}

UpdateFeed::~UpdateFeed()
{
    // Other editors can keep the shared checker alive after this feed is gone, and it must not
    // call a destroyed listener.
    checker->removeChangeListener (this);
}

juce::var UpdateFeed::status() const
{
    const auto& s = checker->getState();
    const auto latest = [&]
    {
        auto it = s.latest.find (product);
        return it == s.latest.end() ? juce::String() : it->second;
    }();
    const bool newer = latest.isNotEmpty() && update::compareVersions (latest, version) > 0;

    auto* updates = new juce::DynamicObject();
    juce::var updatesVar (updates);
    updates->setProperty ("enabled", true);
    updates->setProperty ("automatic", s.automatic);
    updates->setProperty ("checking", s.checking);
    updates->setProperty ("reached", s.reached);
    updates->setProperty ("checked", s.lastCheck == 0 ? juce::String() : timeText (s.lastCheck));
    updates->setProperty ("latest", latest);
    updates->setProperty ("available", newer);
    // Unlike "available", this turns false once the version has been announced. Running 1.2 with
    // 1.3 as latest, both are true until 1.3 is recorded as announced; then only "available" stays
    // true.
    updates->setProperty ("announce", newer && update::isValidVersion (latest)
                                          && (s.announced.isEmpty() || update::compareVersions (latest, s.announced) > 0));

    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty ("product", product);
    root->setProperty ("version", version);
    root->setProperty ("updates", updatesVar);
    return rootVar;
}

juce::var UpdateFeed::updateCheck()
{
    checker->check();
    return status();
}

juce::var UpdateFeed::updateSetAutomatic (const juce::Array<juce::var>& args)
{
    // A call without an argument switches automatic checks off. The choice is saved at once, and
    // switching on starts a check straight away if one is due.
    checker->getState().automatic = args.isEmpty() ? false : (bool) args[0];
    checker->save();
    checker->sendChangeMessage();
    if (checker->dueForAutomaticCheck())
        checker->check();
    return status();
}

juce::var UpdateFeed::updateAnnounced (const juce::Array<juce::var>& args)
{
    const auto v = args.isEmpty() ? juce::String() : args[0].toString();
    if (update::isValidVersion (v))
    {
        // The file is merged before comparing, so an equal or older version causes neither a write
        // nor a broadcast.
        checker->takeAnnounced();
        auto& s = checker->getState();
        if (s.announced.isEmpty() || update::compareVersions (v, s.announced) > 0)
        {
            s.announced = v;
            checker->save();
            checker->sendChangeMessage();
        }
    }
    return status();
}

juce::WebBrowserComponent::Options UpdateFeed::bridge (juce::WebBrowserComponent::Options options)
{
    using Args = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    // The functions capture this feed, so it must outlive the browser built from these options.
    return std::move (options)
        .withNativeFunction ("updateCheck", [this] (Args, Completion done) { done (updateCheck()); })
        .withNativeFunction ("updateSetAutomatic", [this] (Args args, Completion done) { done (updateSetAutomatic (args)); })
        .withNativeFunction ("updateAnnounced", [this] (Args args, Completion done) { done (updateAnnounced (args)); })
        .withNativeFunction ("updateStatus", [this] (Args, Completion done) { done (status()); });
}

void UpdateFeed::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // With neither receiver set the event is dropped, and a hidden browser gets none; the page can
    // ask for the current state through updateStatus.
    if (onEvent)
        onEvent (status());
    else if (browser != nullptr)
        browser->emitEventIfBrowserIsVisible ("updateChanged", status());
}
} // namespace vx::plugin
