/*
 * Runs the effect's block in a fixed order: settings, input analysis, dry copy, input gain, the
 * product's DSP, mix with output gain, tuner mute, guard. The dry copy passes through a delay as
 * long as the DSP's latency, so a blend of wet and dry stays aligned in time. Level and switch
 * changes go through smoothed gains that are retargeted once per block and start at their targets
 * in prepareToPlay. That method must run first, since it sizes the buffer, the ramps and the
 * delay.
 */
#include "AudioEffectProcessor.h"

#include "shared/dsp/Ramp.h"
#include "shared/plugin/EffectBlock.h"
#include "shared/plugin/PreparedLength.h"

#include <algorithm>
#include <limits>

namespace vx::plugin
{
namespace
{
// Called every block with mostly unchanged values: a ramp under way towards the same target is
// left to finish.
template <typename Smoothed>
void retarget (Smoothed& g, float target) noexcept
{
    if (! juce::approximatelyEqual (target, g.getTargetValue()))
        g.setTargetValue (target);
}
} // namespace

void AudioEffectProcessor::prepareToPlay (double sr, int block)
{
    sampleRate = sr;
    maximumBlock = std::max (1, block);
    badBlocks = 0;
    // About 25 ms expressed in blocks. At 48 kHz, blocks of 128 give 9.375, so 9; blocks of 512
    // give 2.3, which the lower bound raises to 4.
    badBlockLimit = std::clamp ((int) std::lround (0.025 * sr / maximumBlock), 4, 64);

    // The play head is valid only inside processBlock: the stored tempo serves here.
    pushSettings (storedTempo());
    prepareEffect (sr, maximumBlock);

    dryBuffer.setSize (2, maximumBlock);
    dryBuffer.clear();

    const int rampLength = dsp::rampSamples (sr);
    for (auto* g : { &inGain, &outGain, &onGain, &tunerGain })
        g->reset (rampLength);
    // Current and target are set together, so playback starts at the right level instead of fading
    // from an old one.
    inGain.setCurrentAndTargetValue (gainOf (gainCells.inGain));
    outGain.setCurrentAndTargetValue (gainOf (gainCells.outGain));
    onGain.setCurrentAndTargetValue (switchedOn() ? 1.0f : 0.0f);
    tunerGain.setCurrentAndTargetValue (tunerMuted() ? 0.0f : 1.0f);

    // Read after prepareEffect, since the DSP knows its latency only once prepared. The host and
    // the dry delay get the same figure.
    const int latency = effectLatencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
    alignDelay.prepare (latency);
}

void AudioEffectProcessor::releaseResources()
{
    alignDelay.clear();
    resetEffect();
}

bool AudioEffectProcessor::effectBusesSupported (const BusesLayout& layouts)
{
    return effect_block::monoOrStereoBuses (layouts);
}

void AudioEffectProcessor::analyseInput (const float*, const float*, int) noexcept {}

void AudioEffectProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The flag only steers the target of onGain: when the block is processed below, the DSP keeps
    // running and the output crossfades to the dry copy rather than jumping.
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed = false;
}

void AudioEffectProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const PreparedLength prepared (*this, buffer);
    if (hostBypass.route (*this, buffer, midi))
        return;

    // Flush-to-zero and denormals-are-zero for the block; the previous mode comes back at every exit.
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    const int totalIns = getTotalNumInputChannels();
    const int ins = std::min (c, totalIns);
    const int outs = std::min (c, getTotalNumOutputChannels());
    const int ch = std::min (outs, 2);
    if (outs == 0 || n == 0)
        return;

    // Output channels without a matching input may hold leftovers from the host, so they are
    // silenced before anything reads them.
    if (! buffer.hasBeenCleared())
        for (int i = totalIns; i < outs; ++i)
            buffer.clear (i, 0, n);
    // Mono input feeds every output channel, so the stereo path starts from two equal sides.
    if (ins == 1 && outs >= 2 && ! buffer.hasBeenCleared())
        for (int i = 1; i < outs; ++i)
            buffer.copyFrom (i, 0, buffer, 0, 0, n);

    pushSettings (readHostTempo());

    if (ins >= 1)
        analyseInput (buffer.getReadPointer (0), ins >= 2 ? buffer.getReadPointer (1) : nullptr, n);

    if (n > dryBuffer.getNumSamples())
        dryBuffer.setSize (2, n, false, false, true);
    // Copied before the input gain, so a bypassed signal carries neither gain. The cleared flag is
    // tested here because taking a write pointer further down resets it.
    for (int i = 0; i < ch; ++i)
    {
        if (buffer.hasBeenCleared())
            dryBuffer.clear (i, 0, n);
        else
            dryBuffer.copyFrom (i, 0, buffer, i, 0, n);
    }
    alignDelay.process (dryBuffer, n);

    retarget (inGain, gainOf (gainCells.inGain));
    retarget (outGain, gainOf (gainCells.outGain));
    retarget (onGain, switchedOn() && ! hostBypassed ? 1.0f : 0.0f);

    float* io[2] = { buffer.getWritePointer (0), ch > 1 ? buffer.getWritePointer (1) : nullptr };
    if (inGain.isSmoothing())
    {
        // Samples in the outer loop: one gain step serves both channels, which keeps the stereo
        // image steady during the ramp.
        for (int i = 0; i < n; ++i)
        {
            const float g = inGain.getNextValue();
            for (int k = 0; k < ch; ++k)
                io[k][i] *= g;
        }
    }
    else if (const float g = inGain.getCurrentValue(); g != 1.0f)
    {
        for (int k = 0; k < ch; ++k)
            juce::FloatVectorOperations::multiply (io[k], g, n);
    }

    processEffect (buffer, io, ch, n);

    const float* dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };
    if (! outGain.isSmoothing() && ! onGain.isSmoothing())
    {
        // Both gains at rest: a plain loop per channel that vectorises. |y| <= FLT_MAX is
        // false for NaN and the infinities, as std::isfinite is.
        const float wg = onGain.getTargetValue() * outGain.getTargetValue();
        // Only the wet part carries the output gain. Fully off, wg is 0 and keep is 1, yet a
        // non-finite wet sample still makes y NaN (0 times infinity) and is written as 0.
        const float keep = 1.0f - onGain.getTargetValue();
        for (int k = 0; k < ch; ++k)
        {
            float* x = io[k];
            const float* d = dry[k];
            for (int i = 0; i < n; ++i)
            {
                const float y = wg * x[i] + keep * d[i];
                x[i] = std::abs (y) <= std::numeric_limits<float>::max() ? y : 0.0f;
            }
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = outGain.getNextValue();
            const float w = onGain.getNextValue();
            for (int k = 0; k < ch; ++k)
            {
                // The same mix with moving gains: w = 0.25 and g = 2 give half the wet sample plus
                // three quarters of the dry one.
                const float y = w * g * io[k][i] + (1.0f - w) * dry[k][i];
                io[k][i] = std::isfinite (y) ? y : 0.0f;
            }
        }
    }

    // Applied after the mix, so the mute silences the dry signal as well, also while bypassed.
    retarget (tunerGain, tunerMuted() ? 0.0f : 1.0f);
    if (tunerGain.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = tunerGain.getNextValue();
            for (int k = 0; k < ch; ++k)
                io[k][i] *= g;
        }
    }
    else if (const float g = tunerGain.getCurrentValue(); g < 1.0f)
    {
        for (int k = 0; k < ch; ++k)
            juce::FloatVectorOperations::multiply (io[k], g, n);
    }

    guardOutput (buffer, ch, n);
}

void AudioEffectProcessor::guardOutput (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept
{
    // The cheap test comes first; a block that passes it ends any run of affected blocks.
    if (effect_block::withinGuard (buffer, ch, n))
    {
        badBlocks = 0;
        return;
    }

    bool nonFinite = false, runaway = false;
    for (int k = 0; k < ch; ++k)
    {
        auto* x = buffer.getWritePointer (k);
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i];
            if (! std::isfinite (v))
            {
                x[i] = 0.0f;
                nonFinite = true;
            }
            else if (std::abs (v) > 1000.0f)
            {
                x[i] = std::copysign (1000.0f, v);
                runaway = true;
            }
        }
    }

    if (! nonFinite && ! runaway)
    {
        badBlocks = 0;
        return;
    }

    ++badBlocks;
    // One runaway block resets at once, while non-finite samples alone must persist: with a limit
    // of 9, eight such blocks are only patched and the ninth resets. The count then starts afresh.
    if (runaway || badBlocks >= badBlockLimit)
    {
        resetAfterRunaway();
        buffer.clear();
        badBlocks = 0;
    }
}
} // namespace vx::plugin
