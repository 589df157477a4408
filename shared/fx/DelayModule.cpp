/*
 * Runs an in-place stereo echo: the input gain feeds a delay, whose output passes the tape stages,
 * two cut filters and a phaser before it is mixed with the dry signal. prepare must come before
 * process, and settings handed over between blocks become targets at the start of the next one.
 * Switching off closes the delay's input but keeps the wet path running, so echoes fade by
 * themselves. Once that path has been quiet for long enough, process only passes the input through
 * until the switch is turned on or the module is reset.
 */
#include "DelayModule.h"

#include "shared/dsp/OutputGuard.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace vx::fx
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr float kHalfPi = 1.5707963f;

/** The dry/wet and level mix with ramps at rest. The guard is guardSample as one select (a
    NaN or infinity fails the comparison too), and no buffer overlaps another: the loop
    vectorises. */
void mixSettled (const float* __restrict dry, const float* __restrict wet, const float* __restrict on,
                 float* __restrict out, int n, float d, float w, float v) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float m = dry[i] * d + wet[i] * w;
        // The switch fades the level in as well: with m = 0.5, v = 0.8 and on = 0.5 the result is
        // 0.45, and with on = 0 the level has no effect.
        const float y = m + on[i] * (m * v - m);
        out[i] = std::abs (y) <= 64.0f ? y : 0.0f;
    }
}

/** The input gain with its ramp at rest, over non-overlapping buffers: the loop vectorises. */
void inputSettled (const float* __restrict x, const float* __restrict on, float* __restrict dry,
                   float* __restrict toTape, int n, float g) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        dry[i] = x[i] + (x[i] * g - x[i]) * on[i];
        // The feed is scaled by the switch a second time, so at on = 0 the delay gets silence
        // while dry still carries the plain input.
        toTape[i] = dry[i] * on[i];
    }
}

/** The largest magnitude of both channels, four at a time. A NaN never wins a comparison,
    as in the running max (loudest < x ? x : loudest) it stands for. */
float loudestOf (const float* left, const float* right, int n) noexcept
{
    // Clearing the sign bit gives the absolute value of a float.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 most = _mm_setzero_ps();
    int i = 0;
    for (; i + 3 < n; i += 4)
    {
        const __m128 a = _mm_and_ps (_mm_loadu_ps (left + i), magnitude);
        const __m128 b = _mm_and_ps (_mm_loadu_ps (right + i), magnitude);
        // _mm_max_ps returns its second operand when either one is NaN, so most has to stay second
        // to keep the running value.
        most = _mm_max_ps (_mm_max_ps (b, a), most);
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, most);
    float loudest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    for (; i < n; ++i)
        loudest = std::max (loudest, std::max (std::abs (left[i]), std::abs (right[i])));
    return loudest;
}

// The JUCE filter handles one channel, so the samples are wrapped as a mono block and each side
// needs a filter object of its own.
void runFilter (juce::dsp::IIR::Filter<float>& filter, float* samples, int n) noexcept
{
    float* channels[1] = { samples };
    juce::dsp::AudioBlock<float> block (channels, 1, (size_t) n);
    // The block form snaps states at or below 1e-8 to zero after the run.
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

// A second-order Butterworth high-pass from the bilinear transform, for hz between 0 and half the
// sample rate. The order is b0, b1, b2, a1, a2, already divided by a0. b0 + b1 + b2 is 0, which
// blocks DC. Writing into the existing object allocates nothing and reaches both sides at once.
void DelayModule::designLowCut (float hz) noexcept
{
    const double c = std::tan (kPi * hz / sampleRate);
    const double d = 1.0 / (1.0 + std::sqrt (2.0) * c + c * c);
    auto* k = lowCutCoefficients->getRawCoefficients();
    k[0] = (float) d;
    k[1] = (float) (-2.0 * d);
    k[2] = (float) d;
    k[3] = (float) (2.0 * d * (c * c - 1.0));
    k[4] = (float) (d * (1.0 - std::sqrt (2.0) * c + c * c));
}

// The matching low-pass, with c as the reciprocal of the tangent. Its gain is 1 at DC and 0 at
// half the sample rate, where b0 - b1 + b2 cancels.
void DelayModule::designHighCut (float hz) noexcept
{
    const double c = 1.0 / std::tan (kPi * hz / sampleRate);
    const double d = 1.0 / (1.0 + std::sqrt (2.0) * c + c * c);
    auto* k = highCutCoefficients->getRawCoefficients();
    k[0] = (float) d;
    k[1] = (float) (2.0 * d);
    k[2] = (float) d;
    k[3] = (float) (2.0 * d * (1.0 - c * c));
    k[4] = (float) (d * (1.0 - std::sqrt (2.0) * c + c * c));
}

void DelayModule::updateFilters (bool force) noexcept
{
    // The coefficient objects exist only after prepare, and this method is public, so an earlier
    // call does nothing.
    if (lowCutCoefficients == nullptr || highCutCoefficients == nullptr)
        return;

    const float low = settings.lowCutHz, high = settings.highCutHz;
    // Tiny changes do not trigger a new design. force is needed after a change of sample rate,
    // when the same frequency requires other coefficients.
    if (force || std::abs (low - lowCutApplied) > 0.001f)
    {
        lowCutApplied = low;
        // A cut at the end of its range counts as off: 20.4 Hz skips the filter and 21 Hz runs it.
        // The high cut likewise runs only below 19999.5 Hz.
        lowCutActive = low > lowCutFloor + 0.5f;
        if (lowCutActive)
            designLowCut (low);
    }
    if (force || std::abs (high - highCutApplied) > 0.001f)
    {
        highCutApplied = high;
        highCutActive = high < highCutCeiling - 0.5f;
        if (highCutActive)
            designHighCut (high);
    }
}

void DelayModule::prepare (double newRate, int newMaximumBlock)
{
    sampleRate = newRate > 0.0 ? newRate : 44100.0;
    maximumBlock = newMaximumBlock < 2 ? 1 : newMaximumBlock;

    // The short head must be chosen before the transport's first preparation.
    if (! tape.transport.hasShortHead())
        tape.transport.setShortHead (true);
    tape.transport.prepare (sampleRate);
    tape.character.prepare (sampleRate);
    phaser.prepare (sampleRate);
    delay.prepare (sampleRate);

    // The neutral second-order set matters for its size: it provides the five raw values that the
    // design methods overwrite.
    if (lowCutCoefficients == nullptr)
        lowCutCoefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    if (highCutCoefficients == nullptr)
        highCutCoefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    // Left and right point to the same coefficients and differ only in state. The resets below
    // then size that state here, not during audio.
    lowCutLeft.coefficients = lowCutRight.coefficients = lowCutCoefficients;
    highCutLeft.coefficients = highCutRight.coefficients = highCutCoefficients;
    updateFilters (true);
    lowCutLeft.reset();
    lowCutRight.reset();
    highCutLeft.reset();
    highCutRight.reset();

    // Read only after both stages are prepared. At 48 kHz a sum of 480 samples is 0.01 s, so
    // pushSettings would ask the delay for 0.49 s to place an echo at 0.5 s.
    tapeSectionSamples = tape.transport.getBaseDelay() + tape.character.getBaseDelay();
    tapeSectionSeconds = (float) (tapeSectionSamples / sampleRate);

    dryBuffer.setSize (2, maximumBlock);
    tapeInputBuffer.setSize (2, maximumBlock);
    tapeOutputBuffer.setSize (2, maximumBlock);
    phaserBuffer.setSize (2, maximumBlock);
    onValues.assign ((size_t) maximumBlock, 0.0f);

    const int steps = dsp::rampSamples (sampleRate);
    for (auto* ramp : { &dryRamp, &wetRamp, &inputRamp, &levelRamp, &onRamp })
        ramp->reset (steps);

    // Sets all targets from the current settings; the snaps after it jump there, so playback
    // starts without a fade. It needs tapeSectionSeconds from above.
    pushSettings();
    tape.transport.snapAmount();
    delay.snapDelays();
    dryRamp.setCurrentAndTargetValue (dryRamp.getTargetValue());
    wetRamp.setCurrentAndTargetValue (wetRamp.getTargetValue());
    onRamp.setCurrentAndTargetValue (onRamp.getTargetValue());
    inputRamp.setCurrentAndTargetValue (inputRamp.getTargetValue());
    levelRamp.setCurrentAndTargetValue (levelRamp.getTargetValue());

    wakePending = false;
    silentSamples = 0;
    // 6.25 s of quiet, which is 300000 samples at 48 kHz.
    silenceThreshold = (int) (6.25 * sampleRate);
}

void DelayModule::reset() noexcept
{
    // Ends sleep too: with the count at 0 the next process call takes the full path, where a
    // pending wake is handled.
    silentSamples = 0;
    tape.transport.reset();
    tape.character.reset();
    phaser.reset();
    delay.reset();
    lowCutLeft.reset();
    lowCutRight.reset();
    highCutLeft.reset();
    highCutRight.reset();
}

void DelayModule::pushSettings() noexcept
{
    const auto& s = settings;
    // The tape section adds its own delay later, so it is subtracted here; very short times stop
    // at 1 ms.
    delay.setDelaySeconds (std::max (s.leftSeconds - tapeSectionSeconds, 0.001f), std::max (s.rightSeconds - tapeSectionSeconds, 0.001f));
    delay.setFeedback (s.feedbackAmount);
    // Clamped before the cast, so an out-of-range setting cannot become an undefined routing.
    delay.setRouting ((dsp::TapeDelay::Routing) std::clamp (s.routingMode, 0, 2));

    tape.transport.setAmount (std::clamp (s.flutterAmount, 0.0f, 1.0f));

    const float t = s.tapeAmount;
    // One control drives three effects: an amount of 0.6 gives character 0.3, loop drive 3 and
    // attack loss 0.3.
    const float limited = t < 0.0f ? 0.0f : std::min (t, 1.0f);
    tape.character.setAmount (std::clamp (0.5f * limited, 0.0f, 1.0f));
    delay.setLoopDrive (5.0f * limited);
    delay.setLoopAttackLoss (0.5f * limited);

    updateFilters (false);
    delay.setModulation (s.driftAmount);

    const float mix = s.mixAmount;
    // An equal-power mix: at 0.5 both gains are about 0.707. Switched off, dry goes to 1 while wet
    // keeps its gain, which leaves the echoes audible.
    dryRamp.setTargetValue (s.isOn ? std::cos (mix * kHalfPi) : 1.0f);
    wetRamp.setTargetValue (std::sin (mix * kHalfPi));
    onRamp.setTargetValue (s.isOn ? 1.0f : 0.0f);
    inputRamp.setTargetValue (s.inputGain);
    levelRamp.setTargetValue (s.outputLevel);
}

void DelayModule::sleep (juce::AudioBuffer<float>& buffer, int inputChannels, int outputChannels, int n) noexcept
{
    wakePending = true;
    // These ramps keep moving in sleep so that they are up to date on waking. The dry and switch
    // ramps are at rest whenever process calls this.
    wetRamp.skip (n);
    inputRamp.skip (n);
    levelRamp.skip (n);

    float* left = buffer.getWritePointer (0);
    const bool stereoIn = inputChannels >= 2 && buffer.getNumChannels() >= 2;
    const float* right = stereoIn ? buffer.getReadPointer (1) : left;

    if (outputChannels < 2 || buffer.getNumChannels() < 2)
    {
        // With one input channel right points to left, so the average is just the guarded input.
        for (int i = 0; i < n; ++i)
            left[i] = 0.5f * (dsp::guardSample (left[i]) + dsp::guardSample (right[i]));
        return;
    }

    float* outRight = buffer.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float l = dsp::guardSample (left[i]);
        outRight[i] = dsp::guardSample (right[i]);
        left[i] = l;
    }
}

void DelayModule::process (juce::AudioBuffer<float>& buffer, int inputChannels, int outputChannels, int n) noexcept
{
    n = std::min (n, buffer.getNumSamples());
    if (n < 1 || outputChannels < 1 || buffer.getNumChannels() < 1)
        return;

    // Runs before the sleep test, so new targets are taken over even while asleep.
    pushSettings();

    // The switch and dry fades must be finished, or the change to plain pass-through would be a
    // jump. The long silence count keeps a quiet gap between two echoes from being taken for their
    // end.
    if (! settings.isOn && onRamp.getCurrentValue() == 0.0f && ! onRamp.isSmoothing() && ! dryRamp.isSmoothing()
        && silentSamples >= silenceThreshold)
    {
        sleep (buffer, inputChannels, outputChannels, n);
        return;
    }
    // Delay times may have changed during sleep; snapping avoids a glide from the old ones. The
    // count restarts so that the module does not fall asleep again at once.
    if (wakePending)
    {
        wakePending = false;
        silentSamples = 0;
        delay.snapDelays();
    }

    const bool stereoIn = inputChannels >= 2 && buffer.getNumChannels() >= 2;
    const bool stereoOut = outputChannels >= 2 && buffer.getNumChannels() >= 2;
    float* ioLeft = buffer.getWritePointer (0);
    float* ioRight = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : ioLeft;
    const float phaserAmount = settings.phaserAmount;

    float* dryL = dryBuffer.getWritePointer (0);
    float* dryR = dryBuffer.getWritePointer (1);
    float* inL = tapeInputBuffer.getWritePointer (0);
    float* inR = tapeInputBuffer.getWritePointer (1);
    float* tapeL = tapeOutputBuffer.getWritePointer (0);
    float* tapeR = tapeOutputBuffer.getWritePointer (1);
    float* phL = phaserBuffer.getWritePointer (0);
    float* phR = phaserBuffer.getWritePointer (1);
    float* on = onValues.data();

    // Hosts may pass more than the prepared size: 1000 samples with a maximum of 512 run as 512
    // and 488.
    for (int start = 0; start < n; start += maximumBlock)
    {
        const int count = std::min (n - start, maximumBlock);
        const float* l = ioLeft + start;
        const float* r = stereoIn ? ioRight + start : l;

        // Ramps at rest give the same value every sample: those loops run with a constant,
        // which the compiler vectorises.
        if (onRamp.isSmoothing())
            for (int i = 0; i < count; ++i)
                on[i] = onRamp.getNextValue();
        else
            std::fill (on, on + count, onRamp.getNextValue());

        // One gain value serves both sides, so the ramp advances once per sample. The input is
        // copied to the dry buffers here, before the mix overwrites it in place.
        if (inputRamp.isSmoothing())
            for (int i = 0; i < count; ++i)
            {
                const float g = inputRamp.getNextValue();
                dryL[i] = l[i] + (l[i] * g - l[i]) * on[i];
                dryR[i] = r[i] + (r[i] * g - r[i]) * on[i];
                inL[i] = dryL[i] * on[i];
                inR[i] = dryR[i] * on[i];
            }
        else
        {
            const float g = inputRamp.getNextValue();
            inputSettled (l, on, dryL, inL, count, g);
            inputSettled (r, on, dryR, inR, count, g);
        }

        // Runs with the switch off as well, fed with silence, which is what lets the feedback ring
        // out.
        delay.process (inL, inR, tapeL, tapeR, count);
        tape.transport.process (tapeL, tapeR, count);
        tape.character.process (tapeL, tapeR, count);

        if (lowCutActive)
            runFilter (lowCutLeft, tapeL, count);
        if (highCutActive)
            runFilter (highCutLeft, tapeL, count);
        if (lowCutActive)
            runFilter (lowCutRight, tapeR, count);
        if (highCutActive)
            runFilter (highCutRight, tapeR, count);

        if (phaserAmount > 0.0f)
        {
            phaser.process (tapeL, tapeR, phL, phR, count);
            for (int i = 0; i < count; ++i)
            {
                // A crossfade: an amount of 0.25 leaves three quarters of the tape signal and adds
                // one quarter of the phaser's.
                tapeL[i] += (phL[i] - tapeL[i]) * phaserAmount;
                tapeR[i] += (phR[i] - tapeR[i]) * phaserAmount;
            }
        }

        const float loudest = loudestOf (tapeL, tapeR, count);
        // Measured before the wet gain, so a mix of 0 does not pass for silence. One sample at
        // 1e-6 or above restarts the count, and the upper limit keeps the integer from
        // overflowing.
        silentSamples = loudest < 1e-6f ? std::min (silentSamples + count, silenceThreshold) : 0;

        float* outL = ioLeft + start;
        float* outR = ioRight + start;
        // The constant form needs all three ramps at rest; if one still moves, the loop below
        // steps them together.
        if (! dryRamp.isSmoothing() && ! wetRamp.isSmoothing() && ! levelRamp.isSmoothing())
        {
            const float d = dryRamp.getNextValue(), w = wetRamp.getNextValue(), v = levelRamp.getNextValue();
            if (stereoOut)
            {
                mixSettled (dryL, tapeL, on, outL, count, d, w, v);
                mixSettled (dryR, tapeR, on, outR, count, d, w, v);
            }
            else
            {
                // Both sides into the phaser buffers (free by now), then their average.
                mixSettled (dryL, tapeL, on, phL, count, d, w, v);
                mixSettled (dryR, tapeR, on, phR, count, d, w, v);
                for (int i = 0; i < count; ++i)
                    outL[i] = 0.5f * (phL[i] + phR[i]);
            }
            continue;
        }
        for (int i = 0; i < count; ++i)
        {
            const float d = dryRamp.getNextValue();
            const float w = wetRamp.getNextValue();
            const float v = levelRamp.getNextValue();
            const float o = on[i];
            const float mL = dryL[i] * d + tapeL[i] * w;
            const float mR = dryR[i] * d + tapeR[i] * w;
            const float yL = dsp::guardSample (mL + o * (mL * v - mL));
            const float yR = dsp::guardSample (mR + o * (mR * v - mR));
            if (stereoOut)
            {
                outL[i] = yL;
                outR[i] = yR;
            }
            else
            {
                // Each side is guarded before the average, as in the settled path, so a bad sample
                // on one side does not wipe out the other.
                outL[i] = 0.5f * (yL + yR);
            }
        }
    }
}
} // namespace vx::fx
