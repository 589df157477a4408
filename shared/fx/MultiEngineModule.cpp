/*
 * Runs a stage of interchangeable engines and blends their output with the dry signal through
 * smoothed gains, a tilt tone and optional band routing. The setters store values or start an
 * engine crossfade; process turns them into ramp targets and takes either the active or the asleep
 * path. Everything runs in slices of at most maximumBlock samples, so prepare, which sizes the
 * buffers, has to come first. Delay lines bring the dry signal, the routed bands and the engines
 * to one common latency, so that they line up when summed. Engine choice, crossfade, settling time
 * and band tail are counters carried from block to block.
 */
#include "MultiEngineModule.h"
#include "shared/dsp/Coefficients.h"
#include "shared/dsp/CpuFeatures.h"

#include "shared/dsp/OutputGuard.h"

#include <algorithm>
#include <cmath>

namespace vx::fx
{
namespace
{
void sizeBuffer (juce::AudioBuffer<float>& b, int samples)
{
    // Reallocates only when the shape differs, so preparing again with the same block size just
    // clears the contents.
    if (b.getNumChannels() != 2 || b.getNumSamples() != samples)
        b.setSize (2, samples);
    b.clear();
}

/** The ramp's next n values; a ramp at rest repeats its target, as stepping it would. */
void fillRamp (dsp::LinearRamp& ramp, float* out, int n) noexcept
{
    // With 100 steps left and n = 512, the loop writes 100 stepped values and the fill below
    // writes the target 412 times.
    int i = 0;
    for (; i < n && ramp.isSmoothing(); ++i)
        out[i] = ramp.getNextValue();
    std::fill (out + i, out + n, ramp.getTargetValue());
}

/** dsp::guardSample as one compare: NaN and infinities fail it too, so the mix loops vectorise. */
inline float guard (float x) noexcept
{
    // An oversized sample becomes silence instead of being clamped: 70 gives 0, not 64. NaN gives
    // 0 because a comparison with it is false.
    return std::abs (x) <= 64.0f ? x : 0.0f;
}

// Borrowed per-sample gains, at least n values long. Both channels read the same lanes, so a ramp
// advances once per sample and not once per channel.
struct MixLanes
{
    const float *dry, *wet, *level, *on;
};

// The mix loops eight wide where the processor has AVX2: the same operations lane by lane.

inline __attribute__ ((always_inline)) void mixRoutedValues (const MixLanes& g, const float* in, const float* around,
                                                            const float* dry, const float* w, float* y, int n) noexcept
{
    // The level scales the engine's share but not the bands routed around it, and "on" fades from
    // the full dry signal to that sum. With in 0.4, w 0.2, dry and wet gains 0.5, level 1, around
    // 0.1 and dry 0.5, the sum is 0.4; at on = 0.5 the output is 0.45.
    const float *dv = g.dry, *wv = g.wet, *lv = g.level, *ov = g.on;
    for (int i = 0; i < n; ++i)
        y[i] = guard (((in[i] * dv[i] + w[i] * wv[i]) * lv[i] + around[i] - dry[i]) * ov[i] + dry[i]);
}

inline __attribute__ ((always_inline)) void mixPlainValues (const MixLanes& g, const float* dry, const float* w, float* y,
                                                           int n) noexcept
{
    // The routed formula with the dry signal as the engine's input and nothing routed around it.
    // At on = 0 it leaves just the dry signal.
    const float *dv = g.dry, *wv = g.wet, *lv = g.level, *ov = g.on;
    for (int i = 0; i < n; ++i)
        y[i] = guard (((dry[i] * dv[i] + w[i] * wv[i]) * lv[i] - dry[i]) * ov[i] + dry[i]);
}

void mixRouted (const MixLanes& g, const float* in, const float* around, const float* dry, const float* w, float* y, int n) noexcept
{
    dsp::runForCpu ([&] (auto) VX_CPU_BODY { mixRoutedValues (g, in, around, dry, w, y, n); });
}

void mixPlain (const MixLanes& g, const float* dry, const float* w, float* y, int n) noexcept
{
    dsp::runForCpu ([&] (auto) VX_CPU_BODY { mixPlainValues (g, dry, w, y, n); });
}

/** The one-pole's state after n samples of x, as a weighted sum: weights[i] is the share of
    x[i] in the final state and decay that of the state before, so the recursion's latency
    does not pace it. Eight running sums, added in a fixed order. */
inline __attribute__ ((always_inline)) float carryValues (const float* x, const float* weights, double decay, float state,
                                                         int n) noexcept
{
    float s[8] {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            s[j] += weights[i + j] * x[i + j];
    // Samples beyond the last full eight go here: n = 19 makes two rounds of eight and leaves
    // three.
    float rest = 0.0f;
    for (; i < n; ++i)
        rest += weights[i] * x[i];
    // Floating-point addition depends on its order, so the pairing is spelled out.
    const float sum = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    return (float) (decay * (double) state) + (sum + rest);
}

float carry (const float* x, const float* weights, double decay, float state, int n) noexcept
{
    return dsp::runForCpu ([&] (auto) VX_CPU_BODY { return carryValues (x, weights, decay, state, n); });
}

float conditionBandGain (float g) noexcept
{
    // Written as a negated comparison so that NaN also ends up as 0. Gains up to 0.0001 become
    // exactly 0 and those from 0.9999 exactly 1, so no band is boosted.
    if (! (g > 0.0001f))
        return 0.0f;
    return g >= 0.9999f ? 1.0f : g;
}
} // namespace

bool MultiEngineModule::engineUsesMix (int) const { return true; }
int MultiEngineModule::engineLatencySamples (int) const { return 0; }
// Equal-power pair with wetGainFor: the squares add up to 1, so at m = 0.5 both gains are about
// 0.707 instead of 0.5.
float MultiEngineModule::dryGainFor (int, float m) const { return std::cos (m * dsp::kHalfPiF); }
float MultiEngineModule::wetGainFor (int, float m) const { return std::sin (m * dsp::kHalfPiF); }

void MultiEngineModule::setCommonSettings (const CommonSettings& s) noexcept
{
    // The order of these calls does not decide the mix gains: setRampTargets derives them later
    // from the engine and mix current by then.
    setEngine (s.engine);
    setOn (s.isOn);
    setLevel (s.levelGain);
    setMix (s.mix);
    setTone (s.tone);
    setBandGains (s.lowBandGain, s.midBandGain, s.highBandGain);
    setSplits (s.lowSplitHz, s.highSplitHz);
}

void MultiEngineModule::setEngine (int index) noexcept
{
    // Choosing the current engine again must do nothing, or passing the same settings every block
    // would keep restarting the crossfade.
    if (index < 0 || index >= engineCount() || index == currentEngine)
        return;
    // An engine still fading out is dropped unheard; cold engines must not keep its tail
    // for the next time they are chosen.
    if (previousEngine >= 0 && crossfadeCountdown > 0 && previousEngine != index && ! enginesRunWarm())
        resetEngine (previousEngine);
    // Going back to the engine still fading out swaps the two roles. That engine is exempt from
    // the reset above, so it carries on with its state intact.
    previousEngine = currentEngine;
    currentEngine = index;
    // 40 ms: 1764 samples at 44100 Hz.
    crossfadeCountdown = (int) (sampleRate * 0.04);
}

void MultiEngineModule::setMix (float newMix) noexcept { mix = juce::jlimit (0.0f, 1.0f, newMix); }
// Negative gains become 0; there is no upper limit here.
void MultiEngineModule::setLevel (float gain) noexcept { level = gain < 0.0f ? 0.0f : gain; }
void MultiEngineModule::setTone (float newTone) noexcept { tone = juce::jlimit (-1.0f, 1.0f, newTone); }

void MultiEngineModule::setBandGains (float low, float mid, float high) noexcept
{
    router.setBandGainTargets (conditionBandGain (low), conditionBandGain (mid), conditionBandGain (high));
}

void MultiEngineModule::updateToneGains (float value) noexcept
{
    // Close to zero the tilt is treated as off, which lets applyTone leave the audio alone and
    // merely carry the filter state on.
    toneActive = std::abs (value) > 0.0001f;
    // At value = 1 this is 5.62 dB: highs are multiplied by about 1.91 and lows by its reciprocal,
    // about 0.52. Negative values tilt the other way.
    const float db = value * 5.62f;
    const float g = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    toneLowGain = 1.0f / g;
    toneHighGain = g;
}

void MultiEngineModule::prepare (double newSampleRate, int newMaximumBlock)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // At least 1, because the slice loops advance by maximumBlock and would never end with 0.
    maximumBlock = std::max (1, newMaximumBlock);
    for (auto* b : { &work, &wet, &previousWet, &scratch })
        sizeBuffer (*b, maximumBlock);
    for (auto* v : { &dryValues, &wetValues, &levelValues, &onValues })
        v->assign ((size_t) maximumBlock, 0.0f);

    const int rampLength = dsp::rampSamples (sampleRate);
    for (auto* r : { &dryGain, &wetGain, &levelRamp, &onRamp, &toneRamp })
        r->reset (rampLength);
    // The ramps are set straight to their values, so playback starts without a fade. An engine
    // that does not use the mix is heard fully wet.
    const bool usesMix = engineUsesMix (currentEngine);
    dryGain.setCurrentAndTargetValue (usesMix ? dryGainFor (currentEngine, mix) : 0.0f);
    wetGain.setCurrentAndTargetValue (usesMix ? wetGainFor (currentEngine, mix) : 1.0f);
    levelRamp.setCurrentAndTargetValue (level);
    onRamp.setCurrentAndTargetValue (on ? 1.0f : 0.0f);
    toneRamp.setCurrentAndTargetValue (tone);

    // The share of the gap to the input that the one-pole closes per sample, about 0.095 at 44100
    // Hz.
    toneCoefficient = juce::jlimit (0.0f, 1.0f, (float) (1.0 - std::exp (-4398.23 / sampleRate)));
    // The tone filter's impulse response backwards (the share of each of a block's last
    // samples in its final state) and its decay over 0 .. maximumBlock samples.
    toneWeights.assign ((size_t) maximumBlock, 0.0f);
    // One entry more than the weights, since index 0 stands for no samples. With a coefficient of
    // 0.1 the weights, newest sample first, are 0.1, 0.09, 0.081, and the decays 1, 0.9, 0.81,
    // 0.729.
    toneDecays.assign ((size_t) maximumBlock + 1, 1.0);
    {
        const double keep = 1.0 - (double) toneCoefficient;
        double power = 1.0;
        for (int j = 0; j < maximumBlock; ++j)
        {
            toneWeights[(size_t) (maximumBlock - 1 - j)] = (float) ((double) toneCoefficient * power);
            power *= keep;
            toneDecays[(size_t) j + 1] = power;
        }
    }
    updateToneGains (tone);
    toneStates[0] = toneStates[1] = 0.0f;
    previousEngine = -1;
    crossfadeCountdown = 0;
    settleCountdown = 0;
    asleep = false;

    // The engines are prepared before their latencies are read, and the delay lines below are
    // sized from the largest latency found.
    prepareEngines (sampleRate, maximumBlock);
    latency = 0;
    for (int i = 0; i < engineCount(); ++i)
        latency = std::max (latency, engineLatencySamples (i));
    dryAlignment.prepare (latency, maximumBlock);

    router.prepare (sampleRate, maximumBlock);
    engineInputAlignment.prepare (latency, maximumBlock);
    bypassAlignment.prepare (latency, maximumBlock);
    // At least one sample long even without latency, though the ring is only used when latency is
    // above 0.
    inputHistory.setSize (2, std::max (latency, 1));
    inputHistory.clear();
    historyOrdered.setSize (2, std::max (latency, 1));
    historyPosition = 0;
    alignmentsParked = false;
    engineAlignments.resize ((size_t) engineCount());
    // Each engine is delayed by what it lacks: with latencies of 0 and 64, the first gets 64
    // samples and the second none.
    for (int i = 0; i < engineCount(); ++i)
        engineAlignments[(size_t) i].prepare (latency - engineLatencySamples (i), maximumBlock);
    bandTailCountdown = 0;
}

void MultiEngineModule::reset() noexcept
{
    // Clears audio state only: the gain ramps, the chosen engine and the asleep flag stay as they
    // are.
    for (int i = 0; i < engineCount(); ++i)
        resetEngine (i);
    dryAlignment.clear();
    engineInputAlignment.clear();
    bypassAlignment.clear();
    inputHistory.clear();
    historyPosition = 0;
    alignmentsParked = false;
    router.reset();
    bandTailCountdown = 0;
    for (auto& a : engineAlignments)
        a.clear();
    toneStates[0] = toneStates[1] = 0.0f;
    previousEngine = -1;
    crossfadeCountdown = 0;
    settleCountdown = 0;
}

void MultiEngineModule::setRampTargets() noexcept
{
    // The on ramp is left out because its target also depends on the settling time, which
    // processActive handles.
    const bool usesMix = engineUsesMix (currentEngine);
    dryGain.setTargetValue (usesMix ? dryGainFor (currentEngine, mix) : 0.0f);
    wetGain.setTargetValue (usesMix ? wetGainFor (currentEngine, mix) : 1.0f);
    levelRamp.setTargetValue (level);
    toneRamp.setTargetValue (tone);
}

void MultiEngineModule::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    // Channels beyond the second are left untouched.
    const int channels = std::min ({ numChannels, 2, buffer.getNumChannels() });
    if (channels < 1 || numSamples < 1)
        return;
    numSamples = std::min (numSamples, buffer.getNumSamples());

    // Switching off keeps the active path until the on ramp has come to rest at 0, so the fade-out
    // is rendered in full.
    const bool active = on || onRamp.getCurrentValue() != 0.0f || onRamp.isSmoothing();
    if (active)
        processActive (buffer, channels, numSamples);
    else
        processAsleep (buffer, channels, numSamples);
}

void MultiEngineModule::processAsleep (juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept
{
    asleep = true;
    previousEngine = -1;
    crossfadeCountdown = 0;
    setRampTargets();
    // The gains move on in time although unheard, so they are up to date on waking. The on ramp
    // already rests at 0.
    for (auto* r : { &dryGain, &wetGain, &levelRamp, &toneRamp })
        r->skip (numSamples);

    for (int start = 0; start < numSamples; start += maximumBlock)
    {
        const int n = std::min (maximumBlock, numSamples - start);
        for (int c = 0; c < channels; ++c)
            work.copyFrom (c, 0, buffer, c, start, n);
        // The one delay line kept running while asleep: the dry signal stays at the module's
        // latency, so its timing does not jump between the two paths.
        dryAlignment.process (work, n);
        for (int c = 0; c < channels; ++c)
        {
            const auto* d = work.getReadPointer (c);
            auto* y = buffer.getWritePointer (c, start);
            for (int i = 0; i < n; ++i)
                y[i] = dsp::guardSample (d[i]);
        }
    }
}

void MultiEngineModule::keepInputHistory (int n) noexcept
{
    // The last min (n, latency) samples of the block's undelayed input, in a ring of latency.
    const int keep = std::min (n, latency);
    // historyPosition is the next slot to write. With latency 10, position 7 and n = 5, p is 7 and
    // first is 3: slots 7 to 9 are filled, then 0 and 1, and the position becomes 2. The modulo
    // needs a latency above 0, which the caller checks.
    for (int c = 0; c < 2; ++c)
    {
        const float* x = work.getReadPointer (c);
        float* h = inputHistory.getWritePointer (c);
        const int p = (int) ((historyPosition + (long long) (n - keep)) % latency);
        const int first = std::min (keep, latency - p); // up to the ring's end, the rest from its start
        std::copy (x + n - keep, x + n - keep + first, h + p);
        std::copy (x + n - keep + first, x + n, h);
    }
    historyPosition = (int) ((historyPosition + (long long) n) % latency);
}

void MultiEngineModule::restoreAlignments() noexcept
{
    // The input's line as if it had been fed all along: its last latency samples, oldest first.
    for (int c = 0; c < 2; ++c)
    {
        // In a full ring the next slot to write holds the oldest sample, so reading starts there.
        const float* h = inputHistory.getReadPointer (c);
        float* y = historyOrdered.getWritePointer (c);
        for (int j = 0; j < latency; ++j)
            y[j] = h[(historyPosition + j) % latency];
    }
    engineInputAlignment.clear();
    // Run only to load the line; what comes out in historyOrdered is not used.
    engineInputAlignment.process (historyOrdered, latency);
    bypassAlignment.clear();
    alignmentsParked = false;
}

void MultiEngineModule::applyTone (int channels, int numSamples) noexcept
{
    const float coefficient = toneCoefficient;
    // At rest one pair of gains serves the whole block; while the tone moves, the branch at the
    // end recomputes them per sample.
    if (! toneRamp.isSmoothing())
    {
        updateToneGains (toneRamp.getCurrentValue());
        if (channels == 2)
        {
            // Both channels per sample, so that their recursions overlap.
            float* x[2] = { wet.getWritePointer (0), wet.getWritePointer (1) };
            float lp[2] = { toneStates[0], toneStates[1] };
            if (toneActive)
            {
                const float lowG = toneLowGain, highG = toneHighGain;
                for (int i = 0; i < numSamples; ++i)
                    for (int c = 0; c < 2; ++c)
                    {
                        // Splits the sample into a low part, lp, and the remainder, then weights
                        // the two separately. With both gains at 1 they would add up to the input
                        // again.
                        lp[c] += (x[c][i] - lp[c]) * coefficient;
                        x[c][i] = lp[c] * lowG + (x[c][i] - lp[c]) * highG;
                    }
            }
            else
            {
                // Nothing of the filter is heard: only its state goes on, for when the tone turns on.
                const float* weights = toneWeights.data() + (maximumBlock - numSamples);
                // The decay is indexed by the sample count and the weights are the last numSamples
                // entries: with maximumBlock 512 and 100 samples they start at 412, so the newest
                // sample meets the last weight.
                const double decay = toneDecays[(size_t) numSamples];
                for (int c = 0; c < 2; ++c)
                    lp[c] = carry (x[c], weights, decay, lp[c], numSamples);
            }
            toneStates[0] = lp[0];
            toneStates[1] = lp[1];
        }
        else for (int c = 0; c < channels; ++c)
        {
            auto* x = wet.getWritePointer (c);
            float lp = toneStates[c];
            if (toneActive)
            {
                const float lowG = toneLowGain, highG = toneHighGain;
                for (int i = 0; i < numSamples; ++i)
                {
                    lp += (x[i] - lp) * coefficient;
                    x[i] = lp * lowG + (x[i] - lp) * highG;
                }
            }
            else
            {
                lp = carry (x, toneWeights.data() + (maximumBlock - numSamples), toneDecays[(size_t) numSamples], lp, numSamples);
            }
            toneStates[c] = lp;
        }
    }
    else
    {
        float* x[2] = { wet.getWritePointer (0), wet.getWritePointer (1) };
        for (int i = 0; i < numSamples; ++i)
        {
            updateToneGains (toneRamp.getNextValue());
            for (int c = 0; c < channels; ++c)
            {
                auto& lp = toneStates[c];
                const float v = x[c][i];
                // The state follows the input even while the tilt is off, so a ramp passing
                // through zero picks the filter up without a jump.
                lp += (v - lp) * coefficient;
                if (toneActive)
                    x[c][i] = lp * toneLowGain + (v - lp) * toneHighGain;
            }
        }
    }
    // A NaN or infinity in the recursion would otherwise persist into all later blocks.
    for (auto& s : toneStates)
        if (! std::isfinite (s))
            s = 0.0f;
}

void MultiEngineModule::processActive (juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept
{
    // The engines and these lines stood still during sleep and still hold old audio. The dry line
    // is not cleared, because processAsleep kept it running.
    if (asleep)
    {
        asleep = false;
        for (int i = 0; i < engineCount(); ++i)
            resetEngine (i);
        for (auto& a : engineAlignments)
            a.clear();
        engineInputAlignment.clear();
        bypassAlignment.clear();
        inputHistory.clear();
        historyPosition = 0;
        alignmentsParked = false;
        router.reset();
        bandTailCountdown = 0;
        toneStates[0] = toneStates[1] = 0.0f;
        // 30 ms for the engines to run unheard before the fade-in, 1323 samples at 44100 Hz.
        settleCountdown = (int) (sampleRate * 0.03);
    }

    setRampTargets();
    // Tested before the countdown is lowered: with blocks of 512 it reads 1323, 811, 299 and 0, so
    // the fade-in starts with the fourth block.
    onRamp.setTargetValue (on && settleCountdown < 1 ? 1.0f : 0.0f);
    settleCountdown = std::max (0, settleCountdown - numSamples);

    const int engines = engineCount();
    const bool warm = enginesRunWarm();
    const double crossfadeLength = sampleRate * 0.04;

    for (int start = 0; start < numSamples; start += maximumBlock)
    {
        const int n = std::min (maximumBlock, numSamples - start);

        // Writing the output further down drops the buffer's cleared flag, so later slices of the
        // same call take the copying branch.
        if (buffer.hasBeenCleared())
            work.clear();
        else
            for (int c = 0; c < channels; ++c)
                work.copyFrom (c, 0, buffer, c, start, n);

        const bool routed = router.process (work, channels, n, on);
        // Unrouted and past the band tail, the aligned engine input and bypass go unheard:
        // their lines are left as they are (the bypass's holds zeros by then) and the input's
        // last samples are kept aside, to be put back in its line when routing starts.
        const bool alignedUnheard = ! routed && bandTailCountdown == 0 && latency > 0;
        if (routed)
        {
            // Once routing stops, the aligned lines still hold this many samples of routed audio,
            // so the routed mix has to go on until they have drained.
            bandTailCountdown = latency;
            if (alignmentsParked)
                restoreAlignments();
        }
        else if (latency > 0 && ! alignedUnheard)
        {
            // While the tail drains, the lines are fed the plain input and an empty bypass, which
            // makes the routed mix turn into the plain one without a step.
            for (int c = 0; c < 2; ++c)
                router.engineInput().copyFrom (c, 0, work, c, 0, n);
            router.bypass().clear (0, n);
        }
        alignmentsParked = alignedUnheard;
        // Must follow restoreAlignments: the history then ends just before this slice, whose
        // samples enter the line further down. Stored earlier, they would be in it twice.
        if (latency > 0)
            keepInputHistory (n);
        const auto& engineIn = routed ? router.engineInput() : work;

        for (int e = 0; e < engines; ++e)
        {
            juce::AudioBuffer<float>* out = nullptr;
            if (e == currentEngine)
                out = &wet;
            else if (e == previousEngine && crossfadeCountdown > 0)
                out = &previousWet;
            else if (warm)
                out = &scratch;
            // A cold engine that is neither current nor fading out is not rendered at all.
            if (out == nullptr)
                continue;
            renderEngine (e, engineIn, *out, channels, n);
            if (out == &scratch)
                engineAlignments[(size_t) e].feed (*out, n); // warm: only its line goes on
            else
                engineAlignments[(size_t) e].process (*out, n);
        }

        // Delays work in place, so it has to wait until the engines have read their input, which
        // is this same buffer when nothing is routed. The routed input below waits for the same
        // reason.
        dryAlignment.process (work, n);
        if (routed || (latency > 0 && ! alignedUnheard))
        {
            engineInputAlignment.process (router.engineInput(), n);
            bypassAlignment.process (router.bypass(), n);
        }

        if (crossfadeCountdown > 0 && previousEngine >= 0)
        {
            // Copied so that both channels fade from the same point; the member is lowered once,
            // after the loop.
            const int countdown = crossfadeCountdown;
            for (int c = 0; c < channels; ++c)
            {
                auto* w = wet.getWritePointer (c);
                const auto* p = previousWet.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                {
                    // Runs from 0 to 1: with 882 of 1764 samples left it is 0.5, and both gains
                    // are about 0.707. The limit holds it at 1 when the fade ends inside the
                    // slice.
                    const float t = (float) juce::jlimit (0.0, 1.0, 1.0 - (countdown - i) / crossfadeLength);
                    w[i] = w[i] * std::sin (t * dsp::kHalfPiF) + p[i] * std::cos (t * dsp::kHalfPiF);
                }
            }
            crossfadeCountdown -= n;
            if (crossfadeCountdown <= 0)
            {
                // A cold engine stops being rendered here and would otherwise bring back its old
                // tail when chosen again.
                if (! warm)
                    resetEngine (previousEngine);
                previousEngine = -1;
                crossfadeCountdown = 0;
            }
        }

        // Applied after the crossfade and before the mix, so the tone colours the engines' blended
        // output and leaves the dry signal alone.
        applyTone (channels, n);

        auto* dv = dryValues.data();
        auto* wv = wetValues.data();
        auto* lv = levelValues.data();
        auto* ov = onValues.data();
        fillRamp (dryGain, dv, n);
        fillRamp (wetGain, wv, n);
        fillRamp (levelRamp, lv, n);
        fillRamp (onRamp, ov, n);

        const bool routedMix = routed || bandTailCountdown > 0;
        const MixLanes lanes { dv, wv, lv, ov };
        for (int c = 0; c < channels; ++c)
        {
            const auto* dry = work.getReadPointer (c);
            const auto* w = wet.getReadPointer (c);
            auto* y = buffer.getWritePointer (c, start);
            if (routedMix)
                mixRouted (lanes, router.engineInput().getReadPointer (c), router.bypass().getReadPointer (c), dry, w, y, n);
            else
                mixPlain (lanes, dry, w, y, n);
        }

        // Lowered after the mix, which needs the count from before this slice. With latency 1000
        // and slices of 512 it reads 1000, 488 and 0, so two slices after routing stops still use
        // the routed mix.
        if (! routed)
            bandTailCountdown = std::max (0, bandTailCountdown - n);
    }
}
} // namespace vx::fx
