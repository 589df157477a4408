#pragma once

#include "OstinParameters.h"
#include "shared/plugin/HostClock.h"
#include "shared/plugin/MidiEffectProcessor.h"
#include "shared/plugin/ProcessorTicker.h"
#include "shared/seq/Edition.h"
#include "shared/seq/StepFollow.h"
#include "shared/seq/StepSequencer.h"
#include "shared/seq/StepSong.h"
#include "shared/seq/StepSongActions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace vx::ostin
{
/** "Synths.json" in the product folder of the named edition. */
juce::File customSynthsFile (const juce::String& productName);

/** The step sequencer as a MIDI effect: plays its song on one channel against the host's
    transport or its own 120 BPM clock, transposed or gated by held keys, and makes no sound.
    Both editions are this class; the free one plays pattern 1 only. */
class QuillmereOstinProcessor : public plugin::MidiEffectProcessor,
                                private juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit QuillmereOstinProcessor (seq::Edition edition);
    ~QuillmereOstinProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return vx::ostin::createParameterLayout(); }

    void prepareToPlay (double sampleRate, int maximumBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    juce::AudioProcessorEditor* createEditor() override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    seq::Edition getEdition() const noexcept { return edition; }

    /** The parameter snapshot playback, the export and the song actions read. */
    seq::Settings readSettings() const noexcept;

    // The song, message thread only.
    seq::Song song;
    juce::String scaleName { "Minor" };
    /** The tree's "ostinSong" into song and scaleName (the default song when unreadable), then publish. */
    void songFromTree();
    /** Commits song to the tree and stages a lifted copy for the audio thread. */
    void publish();
    juce::var runAction (const juce::String& action, int index)
    {
        const juce::ScopedLock lock (songAccess);
        return actions.runAction (action, index);
    }
    void pushUndo()
    {
        const juce::ScopedLock lock (songAccess);
        actions.pushUndo();
    }
    const juce::Array<int>& flashList() const noexcept { return actions.flash(); }
    /** The editor holds it around what it reads or changes of the song and the state tree, as
        the host's state calls do. */
    juce::CriticalSection& songAccessLock() noexcept { return songAccess; }
    /** An edit from the editor: the timer nudges the host once the edits pause. */
    void markEdited();
    std::atomic<int> songRevision { 0 };

    // Machine settings, synth profiles and the lane palette; message thread.
    juce::var machineSettings() const;
    int lanePalette() const;
    void setLanePalette (int palette);
    juce::String synthProfile() const;
    void setSynthProfile (const juce::String& profileJson);
    juce::String customSynths() const;
    juce::String getSettingsFile() const { return settingsFile; }

    // Drum following; message thread.
    using FollowedDrums = seq::follow::Followed;
    FollowedDrums followedDrums() const;
    juce::var followState() const;

    // MIDI export; message thread.
    int clipBars() const;
    /** The written file, or none when it could not be written. */
    juce::File exportMidi();
    /** The clip as a track of 960 ticks a quarter note, End of Track included. */
    juce::MidiMessageSequence renderMidi (std::uint32_t seed, juce::String* title = nullptr) const;
    juce::String exportTitle() const;
    juce::File midiFolder() const;

    /** Every 50 ms: the settings file, the host nudge, the MIDI pattern choice, auto-mutation. */
    void timerCallback();

    /** Where the song actions take their seeds; tests set one. */
    seq::SeedSource seedSource;

    // Written by the audio thread, read by the editor, the timer and the export without a lock.
    std::atomic<juce::int64> uiStep { -1 };
    std::atomic<bool> uiPlaying { false }, uiHost { false };
    std::atomic<int> uiPattern { 0 }, uiKeysOffset { 0 }, uiHeldCount { 0 };
    std::atomic<double> uiBpm { 120.0 };
    std::atomic<int> learnLane { -1 }, learnedController { -1 };
    std::atomic<int> autoCount { 0 };
    std::atomic<int> midiPatternForTimer { -1 };

private:
    enum Cell
    {
        cRun, cRate, cSwing, cGate, cTranspose, cPattern, cChannel, cCc1, cCc2, cAuto, cAutoRate, cStyle, cVariation,
        cDensity, cJitter, cDirection, cKeys, cChain, cChainEnd,
        cCount
    };

    /** The song actions' view of this processor. */
    struct ActionContext : seq::StepSongContext
    {
        explicit ActionContext (QuillmereOstinProcessor& p) : owner (p) {}
        seq::Song& song() override { return owner.song; }
        juce::String& scaleName() override { return owner.scaleName; }
        Raw rawValues() const override;
        seq::follow::Followed followedDrums() const override { return owner.followedDrums(); }
        double stepBeats() const override { return owner.readSettings().stepBeats; }
        seq::SeedSource seedSource() const override { return owner.seedSource; }
        void publish() override { owner.publish(); }
        std::atomic<int>& songRevision() override { return owner.songRevision; }
        void setHostDisplayPending() override { owner.edited = true; }
        QuillmereOstinProcessor& owner;
    };

    void applyState (const juce::ValueTree& tree) override;
    void parameterChanged (const juce::String& id, float value) override;
    void readSettingsFile();
    void saveSettings();
    void takeStagedSong() noexcept;
    void readMidiInput (const juce::MidiBuffer& incoming, int numSamples, int keysMode, seq::StepSequencer::Segment& segment,
                        const seq::StepSequencer::Emitter& emit) noexcept;
    int homeKey() const noexcept;
    void updateSegment (seq::StepSequencer::Segment& segment, int keysMode) const noexcept;

    const seq::Edition edition;
    ActionContext actionContext { *this };
    seq::StepSongActions actions;
    juce::int64 lastAutoCount = 0;
    juce::int64 stampCache = 0;
    bool stampStale = true;
    bool edited = false;
    juce::int64 editTime = 0;
    bool restoringHost = false;

    juce::SpinLock songLock;
    seq::Song stagedSong;
    std::atomic<bool> songPending { true };

    // Audio thread only.
    seq::StepSequencer engine;
    plugin::HostClock clock;
    juce::MidiBuffer output;
    double sampleRate = 48000.0;
    double ownClockBeats = 0.0;
    juce::int64 ownClockSamples = 0;
    juce::int64 autoPeriod = -1;
    int heldKeys[16] {};
    int heldCount = 0;
    int heldOffset = 0;
    int lastKeysMode = -1;
    int midiPattern = -1;
    std::atomic<bool> patternReset { false };
    std::atomic<bool> applyingMidiPattern { false };
    bool flushPending = true;

    juce::String settingsFile;
    juce::String lastSettingsText;
    juce::int64 lastFailedSave = 0;
    bool saveFailed = false;

    // Hosts may save and restore from threads of their own: the song's message-thread work
    // and the host's state calls take turns.
    juce::CriticalSection songAccess;

    // Last, so that it goes first.
    plugin::ProcessorTicker ticker { [this] { timerCallback(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereOstinProcessor)
};
} // namespace vx::ostin
