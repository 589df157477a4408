/*
 * Gives tests direct access to the processor's internal state by binding references to its
 * members. Reading through the struct shows the live value and writing changes the processor
 * itself, so a test can plant a tempo or a delay side and then watch what the next call does. The
 * inside() helper builds the struct from a test's unique_ptr for use within a single expression.
 */
#pragma once

#include "plugins/halden/QuillmereHaldenProcessor.h"

#include <memory>

/** The processor's own state, for the tests that check how the audio path carries it. */
struct vx::halden::QuillmereHaldenProcessor::TestAccess
{
    // Binding copies nothing, so the struct must not outlive the processor it was built from. Two
    // names differ from their source: delayMasterSide and applyingState refer to masterSide and
    // applying inside linkedDelay.
    explicit TestAccess (QuillmereHaldenProcessor& p)
        : inputMeter (p.inputMeter), modL (p.modL), semitones (p.semitones), eqPre (p.eqPre), eqPost (p.eqPost),
          artifact (p.artifact), modulation (p.modulation), delay (p.delay), reverb (p.reverb), expectedPpq (p.expectedPpq),
          filterLfoLocked (p.filterLfoLocked), wasPlaying (p.wasPlaying), delayMasterSide (p.linkedDelay.masterSide), applyingState (p.linkedDelay.applying),
          onGain (p.onGain), tunerGain (p.tunerGain), alignDelay (p.alignDelay), hostBypassed (p.hostBypassed), bpm (p.bpm),
          maximumBlock (p.maximumBlock), chainOrder (p.chainOrder), chainFadeLength (p.chainFadeLength),
          chainFadeRemaining (p.chainFadeRemaining), chainFadingIn (p.chainFadingIn), chainPrimed (p.chainPrimed),
          chainRamp (p.chainRamp), badBlockLimit (p.badBlockLimit), badBlocks (p.badBlocks)
    {
    }

    plugin::InputMeter& inputMeter;
    std::atomic<float>& modL;
    std::atomic<float>& semitones;
    dsp::Equaliser& eqPre;
    dsp::Equaliser& eqPost;
    fx::ArtifactModule& artifact;
    fx::ModulationModule& modulation;
    fx::DelayModule& delay;
    fx::ReverbModule& reverb;
    double& expectedPpq;
    bool& filterLfoLocked;
    bool& wasPlaying;
    std::atomic<int>& delayMasterSide;
    std::atomic<bool>& applyingState;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& onGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& tunerGain;
    fx::AlignDelay& alignDelay;
    bool& hostBypassed;
    std::atomic<double>& bpm;
    int& maximumBlock;
    int& chainOrder;
    int& chainFadeLength;
    int& chainFadeRemaining;
    bool& chainFadingIn;
    bool& chainPrimed;
    std::vector<float>& chainRamp;
    int& badBlockLimit;
    int& badBlocks;
};

namespace vx::test
{
// Dereferences the pointer unchecked, so it must hold a processor. Call it afresh after replacing
// the processor, because an older result still refers to the previous object.
inline vx::halden::QuillmereHaldenProcessor::TestAccess inside (const std::unique_ptr<vx::halden::QuillmereHaldenProcessor>& p)
{
    return vx::halden::QuillmereHaldenProcessor::TestAccess (*p);
}
} // namespace vx::test
