/*
 * Splits the input into three frequency bands and writes an engine share and a remaining share of
 * each to separate buffers. prepare sizes all storage and must run before process, which accepts
 * at most the block size given there. process limits the split frequencies, returns early when no
 * routing is wanted, and otherwise ramps gains and splits while the crossover fills both buffers.
 * Input is recorded on both paths, so the filters can be run over it when routing starts again.
 */
#include "BandRouter.h"

#include <algorithm>
#include <cmath>

namespace vx::fx
{
namespace
{
void sizeBuffer (juce::AudioBuffer<float>& b, int samples)
{
    if (b.getNumChannels() != 2 || b.getNumSamples() != samples)
        b.setSize (2, samples);
    b.clear();
}
} // namespace

BandRouter::BandRouter()
{
    // A multiplicative ramp moves by ratios and cannot work from zero, so both splits hold 1 until
    // real frequencies arrive.
    lowSplitRamp.setCurrentAndTargetValue (1.0f);
    highSplitRamp.setCurrentAndTargetValue (1.0f);
}

void BandRouter::prepare (double rate, int maximumBlock)
{
    sampleRate = rate;
    filterSampleRate = rate;
    block = std::max (1, maximumBlock);
    lowSplit = 250.0f;
    highSplit = 2500.0f;
    crossover[0].clear();
    crossover[1].clear();
    computeCoefficients();

    sizeBuffer (engineInputBuffer, block);
    sizeBuffer (bypassBuffer, block);
    for (auto* v : { &engageValues, &lowValues, &midValues, &highValues })
        v->assign ((size_t) block, 0.0f);
    const auto historyLength = (size_t) std::ceil (sampleRate * 0.06) + 1;
    for (auto& h : history)
        h.assign (historyLength, 0.0f);
    historyWrite = 0;

    const int gainRamp = dsp::rampSamples (sampleRate);
    const int splitRamp = dsp::rampSamples (sampleRate, 0.03f);
    for (auto* r : { &engage, &lowGain, &midGain, &highGain })
        r->reset (gainRamp);
    lowSplitRamp.reset (splitRamp);
    highSplitRamp.reset (splitRamp);
    reset();
}

void BandRouter::reset() noexcept
{
    for (auto& h : history)
        std::fill (h.begin(), h.end(), 0.0f);
    historyWrite = 0;
    // The split ramps are left alone here: with primed false, the next process call sets them
    // straight to their limited targets on either path.
    primed = false;
    engage.setCurrentAndTargetValue (0.0f);
    lowGain.setCurrentAndTargetValue (lowGainTarget);
    midGain.setCurrentAndTargetValue (midGainTarget);
    highGain.setCurrentAndTargetValue (highGainTarget);
    crossover[0].clear();
    crossover[1].clear();
    computeCoefficients();
}

// Both designs are low-passes, and the crossover gets its three bands from this pair. Run it after
// a change to lowSplit or highSplit, as the filters keep the old frequencies until then.
void BandRouter::computeCoefficients() noexcept
{
    lowCoefficients = dsp::SvfCoefficients::lowPass (lowSplit, filterSampleRate);
    highCoefficients = dsp::SvfCoefficients::lowPass (highSplit, filterSampleRate);
}

// Both channels start at the same historyWrite, which moves only after the loop. With length 5,
// historyWrite 3 and 4 new samples, the runs are 2 and 2 and the next write is at 2.
void BandRouter::appendHistory (const juce::AudioBuffer<float>& input, int numChannels, int numSamples) noexcept
{
    const auto length = history[0].size();
    if (length == 0)
        return;
    const float* in[2] = { input.getReadPointer (0), numChannels > 1 ? input.getReadPointer (1) : nullptr };
    for (int c = 0; c < 2; ++c)
    {
        auto* h = history[c].data();
        auto w = historyWrite;
        // Runs up to the ring's end, each a plain copy.
        for (int i = 0; i < numSamples;)
        {
            const int run = (int) std::min ((size_t) (numSamples - i), length - w);
            if (in[c] != nullptr)
                std::copy (in[c] + i, in[c] + i + run, h + w);
            else
                std::fill (h + w, h + w + run, 0.0f);
            i += run;
            w += (size_t) run;
            if (w == length)
                w = 0;
        }
    }
    historyWrite = (historyWrite + (size_t) numSamples) % length;
}

bool BandRouter::process (const juce::AudioBuffer<float>& input, int numChannels, int numSamples, bool switchOn) noexcept
{
    // With all three gains at 1 the whole signal belongs to the engine, so there is nothing to
    // route around it.
    const bool wanted = (lowGainTarget < 1.0f || midGainTarget < 1.0f || highGainTarget < 1.0f) && switchOn;
    engage.setTargetValue (wanted ? 1.0f : 0.0f);

    const float cap = (float) std::min (0.45 * sampleRate, 12000.0);
    const float lowTarget = std::isfinite (lowSplitTarget) ? lowSplitTarget : 250.0f;
    const float highTarget = std::isfinite (highSplitTarget) ? highSplitTarget : 2500.0f;
    // Low stops at cap / 1.5 so that high can stay 1.5 times above it without passing the cap. At
    // 48 kHz the cap is 12000 and low ends at 8000; targets of 4000 and 5000 give 4000 and 6000.
    const float low = lowTarget < 40.0f ? 40.0f : std::min (lowTarget, cap / 1.5f);
    const float high = highTarget < 1.5f * low ? 1.5f * low : std::min (highTarget, cap);

    // Routing goes on after it is switched off until the engage ramp has reached zero, so the
    // fade-out is heard in full.
    const bool active = wanted || engage.isSmoothing() || engage.getCurrentValue() != 0.0f;
    if (! active)
    {
        lowGain.setCurrentAndTargetValue (lowGainTarget);
        midGain.setCurrentAndTargetValue (midGainTarget);
        highGain.setCurrentAndTargetValue (highGainTarget);
        lowSplitRamp.setCurrentAndTargetValue (low);
        highSplitRamp.setCurrentAndTargetValue (high);
        primed = false;
        appendHistory (input, numChannels, numSamples);
        return false;
    }

    if (! primed)
    {
        // Engage is still at 0 here, so gains and splits can jump to their targets unheard.
        lowGain.setCurrentAndTargetValue (lowGainTarget);
        midGain.setCurrentAndTargetValue (midGainTarget);
        highGain.setCurrentAndTargetValue (highGainTarget);
        lowSplitRamp.setCurrentAndTargetValue (low);
        highSplitRamp.setCurrentAndTargetValue (high);
        lowSplit = low;
        highSplit = high;
        crossover[0].clear();
        crossover[1].clear();
        computeCoefficients();
        // historyWrite is the next slot to be overwritten and so the oldest sample: with length 5
        // and historyWrite 2 the order is 2, 3, 4, 0, 1. The bands are discarded, as only the
        // filter states matter.
        const auto length = history[0].size();
        for (int c = 0; c < 2; ++c)
        {
            const auto* h = history[c].data();
            for (size_t i = 0; i < length; ++i)
                dsp::ThreeBandCrossover::process (crossover[c], lowCoefficients, highCoefficients, h[(historyWrite + i) % length]);
        }
        primed = true;
    }

    lowGain.setTargetValue (lowGainTarget);
    midGain.setTargetValue (midGainTarget);
    highGain.setTargetValue (highGainTarget);
    lowSplitRamp.setTargetValue (low);
    highSplitRamp.setTargetValue (high);

    auto* e = engageValues.data();
    auto* gl = lowValues.data();
    auto* gm = midValues.data();
    auto* gh = highValues.data();
    // Ramp values are stored once per sample, because drawing them inside the channel loop would
    // advance the ramps twice for stereo.
    for (int i = 0; i < numSamples; ++i)
    {
        e[i] = engage.getNextValue();
        gl[i] = lowGain.getNextValue();
        gm[i] = midGain.getNextValue();
        gh[i] = highGain.getNextValue();
    }

    const int channels = std::min (numChannels, 2);
    const bool gliding = lowSplitRamp.isSmoothing() || highSplitRamp.isSmoothing();
    // While a split glides, the coefficients are renewed every 16 samples with the value the ramp
    // has at the end of the chunk; 100 samples make six chunks of 16 and one of 4.
    const int chunk = gliding ? 16 : numSamples;
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int len = std::min (chunk, numSamples - start);
        lowSplitRamp.skip (len);
        highSplitRamp.skip (len);
        lowSplit = lowSplitRamp.getCurrentValue();
        highSplit = highSplitRamp.getCurrentValue();
        computeCoefficients();

        for (int c = 0; c < channels; ++c)
        {
            const auto* x = input.getReadPointer (c);
            auto* engineIn = engineInputBuffer.getWritePointer (c);
            auto* around = bypassBuffer.getWritePointer (c);
            auto& state = crossover[c];
            for (int i = start; i < start + len; ++i)
            {
                const auto b = dsp::ThreeBandCrossover::process (state, lowCoefficients, highCoefficients, x[i]);
                // At e = 0 the engine gets x itself and the bypass gets 0. At e = 1 a low band of
                // 0.4 with gain 0.25 sends 0.1 to the engine and 0.3 around it.
                engineIn[i] = x[i] + e[i] * (gl[i] * b.low + gm[i] * b.mid + gh[i] * b.high - x[i]);
                around[i] = e[i] * ((1.0f - gl[i]) * b.low + (1.0f - gm[i]) * b.mid + (1.0f - gh[i]) * b.high);
            }
        }
    }

    // The filters feed back their own state, so a NaN or infinity would stay there for good;
    // clearing lets the next block start afresh.
    for (auto& state : crossover)
        if (! state.finite())
            state.clear();

    // Recorded last: priming above needs a history that ends just before this block, or the
    // filters would run over its samples twice.
    appendHistory (input, numChannels, numSamples);
    return true;
}
} // namespace vx::fx
