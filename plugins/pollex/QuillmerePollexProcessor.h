#pragma once

#include "GrainCompressor.h"
#include "PollexParameters.h"
#include "shared/dsp/Equaliser.h"
#include "shared/dsp/QuillmereLimiter.h"
#include "shared/dsp/Ramp.h"
#include "shared/dsp/SpaceReverb.h"
#include "shared/dsp/TapeDelay.h"
#include "shared/dsp/TubeDrive.h"
#include "shared/dsp/TunerCapture.h"
#include "shared/grain/BreakpointLfo.h"
#include "shared/grain/FreezeLoopKeeper.h"
#include "shared/grain/Grainer.h"
#include "shared/grain/LoopExport.h"
#include "shared/grain/ModRouting.h"
#include "shared/plugin/HeaderEq.h"
#include "shared/plugin/HostClock.h"
#include "shared/plugin/ProductProcessor.h"
#include "shared/plugin/RecentOutput.h"
#include "shared/plugin/SpectrumCapture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace vx::pollex
{
/** The granular effect and looper: the grain engine driven by its knobs and one breakpoint
    LFO against the host transport, then drive, a fixed compressor, tape delay, space reverb,
    the header equaliser, dry/wet mix, output level and a look-ahead limiter. */
class QuillmerePollexProcessor : public plugin::ProductProcessor,
                                 public juce::AudioProcessorValueTreeState::Listener,
                                 private juce::AsyncUpdater
{
public:
    QuillmerePollexProcessor();
    ~QuillmerePollexProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return vx::pollex::createParameterLayout(); }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    /** The parameter state with the frozen loop while Freeze is on. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Applies a parameter tree (a preset or a restored state): migrates trees of earlier
        versions on a copy, replaces the state and reloads the LFO and its routes. */
    void installState (const juce::ValueTree& tree);
    /** Installs the LFO shape and routes the tree's properties hold. Message thread. */
    void refreshLfoStateFromApvts();

    /** The LFO routed onto a raw value, in the parameter's own units; audio thread. */
    float modulatedValue (int cell, float raw) const noexcept;

    /** What one block works with, built at its start. */
    struct Block
    {
        int inputChannels = 0, outputChannels = 0;
        double bpm = 120.0;
        bool positionValid = false, playing = false;
        double ppq = 0.0;
        dsp::Grainer::Transport transport;
        struct LfoHost
        {
            bool synced = false, playing = false;
            double ppq = 0.0, divisionsPerQuarter = 1.0, quartersPerSample = 0.0;
        } lfoHost;
        bool effectActive = false;
        bool eqPost = false, runPostEq = false;
        float grainPeak = 0.0f, dryPeak = 0.0f;
    };

    // Readouts and captures the editor shares without a lock.
    dsp::Grainer& getEngine() noexcept { return engine; }
    const dsp::Grainer& getEngine() const noexcept { return engine; }
    dsp::TunerCapture& getTunerCapture() noexcept { return tunerCapture; }
    plugin::SpectrumCapture& getSpectrumCapture() noexcept { return spectrumCapture; }
    std::atomic<bool>& getTunerMute() noexcept { return tunerMute; }
    float getGrainLevelMeter() const noexcept { return grainLevelMeter.load (std::memory_order_relaxed); }
    float getDryLevelMeter() const noexcept { return dryLevelMeter.load (std::memory_order_relaxed); }
    bool isLoopWaiting() const noexcept { return loopWaiting.load (std::memory_order_relaxed); }
    float getLfoDisplayPhase() const noexcept { return lfo.displayPhase.load (std::memory_order_relaxed); }
    int getLfoGeneration() const noexcept { return lfoGeneration.load(); }
    dsp::BreakpointLfo& getLfo() noexcept { return lfo; }
    plugin::ModRouter& getRouter() noexcept { return router; }

    //==============================================================================
    // The page's product natives (message thread); the editor registers them in this order.
    // Each reads its first argument as text.

    /** The knob's display text; "" for an id that names no parameter. */
    juce::var formatKnobValue (const juce::Array<juce::var>& args) const;
    /** The stored breakpoint text, "" when none. */
    juce::var lfoGetBreakpoints (const juce::Array<juce::var>& args) const;
    /** Installs and stores the text as sent; text with no breakpoint changes nothing. True. */
    juce::var lfoSetBreakpoints (const juce::Array<juce::var>& args);
    /** The stored routing text, "[]" when none. */
    juce::var lfoRoutingGet (const juce::Array<juce::var>& args) const;
    /** Stores the normalised text and installs its first routes; unreadable text clears. True. */
    juce::var lfoRoutingSet (const juce::Array<juce::var>& args);
    /** The last complete loop as a WAV in the Loops folder, dragged out when the argument is
        "drag" and the hand-off can start one, else revealed. False when nothing was written. */
    juce::var loopExport (const juce::Array<juce::var>& args,
                          const plugin::FileHandOff& handOff = plugin::RecentOutput::reveal);

    /** Lets a test reach the state the audio path carries from block to block. */
    struct TestAccess;

private:
    friend struct TestAccess;
    using Ramp = dsp::LinearRamp;

    /** A route resolved once, on the message thread, to the cell it reads and its parameter. */
    struct Route
    {
        int cell = -1;
        const juce::RangedAudioParameter* parameter = nullptr;
        float amount = 0.0f;
    };
    struct RouteTable
    {
        std::array<Route, plugin::ModRouter::kMaxRoutes> routes {};
        int resolved = 0;
        int installed = 0; // every installed route, resolved or not
    };

    dsp::TunerCapture tunerCapture;
    plugin::SpectrumCapture spectrumCapture;
    std::atomic<bool> tunerMute { false };
    dsp::Grainer engine;
    std::atomic<float> grainLevelMeter { 0.0f }, dryLevelMeter { 0.0f };
    dsp::TapeDelay tapeDelay;
    dsp::SpaceReverb reverb;
    dsp::TubeDrive driveA, driveB;
    dsp::TubeDrive::Trail driveTrail; // driveB on the send follows what driveA derived

    GrainCompressor compressor;
    dsp::BreakpointLfo lfo;
    plugin::ModRouter router;
    std::atomic<int> lfoGeneration { 0 };
    juce::SpinLock routeTableLock;
    RouteTable pendingRoutes; // under routeTableLock
    RouteTable blockRoutes;   // the audio thread's copy, taken once per block

    Ramp outputLevel;
    dsp::QuillmereLimiter outputLimiter;
    std::atomic<bool> loopWaiting { false };
    grain::FreezeLoopKeeper keeper;
    grain::LoopExport<dsp::QuillmereLimiter> exportRing;

    dsp::Equaliser eqPre, eqPost;
    plugin::header_eq::Binding eqBinding;

    Ramp tunerGain;
    std::atomic<int> delayLinkSource { 0 };
    std::atomic<bool> applyingState { false }, mirroring { false };
    // The mixer link's source waiting to be mirrored (a cell, -1 none): a host's wrapper does
    // not pass on a change made inside its own parameter call, so the mirror runs after it,
    // on the message thread or at the next block.
    std::atomic<int> pendingMirror { -1 };
    juce::RangedAudioParameter* dryParameter = nullptr;
    juce::RangedAudioParameter* grainsParameter = nullptr;

    Ramp dryLevel, grainsLevel, dryModLevel, grainsModLevel;
    bool dryModInUse = false, grainsModInUse = false;
    Ramp delayDry, delayWet, reverbDry, reverbWet, effectOn;
    Ramp delaySendDry, delaySendGrain, reverbSendDry, reverbSendGrain;

    juce::AudioBuffer<float> enginePair, dryPair, delayInPair, delayOutPair, delayMixPair, reverbOutPair, routeQuad, onRamp, sendMono;
    int maxBlock = 512;
    int subBlockLength = 512; // of the last block
    bool snapPending = true, snapDelaysPending = false;
    bool delayIdle = false, reverbIdle = false; // skipped while their wet gains rest at 0
    bool hostBypassed = false;
    double currentRate = 0.0;
    plugin::HostClock hostClock;

    void applyState (const juce::ValueTree& tree) override { installState (tree); }
    void installRoutes (const std::vector<plugin::ModAssignment>& list);

    void readHostPosition (Block& block, int n) noexcept;
    void advanceLfo (const Block& block, int offset, int k) noexcept;
    void loopHold (const Block& block) noexcept;
    void setBlockTargets (const Block& block) noexcept;
    void snapGlides() noexcept;
    void applyPreEq (juce::AudioBuffer<float>& buffer, Block& block, int n) noexcept;
    void runEngine (juce::AudioBuffer<float>& buffer, Block& block, int offset, int k) noexcept;
    void runChain (juce::AudioBuffer<float>& buffer, Block& block, int offset, int k) noexcept;
    bool pushLevel (Ramp& level, Ramp& modulation, bool inUse, int cell, float raw, bool allowed) noexcept;
    static void setRoute (Ramp& drySend, Ramp& grainSend, float route) noexcept;
    void applyOutputStage (juce::AudioBuffer<float>& buffer, const Block& block, int n) noexcept;
    void applyTunerMute (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept;
    /** Sets target to source's position (the mixer link); no lookups, as hosts change
        the levels from the audio thread. */
    void mirrorTime (juce::RangedAudioParameter* source, juce::RangedAudioParameter* target);
    void runPendingMirror() noexcept;
    void handleAsyncUpdate() override { runPendingMirror(); }
    bool tunerMuted() const noexcept;
    float lfoPeriodSeconds (double bpm, int& division) const noexcept;
    void prepareSmoothers (double sampleRate) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmerePollexProcessor)
};
} // namespace vx::pollex
