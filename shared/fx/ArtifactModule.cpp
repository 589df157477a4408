/*
 * Renders five stereo effects, chosen by an engine number: a ring modulator, a crusher, a
 * level-driven degrader, a drive and a compressor. The setters turn user settings into targets and
 * coefficients, prepareEngines derives what depends on the sample rate and sizes the work buffers,
 * and renderEngine copies the input to the output and processes it there. The ring modulator,
 * degrader and compressor cut a block into runs that fit their work lanes, and alternate
 * sample-by-sample recursions with loops that vectorise. Their state goes back into members after
 * each run, so control steps and filters carry on across run and block borders.
 */
#include "ArtifactModule.h"
#include "shared/dsp/Coefficients.h"
#include "shared/dsp/CpuFeatures.h"

#include "shared/dsp/FastMath.h"
#include "shared/dsp/SoftKnee.h"
#include "shared/dsp/StudioCompRatios.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>

namespace vx::fx
{
namespace
{
/** State-variable low-pass design with the cutoff kept between 10 Hz and 0.49 x rate. */
dsp::SvfCoefficients designLowPass (float cutoff, double sampleRate) noexcept
{
    // The upper bound is applied last, so it wins over the 10 Hz floor. At 48 kHz the cutoff stops
    // at 23520 Hz, short of half the rate.
    const double f = std::min ((double) std::max (cutoff, 10.0f), 0.49 * sampleRate);
    return dsp::SvfCoefficients::lowPass (f, sampleRate);
}

float fraction (float phase) noexcept { return phase - std::floor (phase); }

/** fraction() of a phase in 0 .. 2 (a wrapped phase plus a step below one), equal to it
    there; it keeps the floor's conversions out of the phase recursions. */
float wrapPhase (float phase) noexcept { return phase - (phase >= 1.0f ? 1.0f : 0.0f); }

// Only the top is clamped. The callers choose a fixed value for a negative percentage without
// coming here, since a negative base with a fractional exponent would give NaN.
float percentCurve (float percent, float exponent) noexcept { return std::pow (std::min (1.0f, percent / 100.0f), exponent); }

/** The one-pole coefficient of a time in milliseconds (at least 0.001). */
float coefficientForMs (float ms, float sampleRate) noexcept
{
    return (float) dsp::onePoleForSeconds ((double) std::max (ms, 0.001f) * 0.001, (double) sampleRate);
}

// The degrader's grind shaper eight wide where the processor has AVX2: the same inline
// functions lane by lane (no fused multiply-add), so the values are the same as four wide.

inline __attribute__ ((always_inline)) void grindShaperRun (float* __restrict x, const float* __restrict dirt, float grind,
                                                           int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float g = grind * dirt[i];
        // More grind raises the drive into tanh and lowers the level after it: g = 0.5 gives 0.6
        // tanh(4.5 x), g = 1 gives 0.2 tanh(8 x).
        const float shaped = dsp::fast::tanh (x[i] * (1.0f + 7.0f * g)) * (1.0f - 0.8f * g);
        // The shaped value is computed for each sample and then chosen or dropped, which keeps the
        // loop free of branches. Samples with next to no dirt or grind keep their exact value.
        x[i] = dirt[i] > 0.0001f && g > 0.0001f ? shaped : x[i];
    }
}

void grindShaper (float* x, const float* dirt, float grind, int n) noexcept
{
    dsp::runForCpu ([&] (auto) VX_CPU_BODY { grindShaperRun (x, dirt, grind, n); });
}

inline float kneeCurve (float slope, float d) noexcept
{
    return dsp::softKneeGain (slope, d);
}

// The curves between the compressor's recursions, over whole runs: eight wide where the
// processor has AVX2, as the grind shaper.
inline __attribute__ ((always_inline)) void compLevelsRun (float* __restrict power, const float* __restrict slope,
                                                          const float* __restrict thr, float* __restrict kRef,
                                                          float* __restrict target, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // The tiny offset keeps the logarithm finite: a power of zero comes out near -181 dB. The
        // power lane is overwritten here, so later readers of it get decibels.
        const float level = 10.0f * dsp::fast::log10 (power[i] + 1e-18f) - 0.96f;
        power[i] = level;
        // The gain the curve gives a signal of mean power 0.01, because 10 log10(0.01) - 0.96 =
        // -20.96. It follows the threshold and slope of the same sample, and the automatic makeup
        // is built on it.
        kRef[i] = kneeCurve (slope[i], -20.96f - thr[i]);
        target[i] = kneeCurve (slope[i], level - thr[i]);
    }
}

inline __attribute__ ((always_inline)) void compOutputPowerRun (float* __restrict target, const float* __restrict pIn,
                                                               const float* __restrict gain, const float* __restrict kRef,
                                                               int n) noexcept
{
    // Subtracting kRef leaves only the gain change beyond that at the reference level. With a gain
    // of -6 dB and kRef of -3 dB the power is scaled by -3 dB, about 0.5. The makeup adds -kRef
    // itself, so counting it here would compensate twice.
    for (int i = 0; i < n; ++i)
        target[i] = pIn[i] * dsp::fast::exp2 ((gain[i] - kRef[i]) * 0.33219281f); // 10^(dB / 10)
}

inline __attribute__ ((always_inline)) void compDifferenceRun (float* __restrict inAvg, const float* __restrict outAvg,
                                                              int n) noexcept
{
    // With both averages at zero this divides zero by zero. The result is harmless only because
    // renderCompRun skips samples whose valid lane is 0.
    for (int i = 0; i < n; ++i)
        inAvg[i] = juce::jlimit (-18.0f, 18.0f, 10.0f * dsp::fast::log10 (inAvg[i] / outAvg[i]));
}

inline __attribute__ ((always_inline)) void compGainRun (float* total, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        total[i] = dsp::fast::dbToGain (total[i]);
}

void compLevels (float* power, const float* slope, const float* thr, float* kRef, float* target, int n) noexcept
{
    dsp::runForCpu ([&] (auto) VX_CPU_BODY { compLevelsRun (power, slope, thr, kRef, target, n); });
}

void compOutputPower (float* target, const float* pIn, const float* gain, const float* kRef, int n) noexcept
{
    dsp::runForCpu ([&] (auto) VX_CPU_BODY { compOutputPowerRun (target, pIn, gain, kRef, n); });
}

void compDifference (float* inAvg, const float* outAvg, int n) noexcept
{
    dsp::runForCpu ([&] (auto) VX_CPU_BODY { compDifferenceRun (inAvg, outAvg, n); });
}

void compGain (float* total, int n) noexcept
{
    dsp::runForCpu ([&] (auto) VX_CPU_BODY { compGainRun (total, n); });
}
} // namespace

ArtifactModule::ArtifactModule()
{
    tube.driveTarget = tube.driveSmoothed1 = tube.driveSmoothed2 = 0.35f;
    tube.gate = 1.0f;
    tube.updateDrive();
    // A pass-through filter (b0 = a0 = 1, the rest 0). The object has to exist from the start,
    // because setDrive assigns into it rather than allocating a new one.
    midsCoefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

// The compressor's wet signal is the dry one times a gain, so its weights are linear and add up to
// 1. The other engines use the equal-power pair: at a mix of 0.5 both weights are 0.707, and their
// squares add up to 1. wetGainFor must keep to the same law for each engine.
float ArtifactModule::dryGainFor (int engine, float mix) const
{
    return engine == comp ? 1.0f - mix : std::cos (mix * dsp::kHalfPiF);
}

float ArtifactModule::wetGainFor (int engine, float mix) const
{
    return engine == comp ? mix : std::sin (mix * dsp::kHalfPiF);
}

//==============================================================================
void ArtifactModule::setSettings (const Settings& s) noexcept
{
    setCommonSettings (s.common);
    setCrasher (s.crasher);
    setRingMod (s.ringMod);
    setDegrader (s.rust);
    setDrive (s.drive);
    setComp (s.comp);
}

// 0 percent keeps 16 bits, 50 leaves about 8.6 and 100 or more leaves 4. The result need not be
// whole, since setCrasher only derives a step size from it.
float ArtifactModule::crasherBits (float percent) noexcept
{
    return percent < 0.0f ? 16.0f : juce::jlimit (1.0f, 24.0f, 16.0f - 12.0f * percentCurve (percent, 0.7f));
}

// The hold length grows as a power of two over the square root of the percentage: 0 gives 1
// sample, 25 gives 4 and 100 gives 16. A hold of 1 means no rate reduction.
int ArtifactModule::crasherHold (float percent) noexcept
{
    return percent < 0.0f ? 1
                          : juce::jlimit (1, 16, (int) std::lround (std::pow (2.0f, 4.0f * std::sqrt (std::min (1.0f, percent / 100.0f)))));
}

// Geometric from 400 Hz at 0 percent to 20 kHz at 100. The exponent of 0.4 opens the filter early:
// 50 percent already gives about 7.8 kHz. Negative input counts as fully closed.
float ArtifactModule::crasherLowPass (float percent) noexcept
{
    return percent < 0.0f ? 400.0f : juce::jlimit (400.0f, 20000.0f, 400.0f * std::pow (50.0f, percentCurve (percent, 0.4f)));
}

// Geometric from 2 Hz to 3000 Hz, so equal moves along the curve multiply the frequency by equal
// ratios. 50 percent lands near 249 Hz.
float ArtifactModule::ringFrequency (float percent) noexcept
{
    return percent < 0.0f ? 2.0f : juce::jlimit (2.0f, 3000.0f, 2.0f * std::pow (1500.0f, percentCurve (percent, 0.6f)));
}

float ArtifactModule::ringLowPass (float percent) noexcept
{
    return percent < 0.0f ? 300.0f : juce::jlimit (300.0f, 20000.0f, 300.0f * std::pow (66.666664f, percentCurve (percent, 0.4f)));
}

// The held rate slides geometrically from the full rate to 1500 Hz, and the hold is the sample
// rate divided by it. At 48 kHz, 50 percent gives a hold of 5 and 100 percent gives 32. A rate of
// zero takes 48000 inside the power, to avoid dividing by zero, and ends at a hold of 1 through
// the final clamp.
int ArtifactModule::driveHold (float percent, double rate) noexcept
{
    const double f = rate > 0.0 ? rate : 48000.0;
    const double p = percent < 0.0f ? 0.0 : std::pow (std::min (1.0, percent / 100.0), 1.1);
    const double target = f * std::pow (std::min (f, 1500.0) / f, p);
    return juce::jlimit (1, 512, (int) std::lround (rate / std::max (target, 1.0)));
}

// The tone is a fraction from 0 to 1, not a percentage. Full tone gives 20 kHz in mode 0 but only
// about 10.7 kHz in mode 1, where it is scaled by 0.667 first. The clamp also keeps a negative
// base out of the power.
float ArtifactModule::rustLowPass (float tone, int mode) noexcept
{
    const float base = juce::jlimit (0.0f, 1.0f, mode == 1 ? tone * 0.667f : tone);
    return std::min (20000.0f, 300.0f * std::pow (66.666664f, std::pow (base, 0.4f)));
}

void ArtifactModule::setCrasher (const CrasherSettings& s) noexcept
{
    const double sr = crusher.sampleRate;
    crusher.bits = crasherBits (s.bitsPercent);
    // The span from -1 to 1 is divided into 2^bits steps: 4 bits give 2 / 16 = 0.125.
    crusher.step = 2.0f / std::pow (2.0f, crusher.bits);
    crusher.holdFactor = crasherHold (s.ratePercent);
    // Holding N samples lowers the usable bandwidth to half the held rate, and 0.45 stays a little
    // under it. At 48 kHz with a hold of 4 the target is 5400 Hz, against a limit of 6000 Hz.
    crusher.preCutoffTarget = (float) juce::jlimit (20.0, 0.49 * sr, 0.45 * sr / crusher.holdFactor);
    crusher.postCutoffTarget = crasherLowPass (s.lowPassPercent);
    crusher.jitter = juce::jlimit (0.0f, 1.0f, s.jitterPercent / 100.0f);
}

void ArtifactModule::setRingMod (const RingModSettings& s) noexcept
{
    auto& r = ringState;
    r.frequencyTarget = ringFrequency (s.frequencyPercent);
    r.lowPassTarget = ringLowPass (s.lowPassPercent);
    r.tweak = juce::jlimit (0.0f, 1.0f, s.tweakPercent / 100.0f);
    r.rectTarget = juce::jlimit (-1.0f, 1.0f, s.rectPercent / 100.0f);
    r.mode = s.mode == 1 ? 1 : 0;
}

void ArtifactModule::setDegrader (const RustSettings& s) noexcept
{
    auto& d = degrader;
    d.grind = juce::jlimit (0.0f, 1.0f, s.grindPercent / 100.0f);
    d.mode = s.mode == 1 ? 1 : 0;
    // The mode takes part in the cutoff, so a change of mode has to renew this target even when
    // the tone stays put. The render loop glides to it.
    d.lowPassTarget = rustLowPass (rustTone, d.mode);
}

void ArtifactModule::setDrive (const DriveSettings& s) noexcept
{
    const float drivePercent = s.drivePercent, midsPercent = s.midsPercent, bitPercent = s.bitPercent, tonePercent = s.tonePercent;
    tube.driveTarget = juce::jlimit (0.0f, 1.0f, drivePercent / 100.0f);

    // Assigned into the existing coefficient set: a new set would allocate on the audio thread.
    const float g = std::pow (10.0f, (midsPercent / 100.0f * 7.0f) / 20.0f);
    *midsCoefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (tube.sampleRate, 1600.0f, 1.4f, g);

    const double rate = driveCrusher.sampleRate;
    // At 48 kHz a setting of 50 percent gives a hold of 5, and with it a pre cutoff target of 0.45
    // x 48000 / 5 = 4320 Hz. Bit depth and jitter stay fixed for this engine, so the setting acts
    // only through the hold and the two cutoff targets.
    const int hold = driveHold (bitPercent, rate);
    driveCrusher.holdFactor = hold;
    driveCrusher.preFilterOn = false;
    driveCrusher.jitter = 0.0f;
    driveCrusher.bits = 16.0f;
    driveCrusher.step = 2.0f / 65536.0f;
    driveCrusher.preCutoffTarget = (float) juce::jlimit (20.0, 0.49 * rate, 0.45 * rate / hold);
    driveCrusher.postCutoffTarget = hold < 2 ? 20000.0f : 14000.0f;

    toneActive = std::abs (tonePercent / 100.0f) > 0.0001f;
    const float u = juce::jlimit (-1.0f, 1.0f, tonePercent / 100.0f) * 0.5f + 0.5f;
    // The two gains mirror each other: -100 percent gives 1.9 to the lows and 0.52 to the highs,
    // and +100 percent swaps them. renderDrive applies them on either side of a 700 Hz split.
    toneLowGain = 1.9f - 1.38f * u;
    toneHighGain = 0.52f + 1.38f * u;
}

// setComp renews a coefficient only when its time changes. A new sample rate with the same times
// would leave both stale, so prepareEngines calls this after storing the rate.
void ArtifactModule::updateCompTimes() noexcept
{
    compState.attackCoefficient = coefficientForMs (compState.attackMs, compState.sampleRate);
    compState.releaseCoefficient = coefficientForMs (compState.releaseMs, compState.sampleRate);
}

void ArtifactModule::setComp (const CompSettings& s) noexcept
{
    auto& c = compState;
    // The sensitivity counts downwards: 20 dB of it sets the threshold at -20 dB, and negative
    // values count as 0.
    c.thresholdTarget = -juce::jlimit (0.0f, 60.0f, s.sensitivityDb);
    const float r = dsp::studiocomp::kRatioSteps[juce::jlimit (0, dsp::studiocomp::kNumRatioSteps - 1, (int) std::lround (s.ratioStep))];
    // The slope is the gain change in dB for each dB over the threshold: 4:1 gives 1/4 - 1 =
    // -0.75. Ratios of 100 and more count as a limiter with a slope of exactly -1. A ratio below 1
    // is raised to 1, so the curve cannot expand.
    c.slopeTarget = r >= 100.0f ? -1.0f : 1.0f / std::max (r, 1.0f) - 1.0f;

    const float attack = juce::jlimit (0.01f, 900.0f, s.attackMs);
    // The clamped value is compared with the stored one, so the exponential is computed only when
    // the time really moves.
    if (attack != c.attackMs)
    {
        c.attackMs = attack;
        c.attackCoefficient = coefficientForMs (attack, c.sampleRate);
    }
    const float release = juce::jlimit (1.0f, 2000.0f, s.releaseMs);
    if (release != c.releaseMs)
    {
        c.releaseMs = release;
        c.releaseCoefficient = coefficientForMs (release, c.sampleRate);
    }
    c.makeup = juce::jlimit (-12.0f, 36.0f, s.makeupDb);
    c.sidechainFilter = s.sidechainFilter;
    c.autoMakeup = s.autoMakeup;
}

//==============================================================================
void ArtifactModule::prepareEngines (double sampleRate, int maximumBlock)
{
    const double r = sampleRate > 0.0 ? sampleRate : 44100.0;

    crusher.prepare (r);

    auto& ring = ringState;
    ring.sampleRate = r;
    // The smoothers with this coefficient run once in 16 samples, so the frequency is multiplied
    // by 16 to keep the pace of 250 Hz smoothing. The factor has to match the 16-step counter in
    // renderRingRun.
    ring.controlCoefficient = (float) dsp::onePoleForHz (250.0 * 16.0, r);
    // resetRing designs its filter from the sample rate, so the rate has to be stored before this
    // call.
    resetRing();

    auto& d = degrader;
    d.sampleRate = r;
    d.envelopeAttack = (float) dsp::onePoleForHz (100.0, r);
    d.envelopeRelease = (float) dsp::onePoleForHz (3.333, r);
    d.cutoffCoefficient = (float) dsp::onePoleForHz (250.0 * 16.0, r);
    // Time constants of 0.4 s up and 1.5 s down, for a smoother that runs once in 16 samples. At
    // 48 kHz the attack moves by 1 - exp(-16 / 19200), about 0.00083 of the remaining distance per
    // step.
    d.dirtAttack = (float) (1.0 - std::exp (-16.0 / (0.4 * r)));
    d.dirtRelease = (float) (1.0 - std::exp (-16.0 / (1.5 * r)));
    d.lfoIncrement = (float) (0.7 / r);
    d.msToSamples = (float) (0.001 * r);
    // About 24 ms plus 4 slots, with the length capped at 8192. The wow reads at most 9 ms back,
    // so the ring has room to spare at common rates, and the render clamps the delay to the length
    // as well.
    d.ringLength = std::min ((int) (0.024 * r), 8188) + 4;
    // Set before resetDegrader, which designs the channel filters from lowPass and does not move
    // it to the target itself.
    d.lowPassTarget = d.lowPass = rustLowPass (rustTone, d.mode);
    resetDegrader();

    tube.prepare (r);
    driveCrusher.prepare (r);
    // At least one sample, so that the work lanes below are not empty. The scratch buffer is
    // reallocated only when its shape changes.
    const int block = std::max (maximumBlock, 1);
    if (driveScratch.getNumChannels() != 2 || driveScratch.getNumSamples() != block)
        driveScratch.setSize (2, block);
    driveScratch.clear();
    midsState[0][0] = midsState[0][1] = midsState[1][0] = midsState[1][1] = 0.0f;
    toneCoefficient = (float) dsp::onePoleForHz (700.0, r);
    toneStates[0] = toneStates[1] = 0.0f;

    auto& c = compState;
    c.sampleRate = (float) r;
    updateCompTimes();
    // One-pole times in seconds: 24 ms for the level detector, 20 ms for the settings and makeup,
    // 8 s for the two power averages and 4 s for the loudness difference. The slow pair lets the
    // automatic makeup follow the programme rather than single notes.
    c.detectorCoefficient = (float) dsp::onePoleForSeconds (0.024, r);
    c.smoothingCoefficient = (float) dsp::onePoleForSeconds (0.02, r);
    c.inputAverageCoefficient = (float) dsp::onePoleForSeconds (8.0, r);
    c.differenceCoefficient = (float) dsp::onePoleForSeconds (4.0, r);
    {
        // RBJ high-pass, Q = 1/sqrt 2, for the side chain
        const double w = dsp::kTwoPi * c.sidechainFrequency / r;
        const double cw = std::cos (w);
        const double alpha = std::sin (w) / (2.0 * 0.70710677);
        const double a0 = 1.0 + alpha;
        // Dividing by a0 here spares the sample loop that division. The three numerator terms add
        // up to zero, which is what blocks a constant offset.
        c.hpB0 = (float) ((1.0 + cw) * 0.5 / a0);
        c.hpB1 = (float) (-(1.0 + cw) / a0);
        c.hpB2 = c.hpB0;
        c.hpA1 = (float) (-2.0 * cw / a0);
        c.hpA2 = (float) ((1.0 - alpha) / a0);
    }
    // Each vector holds its lanes end to end, one block long each. The render functions get the
    // longest run back by dividing the size by the lane count, so that count must match the lanes
    // they use.
    compWork.assign ((size_t) kCompLanes * (size_t) block, 0.0f);
    rustWork.assign ((size_t) kRustLanes * (size_t) block, 0.0f);
    ringWork.assign ((size_t) kRingLanes * (size_t) block, 0.0f);
    c.meterSampleRate = (float) r;
    // One meter point covers 5 ms, which is 240 samples at 48 kHz. The minimum of 1 keeps the
    // point counter valid at very low rates.
    c.pointLength = std::max (1, (int) std::lround (0.005 * r));
    resetComp();
}

void ArtifactModule::resetEngine (int engine)
{
    switch (engine)
    {
        case ringMod: resetRing(); break;
        case crasher: crusher.reset(); break;
        case rust: resetDegrader(); break;
        case drive: resetDrive(); break;
        case comp: resetComp(); break;
        default: break;
    }
}

void ArtifactModule::resetRing() noexcept
{
    auto& r = ringState;
    r.carrierPhase = r.wobblePhase = 0.0f;
    r.counter = 0;
    for (int c = 0; c < 2; ++c)
    {
        r.filterState[c][0] = r.filterState[c][1] = 0.0f;
        r.rectMemory[c] = r.rectAccumulator[c] = 0.0f;
    }
    // The smoothed values jump to their targets, so a reset engine starts at its settings instead
    // of gliding from old ones.
    r.frequency = r.frequencyTarget;
    r.lowPass = r.lowPassTarget;
    r.rect = r.rectTarget;
    r.filter = designLowPass (r.lowPass, r.sampleRate);
    // This must be kept with the filter it describes. renderRingRun designs anew only when the
    // smoothed cutoff differs from it.
    r.designedLowPass = r.lowPass;
}

void ArtifactModule::resetDegrader() noexcept
{
    auto& d = degrader;
    for (auto& ch : d.channels)
    {
        ch.ring.fill (0.0f);
        ch.writeIndex = 0;
        ch.envelope = ch.dirt = 0.0f;
        ch.holdCounter = 0;
        ch.held = 0.0f;
        ch.filterState[0] = ch.filterState[1] = 0.0f;
        ch.quantStep = 0.0f;
        // Hold 1, step 0 and the two inputs stored below belong together: the control step
        // recomputes hold and step only when an input differs from the stored one. Changing one of
        // them alone would leave a stale pair in use.
        ch.holdFactor = 1;
        ch.bypass = d.lowPass >= 19000.0f;
        ch.filter = designLowPass (d.lowPass, d.sampleRate);
        ch.designedCutoff = d.lowPass;
        ch.stepsAmount = 0.0f;
        ch.stepsHoldScale = 1.0f;
    }
    d.random = dsp::Xorshift32 (2654435769u);
    d.walk = 0.0f;
    d.lfoPhase = 0.0f;
    d.counter = 0;
}

void ArtifactModule::resetDrive() noexcept
{
    tube.reset();
    driveCrusher.reset();
    driveScratch.clear();
    midsState[0][0] = midsState[0][1] = midsState[1][0] = midsState[1][1] = 0.0f;
    toneStates[0] = toneStates[1] = 0.0f;
}

float ArtifactModule::kneeWith (float slope, float d) noexcept
{
    return kneeCurve (slope, d);
}

float ArtifactModule::knee (float d) const noexcept
{
    return kneeWith (compState.slope, d);
}

void ArtifactModule::resetComp() noexcept
{
    auto& c = compState;
    // Threshold and slope are loaded from their targets before the makeup is worked out, because
    // knee reads the slope now in force.
    c.detectorPower = 0.0f;
    c.gainDb = 0.0f;
    c.threshold = c.thresholdTarget;
    c.slope = c.slopeTarget;
    c.inputAverage = c.outputAverage = 0.0f;
    c.loudnessDifference = 0.0f;
    // With no loudness difference measured yet, the render's automatic target is just minus the
    // knee at the reference level. Starting there avoids a makeup ramp after a reset.
    c.effectiveMakeup = c.autoMakeup ? juce::jlimit (-12.0f, 48.0f, -knee (-20.96f - c.threshold)) : c.makeup;
    c.sampleCounter = 0;
    c.inputPeak = c.outputPeak = c.lowestGain = 0.0f;
    for (auto& s : c.hpState)
        for (auto& v : s)
            v = 0.0f;
}

//==============================================================================
void ArtifactModule::renderEngine (int engine, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                                   int numChannels, int numSamples)
{
    // A mono input is copied to both channels, since the engines work in stereo. The output
    // therefore needs two channels even for mono input. An engine number outside the switch leaves
    // this copy unprocessed.
    output.copyFrom (0, 0, input, 0, 0, numSamples);
    output.copyFrom (1, 0, input, numChannels >= 2 ? 1 : 0, 0, numSamples);
    auto* l = output.getWritePointer (0);
    auto* r = output.getWritePointer (1);

    switch (engine)
    {
        case ringMod: renderRing (l, r, numSamples); break;
        case crasher: crusher.process (l, r, numSamples); break;
        case rust: renderDegrader (l, r, numSamples); break;
        case drive: renderDrive (l, r, numSamples); break;
        case comp: renderComp (l, r, numSamples); break;
        default: break;
    }
}

void ArtifactModule::renderRing (float* left, float* right, int n) noexcept
{
    // The run length is also capped at kMaxRingRun, because renderRingRun notes its segments in an
    // array of fixed size. A larger cap needs a larger array.
    const int capacity = std::min ((int) ringWork.size() / kRingLanes, kMaxRingRun);
    if (capacity < 1)
        return; // not prepared
    for (int start = 0; start < n; start += capacity)
        renderRingRun (left + start, right + start, std::min (capacity, n - start));
}

void ArtifactModule::renderRingRun (float* left, float* right, int n) noexcept
{
    // Control values and phases sample by sample, the two sines over the whole run
    // (they vectorise), then the modulation and low-pass per channel, in segments between
    // control steps so that the filter coefficients stay in registers.
    auto& s = ringState;
    const auto stride = ringWork.size() / kRingLanes;
    auto lane = [&] (int k) { return ringWork.data() + (size_t) k * stride; };
    float* carrier = lane (0); // wobble phase, then frequency, then carrier phase, then carrier
    float* frequency = lane (1);
    float* rect = lane (2);

    struct Segment
    {
        int end;
        dsp::SvfCoefficients filter;
        bool filtered;
    };
    Segment segments[kMaxRingSegments];
    int numSegments = 0;

    const float rate = (float) s.sampleRate;
    const float maxFrequency = 0.49f * rate;
    const bool octave = s.mode == 1;

    // Phases, counter and smoothed values in locals: the lane stores could alias the
    // members and would put a store and a reload into each step of the recursion.
    float wobblePhase = s.wobblePhase, frequencyNow = s.frequency, rectNow = s.rect;
    const float wobbleStep = 4.0f / rate;
    int counter = s.counter;
    for (int i = 0; i < n; ++i)
    {
        // The control values move once in 16 samples. The counter is kept between runs, so the
        // spacing does not depend on the block size.
        if (counter == 0)
        {
            frequencyNow += (s.frequencyTarget - frequencyNow) * s.controlCoefficient;
            s.lowPass += (s.lowPassTarget - s.lowPass) * s.controlCoefficient;
            rectNow += (s.rectTarget - rectNow) * s.controlCoefficient;
            // Once the glide has stopped changing the float value, the design is skipped and the
            // old coefficients stay right.
            if (s.lowPass != s.designedLowPass)
            {
                s.filter = designLowPass (s.lowPass, s.sampleRate);
                s.designedLowPass = s.lowPass;
            }
        }
        // A segment opens at the start of the run and at each control step, closing the one before
        // it. With 40 samples and a counter of 4, the control steps fall at 12 and 28, and the
        // segments are 0-12, 12-28 and 28-40. The last one keeps its provisional end n.
        if (counter == 0 || i == 0)
        {
            if (numSegments > 0)
                segments[numSegments - 1].end = i;
            // The filter is left out only when both the current cutoff and its target are at 19
            // kHz or above. A falling target thus brings it in while it is still wide open.
            segments[numSegments++] = { n, s.filter, ! (s.lowPassTarget >= 19000.0f && s.lowPass >= 19000.0f) };
        }
        carrier[i] = wobblePhase;
        frequency[i] = frequencyNow;
        rect[i] = rectNow;
        // A 4 Hz wobble. The cheap wrap subtracts 1 at most once, so it holds only for steps below
        // 1. The other branch covers rates of 4 Hz and less.
        wobblePhase = wobbleStep < 1.0f ? wrapPhase (wobblePhase + wobbleStep) : fraction (wobblePhase + wobbleStep);
        counter = (counter + 1) & 15;
    }
    s.wobblePhase = wobblePhase;
    s.frequency = frequencyNow;
    s.rect = rectNow;
    s.counter = counter;

    const float wobble = 0.6f * s.tweak;
    if (octave || wobble == 0.0f)
        std::copy (frequency, frequency + n, carrier); // frequency x (1 + 0 x sine) is the frequency
    else
    {
        dsp::fast::sinCyclesBlock (carrier, carrier, n);
        for (int i = 0; i < n; ++i)
            carrier[i] = frequency[i] * (1.0f + wobble * carrier[i]);
    }

    // The phase steps over the run first; only the wrapped sum is a recursion.
    for (int i = 0; i < n; ++i)
        carrier[i] = juce::jlimit (0.0f, maxFrequency, carrier[i]) / rate;
    float carrierPhase = s.carrierPhase;
    for (int i = 0; i < n; ++i)
    {
        // The lane gives its step and takes the phase before that step. A 12 kHz carrier at 48 kHz
        // has steps of 0.25, so the phases run 0, 0.25, 0.5, 0.75 and back to 0.
        const float step = carrier[i];
        carrier[i] = carrierPhase;
        carrierPhase = wrapPhase (carrierPhase + step); // steps below 0.49
    }
    s.carrierPhase = carrierPhase;

    dsp::fast::sinCyclesBlock (carrier, carrier, n);
    for (int i = 0; i < n; ++i)
    {
        const float sine = carrier[i];
        const float t = rect[i];
        // The sine is blended with its absolute value, whose sign follows t. At t = 1 the carrier
        // is |sine| and at -1 it is -|sine|. At 0.5 the negative half cancels out: a sine of -0.8
        // gives -0.4 + 0.4 = 0, while +0.8 stays 0.8.
        carrier[i] = t != 0.0f ? (1.0f - std::abs (t)) * sine + std::abs (sine) * t : sine;
    }

    // Both channels per sample in the low lanes of one vector, so that their filter
    // recursions overlap; the same operations per lane as one channel alone.
    const auto pair = [] (float a, float b) { return _mm_setr_ps (a, b, 0.0f, 0.0f); };
    const __m128 tweak = _mm_set1_ps (s.tweak), decay = _mm_set1_ps (0.999f), rectGain = _mm_set1_ps (1.4f);
    const __m128 two = _mm_set1_ps (2.0f), absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 s1 = pair (s.filterState[0][0], s.filterState[1][0]);
    __m128 s2 = pair (s.filterState[0][1], s.filterState[1][1]);
    __m128 memory = pair (s.rectMemory[0], s.rectMemory[1]);
    __m128 accumulator = pair (s.rectAccumulator[0], s.rectAccumulator[1]);
    int i = 0;
    for (int k = 0; k < numSegments; ++k)
    {
        const auto& segment = segments[k];
        const __m128 a1 = _mm_set1_ps (segment.filter.a1), a2 = _mm_set1_ps (segment.filter.a2), a3 = _mm_set1_ps (segment.filter.a3);
        const bool filtered = segment.filtered;
        for (; i < segment.end; ++i)
        {
            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
            __m128 v = _mm_mul_ps (_mm_set1_ps (carrier[i]), x);
            if (octave)
            {
                // Rectifying doubles the frequency of a sine but adds a constant offset. The leaky
                // sum of differences, y = 0.999 y + |x| - previous |x|, removes that offset. The
                // tweak then blends from the ring-modulated signal at 0 to 1.4 times this one at
                // 1.
                const __m128 ax = _mm_and_ps (x, absMask);
                accumulator = _mm_add_ps (_mm_mul_ps (accumulator, decay), _mm_sub_ps (ax, memory));
                memory = ax;
                v = _mm_add_ps (v, _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (rectGain, accumulator), v), tweak));
            }
            if (filtered)
            {
                // One step of a state-variable filter. Both b and l are taken from the old states,
                // so they must be ready before s1 and s2 are updated; l is the low-pass output.
                // Segments without the filter leave its states where they were.
                const __m128 u = _mm_sub_ps (v, s2);
                const __m128 b = _mm_add_ps (_mm_mul_ps (a1, s1), _mm_mul_ps (a2, u));
                const __m128 l = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (a2, s1)), _mm_mul_ps (a3, u));
                s1 = _mm_sub_ps (_mm_mul_ps (two, b), s1);
                s2 = _mm_sub_ps (_mm_mul_ps (two, l), s2);
                v = l;
            }
            _mm_store_ss (left + i, v);
            _mm_store_ss (right + i, _mm_shuffle_ps (v, v, 1));
        }
    }
    // The lanes are turned back into per-channel members here, so the next run starts where this
    // one ended.
    alignas (16) float out[4][4];
    _mm_store_ps (out[0], s1);
    _mm_store_ps (out[1], s2);
    _mm_store_ps (out[2], memory);
    _mm_store_ps (out[3], accumulator);
    for (int c = 0; c < 2; ++c)
    {
        s.filterState[c][0] = out[0][c];
        s.filterState[c][1] = out[1][c];
        s.rectMemory[c] = out[2][c];
        s.rectAccumulator[c] = out[3][c];
    }
}

void ArtifactModule::renderDegrader (float* left, float* right, int n) noexcept
{
    const int capacity = (int) rustWork.size() / kRustLanes;
    if (capacity < 1)
        return; // not prepared
    for (int start = 0; start < n; start += capacity)
        renderDegraderRun (left + start, right + start, std::min (capacity, n - start));
}

void ArtifactModule::renderDegraderRun (float* left, float* right, int n) noexcept
{
    // Three passes: envelope, dirt and wow sample by sample; the grind shaper over the run
    // (it vectorises); then hold, quantiser and low-pass. The two sample-by-sample passes
    // carry both channels in the low lanes of one SSE2 register, so that the two channels'
    // recursions cost one chain of latency; the control work stays per channel in scalar.
    auto& d = degrader;
    const auto stride = rustWork.size() / kRustLanes;
    auto lane = [&] (int k) { return rustWork.data() + (size_t) k * stride; };
    float* lfo = lane (0);
    float* walk = lane (1);
    float* lowPass = lane (2);
    float* x = lane (3);    // both channels interleaved: two lanes long
    // This lane is two strides long, as x is, so it takes up lane 6 as well. A run is no longer
    // than one stride, which leaves just enough room for 2 n interleaved values.
    float* dirt = lane (5); // the same

    const bool contact = d.mode == 1;
    const float wowScale = contact ? 0.15f : 0.6f;
    const float holdScale = contact ? 1.8f : 1.0f;
    const int length = d.ringLength;
    // Stays below the ring length, so a read cannot run past the oldest sample and land on the
    // newest ones.
    const float maxDelay = (float) (length - 3);
    // Kept because the first pass moves d.counter on. The second and third passes start again from
    // this value, so their control steps fall on the same samples as those of the first.
    const int firstCounter = d.counter;

    {
        // Phase and counter in locals: the lane stores could alias the members.
        float lfoPhase = d.lfoPhase;
        const float lfoIncrement = d.lfoIncrement;
        int counter = d.counter;
        float walkNow = d.walk, lowPassNow = d.lowPass;
        for (int i = 0; i < n; ++i)
        {
            if (counter == 0)
            {
                lowPassNow += (d.lowPassTarget - lowPassNow) * d.cutoffCoefficient;
                // A random walk with steps of up to 0.015 either way. Its bound of 0.825 plus the
                // channel offset of 0.175 keeps the sum used by the wow within -1 to 1.
                walkNow = juce::jlimit (-0.825f, 0.825f, walkNow + (2.0f * d.random.nextUnipolar() - 1.0f) * 0.015f);
            }
            lfoPhase = lfoIncrement < 1.0f ? wrapPhase (lfoPhase + lfoIncrement) : fraction (lfoPhase + lfoIncrement);
            lfo[i] = lfoPhase;
            walk[i] = walkNow;
            lowPass[i] = lowPassNow;
            counter = (counter + 1) & 15;
        }
        d.lfoPhase = lfoPhase;
        d.counter = counter;
        d.walk = walkNow;
        d.lowPass = lowPassNow;
    }
    dsp::fast::sinCyclesBlock (lfo, lfo, n);
    // Half scale, so that the sine and half of the walk together stay within -1 to 1 in the delay
    // formula.
    for (int i = 0; i < n; ++i)
        lfo[i] *= 0.5f;

    auto& left0 = d.channels[0];
    auto& right0 = d.channels[1];
    // Lane-wise helpers; the upper two lanes carry zeros and are never read back.
    auto select = [] (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
    auto limit = [] (__m128 lower, __m128 upper, __m128 v) { return _mm_max_ps (lower, _mm_min_ps (upper, v)); }; // as jlimit, NaN kept
    auto pair = [] (float a, float b) { return _mm_setr_ps (a, b, 0.0f, 0.0f); };
    // Two floats need not sit on an 8-byte boundary: the pair is copied out as bytes.
    auto loadPair = [] (const float* p)
    {
        double bits;
        std::memcpy (&bits, p, sizeof (bits));
        return _mm_castpd_ps (_mm_set_sd (bits));
    };
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
    const __m128 threshold = _mm_set1_ps (0.0001f);

    {
        float* ringL = left0.ring.data();
        float* ringR = right0.ring.data();
        __m128 envelope = pair (left0.envelope, right0.envelope);
        __m128 dirtState = pair (left0.dirt, right0.dirt);
        const __m128 envelopeAttack = _mm_set1_ps (d.envelopeAttack), envelopeRelease = _mm_set1_ps (d.envelopeRelease);
        const __m128 dirtAttack = _mm_set1_ps (d.dirtAttack), dirtRelease = _mm_set1_ps (d.dirtRelease);
        const __m128 offsets = pair (-0.175f, 0.175f);
        const __m128 wow = _mm_set1_ps (wowScale), ms = _mm_set1_ps (d.msToSamples);
        const __m128 lowest = _mm_set1_ps (1.0f), highest = _mm_set1_ps (maxDelay), ringSize = _mm_set1_ps ((float) length);
        // The two rings always move together: both start at 0 and advance by the same runs.
        int writeIndex = left0.writeIndex;
        int counter = firstCounter;
        for (int i = 0; i < n; ++i)
        {
            // A non-finite input goes in as silence: the envelope and the ring would hold it.
            __m128 v = pair (left[i], right[i]);
            // A finite value minus itself is 0, while infinity or NaN minus itself is NaN, which
            // equals nothing. The comparison thus yields an all-zero mask for just the non-finite
            // lanes.
            v = _mm_and_ps (v, _mm_cmpeq_ps (_mm_sub_ps (v, v), zero));
            const float inL = _mm_cvtss_f32 (v), inR = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1));
            const __m128 av = _mm_andnot_ps (signBit, v);
            const __m128 rising = _mm_cmpgt_ps (av, envelope);
            // Each lane chooses its own coefficient: the fast one while the input is above the
            // envelope, the slow one while it falls.
            envelope = _mm_add_ps (envelope, _mm_mul_ps (_mm_sub_ps (av, envelope), select (rising, envelopeAttack, envelopeRelease)));
            if (counter == 0)
            {
                // The envelope is mapped from 0.006 .. 0.1 to 0 .. 1 and then eased by 3u^2 -
                // 2u^3. An envelope of 0.053 is halfway and gives 0.5, and 0.0295 is a quarter of
                // the way and gives about 0.156. Below 0.006 the dirt therefore dies away.
                __m128 u = limit (zero, one, _mm_div_ps (_mm_sub_ps (envelope, _mm_set1_ps (0.006f)), _mm_set1_ps (0.094f)));
                u = _mm_mul_ps (_mm_mul_ps (u, u), _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (two, u)));
                const __m128 up = _mm_cmpgt_ps (u, dirtState);
                dirtState = _mm_add_ps (dirtState, _mm_mul_ps (_mm_sub_ps (u, dirtState), select (up, dirtAttack, dirtRelease)));
            }
            // The ring takes the input before wow and shaping, so the effect does not feed back
            // into itself. It is written before the read, which a delay of one sample relies on.
            ringL[writeIndex] = inL;
            ringR[writeIndex] = inR;

            const __m128 depth = _mm_mul_ps (wow, dirtState);
            // Both the dirt and the depth must exceed the threshold. The block below is skipped
            // unless at least one of the two channels needs it, and a channel that does not is
            // left as it was by the final select.
            const __m128 wet = _mm_and_ps (_mm_cmpgt_ps (dirtState, threshold), _mm_cmpgt_ps (depth, threshold));
            if ((_mm_movemask_ps (wet) & 3) != 0)
            {
                const __m128 b = _mm_add_ps (offsets, _mm_set1_ps (walk[i]));
                // The delay in milliseconds is 6 + 5 x depth x (b / 2 + lfo), with the bracket
                // between -1 and 1. At full dirt in mode 0 the depth is 0.6, which gives 3 to 9
                // ms, or 144 to 432 samples at 48 kHz. Mode 1 swings only from 5.25 to 6.75 ms.
                // The opposite offsets in b make the two channels drift apart a little.
                __m128 delay = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.5f), b),
                                                                                          _mm_set1_ps (lfo[i])),
                                                                               _mm_set1_ps (5.0f)),
                                                                    depth),
                                                         _mm_set1_ps (6.0f)),
                                              ms);
                // The lower limit of one sample keeps both neighbours of the interpolation on
                // slots already written, the later of them being at most the current one.
                delay = limit (lowest, highest, delay);
                __m128 position = _mm_sub_ps (_mm_set1_ps ((float) writeIndex), delay);
                position = select (_mm_cmplt_ps (position, zero), _mm_add_ps (position, ringSize), position);
                // Lanes without wow read slot 0: their delay may not be finite.
                const __m128i whole = _mm_and_si128 (_mm_cvttps_epi32 (position), _mm_castps_si128 (wet));
                const __m128 frac = _mm_sub_ps (position, _mm_cvtepi32_ps (whole));
                const int l0 = _mm_cvtsi128_si32 (whole);
                const int r0 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole, 1));
                // The last slot's neighbour is slot 0. Without the wrap, the read would pass the
                // part of the ring in use.
                const int l1 = l0 + 1 < length ? l0 + 1 : 0;
                const int r1 = r0 + 1 < length ? r0 + 1 : 0;
                const __m128 a = pair (ringL[l0], ringR[r0]);
                const __m128 read = _mm_add_ps (a, _mm_mul_ps (frac, _mm_sub_ps (pair (ringL[l1], ringR[r1]), a)));
                // The depth is also the wet share, so at most 0.6 of the delayed signal is blended
                // in. The mix and the size of the wobble fade out together as the dirt dies away.
                v = select (wet, _mm_add_ps (v, _mm_mul_ps (depth, _mm_sub_ps (read, v))), v);
            }
            if (++writeIndex >= length)
                writeIndex = 0;
            _mm_storel_pi (reinterpret_cast<__m64*> (x + 2 * i), v);
            _mm_storel_pi (reinterpret_cast<__m64*> (dirt + 2 * i), dirtState);
            counter = (counter + 1) & 15;
        }
        left0.envelope = _mm_cvtss_f32 (envelope);
        right0.envelope = _mm_cvtss_f32 (_mm_shuffle_ps (envelope, envelope, 1));
        left0.dirt = _mm_cvtss_f32 (dirtState);
        right0.dirt = _mm_cvtss_f32 (_mm_shuffle_ps (dirtState, dirtState, 1));
        left0.writeIndex = right0.writeIndex = writeIndex;
    }

    // The count is 2 n because x and dirt hold left and right in turn. The shaper works on one
    // sample at a time, so it needs no notion of channels.
    grindShaper (x, dirt, d.grind, 2 * n);

    {
        DegraderChannel* channels[2] = { &left0, &right0 };
        int holdFactor[2], holdCounter[2];
        float quantStep[2], held[2], s1[2], s2[2];
        bool bypass[2];
        dsp::SvfCoefficients filter[2];
        for (int c = 0; c < 2; ++c)
        {
            const auto& ch = *channels[c];
            holdFactor[c] = ch.holdFactor;
            holdCounter[c] = ch.holdCounter;
            quantStep[c] = ch.quantStep;
            held[c] = ch.held;
            bypass[c] = ch.bypass;
            filter[c] = ch.filter;
            s1[c] = ch.filterState[0];
            s2[c] = ch.filterState[1];
        }
        __m128 heldV = pair (held[0], held[1]), s1V = pair (s1[0], s1[1]), s2V = pair (s2[0], s2[1]);
        __m128i counterV = _mm_setr_epi32 (holdCounter[0], holdCounter[1], 0, 0);
        __m128i factorV {}, holdOn {};
        __m128 step {}, quantOn {}, filterOn {}, a1 {}, a2 {}, a3 {};
        // Packs the per-channel control values into vectors. It has to run again after a control
        // step, since the loop reads only the vectors.
        auto load = [&]
        {
            factorV = _mm_setr_epi32 (holdFactor[0], holdFactor[1], 0, 0);
            holdOn = _mm_cmpgt_epi32 (factorV, _mm_set1_epi32 (1));
            step = pair (quantStep[0], quantStep[1]);
            quantOn = _mm_cmpgt_ps (step, zero);
            filterOn = _mm_castsi128_ps (_mm_setr_epi32 (bypass[0] ? 0 : -1, bypass[1] ? 0 : -1, 0, 0));
            a1 = pair (filter[0].a1, filter[1].a1);
            a2 = pair (filter[0].a2, filter[1].a2);
            a3 = pair (filter[0].a3, filter[1].a3);
        };
        load();
        const __m128 half = _mm_set1_ps (0.5f), exact = _mm_set1_ps (8388608.0f), tenths = _mm_set1_ps (0.7f);
        int counter = firstCounter;
        for (int i = 0; i < n; ++i)
        {
            if (counter == 0)
            {
                // The steps recompute only when their inputs moved: once the dirt has settled
                // (as it does under a steady signal) they are the same values again.
                for (int c = 0; c < 2; ++c)
                {
                    auto& ch = *channels[c];
                    const float dirtNow = dirt[2 * i + c];
                    const float amount = d.grind * dirtNow;
                    if (amount != ch.stepsAmount || holdScale != ch.stepsHoldScale)
                    {
                        ch.stepsAmount = amount;
                        ch.stepsHoldScale = holdScale;
                        if (amount > 0.001f)
                        {
                            // The hold for full grind and dirt is 12 samples in mode 0 and, with
                            // the scale of 1.8, 21 in mode 1. The added 1 makes small amounts end
                            // at a hold of 1, which switches holding off.
                            holdFactor[c] = (int) std::lround (11.0f * amount * holdScale) + 1;
                            const float bitsLeft = 16.0f - 11.0f * amount;
                            // The amount takes away up to 11 bits: at 1 there are 5 left and the
                            // step is 2 / 32 = 0.0625. Above 15.5 bits the quantiser is switched
                            // off by a step of 0.
                            quantStep[c] = bitsLeft < 15.5f ? 2.0f / std::pow (2.0f, bitsLeft) : 0.0f;
                        }
                        else
                        {
                            holdFactor[c] = 1;
                            quantStep[c] = 0.0f;
                        }
                    }
                    // In mode 0 the dirt darkens the sound as well: at full dirt a cutoff of 20
                    // kHz drops to 7 kHz. Mode 1 takes the glided cutoff as it is.
                    const float cutoff = contact ? lowPass[i] : lowPass[i] * (1.0f - 0.65f * dirtNow);
                    bypass[c] = cutoff >= 19000.0f;
                    // designedCutoff is left alone while the filter is bypassed, so coming back to
                    // the same cutoff needs no new design.
                    if (! bypass[c] && cutoff != ch.designedCutoff)
                    {
                        filter[c] = designLowPass (cutoff, d.sampleRate);
                        ch.designedCutoff = cutoff;
                    }
                }
                load();
            }

            __m128 v = loadPair (x + 2 * i);
            const __m128 dirtNow = loadPair (dirt + 2 * i);
            const __m128 dirty = _mm_cmpgt_ps (dirtNow, threshold);

            // A lane takes a new sample when its counter is below 1, and repeats it until the
            // counter has run down again. Lanes with little dirt or a hold of 1 pass their input
            // on and keep both counter and held value.
            const __m128i holding = _mm_and_si128 (_mm_castps_si128 (dirty), holdOn);
            const __m128i take = _mm_and_si128 (holding, _mm_cmplt_epi32 (counterV, _mm_set1_epi32 (1)));
            heldV = select (_mm_castsi128_ps (take), v, heldV);
            v = select (_mm_castsi128_ps (holding), heldV, v);
            // The holding mask is -1 as an integer, so adding it counts down. With a factor of 3,
            // the taking sample sets 3 - 1 = 2, the next two leave 1 and 0, and the fourth takes
            // again: three samples share one value.
            counterV = _mm_add_epi32 (_mm_or_si128 (_mm_and_si128 (take, factorV), _mm_andnot_si128 (take, counterV)), holding);

            {
                // floor without SSE4.1: truncate, step down where that rounded up, keep the
                // sign of zero; values of 2^23 and more (and non-finite ones) are whole already.
                const __m128 t = _mm_add_ps (_mm_div_ps (v, step), half);
                const __m128 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (t));
                __m128 floored = _mm_sub_ps (truncated, _mm_and_ps (_mm_cmpgt_ps (truncated, t), one));
                floored = _mm_or_ps (floored, _mm_and_ps (t, signBit));
                floored = select (_mm_cmplt_ps (_mm_andnot_ps (signBit, t), exact), floored, t);
                v = select (_mm_and_ps (dirty, quantOn), _mm_mul_ps (floored, step), v);
            }
            if (contact)
            {
                // Mode 1 also clips hard at a level that falls with the dirt, from near 1 when
                // there is little of it to 0.3 at full dirt.
                const __m128 bound = _mm_sub_ps (one, _mm_mul_ps (tenths, dirtNow));
                v = select (dirty, limit (_mm_xor_ps (bound, signBit), bound, v), v);
            }

            const __m128 u = _mm_sub_ps (v, s2V);
            const __m128 b = _mm_add_ps (_mm_mul_ps (a1, s1V), _mm_mul_ps (a2, u));
            const __m128 l = _mm_add_ps (_mm_add_ps (s2V, _mm_mul_ps (a2, s1V)), _mm_mul_ps (a3, u));
            // The filter is computed for both lanes, but a bypassed one keeps its states and its
            // unfiltered value. One channel can therefore be bypassed while the other is filtered.
            s1V = select (filterOn, _mm_sub_ps (_mm_mul_ps (two, b), s1V), s1V);
            s2V = select (filterOn, _mm_sub_ps (_mm_mul_ps (two, l), s2V), s2V);
            v = select (filterOn, l, v);
            _mm_store_ss (left + i, v);
            _mm_store_ss (right + i, _mm_shuffle_ps (v, v, 1));
            counter = (counter + 1) & 15;
        }

        alignas (16) float heldOut[4], s1Out[4], s2Out[4];
        alignas (16) int counterOut[4];
        _mm_store_ps (heldOut, heldV);
        _mm_store_ps (s1Out, s1V);
        _mm_store_ps (s2Out, s2V);
        _mm_store_si128 (reinterpret_cast<__m128i*> (counterOut), counterV);
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = *channels[c];
            // Not only the audio states are written back, but the control results too. The next
            // run may start between two control steps and must go on with the same hold, step and
            // filter.
            ch.holdFactor = holdFactor[c];
            ch.holdCounter = counterOut[c];
            ch.quantStep = quantStep[c];
            ch.held = heldOut[c];
            ch.bypass = bypass[c];
            ch.filter = filter[c];
            ch.filterState[0] = s1Out[c];
            ch.filterState[1] = s2Out[c];
        }
    }
}

void ArtifactModule::renderDrive (float* left, float* right, int n) noexcept
{
    tube.process (left, right, n);

    // The crusher works on a copy, so that the drive's own output is still there for the mix. This
    // function does not split the block, so n has to fit the size given to prepareEngines.
    auto* sl = driveScratch.getWritePointer (0);
    auto* sr = driveScratch.getWritePointer (1);
    std::copy (left, left + n, sl);
    std::copy (right, right + n, sr);
    driveCrusher.process (sl, sr, n);
    for (int i = 0; i < n; ++i)
    {
        // A fixed parallel mix, a little over half each of the driven signal and its crushed copy.
        // Both parts go through the mids peak and tone stages that follow.
        left[i] = 0.5015f * left[i] + 0.5343f * sl[i];
        right[i] = 0.5015f * right[i] + 0.5343f * sr[i];
    }

    // The mids peak (transposed direct form II, flushed to zero after each block as the
    // library filter does) and the tone shelf, both channels per sample in the low lanes of
    // one vector so that their recursions overlap; the same operations per lane.
    const auto pair = [] (float a, float b) { return _mm_setr_ps (a, b, 0.0f, 0.0f); };
    const auto lanes = [] (__m128 v, float& a, float& b)
    {
        a = _mm_cvtss_f32 (v);
        b = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1));
    };
    {
        // The library stores five values with a0 already divided out: b0, b1, b2, a1, a2.
        const float* k = midsCoefficients->getRawCoefficients();
        const __m128 b0 = _mm_set1_ps (k[0]), b1 = _mm_set1_ps (k[1]), b2 = _mm_set1_ps (k[2]);
        const __m128 a1 = _mm_set1_ps (k[3]), a2 = _mm_set1_ps (k[4]);
        __m128 lv1 = pair (midsState[0][0], midsState[1][0]), lv2 = pair (midsState[0][1], midsState[1][1]);
        for (int i = 0; i < n; ++i)
        {
            const __m128 input = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
            const __m128 output = _mm_add_ps (_mm_mul_ps (input, b0), lv1);
            _mm_store_ss (left + i, output);
            _mm_store_ss (right + i, _mm_shuffle_ps (output, output, 1));
            // lv1 needs the old lv2, so it is updated first. Swapping the two lines would drop one
            // sample of delay from the filter.
            lv1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (input, b1), _mm_mul_ps (output, a1)), lv2);
            lv2 = _mm_sub_ps (_mm_mul_ps (input, b2), _mm_mul_ps (output, a2));
        }
        float l1, r1, l2, r2;
        lanes (lv1, l1, r1);
        lanes (lv2, l2, r2);
        // The test is written as a negation so that NaN, which fails both comparisons, becomes
        // zero too. A broken filter state then lasts no longer than the block.
        auto snap = [] (float v) { return ! (v < -1.0e-8f || v > 1.0e-8f) ? 0.0f : v; };
        midsState[0][0] = snap (l1);
        midsState[1][0] = snap (r1);
        midsState[0][1] = snap (l2);
        midsState[1][1] = snap (r2);
    }

    if (toneActive)
    {
        const __m128 k = _mm_set1_ps (toneCoefficient), lowG = _mm_set1_ps (toneLowGain), highG = _mm_set1_ps (toneHighGain);
        __m128 lp = pair (toneStates[0], toneStates[1]);
        for (int i = 0; i < n; ++i)
        {
            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
            // A one-pole low-pass gives the lows, and what is left of the input is the highs.
            // Weighting the two parts and adding them forms the tone control, with a single state
            // per channel.
            lp = _mm_add_ps (lp, _mm_mul_ps (_mm_sub_ps (x, lp), k));
            const __m128 y = _mm_add_ps (_mm_mul_ps (lp, lowG), _mm_mul_ps (_mm_sub_ps (x, lp), highG));
            _mm_store_ss (left + i, y);
            _mm_store_ss (right + i, _mm_shuffle_ps (y, y, 1));
        }
        lanes (lp, toneStates[0], toneStates[1]);
    }
}

void ArtifactModule::renderComp (float* left, float* right, int n) noexcept
{
    const int capacity = (int) compWork.size() / kCompLanes;
    if (capacity < 1)
        return; // not prepared
    for (int start = 0; start < n; start += capacity)
        renderCompRun (left + start, right + start, std::min (capacity, n - start));
}

void ArtifactModule::renderCompRun (float* left, float* right, int n) noexcept
{
    // The serial recursions (smoothers, filters, followers, averages) run sample by
    // sample; the logarithms and exponentials between them run as separate loops over
    // the run, which vectorise.
    auto& c = compState;
    const auto stride = compWork.size() / kCompLanes;
    auto lane = [&] (int k) { return compWork.data() + (size_t) k * stride; };
    float* thr = lane (0);
    float* slope = lane (1);
    float* power = lane (2);  // detector power, then the level in dB
    float* pIn = lane (3);
    float* kRef = lane (4);   // knee at the reference level
    float* target = lane (5); // gain target, then the output power
    float* gain = lane (6);
    float* inAvg = lane (7);  // input average, then the loudness difference measured
    float* outAvg = lane (8);
    float* total = lane (9);  // makeup + gain in dB, then the linear gain
    float* valid = lane (10); // 1 where both averages are measurable

    // Recursion state in locals throughout: stores to the float lanes could alias the members.
    {
        float threshold = c.threshold, slopeNow = c.slope, detector = c.detectorPower;
        // Per channel x1, x2, y1, y2 in the lanes left, right.
        __m128 x1 = _mm_setr_ps (c.hpState[0][0], c.hpState[1][0], 0.0f, 0.0f);
        __m128 x2 = _mm_setr_ps (c.hpState[0][1], c.hpState[1][1], 0.0f, 0.0f);
        __m128 y1 = _mm_setr_ps (c.hpState[0][2], c.hpState[1][2], 0.0f, 0.0f);
        __m128 y2 = _mm_setr_ps (c.hpState[0][3], c.hpState[1][3], 0.0f, 0.0f);
        const __m128 hb0 = _mm_set1_ps (c.hpB0), hb1 = _mm_set1_ps (c.hpB1), hb2 = _mm_set1_ps (c.hpB2);
        const __m128 ha1 = _mm_set1_ps (c.hpA1), ha2 = _mm_set1_ps (c.hpA2);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 tiny = _mm_set1_ps (1e-20f), largest = _mm_set1_ps (std::numeric_limits<float>::max());
        const bool filtered = c.sidechainFilter;
        const float thresholdTarget = c.thresholdTarget, slopeTarget = c.slopeTarget;
        const float smoothing = c.smoothingCoefficient, detectorK = c.detectorCoefficient;
        for (int i = 0; i < n; ++i)
        {
            const float xl = left[i], xr = right[i];
            // Threshold and slope glide for each sample and are kept in lanes, because the curves
            // are worked out only after this loop. The final values alone would turn a moving
            // setting into steps between runs.
            threshold += (thresholdTarget - threshold) * smoothing;
            slopeNow += (slopeTarget - slopeNow) * smoothing;
            thr[i] = threshold;
            slope[i] = slopeNow;

            // The side-chain high-pass of both channels in the low lanes of one vector.
            const __m128 in = _mm_unpacklo_ps (_mm_set_ss (xl), _mm_set_ss (xr));
            // A direct-form filter that remembers the last two inputs and outputs. It runs even
            // while the side-chain filter is off, so its history is up to date when the filter is
            // switched on.
            __m128 y = _mm_sub_ps (_mm_sub_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (hb0, in), _mm_mul_ps (hb1, x1)), _mm_mul_ps (hb2, x2)),
                                              _mm_mul_ps (ha1, y1)),
                                   _mm_mul_ps (ha2, y2));
            // Kept when 1e-20 <= |y| <= the largest float, which NaN fails too.
            const __m128 magnitude = _mm_and_ps (y, absMask);
            y = _mm_and_ps (y, _mm_and_ps (_mm_cmpge_ps (magnitude, tiny), _mm_cmple_ps (magnitude, largest)));
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            const __m128 side = filtered ? y : in;
            const __m128 squares = _mm_mul_ps (side, side);
            // Both channels feed a single detector with their mean power. They share one gain, and
            // the stereo balance does not shift when one side is louder.
            const float sum = _mm_cvtss_f32 (squares) + _mm_cvtss_f32 (_mm_shuffle_ps (squares, squares, 1));
            detector += (sum * 0.5f - detector) * detectorK;
            if (! (detector >= 1e-18f)) // NaN from a non-finite input too, or it would stay
                detector = 0.0f;
            power[i] = detector;
            // The power of the plain input, without the side-chain high-pass. The automatic makeup
            // compares loudness, so it has to see the lows that the detector may ignore.
            pIn[i] = (xl * xl + xr * xr) * 0.5f;
        }
        c.threshold = threshold;
        c.slope = slopeNow;
        c.detectorPower = detector;
        alignas (16) float states[4][4];
        _mm_store_ps (states[0], x1);
        _mm_store_ps (states[1], x2);
        _mm_store_ps (states[2], y1);
        _mm_store_ps (states[3], y2);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 4; ++k)
                c.hpState[ch][k] = states[k][ch];
    }

    // From here on the power lane holds the level in dB and no longer the detector power. The test
    // against -50 further down depends on that.
    compLevels (power, slope, thr, kRef, target, n);

    {
        float g = c.gainDb;
        const float attack = c.attackCoefficient, release = c.releaseCoefficient;
        for (int i = 0; i < n; ++i)
        {
            // Attack applies while the gain has to fall, release while it recovers. With the gain
            // at -3 dB, a target of -8 uses the attack and a target of -1 the release.
            const float follow = target[i] < g ? attack : release;
            g += (target[i] - g) * follow;
            // A non-finite gain would stay in this recursion for good, so it goes back to 0 dB.
            if (! std::isfinite (g))
                g = 0.0f;
            gain[i] = g;
        }
        c.gainDb = g;
    }

    // The gain target has been used up by the follower, so its lane now takes the output power.
    compOutputPower (target, pIn, gain, kRef, n);

    {
        float inputAverage = c.inputAverage, outputAverage = c.outputAverage;
        const float averageK = c.inputAverageCoefficient;
        for (int i = 0; i < n; ++i)
        {
            // At -50 dB and below, both averages stand still. Pauses and fade-outs therefore do
            // not pull the automatic makeup away from the value found for the programme.
            if (power[i] > -50.0f)
            {
                inputAverage += (pIn[i] - inputAverage) * averageK;
                outputAverage += (target[i] - outputAverage) * averageK;
            }
            // The averages are only meaningful as a pair, since their ratio is the loudness
            // difference. When one is broken, both start again from zero.
            if (! std::isfinite (inputAverage))
                inputAverage = outputAverage = 0.0f;
            if (! std::isfinite (outputAverage))
                inputAverage = outputAverage = 0.0f;
            inAvg[i] = inputAverage;
            outAvg[i] = outputAverage;
            // Tells the makeup loop whether the ratio can be used. Near zero it would be noise or
            // NaN, for instance straight after a reset.
            valid[i] = inputAverage > 1e-18f && outputAverage > 1e-18f ? 1.0f : 0.0f;
        }
        c.inputAverage = inputAverage;
        c.outputAverage = outputAverage;
    }

    compDifference (inAvg, outAvg, n);

    {
        float makeup = c.effectiveMakeup, difference = c.loudnessDifference;
        const bool autoMakeup = c.autoMakeup;
        const float fixedMakeup = c.makeup, smoothing = c.smoothingCoefficient, differenceK = c.differenceCoefficient;
        for (int i = 0; i < n; ++i)
        {
            // The makeup follows the loudness difference of the sample before.
            const float makeupTarget = autoMakeup ? juce::jlimit (-12.0f, 48.0f, difference - kRef[i]) : fixedMakeup;
            // The automatic target is the measured difference minus the gain at the reference
            // level: with kRef at -6 dB and a difference of 1 dB it is 7 dB. The 20 ms smoothing
            // also covers a switch between automatic and fixed makeup.
            makeup += (makeupTarget - makeup) * smoothing;
            // Makeup and gain are added in dB, so one exponential per sample in compGain serves
            // both.
            total[i] = makeup + gain[i];
            if (valid[i] != 0.0f)
                difference += (inAvg[i] - difference) * differenceK;
            if (! std::isfinite (difference))
                difference = 0.0f;
        }
        c.effectiveMakeup = makeup;
        c.loudnessDifference = difference;
    }

    compGain (total, n);

    float inputPeak = c.inputPeak, outputPeak = c.outputPeak, lowestGain = c.lowestGain;
    int counter = c.sampleCounter;
    const int pointLength = c.pointLength;
    for (int i = 0; i < n; ++i)
    {
        const float xl = left[i], xr = right[i];
        const float yl = xl * total[i], yr = xr * total[i];
        left[i] = yl;
        right[i] = yr;

        inputPeak = std::max (inputPeak, std::max (std::abs (xl), std::abs (xr)));
        outputPeak = std::max (outputPeak, std::max (std::abs (yl), std::abs (yr)));
        // The gain is in dB before makeup, so the meter shows the compression alone. The running
        // minimum starts from 0, so a point without reduction reads 0.
        lowestGain = std::min (lowestGain, gain[i]);
        if (++counter >= pointLength)
        {
            // The point is written into its slot first, and the raised count is stored last with
            // release order. A reader that loads the count with acquire order then finds the
            // points it covers complete. The count itself keeps growing, and only the slot index
            // wraps round the ring.
            const auto count = meterCount.load (std::memory_order_relaxed);
            meterRing[count % kMeterRingSize] = { inputPeak, outputPeak, lowestGain };
            meterCount.store (count + 1, std::memory_order_release);
            counter = 0;
            inputPeak = outputPeak = lowestGain = 0.0f;
        }
    }
    // An unfinished meter point is carried over, so a point can span several runs and its length
    // does not depend on the block size.
    c.inputPeak = inputPeak;
    c.outputPeak = outputPeak;
    c.lowestGain = lowestGain;
    c.sampleCounter = counter;
}
} // namespace vx::fx
