/*
 * Finds, loads and compares presets: factory ones from a resource table, user ones from a folder
 * of XML files. rescan fills the name lists that factory lookup, flattened and matching depend on,
 * so it must run before them. load checks a preset, applies it and then records the selection;
 * modifiedParameter compares live values with a cached snapshot of the selected preset, and
 * reconcileSelection moves the selection to a preset that matches the sound. selectionLock guards
 * the kind and name, while the snapshot and candidates are used outside it.
 */
#include "shared/plugin/PresetStore.h"

#include "shared/plugin/PluginState.h"
#include "shared/plugin/UserData.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin
{
namespace
{
// A normalised difference up to this still counts as the same sound.
constexpr float kSameValueTolerance = 5.0e-4f;
} // namespace

// Keeps the factory table's pointers rather than copies of its arrays, so those must outlive the
// store. Nothing is scanned here.
PresetStore::PresetStore (juce::AudioProcessorValueTreeState& p, juce::String plugin, FactoryTable factory)
    : parameters (p),
      pluginName (std::move (plugin)),
      factoryFileNames (factory.fileNames),
      factoryCount (factory.count),
      getNamedResource (factory.getNamedResource),
      factoryResourceNames (factory.resourceNames)
{
}

bool PresetStore::load (Kind presetKind, const juce::String& presetName)
{
    auto xml = readPreset (presetKind, presetName);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    // Every check that can refuse the preset comes before this step, so a failed load changes
    // nothing.
    applyTree (sanitisedState (juce::ValueTree::fromXml (*xml), parameters));

    // Locked only after applying, which notifies listeners: one that called selection() on this
    // thread under the lock would wait forever, as SpinLock is not re-entrant.
    const juce::SpinLock::ScopedLockType lock (selectionLock);
    kind = presetKind;
    name = presetName;
    snapshotStale = true;
    return true;
}

void PresetStore::applyTree (const juce::ValueTree& tree)
{
    if (applyState)
        applyState (tree);
    else
        parameters.replaceState (tree);
    // What the product's apply step installed, which may differ from the tree it was given
    // (a state migrated from an earlier version).
    reportAppliedValues (parameters.state);
}

void PresetStore::reportAppliedValues (const juce::ValueTree& tree)
{
    // The framework skips a parameter whose value in its own units did not change, so a
    // switch or a choice that a host left between two steps would keep reporting that
    // in-between value. Every parameter is brought to exactly the applied value.
    std::map<juce::String, float> applied;
    for (const auto& child : tree)
        if (const auto* value = child.getPropertyPointer ("value"))
            applied[child.getProperty ("id").toString()] = (float) static_cast<double> (*value);

    for (auto* p : parameters.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;
        // A parameter with no entry, or a value that is not finite, goes to its default. A switch
        // left at 0.3 with "off" applied gets target 0, differs by 0.3 and is reported.
        const auto it = applied.find (parameter->paramID);
        const float target = it != applied.end() && std::isfinite (it->second) ? parameter->convertTo0to1 (it->second)
                                                                               : parameter->getDefaultValue();
        // Rounding of a continuous value's round trip is left alone: only a value the
        // framework skipped is off by more.
        if (std::abs (parameter->getValue() - target) > 1.0e-7f)
            parameter->setValueNotifyingHost (target);
    }
}

// presetValues snaps stored values in the same way, so both sides of a comparison sit on legal
// steps: on a range of 0 to 10 in steps of 1, 0.34 becomes 3 and then 0.3.
float PresetStore::effectiveValue (const juce::RangedAudioParameter& parameter)
{
    // What the parameter stands for: a switch at 0.3 is off, however a host set it.
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (parameter.getValue()));
}

// Both fields are copied under one lock, so the kind and name belong together.
PresetStore::Entry PresetStore::selection() const
{
    const juce::SpinLock::ScopedLockType lock (selectionLock);
    return { kind, name };
}

// Only records the choice; it neither loads the preset nor checks that it exists.
void PresetStore::select (Kind presetKind, const juce::String& presetName)
{
    const juce::SpinLock::ScopedLockType lock (selectionLock);
    kind = presetKind;
    name = presetName;
    snapshotStale = true;
}

// An empty name means nothing is selected; the kind then no longer counts.
void PresetStore::forgetUserPreset (const juce::String& presetName)
{
    const juce::SpinLock::ScopedLockType lock (selectionLock);
    if (kind == Kind::user && name == presetName)
        name = {};
}

std::unique_ptr<juce::XmlElement> PresetStore::readPreset (Kind presetKind, const juce::String& presetName) const
{
    return presetKind == Kind::user ? readUser (presetName) : readFactory (presetName);
}

std::unique_ptr<juce::XmlElement> PresetStore::readFactory (const juce::String& presetName) const
{
    // rescan adds one name per table entry in table order, so this position is also the resource
    // index. Of two equal names the first is found.
    const int index = factoryNames.indexOf (presetName, false);
    if (index < 0 || getNamedResource == nullptr || factoryResourceNames == nullptr || index >= factoryCount)
        return {};

    int size = 0;
    const char* data = getNamedResource (factoryResourceNames[index], size);
    if (data == nullptr || size <= 0)
        return {};

    return parseXmlText (juce::String::fromUTF8 (data, size));
}

std::unique_ptr<juce::XmlElement> PresetStore::readUser (const juce::String& presetName) const
{
    const auto file = userDirectory().getChildFile (sanitisePresetName (presetName) + ".xml");
    // The size is tested before loading, so an oversized file is never read into memory.
    if (! file.existsAsFile() || file.getSize() > kMaxTextBytes)
        return {};

    return parseXmlText (file.loadFileAsString());
}

juce::File PresetStore::userDirectory() const
{
    return productDataFolder (pluginName).getChildFile ("Presets");
}

void PresetStore::rescan()
{
    auto files = userDirectory().findChildFiles (juce::File::findFiles, false, "*.xml");
    // Directory listings come in no guaranteed order; sorting keeps the page's list and stepping
    // predictable.
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareIgnoreCase (b.getFileName()) < 0; });

    userNames.clear();
    for (auto& f : files)
        userNames.add (f.getFileNameWithoutExtension());

    factoryNames.clear();
    for (int i = 0; i < factoryCount && factoryFileNames != nullptr; ++i)
        factoryNames.add (juce::File::createFileWithoutCheckingPath (factoryFileNames[i]).getFileNameWithoutExtension());

    // Makes the next search for a match read the presets again.
    candidatesBuilt = false;
}

// The order matters: stepping walks it, and reconcileSelection takes the first match, so a factory
// preset wins over a user preset with the same sound.
std::vector<PresetStore::Entry> PresetStore::flattened() const
{
    std::vector<Entry> entries;
    entries.reserve ((size_t) (factoryNames.size() + userNames.size()));
    for (auto& n : factoryNames)
        entries.push_back ({ Kind::factory, n });
    for (auto& n : userNames)
        entries.push_back ({ Kind::user, n });
    return entries;
}

// nullopt means the preset could not be read or has another state type; an empty list means it was
// read but holds nothing to compare.
std::optional<PresetStore::Values> PresetStore::presetValues (Kind presetKind, const juce::String& presetName,
                                                              juce::int64& stamp) const
{
    auto xml = readPreset (presetKind, presetName);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return std::nullopt;

    if (presetStamp)
        stamp = presetStamp (*xml);

    Values values;
    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (id.isEmpty())
            continue;

        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr || ! child->hasAttribute ("value"))
            continue;
        if (excludeFromCompare && excludeFromCompare (id))
            continue;

        const auto value = (float) child->getDoubleAttribute ("value");
        if (! std::isfinite (value))
            continue;

        const auto& range = parameter->getNormalisableRange();
        values.emplace_back (parameter, range.convertTo0to1 (range.snapToLegalValue (value)));
    }

    return values;
}

juce::String PresetStore::modifiedParameter() const
{
    const auto current = selection();
    if (current.name.isEmpty())
        return {};

    // The exchange stands first so that the flag is cleared on every call that gets here.
    // Otherwise the cached snapshot serves until the selection changes or the last read failed.
    if (snapshotStale.exchange (false) || ! snapshot.valid || snapshot.kind != current.kind
        || snapshot.name != current.name)
    {
        snapshot = {};
        juce::int64 stamp = 0;
        if (auto values = presetValues (current.kind, current.name, stamp))
            snapshot = { true, current.kind, current.name, std::move (*values), stamp };
    }

    // An unreadable preset gives the same empty answer as an unmodified one; snapshot.valid tells
    // them apart.
    if (! snapshot.valid)
        return {};

    // With 0.5 stored, a live 0.5004 still counts as the same, while 0.501 makes this the modified
    // parameter.
    for (auto& [parameter, stored] : snapshot.values)
        if (std::abs (effectiveValue (*parameter) - stored) > kSameValueTolerance)
            return parameter->paramID;

    // The parameters agree but the stamps differ; the text is no parameter id, it only makes the
    // answer non-empty.
    if (presetStamp && currentStamp && currentStamp() != snapshot.stamp)
        return "(state)";

    return {};
}

void PresetStore::reconcileSelection()
{
    // modifiedParameter refreshes the snapshot, so snapshot.valid has to be tested after it.
    if (selection().name.isNotEmpty() && modifiedParameter().isEmpty() && snapshot.valid)
        return;

    if (! candidatesBuilt)
    {
        candidates.clear();
        for (auto& entry : flattened())
        {
            juce::int64 stamp = 0;
            if (auto values = presetValues (entry.kind, entry.name, stamp))
                candidates.push_back ({ entry.kind, entry.name, std::move (*values), stamp });
        }
        candidatesBuilt = true;
    }

    const bool stamped = presetStamp && currentStamp;
    const auto liveStamp = stamped ? currentStamp() : juce::int64 {};

    for (auto& candidate : candidates)
    {
        // With no values to compare, a candidate would match any sound.
        if (candidate.values.empty() || (stamped && candidate.stamp != liveStamp))
            continue;

        bool same = true;
        for (auto& [parameter, stored] : candidate.values)
        {
            if (std::abs (effectiveValue (*parameter) - stored) > kSameValueTolerance)
            {
                same = false;
                break;
            }
        }
        if (! same)
            continue;

        // Written only on a real change, to spare rereading the snapshot. When no candidate
        // matches, the old selection stays.
        const juce::SpinLock::ScopedLockType lock (selectionLock);
        if (kind != candidate.kind || name != candidate.name)
        {
            kind = candidate.kind;
            name = candidate.name;
            snapshotStale = true;
        }
        return;
    }
}
} // namespace vx::plugin
