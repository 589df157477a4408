/*
 * Decides whether a single registered notice is due in the current host, and records when it was
 * shown or dismissed. Each operation first checks the id and the host, then reads the record
 * afresh from a JSON file; changes are made to that copy and the whole file is written back. The
 * bridge exposes the three operations to the web view.
 */
#include "shared/plugin/HostNotices.h"

#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/UserData.h"

namespace vx::plugin
{
namespace hostnotice
{
    namespace
    {
        /** The registered id when there is one and the host is Live. */
        juce::StringArray candidates (const char* noticeId)
        {
            // An empty list switches the whole feature off: status then names no notice, and
            // marking or dismissing does nothing.
            if (noticeId == nullptr || *noticeId == 0 || ! hostPasses())
                return {};
            return { juce::String::fromUTF8 (noticeId) };
        }

        // Gives back the id if it matches the registered one, case included, else an empty string.
        // Ids sent by the page pass through here before they can reach the file.
        juce::String passesFilter (const char* noticeId, const juce::var& id)
        {
            const auto text = id.toString();
            return text.isNotEmpty() && candidates (noticeId).contains (text, false) ? text : juce::String();
        }
    } // namespace

    juce::File file()
    {
        return userDataRoot().getChildFile ("Notices.json");
    }

    bool hostPasses()
    {
        using H = juce::PluginHostType;
        switch (environment::hostType())
        {
            case H::AbletonLive6:
            case H::AbletonLive7:
            case H::AbletonLive8:
            case H::AbletonLive9:
            case H::AbletonLive10:
            case H::AbletonLive11:
            case H::AbletonLiveGeneric:
                return true;
            default:
                return false;
        }
    }

    Record load()
    {
        Record record;
        const auto json = readJsonFile (file());

        // For an absent or refused file json is void, both lookups give null, and the record comes
        // back empty. Entries that are not strings are skipped, so the next save drops them from
        // the file.
        if (auto* dismissed = json["dismissed"].getArray())
            for (auto& item : *dismissed)
                if (item.isString())
                    record.dismissed.addIfNotAlreadyThere (item.toString());

        if (auto* shown = json["shown"].getDynamicObject())
            for (auto& entry : shown->getProperties())
                if (entry.value.isString())
                    record.shown.emplace_back (entry.name.toString(), entry.value.toString());

        return record;
    }

    void save (const Record& record)
    {
        juce::Array<juce::var> dismissed;
        for (auto& id : record.dismissed)
            dismissed.add (id);

        auto* shown = new juce::DynamicObject();
        // The var takes a reference at once, so the object is released with it.
        juce::var shownVar (shown);
        for (auto& [id, when] : record.shown)
            shown->setProperty (id, when);

        auto* root = new juce::DynamicObject();
        juce::var rootVar (root);
        root->setProperty ("dismissed", dismissed);
        root->setProperty ("shown", shownVar);
        writeJsonFile (file(), rootVar); // a failed write keeps the old file, unreported
    }

    // Replies with the id of the notice to show, or an empty one when nothing is due. A dismissed
    // notice is never due, however long ago it was shown.
    juce::var status (const char* noticeId)
    {
        juce::String due;
        for (auto& candidate : candidates (noticeId))
        {
            const auto record = load();
            if (record.dismissed.contains (candidate, false))
                continue;

            // Zero stands for never shown, which is also what an unreadable time becomes, so a
            // damaged entry makes the notice due again.
            juce::int64 shownAt = 0;
            for (auto& [id, when] : record.shown)
                if (id == candidate)
                    shownAt = parseTimeText (when);

            const auto now = environment::nowMs();
            // A shown time later than now means the clock was set back; the notice is then due,
            // rather than silent until the clock catches up. Exactly kShowAgainAfterMs after the
            // last showing also counts as due.
            if (shownAt <= 0 || now < shownAt || now - shownAt >= kShowAgainAfterMs)
            {
                due = candidate;
                break;
            }
        }

        auto* object = new juce::DynamicObject();
        juce::var reply (object);
        object->setProperty ("notice", due);
        return reply;
    }

    // Restarts the waiting time that status checks, by overwriting the id's time or adding a first
    // entry.
    void markShown (const char* noticeId, const juce::var& id)
    {
        const auto notice = passesFilter (noticeId, id);
        if (notice.isEmpty())
            return;

        auto record = load();
        const auto now = timeText (environment::nowMs());
        bool found = false;
        for (auto& [existing, when] : record.shown)
            if (existing == notice)
            {
                when = now;
                found = true;
            }
        if (! found)
            record.shown.emplace_back (notice, now);
        save (record);
    }

    // Writes only when the id is new to the list, so repeated calls leave the file untouched.
    // Nothing here takes an id off the list again.
    void dismiss (const char* noticeId, const juce::var& id)
    {
        const auto notice = passesFilter (noticeId, id);
        if (notice.isEmpty())
            return;

        auto record = load();
        if (record.dismissed.addIfNotAlreadyThere (notice))
            save (record);
    }
} // namespace hostnotice

// The lambdas keep the noticeId pointer, not a copy of its text, so the string must live as long
// as the natives; a literal does.
juce::WebBrowserComponent::Options hostNoticeBridge (juce::Component& editor, juce::WebBrowserComponent::Options options,
                                                     const char* noticeId)
{
    juce::ignoreUnused (editor); // the natives need nothing of the editor itself

    using Args = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    // A missing argument becomes a void var, whose text is empty, so passesFilter turns it down.
    const auto idArgument = [] (Args args) { return args.isEmpty() ? juce::var() : args[0]; };

    return std::move (options)
        .withNativeFunction ("hostNoticeStatus", [noticeId] (Args, Completion done) { done (hostnotice::status (noticeId)); })
        .withNativeFunction ("hostNoticeShown",
                             [noticeId, idArgument] (Args args, Completion done)
                             {
                                 // The page is answered with true even when the id was refused or
                                 // the write failed.
                                 hostnotice::markShown (noticeId, idArgument (args));
                                 done (true);
                             })
        .withNativeFunction ("hostNoticeDismiss",
                             [noticeId, idArgument] (Args args, Completion done)
                             {
                                 hostnotice::dismiss (noticeId, idArgument (args));
                                 done (true);
                             });
}
} // namespace vx::plugin
