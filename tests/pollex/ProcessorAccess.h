#pragma once

#include "plugins/pollex/QuillmerePollexProcessor.h"

/** The processor's own state, for the tests that check how the audio path carries it. */
struct vx::pollex::QuillmerePollexProcessor::TestAccess
{
    explicit TestAccess (QuillmerePollexProcessor& p)
        : engine (p.engine), lfo (p.lfo), eqPre (p.eqPre), eqPost (p.eqPost), compressor (p.compressor), outputLimiter (p.outputLimiter),
          effectOn (p.effectOn), dryLevel (p.dryLevel), grainsLevel (p.grainsLevel), delayDry (p.delayDry), delayWet (p.delayWet),
          reverbDry (p.reverbDry), reverbWet (p.reverbWet), delaySendDry (p.delaySendDry), delaySendGrain (p.delaySendGrain),
          delayLinkSource (p.delayLinkSource), keeper (p.keeper), exportRing (p.exportRing), subBlockLength (p.subBlockLength),
          processor (p)
    {
    }

    float modulatedValue (int cell, float raw) const noexcept { return processor.modulatedValue (cell, raw); }
    /** The routes as the audio thread takes them at a block's start. */
    void takeRoutes() noexcept { processor.blockRoutes = processor.pendingRoutes; }
    /** What the message loop does after a linked level moves. */
    void runPendingMirror() noexcept { processor.handleUpdateNowIfNeeded(); }
    float lfoPeriod (double bpm) const noexcept
    {
        int division = 0;
        return processor.lfoPeriodSeconds (bpm, division);
    }

    dsp::Grainer& engine;
    dsp::BreakpointLfo& lfo;
    dsp::Equaliser& eqPre;
    dsp::Equaliser& eqPost;
    GrainCompressor& compressor;
    dsp::QuillmereLimiter& outputLimiter;
    dsp::LinearRamp& effectOn;
    dsp::LinearRamp& dryLevel;
    dsp::LinearRamp& grainsLevel;
    dsp::LinearRamp& delayDry;
    dsp::LinearRamp& delayWet;
    dsp::LinearRamp& reverbDry;
    dsp::LinearRamp& reverbWet;
    dsp::LinearRamp& delaySendDry;
    dsp::LinearRamp& delaySendGrain;
    std::atomic<int>& delayLinkSource;
    grain::FreezeLoopKeeper& keeper;
    grain::LoopExport<dsp::QuillmereLimiter>& exportRing;
    int& subBlockLength;

private:
    QuillmerePollexProcessor& processor;
};
