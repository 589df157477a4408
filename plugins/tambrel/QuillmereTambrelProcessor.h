#pragma once

#include "TambrelParameters.h"
#include "shared/plugin/DrumLink.h"
#include "shared/plugin/HostClock.h"
#include "shared/plugin/MidiEffectProcessor.h"
#include "shared/plugin/ProcessorTicker.h"
#include "shared/seq/DrumSequencer.h"
#include "shared/seq/DrumSong.h"
#include "shared/seq/DrumSongActions.h"
#include "shared/seq/Edition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace vx::tambrel
{
/** The drum step sequencer as a MIDI effect: plays its song on one channel against the host's
    transport or its own 120 BPM clock, passes the incoming MIDI through and stays silent.
    Both editions are this class; the free one plays and edits pattern 1 only.

    The host may save and restore from a thread of its own: both state calls and every
    message-thread entry that touches the song, the tree's song properties, the undo stacks or
    the fingerprint hold getStateLock(). The audio thread never takes it. */
class QuillmereTambrelProcessor : public plugin::MidiEffectProcessor
{
public:
    explicit QuillmereTambrelProcessor (seq::Edition edition);
    ~QuillmereTambrelProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return vx::tambrel::createParameterLayout(); }

    void prepareToPlay (double sampleRate, int maximumBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    juce::AudioProcessorEditor* createEditor() override;
    void updateTrackProperties (const TrackProperties& properties) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    seq::Edition getEdition() const noexcept { return edition; }
    /** Bars of the clip the plug-in plays, at least 1; message thread. */
    int clipBars() const;
    /** The state's "voicePalette", 0..8. */
    int voicePalette() const;
    juce::String getTrackName() const;
    /** The state's "linkId". */
    juce::String getLinkId() const;
    /** 16 lowercase hexadecimal characters, leading zeros kept. */
    static juce::String linkIdText (juce::int64 draw);

    /** The song the user edits; message thread only, under the state lock. */
    seq::drums::DrumSong song;
    /** Hands a lifted copy of the song to the audio thread, which takes it at its next block. */
    void stageSong();

    /** Held by the host's state calls and the message thread's song work, never by the audio thread. */
    juce::CriticalSection& getStateLock() noexcept { return stateLock; }
    /** Runs a song action ({song, flash, undo, redo}; undefined for an unknown one). */
    juce::var runAction (const juce::String& action, int index);
    /** Records the song before an undoable edit. */
    void pushUndo();
    /** Commits the song to the state tree and to the audio thread. */
    void publish();
    /** The song from the tree's "tambrelSong" (the default song when there is none or it cannot
        be read), published and counted. */
    void songFromTree();
    const seq::drums::DrumSongActions& getActions() const noexcept { return actions; }
    std::atomic<int>& songRevision() noexcept { return revision; }
    /** The fingerprint of the song's pattern content, recomputed only after a publish. */
    juce::int64 currentStamp();
    /** The page replaced the song: the host hears of it once the edits pause. */
    void noteSongEdit();

    /** The clip as it plays (one pattern or the chain), rendered offline on a private
        sequencer at 96 kHz and 120 BPM: its notes, timestamps in ticks of 960 a beat. */
    juce::MidiMessageSequence renderMidi (std::uint32_t seed) const;
    /** "<preset> - pattern 3" or "<preset> - patterns 1-4"; "Tambrel" without a preset. */
    juce::String exportTitle() const;
    /** The clip as a MIDI file in the MIDI folder, named by exportTitle; none on failure. */
    juce::File exportMidi();
    juce::File midiFolder() const;

    /** What the scheduler plays by, read from the parameters. */
    struct PlaySettings
    {
        double stepBeats = 0.25, swingBeats = 0.0;
        int chainLength = 0; // 0: the chain is off
        int pattern = 0, channel = 10;
        bool run = false;
    };

    /** One tick of the processor timer: link file, learned note, host display, automatic mutation. */
    void timerCallback();
    /** The millisecond counter the host display waits by; an empty function restores the real one. */
    void setMillisecondCounterForTesting (std::function<juce::uint32()> counter);
    /** What the link publisher would write now. */
    juce::String linkText() const;

    // Written by the audio thread, read by the editor and the timer without a lock.
    std::atomic<double> shownTempo { 120.0 };
    std::atomic<juce::int64> shownStep { -1 };
    std::atomic<bool> shownPlaying { false }, shownHost { false };
    std::atomic<int> shownPattern { 0 };
    std::atomic<int> autoCounter { 0 };
    std::atomic<int> learnResult { -1 };
    // Requests to the audio thread, which takes each by exchanging it with -1.
    std::atomic<int> auditionRowRequest { -1 }, auditionNoteRequest { -1 }, learnRow { -1 };

private:
    enum Cell
    {
        cRun, cRate, cSwing, cPattern, cStyle, cVariation, cFill, cAuto, cAutoRate, cChannel, cChain, cChainEnd, cDensity,
        cCount
    };

    PlaySettings playSettings() const noexcept;

    /** The song work's view of the processor for the actions. */
    struct SongContext final : seq::drums::DrumSongContext
    {
        explicit SongContext (QuillmereTambrelProcessor& processor) : owner (processor) {}
        seq::drums::DrumSong& song() override { return owner.song; }
        Raw rawValues() const override;
        void publish (const juce::String& songText) override { owner.publish (songText); }
        std::atomic<int>& songRevision() override { return owner.revision; }
        void setHostDisplayPending() override { owner.hostDisplayPending = true; }
        QuillmereTambrelProcessor& owner;
    };

    /** A preset: everything but the channel, the link id, the palette and the instrument setup. */
    void applyState (const juce::ValueTree& tree) override;
    void publish (const juce::String& songText);
    /** The id a restore settles on: the stored one unless a live instance publishes under it. */
    juce::String restoredLinkId (const juce::XmlElement& root) const;
    void takeStagedSong() noexcept;
    void sequence (double blockStart, double tempo, bool playing, bool run, int channel, int n) noexcept;
    void audition (int channel, int n) noexcept;
    void learn (const juce::MidiBuffer& incoming) noexcept;
    void addMessage (int sample, int status, int data1, int data2) noexcept;

    const seq::Edition edition;
    juce::CriticalSection stateLock;
    SongContext context { *this };
    seq::drums::DrumSongActions actions { context, edition };
    std::atomic<int> revision { 0 };
    juce::int64 fingerprint = 0;
    bool fingerprintStale = true;
    bool hostDisplayPending = false;
    juce::uint32 lastEditTime = 0;
    int autoCounterSeen = 0;
    std::function<juce::uint32()> millisecondCounter;
    seq::drums::DrumSong liftedSong; // built outside the song lock
    juce::SpinLock songLock;
    seq::drums::DrumSong stagedSong;
    std::atomic<bool> songPending { true };

    // Audio thread only.
    seq::drums::DrumSequencer sequencer;
    plugin::HostClock clock;
    juce::MidiBuffer output;
    juce::int64 currentStep = -1;
    int currentPattern = 0;
    double sampleRate = 48000.0;
    double ownClock = 0.0;
    juce::int64 autoIndex = -1;
    bool allNotesOffDue = true;
    int auditionNote = -1, auditionChannel = 1, auditionSamplesLeft = 0;

    juce::CriticalSection trackNameLock;
    juce::String trackName;
    plugin::drumlink::Publisher linkPublisher { wrapperType != wrapperType_Undefined };

    // Last, so that it goes first.
    plugin::ProcessorTicker ticker { [this] { timerCallback(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereTambrelProcessor)
};
} // namespace vx::tambrel
