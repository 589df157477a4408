/*
 * Answers the page's preset calls: each body checks its arguments, acts on the PresetStore and
 * replies with the current lists and selection, adding ok and error where the call can be refused.
 * Replies all pass through listPayload, which lets the store reconcile its selection before
 * reading it. Lists, selection and parameters live in the store, not here. Saving and deleting
 * rescan before replying, so the lists match the folder.
 */
#include "shared/plugin/PresetBridge.h"

#include "shared/plugin/PluginState.h"
#include "shared/plugin/SafeFile.h"

namespace vx::plugin
{
namespace presetbridge
{
namespace
{
const char* const kNoLongerThere = "That preset is no longer there.";
const char* const kNoName = "No preset name.";
const char* const kCannotWriteFactory = "This build cannot write factory presets.";
const char* const kGiveAName = "Give the preset a name.";
const char* const kCouldNotWrite = "Could not write to ";
const char* const kCouldNotDelete = "Could not delete that preset.";
const char* const kCannotDeleteFactory = "This build cannot delete factory presets.";

juce::var toVar (const juce::StringArray& names)
{
    juce::Array<juce::var> items;
    for (auto& n : names)
        items.add (n);
    return items;
}

// The newline is fixed to "\n" so line ends do not depend on the platform. A failure's message
// travels through save to the page.
juce::Result writePresetFile (const juce::XmlElement& xml, const juce::File& target)
{
    juce::MemoryOutputStream text;
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\n";
    xml.writeTo (text, format);
    return writeFileSafely (target, text.getData(), text.getDataSize());
}

// Seeded once, on first use; later calls continue the same sequence.
juce::Random& sharedRandom()
{
    static juce::Random random = []
    {
        juce::Random r;
        r.setSeedRandomly();
        return r;
    }();
    return random;
}

// Compares the part after the last dot, case-sensitively: "osc.level" gives "level" and is left
// alone. An id without a dot is compared whole.
bool leftAloneOnRandomize (const juce::String& id)
{
    static const juce::StringArray tails { "ingain", "outgain", "level", "dry", "grains", "pmix", "dmix", "rmix" };
    return id.startsWith ("eq.") || id.contains (".band.") || tails.contains (id.fromLastOccurrenceOf (".", false, false));
}
} // namespace

juce::var listPayload (PresetStore& store, bool canAuthor)
{
    // May move the selection to another preset, so it has to run before selection() is read.
    store.reconcileSelection();

    auto* object = new juce::DynamicObject();
    // The var shares ownership at once, so the raw pointer stays valid as long as payload does.
    juce::var payload (object);
    object->setProperty ("factory", toVar (store.getFactoryNames()));
    object->setProperty ("user", toVar (store.getUserNames()));
    const auto current = store.selection();
    object->setProperty ("currentKind", PresetStore::kindText (current.kind));
    object->setProperty ("currentName", current.name);
    object->setProperty ("modified", store.modifiedParameter().isNotEmpty());
    object->setProperty ("canAuthor", canAuthor);
    return payload;
}

juce::var resultPayload (PresetStore& store, const juce::String& error)
{
    auto payload = listPayload (store);
    auto* object = payload.getDynamicObject();
    object->setProperty ("ok", error.isEmpty());
    object->setProperty ("error", error);
    return payload;
}

juce::var list (PresetStore& store)
{
    store.rescan();
    return listPayload (store);
}

juce::var load (PresetStore& store, const juce::Array<juce::var>& args)
{
    if (args.size() < 2)
        return resultPayload (store, kNoLongerThere);

    const auto presetKind = PresetStore::kindFromText (args[0].toString());
    // A refusal comes before any parameter is touched, so the sound and the selection stay as they
    // were.
    if (! store.load (presetKind, args[1].toString()))
        return resultPayload (store, kNoLongerThere);

    return resultPayload (store, {});
}

juce::var save (PresetStore& store, const juce::Array<juce::var>& args)
{
    if (args.size() < 2)
        return resultPayload (store, kNoName);
    if (args[0].toString() != "user")
        return resultPayload (store, kCannotWriteFactory);

    // The emptiness check must follow the cleaning: a name of nothing but removed characters or
    // spaces only becomes empty here.
    const auto presetName = sanitisePresetName (args[1].toString());
    if (presetName.isEmpty())
        return resultPayload (store, kGiveAName);

    const auto folder = store.userDirectory();
    // createXml returns nullptr for an invalid tree, so nothing is written when the state could
    // not be copied.
    auto xml = copyVersionedState (store.parameters).createXml();
    if (xml == nullptr)
        return resultPayload (store, kCouldNotWrite + folder.getFullPathName());
    if (const auto written = writePresetFile (*xml, folder.getChildFile (presetName + ".xml")); written.failed())
        return resultPayload (store, written.getErrorMessage());

    // The rescan lists the new name and drops cached preset values; select then marks the snapshot
    // stale, which matters when the selected preset was saved over under its own name.
    store.rescan();
    store.select (PresetStore::Kind::user, presetName);
    return resultPayload (store, {});
}

juce::var step (PresetStore& store, const juce::Array<juce::var>& args)
{
    const int delta = args.isEmpty() ? 1 : (int) args[0];
    const auto entries = store.flattened();
    const int n = (int) entries.size();

    if (n > 0)
    {
        const auto current = store.selection();
        // Used when nothing is selected or the selected preset is no longer listed: forwards
        // starts at the first entry, backwards at the last.
        int target = delta < 0 ? n - 1 : 0;

        if (current.name.isNotEmpty())
        {
            for (int i = 0; i < n; ++i)
            {
                if (entries[(size_t) i].kind == current.kind && entries[(size_t) i].name == current.name)
                {
                    // In C++ % keeps the sign of a negative sum, hence the added n: with 5
                    // entries, i = 0 and delta = -1 give (-1 + 5) % 5 = 4, the last entry.
                    target = ((i + delta) % n + n) % n;
                    break;
                }
            }
        }

        // A preset that fails to load here is skipped quietly; the list shows where we are.
        store.load (entries[(size_t) target].kind, entries[(size_t) target].name);
    }

    return listPayload (store);
}

juce::var remove (PresetStore& store, const juce::Array<juce::var>& args)
{
    if (args.isEmpty())
        return resultPayload (store, kCouldNotDelete);

    const auto presetName = sanitisePresetName (args[0].toString());
    const auto file = store.userDirectory().getChildFile (presetName + ".xml");
    if (! file.existsAsFile() || ! file.deleteFile())
        return resultPayload (store, kCouldNotDelete);

    // If the deleted preset was selected, this leaves nothing selected, and the reply's reconcile
    // may then pick another preset with the same sound.
    store.forgetUserPreset (presetName);
    store.rescan();
    return resultPayload (store, {});
}

// The first rule that fits decides: override, skip when not a float parameter, fixed value,
// left-alone list, random value. So an override also reaches switches and choices, and a fixed
// value wins over the left-alone list.
juce::var randomize (PresetStore& store)
{
    auto& random = sharedRandom();
    std::map<juce::String, float> overrides;
    if (store.randomizeOverrides)
        overrides = store.randomizeOverrides (random);

    for (auto* p : store.parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const auto& id = ranged->paramID;
        float normalised = 0.0f;

        if (auto o = overrides.find (id); o != overrides.end())
        {
            // Overrides are in the parameter's own units: on a linear range of 0 to 200, 50
            // becomes 0.25.
            normalised = ranged->convertTo0to1 (o->second);
        }
        else if (dynamic_cast<juce::AudioParameterFloat*> (ranged) == nullptr)
        {
            continue;
        }
        else if (auto f = store.fixedOnRandomize.find (id); f != store.fixedOnRandomize.end())
        {
            normalised = ranged->convertTo0to1 (f->second);
        }
        else if (leftAloneOnRandomize (id))
        {
            continue;
        }
        else
        {
            // nextFloat stays below 1, so the result lies from 0 up to 0.8 and the top fifth of
            // the normalised range is never drawn.
            normalised = 0.8f * random.nextFloat();
        }

        // The gesture pair lets the host treat each change as one complete edit.
        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (normalised);
        ranged->endChangeGesture();
    }

    return listPayload (store);
}
} // namespace presetbridge

juce::WebBrowserComponent::Options presetBridge (juce::WebBrowserComponent::Options options, PresetStore& store,
                                                 const juce::File& factoryFolder)
{
    juce::ignoreUnused (factoryFolder); // authoring is switched off in this build

    using Args = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    // The functions below keep this plain pointer, so the store must outlive the web view that
    // holds them.
    auto* s = &store;

    return std::move (options)
        .withNativeFunction ("presetList", [s] (Args, Completion done) { done (presetbridge::list (*s)); })
        .withNativeFunction ("presetLoad", [s] (Args args, Completion done) { done (presetbridge::load (*s, args)); })
        .withNativeFunction ("presetSave", [s] (Args args, Completion done) { done (presetbridge::save (*s, args)); })
        .withNativeFunction ("presetStep", [s] (Args args, Completion done) { done (presetbridge::step (*s, args)); })
        .withNativeFunction ("presetDelete", [s] (Args args, Completion done) { done (presetbridge::remove (*s, args)); })
        .withNativeFunction ("presetUpdateFactory", [s] (Args, Completion done)
                            { done (presetbridge::resultPayload (*s, presetbridge::kCannotWriteFactory)); })
        .withNativeFunction ("presetDeleteFactory", [s] (Args, Completion done)
                            { done (presetbridge::resultPayload (*s, presetbridge::kCannotDeleteFactory)); })
        .withNativeFunction ("presetRandomize", [s] (Args, Completion done) { done (presetbridge::randomize (*s)); });
}
} // namespace vx::plugin
