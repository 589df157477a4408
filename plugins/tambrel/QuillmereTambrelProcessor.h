#pragma once

#include "TambrelParameters.h"
#include "shared/plugin/HostClock.h"
#include "shared/plugin/MidiEffectProcessor.h"
#include "shared/seq/DrumSequencer.h"
#include "shared/seq/DrumSong.h"
#include "shared/seq/Edition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vx::tambrel
{
/** The drum step sequencer as a MIDI effect: plays its song on one channel against the host's
    transport or its own 120 BPM clock, passes the incoming MIDI through and stays silent.
    Both editions are this class; the free one plays pattern 1 only. */
class QuillmereTambrelProcessor : public plugin::MidiEffectProcessor, private juce::Timer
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
    // The editor comes with its page.
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void updateTrackProperties (const TrackProperties& properties) override;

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

    /** The song the user edits; message thread only. */
    seq::drums::DrumSong song;
    /** Hands a lifted copy of the song to the audio thread, which takes it at its next block. */
    void stageSong();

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

    void applyState (const juce::ValueTree& tree) override;
    void timerCallback() override {}
    void takeStagedSong() noexcept;
    void sequence (double blockStart, double tempo, bool playing, bool run, int channel, int n) noexcept;
    void audition (int channel, int n) noexcept;
    void learn (const juce::MidiBuffer& incoming) noexcept;
    void addMessage (int sample, int status, int data1, int data2) noexcept;

    const seq::Edition edition;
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereTambrelProcessor)
};
} // namespace vx::tambrel
