#include "AutoWah.h"
#include "CpuFeatures.h"

#include "FastMath.h"
#include "MorphWave.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace vx::dsp
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr float kLn5 = 1.6094379f;

double frac (double x) noexcept { return x - std::floor (x); }

float timeCoefficient (double seconds, double sampleRate) { return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate))); }
float cornerCoefficient (double hz, double sampleRate) { return (float) (1.0 - std::exp (-kTwoPi * hz / sampleRate)); }

// The saturator's tanh eight wide where the processor has AVX2: the same inline function
// lane by lane (no fused multiply-add), so the values are those of the four-wide pass.
const bool hasAvx2 = vx::dsp::cpuHasAvx2();

__attribute__ ((target ("avx2"))) void tanhBlockAvx2 (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = fast::tanh (in[i]);
}

void tanhBlock (const float* in, float* out, int n) noexcept
{
    if (hasAvx2)
        tanhBlockAvx2 (in, out, n);
    else
        fast::tanhBlock (in, out, n);
}

inline __m128d negate (__m128d v) noexcept { return _mm_xor_pd (v, _mm_set1_pd (-0.0)); }
inline __m128d pairOf (double l, double r) noexcept { return _mm_setr_pd (l, r); }
inline double low (__m128d v) noexcept { return _mm_cvtsd_f64 (v); }
inline double high (__m128d v) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

/** The two resonators' trees worked out side by side, one side to a lane. In exact
    arithmetic the outer adaptor's sum is 2 (iL - vC - source) for the inductor and
    capacitor states iL and vC, and the inner adaptor's sum is -outerReflect2 times it, so
    the two states step straight from that difference, which keeps the loop from one
    sample to the next short. The other waves, as the circuit's own process() computes
    them, are worked out only for the latest sample when a run is written back. */
template <typename Resonator>
struct ResonatorPair
{
    __m128d outerReflect1 {}, outerReflect2 {}, innerReflect1 {}, innerReflect2 {};
    __m128d inductorGain {}, capacitorGain {};
    __m128d inductorState {}, capacitorState {};
    // The states and source of the latest sample, before its step.
    __m128d lastInductor {}, lastCapacitor {}, lastSource {};

    void loadCoefficients (const Resonator& l, const Resonator& r) noexcept
    {
        outerReflect1 = pairOf (l.port.port.reflect1, r.port.port.reflect1);
        outerReflect2 = pairOf (l.port.port.reflect2, r.port.port.reflect2);
        innerReflect1 = pairOf (l.port.port.port2.reflect1, r.port.port.port2.reflect1);
        innerReflect2 = pairOf (l.port.port.port2.reflect2, r.port.port.port2.reflect2);
        const __m128d two = _mm_set1_pd (2.0);
        inductorGain = _mm_mul_pd (two, _mm_mul_pd (innerReflect1, outerReflect2));
        capacitorGain = _mm_mul_pd (two, _mm_mul_pd (innerReflect2, outerReflect2));
    }

    void load (const Resonator& l, const Resonator& r) noexcept
    {
        loadCoefficients (l, r);
        inductorState = pairOf (l.port.port.port2.port1.state, r.port.port.port2.port1.state);
        capacitorState = pairOf (l.port.port.port2.port2.state, r.port.port.port2.port2.state);
    }

    /** One sample on both sides; returns the capacitor voltages, the right way up. */
    __m128d process (__m128d source) noexcept
    {
        lastInductor = inductorState;
        lastCapacitor = capacitorState;
        lastSource = source;
        const __m128d e = _mm_sub_pd (_mm_sub_pd (inductorState, capacitorState), source);
        const __m128d capacitorB = capacitorState;
        inductorState = _mm_sub_pd (_mm_mul_pd (inductorGain, e), inductorState);
        capacitorState = _mm_add_pd (capacitorState, _mm_mul_pd (capacitorGain, e));
        return negate (_mm_mul_pd (_mm_set1_pd (0.5), _mm_add_pd (capacitorState, capacitorB)));
    }

    void store (Resonator& l, Resonator& r) const noexcept
    {
        const Waves w = waves();
        storeSide (w, l, &low);
        storeSide (w, r, &high);
    }

private:
    struct Waves
    {
        __m128d inductorB, capacitorB, innerB, outerB2, outerB, inverterB, inverterA, outerA, resistorA, innerA;
    };

    /** The latest sample's waves, as the circuit's own process() computes them. */
    Waves waves() const noexcept
    {
        const __m128d zero = _mm_setzero_pd();
        Waves w;
        w.inductorB = negate (lastInductor);
        w.capacitorB = lastCapacitor;
        w.innerB = negate (_mm_add_pd (w.inductorB, w.capacitorB));
        w.outerB2 = w.innerB;
        w.outerB = negate (_mm_add_pd (zero, w.outerB2));
        w.inverterB = negate (w.outerB);
        w.inverterA = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (2.0), lastSource), w.inverterB);
        w.outerA = negate (w.inverterA);
        const __m128d outerSum = _mm_add_pd (_mm_add_pd (w.outerA, zero), w.outerB2);
        w.resistorA = _mm_sub_pd (zero, _mm_mul_pd (outerReflect1, outerSum));
        w.innerA = _mm_sub_pd (w.outerB2, _mm_mul_pd (outerReflect2, outerSum));
        return w;
    }

    void storeSide (const Waves& w, Resonator& x, double (*lane) (__m128d) noexcept) const noexcept
    {
        auto& inverter = x.port;
        auto& outer = inverter.port;
        auto& resistor = outer.port1;
        auto& inner = outer.port2;
        auto& inductor = inner.port1;
        auto& capacitor = inner.port2;
        inductor.b = lane (w.inductorB);
        inductor.a = inductor.state = lane (inductorState);
        capacitor.b = lane (w.capacitorB);
        capacitor.a = capacitor.state = lane (capacitorState);
        inner.b1 = lane (w.inductorB);
        inner.b2 = lane (w.capacitorB);
        inner.b = lane (w.innerB);
        inner.a = lane (w.innerA);
        resistor.b = 0.0;
        resistor.a = lane (w.resistorA);
        outer.b1 = 0.0;
        outer.b2 = lane (w.outerB2);
        outer.b = lane (w.outerB);
        outer.a = lane (w.outerA);
        inverter.b = lane (w.inverterB);
        inverter.a = lane (w.inverterA);
    }
};
} // namespace

AutoWah::AutoWah()
{
    for (auto* r : { &resonatorLeft, &resonatorRight })
        r->port.port.port2.port1.setInductance (kInductance);
}

void AutoWah::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    highestCutoff = (float) (0.45 * sampleRate);
    wet = wetTarget = 1.0f;
    smoothing = timeCoefficient (0.015, sampleRate);
    detector.prepare (sampleRate, 0.003, 3.0);
    envelope2Attack = timeCoefficient (0.005, sampleRate);
    envelope2Release = timeCoefficient (0.18, sampleRate);
    offsetDecay = timeCoefficient (0.012, sampleRate);
    cutoffSmoothing = timeCoefficient (0.004, sampleRate);
    dcCoefficient = cornerCoefficient (12.0, sampleRate);
    lowPassCoefficient = cornerCoefficient (8000.0, sampleRate);

    const double w = kTwoPi * std::min (0.45 * sampleRate, 90.0) / sampleRate;
    const double alpha = std::sin (w) / 1.4142135;
    const double cw = std::cos (w);
    const double a0 = 1.0 + alpha;
    highPass.b0 = (float) ((1.0 + cw) / 2.0 / a0);
    highPass.b1 = (float) (-(1.0 + cw) / a0);
    highPass.b2 = highPass.b0;
    highPass.a1 = (float) (-2.0 * cw / a0);
    highPass.a2 = (float) ((1.0 - alpha) / a0);

    resonatorLeft.prepare (sampleRate);
    resonatorRight.prepare (sampleRate);
    reset();
}

void AutoWah::reset() noexcept
{
    detector.clear();
    envelope2 = 0.0f;
    offsetLeft = offsetRight = 0.0f;
    modulationLeft = modulationRight = 0.0f;
    initialised = false;
    lfoPhase = 0.0;
    retuneCounter = 0;
    cutoffLeft = cutoffRight = baseTarget;
    stageLeft = {};
    stageRight = {};
    resonatorLeft.reset();
    resonatorRight.reset();
    retune();
}

void AutoWah::retuneSide (Resonator& r, float cutoff) noexcept
{
    const double w0 = kTwoPi * std::max ((double) cutoff, 20.0);
    const double c = 1.0 / (kInductance * w0 * w0); // resonates with the 0.5 H inductor at the cutoff
    const double ohms = std::max (1.0, std::sqrt (kInductance / c) / (double) q);

    auto& capacitor = capacitorOf (r);
    auto& resistor = resistorOf (r);
    if (c == capacitor.getCapacitance() && ohms == resistor.getResistance())
        return;
    capacitor.setCapacitance (c);
    resistor.setResistance (ohms);
    r.updateImpedances();
}

void AutoWah::retune() noexcept
{
    retuneSide (resonatorLeft, cutoffLeft);
    retuneSide (resonatorRight, cutoffRight);
}

float AutoWah::finish (OutputStage& stage, float saturated, float in, float wetNow) noexcept
{
    float s = saturated / 0.9f;
    stage.dc += (s - stage.dc) * dcCoefficient;
    s -= stage.dc;

    const float y = highPass.b0 * s + stage.s1;
    stage.s1 = highPass.b1 * s - highPass.a1 * y + stage.s2;
    stage.s2 = highPass.b2 * s - highPass.a2 * y;

    stage.lowPass += (y - stage.lowPass) * lowPassCoefficient;
    return in * (1.0f - wetNow) + stage.lowPass * wetNow;
}

inline __attribute__ ((always_inline)) void AutoWah::finishPair (const float* saturatedLeft, const float* saturatedRight, const float* inLeft, const float* inRight,
                          const float* wets, float* outLeft, float* outRight, int n) noexcept
{
    // finish() on both sides at once, one side to a lane, in the same order of operations.
    const auto pair = [] (float l, float r) noexcept { return _mm_setr_ps (l, r, 0.0f, 0.0f); };
    const __m128 b0 = _mm_set1_ps (highPass.b0), b1 = _mm_set1_ps (highPass.b1), b2 = _mm_set1_ps (highPass.b2);
    const __m128 a1 = _mm_set1_ps (highPass.a1), a2 = _mm_set1_ps (highPass.a2);
    const __m128 dcC = _mm_set1_ps (dcCoefficient), lpC = _mm_set1_ps (lowPassCoefficient);
    const __m128 one = _mm_set1_ps (1.0f), scale = _mm_set1_ps (0.9f);
    __m128 dc = pair (stageLeft.dc, stageRight.dc), s1 = pair (stageLeft.s1, stageRight.s1);
    __m128 s2 = pair (stageLeft.s2, stageRight.s2), lp = pair (stageLeft.lowPass, stageRight.lowPass);
    for (int j = 0; j < n; ++j)
    {
        __m128 s = _mm_div_ps (pair (saturatedLeft[j], saturatedRight[j]), scale);
        dc = _mm_add_ps (dc, _mm_mul_ps (_mm_sub_ps (s, dc), dcC));
        s = _mm_sub_ps (s, dc);
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, s), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, s), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (b2, s), _mm_mul_ps (a2, y));
        lp = _mm_add_ps (lp, _mm_mul_ps (_mm_sub_ps (y, lp), lpC));
        const __m128 w = _mm_set1_ps (wets[j]);
        const __m128 out = _mm_add_ps (_mm_mul_ps (pair (inLeft[j], inRight[j]), _mm_sub_ps (one, w)), _mm_mul_ps (lp, w));
        outLeft[j] = _mm_cvtss_f32 (out);
        outRight[j] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    const auto store = [] (__m128 v, float& l, float& r) noexcept {
        l = _mm_cvtss_f32 (v);
        r = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    };
    store (dc, stageLeft.dc, stageRight.dc);
    store (s1, stageLeft.s1, stageRight.s1);
    store (s2, stageLeft.s2, stageRight.s2);
    store (lp, stageLeft.lowPass, stageRight.lowPass);
}

void AutoWah::process (float* left, float* right, int numSamples) noexcept
{
    if (hasAvx2)
        processAvx2 (left, right, numSamples);
    else
        processSse2 (left, right, numSamples);
}

// The same body twice: with AVX2 the compiler only encodes the same operations (no fused
// multiply-add), so both give the same samples.
__attribute__ ((target ("avx2"))) void AutoWah::processAvx2 (float* left, float* right, int numSamples) noexcept
{
    processBody (left, right, numSamples);
}

void AutoWah::processSse2 (float* left, float* right, int numSamples) noexcept
{
    processBody (left, right, numSamples);
}

inline __attribute__ ((always_inline)) void AutoWah::processBody (float* left, float* right, int numSamples) noexcept
{
    if (! initialised)
    {
        range = rangeTarget;
        wet = wetTarget;
        q = qTarget;
        base = baseTarget;
        cutoffLeft = cutoffRight = base;
        initialised = true;
    }

    // The control path and the resonators run sample by sample into a chunk; the saturator
    // (which feeds nothing back) then runs over the chunk as one vector pass, and the output
    // stages after it. A non-finite input ends a chunk early and resets, as it would inline.
    constexpr int kChunk = 64;
    float inL[kChunk], inR[kChunk], outL[kChunk], outR[kChunk], wets[kChunk];
    ResonatorPair<Resonator> pairs;
    for (int begin = 0; begin < numSamples;)
    {
        const int end = std::min (numSamples, begin + kChunk);
        int i = begin;
        if (right != nullptr)
            pairs.load (resonatorLeft, resonatorRight);
        // The running values in locals for the chunk: the detector's ring writes could
        // otherwise alias them, which would send each through memory every sample.
        float rangeNow = range, wetNow = wet, qNow = q, baseNow = base, envelope2Now = envelope2;
        float offsetL = offsetLeft, offsetR = offsetRight, cutoffL = cutoffLeft, cutoffR = cutoffRight;
        float modulationL = modulationLeft, modulationR = modulationRight;
        double phase = lfoPhase;
        int counter = retuneCounter;
        for (; i < end; ++i)
        {
            const float x = left[i];
            const float y = right != nullptr ? right[i] : x;
            const float m = right != nullptr ? (x + y) * 0.5f : x;
            if (! std::isfinite (m))
                break;

            rangeNow += (rangeTarget - rangeNow) * smoothing;
            wetNow += (wetTarget - wetNow) * smoothing;
            qNow += (qTarget - qNow) * smoothing;
            baseNow += (baseTarget - baseNow) * smoothing;

            const float r = detector.rectify (m);
            detector.follow (r);
            envelope2Now += (r - envelope2Now) * (r > envelope2Now ? envelope2Attack : envelope2Release);

            const double stereoOffset = stereo ? 0.5 : 0.0;
            if (detector.detect())
            {
                // Restart the LFO without a jump: the offsets carry the old value and decay away.
                offsetL += morphWave (waveShape, (float) frac (phase)) - morphWave (waveShape, 0.0f);
                offsetR += morphWave (waveShape, (float) frac (phase + stereoOffset))
                           - morphWave (waveShape, (float) frac (stereoOffset));
                phase = 0.0;
            }

            const float lfoLeft = morphWave (waveShape, (float) frac (phase)) + offsetL;
            const float lfoRight = stereo ? morphWave (waveShape, (float) frac (phase + 0.5)) + offsetR : lfoLeft;
            offsetL -= offsetL * offsetDecay;
            offsetR -= offsetR * offsetDecay;

            // Louder input speeds the LFO up by up to 15 %.
            phase += lfoIncrement * (1.0 + 0.15 * std::min (1.0, 3.0 * (double) envelope2Now));
            if (phase >= 1.0)
                phase -= 1.0;

            const float depth = rangeNow;
            modulationL = lfoLeft * depth;
            modulationR = lfoRight * depth;
            const float targetLeft = std::clamp (baseNow * std::exp (kLn5 * modulationL), 20.0f, highestCutoff);
            // Without stereo both sides follow the same LFO value, so the same target.
            const float targetRight =
                stereo ? std::clamp (baseNow * std::exp (kLn5 * modulationR), 20.0f, highestCutoff) : targetLeft;
            cutoffL += (targetLeft - cutoffL) * cutoffSmoothing;
            cutoffR += (targetRight - cutoffR) * cutoffSmoothing;

            if (counter == 0)
            {
                cutoffLeft = cutoffL;
                cutoffRight = cutoffR;
                q = qNow;
                retune();
                if (right != nullptr)
                    pairs.loadCoefficients (resonatorLeft, resonatorRight);
            }
            counter = (counter + 1) & 15;

            const int j = i - begin;
            inL[j] = x;
            inR[j] = y;
            if (right != nullptr)
            {
                // Both resonators in one register.
                const __m128d v = pairs.process (pairOf ((double) x, (double) y));
                outL[j] = kSaturationGain * (float) low (v) * 0.9f;
                outR[j] = kSaturationGain * (float) high (v) * 0.9f;
            }
            else
            {
                resonatorLeft.process ((double) x);
                outL[j] = kSaturationGain * (float) outputOf (resonatorLeft) * 0.9f;
                outR[j] = 0.0f;
            }
            wets[j] = wetNow;
        }
        range = rangeNow;
        wet = wetNow;
        q = qNow;
        base = baseNow;
        envelope2 = envelope2Now;
        offsetLeft = offsetL;
        offsetRight = offsetR;
        cutoffLeft = cutoffL;
        cutoffRight = cutoffR;
        modulationLeft = modulationL;
        modulationRight = modulationR;
        lfoPhase = phase;
        retuneCounter = counter;
        if (right != nullptr && i > begin)
            pairs.store (resonatorLeft, resonatorRight);

        const int count = i - begin;
        tanhBlock (outL, outL, count);
        if (right != nullptr)
        {
            tanhBlock (outR, outR, count);
            finishPair (outL, outR, inL, inR, wets, left + begin, right + begin, count);
        }
        else
        {
            for (int j = 0; j < count; ++j)
                left[begin + j] = finish (stageLeft, outL[j], inL[j], wets[j]);
        }

        begin = i;
        if (i < end)
        {
            reset();
            left[i] = 0.0f;
            if (right != nullptr)
                right[i] = 0.0f;
            ++begin;
        }
    }
}
} // namespace vx::dsp
