#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vx::plugin
{
/** The factory and user presets of one plug-in instance, the current selection and the
    caches that let the editor ask, many times a second, whether the sound still equals
    the selected preset and which preset it equals. Runs on the message thread; only
    the selection is touched from the host's state calls, under selectionLock. */
class PresetStore
{
public:
    enum class Kind
    {
        factory = 0,
        user = 1
    };

    static juce::String kindText (Kind k) { return k == Kind::user ? "user" : "factory"; }
    /** "user" is the user kind; every other text means factory. */
    static Kind kindFromText (const juce::String& text) { return text == "user" ? Kind::user : Kind::factory; }

    struct Entry
    {
        Kind kind = Kind::factory;
        juce::String name;
    };

    /** (parameter, normalised value) pairs a preset sets. */
    using Values = std::vector<std::pair<juce::RangedAudioParameter*, float>>;

    struct Candidate
    {
        Kind kind = Kind::factory;
        juce::String name;
        Values values;
        juce::int64 stamp = 0;
    };

    struct Snapshot
    {
        bool valid = false;
        Kind kind = Kind::factory;
        juce::String name;
        Values values;
        juce::int64 stamp = 0;
    };

    /** The compiled-in factory presets, as the binary-data generator lays them out. */
    struct FactoryTable
    {
        const char* const* fileNames = nullptr;     // preset name + ".xml", in compiled order
        int count = 0;
        const char* (*getNamedResource) (const char*, int&) = nullptr;
        const char* const* resourceNames = nullptr; // index-parallel to fileNames
    };

    PresetStore (juce::AudioProcessorValueTreeState& parameters, juce::String pluginName, FactoryTable factory);

    // Product hooks; each may stay empty.
    std::function<void (juce::ValueTree)> applyState;
    std::map<juce::String, float> fixedOnRandomize;
    std::function<std::map<juce::String, float> (juce::Random&)> randomizeOverrides;
    std::function<bool (const juce::String&)> excludeFromCompare;
    std::function<juce::int64 (const juce::XmlElement&)> presetStamp;
    std::function<juce::int64()> currentStamp;

    juce::AudioProcessorValueTreeState& parameters;
    const juce::String pluginName;

    /** The factory names in compiled order and the user names as the last rescan found them. */
    const juce::StringArray& getFactoryNames() const noexcept { return factoryNames; }
    const juce::StringArray& getUserNames() const noexcept { return userNames; }

    /** Reads, checks and applies a preset, then selects it. False changes nothing. */
    bool load (Kind presetKind, const juce::String& presetName);
    std::unique_ptr<juce::XmlElement> readFactory (const juce::String& presetName) const;
    std::unique_ptr<juce::XmlElement> readUser (const juce::String& presetName) const;
    /** <user data>/<plug-in name>/Presets; the processor creates it. */
    juce::File userDirectory() const;
    void rescan();
    /** Selects the preset the current sound equals, when the selection is empty,
        modified or unreadable. */
    void reconcileSelection();
    /** Id of the first parameter that differs from the selected preset, "(state)" when
        only the product stamp differs, or empty. */
    juce::String modifiedParameter() const;
    std::optional<Values> presetValues (Kind presetKind, const juce::String& presetName, juce::int64& stamp) const;
    /** Factory presets, then user presets: the stepping order. */
    std::vector<Entry> flattened() const;

    /** Hands a loaded tree to the product's apply step, or replaces the state directly. */
    void applyTree (const juce::ValueTree& tree);
    /** The selection, copied under the lock. */
    Entry selection() const;
    /** Sets the selection under the lock and marks the snapshot stale. */
    void select (Kind presetKind, const juce::String& presetName);
    /** The next comparison rereads the selected preset (after a product hook changed). */
    void invalidateSnapshot() noexcept { snapshotStale = true; }
    bool isSnapshotStale() const noexcept { return snapshotStale.load(); }
    /** Clears the selection's name when it is the user preset of that name (it was deleted). */
    void forgetUserPreset (const juce::String& presetName);

    /** After a tree is applied, every parameter reports the tree's value (its default when
        the tree holds none), in the same instance as in a fresh one. */
    void reportAppliedValues (const juce::ValueTree& tree);

private:
    /** The normalised value of what the parameter's current value selects. */
    static float effectiveValue (const juce::RangedAudioParameter& parameter);

    const char* const* factoryFileNames = nullptr;
    int factoryCount = 0;
    const char* (*getNamedResource) (const char*, int&) = nullptr;
    const char* const* factoryResourceNames = nullptr;

    juce::StringArray factoryNames;
    juce::StringArray userNames;

    Kind kind = Kind::factory;
    juce::String name;
    juce::SpinLock selectionLock;

    // Caches of what the editor asks many times a second.
    mutable Snapshot snapshot;
    mutable std::atomic<bool> snapshotStale { false };
    mutable std::vector<Candidate> candidates;
    mutable bool candidatesBuilt = false;

    std::unique_ptr<juce::XmlElement> readPreset (Kind presetKind, const juce::String& presetName) const;

    JUCE_DECLARE_NON_COPYABLE (PresetStore)
};
} // namespace vx::plugin
