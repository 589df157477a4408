#include "AutoWah.h"
#include "Coefficients.h"
#include "CpuFeatures.h"

#include "FastMath.h"
#include "RoundedExp.h"
#include "MorphWave.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <emmintrin.h>

namespace vx::dsp
{
namespace
{
constexpr float kLn5 = 1.6094379f;

double frac (double x) noexcept { return x - std::floor (x); }

/** Whether morphWave() at this shape is the plain triangle: its own decoding of the shape. */
bool isPlainTriangle (float shape) noexcept
{
    const float s = std::clamp (shape, 0.0f, 1.0f) * 4.0f;
    const int k = std::min (std::max ((int) (s >= 0.0f ? s : 0.0f), 0), 3);
    const float f = s >= 0.0f ? s - (float) k : 0.0f;
    return k == 2 && f == 0.0f;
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
    __m128d outerReflect1 {}, outerReflect2 {};
    __m128d inductorGain {}, capacitorGain {};
    __m128d inductorState {}, capacitorState {};
    // The states and source of the latest sample, before its step.
    __m128d lastInductor {}, lastCapacitor {}, lastSource {};

    void loadCoefficients (const Resonator& l, const Resonator& r) noexcept { setCoefficients (coefficientsOf (l, r)); }

    struct Coefficients
    {
        __m128d outerReflect1, outerReflect2, inductorGain, capacitorGain;
    };
    /** The two sides' coefficients as they stand in the circuits. */
    static Coefficients coefficientsOf (const Resonator& l, const Resonator& r) noexcept
    {
        const __m128d outer1 = pairOf (l.port.port.reflect1, r.port.port.reflect1);
        const __m128d outer2 = pairOf (l.port.port.reflect2, r.port.port.reflect2);
        const __m128d inner1 = pairOf (l.port.port.port2.reflect1, r.port.port.port2.reflect1);
        const __m128d inner2 = pairOf (l.port.port.port2.reflect2, r.port.port.port2.reflect2);
        const __m128d two = _mm_set1_pd (2.0);
        return { outer1, outer2, _mm_mul_pd (two, _mm_mul_pd (inner1, outer2)), _mm_mul_pd (two, _mm_mul_pd (inner2, outer2)) };
    }
    void setCoefficients (const Coefficients& c) noexcept
    {
        outerReflect1 = c.outerReflect1;
        outerReflect2 = c.outerReflect2;
        inductorGain = c.inductorGain;
        capacitorGain = c.capacitorGain;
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
/** retuneSide() on both sides at once, one side to a lane, in the same operations (so
    the same values), with the circuits re-adapted as updateImpedances() would; returns
    the pair's new coefficients. */
template <typename Resonator>
inline __attribute__ ((always_inline)) typename ResonatorPair<Resonator>::Coefficients retunePair (Resonator& l, Resonator& r, float cutoffLeft, float cutoffRight,
                                                            float resonance) noexcept
{
    const auto all = [] (double v) noexcept { return _mm_set1_pd (v); };
    const __m128d inductance = all (l.port.port.port2.port1.inductance);
    const __m128d w0 = _mm_mul_pd (all (kTwoPi), _mm_max_pd (all (20.0), pairOf ((double) cutoffLeft, (double) cutoffRight)));
    const __m128d c = _mm_div_pd (all (1.0), _mm_mul_pd (_mm_mul_pd (inductance, w0), w0));
    const __m128d ohms = _mm_max_pd (_mm_div_pd (_mm_sqrt_pd (_mm_div_pd (inductance, c)), all ((double) resonance)), all (1.0));
    const __m128d rates = pairOf (l.port.port.port2.port2.sampleRate, r.port.port.port2.port2.sampleRate);
    const __m128d capacitorOhms = _mm_div_pd (all (1.0), _mm_mul_pd (_mm_mul_pd (all (2.0), rates), c));
    const __m128d inductorOhms = pairOf (l.port.port.port2.port1.resistance, r.port.port.port2.port1.resistance);
    const __m128d innerOhms = _mm_add_pd (inductorOhms, capacitorOhms);
    const __m128d inner1 = _mm_div_pd (inductorOhms, innerOhms);
    const __m128d inner2 = _mm_div_pd (capacitorOhms, innerOhms);
    const __m128d outerOhms = _mm_add_pd (ohms, innerOhms);
    const __m128d outer1 = _mm_div_pd (ohms, outerOhms);
    const __m128d outer2 = _mm_div_pd (innerOhms, outerOhms);

    const auto write = [&] (Resonator& x, double (*lane) (__m128d) noexcept) __attribute__ ((always_inline)) {
        auto& outer = x.port.port;
        auto& inner = outer.port2;
        inner.port2.capacitance = lane (c);
        inner.port2.resistance = lane (capacitorOhms);
        outer.port1.resistance = lane (ohms);
        inner.resistance = lane (innerOhms);
        inner.reflect1 = lane (inner1);
        inner.reflect2 = lane (inner2);
        outer.resistance = lane (outerOhms);
        outer.reflect1 = lane (outer1);
        outer.reflect2 = lane (outer2);
    };
    write (l, &low);
    write (r, &high);
    const __m128d two = all (2.0);
    return { outer1, outer2, _mm_mul_pd (two, _mm_mul_pd (inner1, outer2)), _mm_mul_pd (two, _mm_mul_pd (inner2, outer2)) };
}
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
    smoothing = (float) onePoleForSeconds (0.015, sampleRate);
    detector.prepare (sampleRate, 0.003, 3.0);
    envelope2Attack = (float) onePoleForSeconds (0.005, sampleRate);
    envelope2Release = (float) onePoleForSeconds (0.18, sampleRate);
    offsetDecay = (float) onePoleForSeconds (0.012, sampleRate);
    cutoffSmoothing = (float) onePoleForSeconds (0.004, sampleRate);
    dcCoefficient = (float) onePoleForHz (12.0, sampleRate);
    lowPassCoefficient = (float) onePoleForHz (8000.0, sampleRate);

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

void AutoWah::retuneSide (Resonator& r, float cutoff, float resonance) noexcept
{
    const double w0 = kTwoPi * std::max ((double) cutoff, 20.0);
    const double c = 1.0 / (kInductance * w0 * w0); // resonates with the 0.5 H inductor at the cutoff
    const double ohms = std::max (1.0, std::sqrt (kInductance / c) / (double) resonance);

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
    retuneSide (resonatorLeft, cutoffLeft, q);
    retuneSide (resonatorRight, cutoffRight, q);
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

/** The four smoothed settings come to rest where a step no longer moves them, and stay there
    while their targets stand: then the chunk holds them and skips the steps. True (and the
    settings at rest) when all four are there. */
inline __attribute__ ((always_inline)) bool AutoWah::settingsAtRest (float& rangeNow, float& wetNow, float& qNow, float& baseNow) const noexcept
{
    const auto settles = [this] (float& now, float target) __attribute__ ((always_inline)) {
        const float next = now + (target - now) * smoothing;
        if (next != now)
            return false;
        now = next;
        return true;
    };
    float restRange = rangeNow, restWet = wetNow, restQ = qNow, restBase = baseNow;
    const bool atRest = settles (restRange, rangeTarget) && settles (restWet, wetTarget) && settles (restQ, qTarget)
                        && settles (restBase, baseTarget);
    if (atRest)
    {
        rangeNow = restRange;
        wetNow = restWet;
        qNow = restQ;
        baseNow = restBase;
    }
    return atRest;
}

/** The LFO's step from one sample to the next with its input level; its values are worked
    out from what it leaves in the chunk after the input pass. */
inline __attribute__ ((always_inline)) void AutoWah::stepLfo (Chunk& chunk, int j, float level, double& phase, float& offsetL,
                                                             float& offsetR) const noexcept
{
    chunk.phases[j] = phase;
    chunk.offsets[0][j] = offsetL;
    chunk.offsets[1][j] = offsetR;
    offsetL -= offsetL * offsetDecay;
    offsetR -= offsetR * offsetDecay;

    // Louder input speeds the LFO up by up to 15 %.
    phase += lfoIncrement * (1.0 + 0.15 * std::min (1.0, 3.0 * (double) level));
    if (phase >= 1.0)
        phase -= 1.0;
}

/** The LFO again from the first accepted onset of a chunk: up to it nothing changes, from there
    it runs as it would have, restarting at each onset. */
inline __attribute__ ((always_inline)) void AutoWah::restartLfoAtOnsets (Chunk& chunk, std::uint64_t accepted, int count, const float* levels,
                                                                        bool stereoNow, double& phase, float& offsetL,
                                                                        float& offsetR) const noexcept
{
    const int first = __builtin_ctzll (accepted);
    phase = chunk.phases[first];
    offsetL = chunk.offsets[0][first];
    offsetR = chunk.offsets[1][first];
    for (int j = first; j < count; ++j)
    {
        if ((accepted >> j & 1) != 0)
        {
            // Restart the LFO without a jump: the offsets carry the old value and decay away.
            const double stereoOffset = stereoNow ? 0.5 : 0.0;
            offsetL += morphWave (waveShape, (float) frac (phase)) - morphWave (waveShape, 0.0f);
            offsetR += morphWave (waveShape, (float) frac (phase + stereoOffset)) - morphWave (waveShape, (float) frac (stereoOffset));
            phase = 0.0;
        }
        stepLfo (chunk, j, levels[j], phase, offsetL, offsetR);
    }
}

/** The LFO and the sweep's exponents, then the cutoff targets of the chunk. The plain triangle
    (the default shape) is what morphWave() gives there, in a loop that vectorises; other
    shapes go through it. */
inline __attribute__ ((always_inline)) void AutoWah::sweepTargets (Chunk& chunk, bool stereoNow) noexcept
{
    const auto lfoPass = [&] (auto wave) __attribute__ ((always_inline)) {
        const auto modulation = [&] (int j, int side) __attribute__ ((always_inline)) {
            const float lfo = side == 0 || ! stereoNow ? wave ((float) frac (chunk.phases[j])) + chunk.offsets[0][j]
                                                       : wave ((float) frac (chunk.phases[j] + 0.5)) + chunk.offsets[1][j];
            return lfo * chunk.depths[j];
        };
        for (int j = 0; j < chunk.count; ++j)
        {
            chunk.targets[0][j] = kLn5 * modulation (j, 0);
            chunk.targets[1][j] = kLn5 * modulation (j, 1);
        }
        if (chunk.count > 0)
        {
            // What getModulationLeft() and getModulationRight() report.
            modulationLeft = modulation (chunk.count - 1, 0);
            modulationRight = modulation (chunk.count - 1, 1);
        }
    };
    if (isPlainTriangle (waveShape))
        lfoPass ([] (float x) noexcept { return morph::triangleWave (x); });
    else
        lfoPass ([shape = waveShape] (float x) noexcept { return morphWave (shape, x); });
    const float highest = highestCutoff;
    const auto target = [highest] (float b, float exponent) __attribute__ ((always_inline)) {
        const float t = b * roundedExp (exponent);
        return t < 20.0f ? 20.0f : (highest < t ? highest : t); // in std::clamp's order
    };
    for (int j = 0; j < chunk.count; ++j)
        chunk.targets[0][j] = target (chunk.bases[j], chunk.targets[0][j]);
    // Without stereo both sides follow the same LFO value, so the same target.
    if (stereoNow)
        for (int j = 0; j < chunk.count; ++j)
            chunk.targets[1][j] = target (chunk.bases[j], chunk.targets[1][j]);
}

void AutoWah::process (float* left, float* right, int numSamples) noexcept
{
    runForCpu ([&] (auto) VX_CPU_BODY { processBody (left, right, numSamples); });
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

    // Chunks of up to 64 samples go through four stages: the control path sample by sample
    // up to the sweep's exponents; their exponentials as one vector pass; the cutoff glide,
    // the retunes and the resonators; the saturator's tanh as one vector pass. The output
    // stages after it are a chain from one sample to the next, as the resonators are, so a
    // chunk's output stages run in the same loop as the next chunk's resonators, where the
    // two chains fill each other's gaps. The glide runs 16 samples ahead of the resonators,
    // so each retune (all division and square root) is worked out before the resonators
    // reach it. A non-finite input ends a chunk early; what came before it is finished,
    // then the wah resets, as it would inline.
    constexpr int kChunk = Chunk::kLength;
    constexpr int kAhead = 16;
    constexpr int kMostRetunes = kChunk / 16;
    using Pair = ResonatorPair<Resonator>;
    Chunk chunks[2];

    const bool paired = right != nullptr;
    int retuneAt[kMostRetunes];
    typename Pair::Coefficients retuned[kMostRetunes];
    Pair pairs;

    // The output stages after the tanh, both sides in one register, in finish()'s order of
    // operations (finish() itself without a right side).
    const __m128 b0 = _mm_set1_ps (highPass.b0), b1 = _mm_set1_ps (highPass.b1), b2 = _mm_set1_ps (highPass.b2);
    const __m128 a1 = _mm_set1_ps (highPass.a1), a2 = _mm_set1_ps (highPass.a2);
    const __m128 dcC = _mm_set1_ps (dcCoefficient), lpC = _mm_set1_ps (lowPassCoefficient);
    const __m128 one = _mm_set1_ps (1.0f);
    const auto pairPs = [] (float l, float r) __attribute__ ((always_inline)) { return _mm_setr_ps (l, r, 0.0f, 0.0f); };
    const auto loadPair = [] (const float* p) __attribute__ ((always_inline)) {
        return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p));
    };
    const auto storePs = [] (__m128 v, float& l, float& r) __attribute__ ((always_inline)) {
        l = _mm_cvtss_f32 (v);
        r = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    };
    __m128 dc {}, s1 {}, s2 {}, lp {};
    const auto loadStages = [&]() __attribute__ ((always_inline)) {
        dc = pairPs (stageLeft.dc, stageRight.dc);
        s1 = pairPs (stageLeft.s1, stageRight.s1);
        s2 = pairPs (stageLeft.s2, stageRight.s2);
        lp = pairPs (stageLeft.lowPass, stageRight.lowPass);
    };
    const auto storeStages = [&]() __attribute__ ((always_inline)) {
        storePs (dc, stageLeft.dc, stageRight.dc);
        storePs (s1, stageLeft.s1, stageRight.s1);
        storePs (s2, stageLeft.s2, stageRight.s2);
        storePs (lp, stageLeft.lowPass, stageRight.lowPass);
    };
    const auto finishStep = [&] (const Chunk& c, int j) __attribute__ ((always_inline)) {
        if (! paired)
        {
            c.left[j] = finish (stageLeft, c.out[j][0], c.in[j][0], c.wets[j]);
            return;
        }
        __m128 x = loadPair (c.out[j]); // divided by 0.9 in the pass after the tanh
        dc = _mm_add_ps (dc, _mm_mul_ps (_mm_sub_ps (x, dc), dcC));
        x = _mm_sub_ps (x, dc);
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        lp = _mm_add_ps (lp, _mm_mul_ps (_mm_sub_ps (y, lp), lpC));
        const __m128 w = _mm_set1_ps (c.wets[j]);
        const __m128 o = _mm_add_ps (_mm_mul_ps (loadPair (c.in[j]), _mm_sub_ps (one, w)), _mm_mul_ps (lp, w));
        storePs (o, c.left[j], c.right[j]);
    };

    // Glide, retunes and resonators over one chunk, with the output stages of the one
    // before (if any) in the same loop; then the chunk's tanh.
    const auto resonate = [&] (Chunk& c, const Chunk* before) __attribute__ ((always_inline)) {
        const float* const rightTargets = stereo ? c.targets[1] : c.targets[0];
        float cutoffL = cutoffLeft, cutoffR = cutoffRight;
        int counter = retuneCounter;
        int glided = 0, retunes = 0, applied = 0;
        const auto glide = [&]() __attribute__ ((always_inline)) {
            cutoffL += (c.targets[0][glided] - cutoffL) * cutoffSmoothing;
            cutoffR += (rightTargets[glided] - cutoffR) * cutoffSmoothing;
            if (counter == 0)
            {
                if (paired)
                    retuned[retunes] = retunePair (resonatorLeft, resonatorRight, cutoffL, cutoffR, c.qs[glided]);
                else
                {
                    retuneSide (resonatorLeft, cutoffL, c.qs[glided]);
                    retuneSide (resonatorRight, cutoffR, c.qs[glided]);
                }
                retuneAt[retunes++] = glided;
            }
            counter = (counter + 1) & 15;
            ++glided;
        };
        const int finishing = before != nullptr ? before->count : 0;
        if (before != nullptr)
            loadStages();
        if (paired)
        {
            // Both resonators in one register.
            pairs.load (resonatorLeft, resonatorRight);
            while (glided < std::min (c.count, kAhead))
                glide();
            const int n = std::max (c.count, finishing);
            for (int j = 0; j < n; ++j)
            {
                if (j < c.count)
                {
                    if (glided < c.count)
                        glide();
                    if (applied < retunes && retuneAt[applied] == j)
                        pairs.setCoefficients (retuned[applied++]);
                    const __m128d v = pairs.process (_mm_cvtps_pd (loadPair (c.in[j])));
                    _mm_storel_pi (reinterpret_cast<__m64*> (c.out[j]), _mm_cvtpd_ps (v)); // scaled after the loop
                }
                if (j < finishing)
                    finishStep (*before, j);
            }
            if (c.count > 0)
                pairs.store (resonatorLeft, resonatorRight);
        }
        else
        {
            // One circuit reads its coefficients where the retune leaves them, so no run-ahead.
            for (int j = 0; j < c.count; ++j)
            {
                glide();
                resonatorLeft.process ((double) c.in[j][0]);
                c.out[j][0] = (float) outputOf (resonatorLeft);
                c.out[j][1] = 0.0f;
            }
            for (int j = 0; j < finishing; ++j)
                finishStep (*before, j);
        }
        if (before != nullptr && paired)
            storeStages();
        if (c.count > 0)
        {
            cutoffLeft = cutoffL;
            cutoffRight = cutoffR;
        }
        retuneCounter = counter;
        // The saturator over both sides at once, in the order of operations it had sample by
        // sample; with a right side, finishStep()'s division by 0.9 too.
        float* const saturated = c.out[0];
        const int values = 2 * c.count;
        for (int k = 0; k < values; ++k)
            saturated[k] = kSaturationGain * saturated[k] * 0.9f;
        fast::tanhBlock (saturated, saturated, values);
        if (paired)
            for (int k = 0; k < values; ++k)
                saturated[k] = saturated[k] / 0.9f;
    };
    const auto finishAll = [&] (const Chunk& c) __attribute__ ((always_inline)) {
        if (paired)
            loadStages();
        for (int j = 0; j < c.count; ++j)
            finishStep (c, j);
        if (paired)
            storeStages();
    };

    const Chunk* finishing = nullptr;
    int which = 0;
    for (int begin = 0; begin < numSamples;)
    {
        Chunk& chunk = chunks[which];
        const int end = std::min (numSamples, begin + kChunk);
        int i = begin;
        // The running values, the detector's among them, in locals for the chunk: the
        // detector's ring writes could otherwise alias them, which would send each through
        // memory every sample.
        float rangeNow = range, wetNow = wet, qNow = q, baseNow = base, envelope2Now = envelope2;
        float offsetL = offsetLeft, offsetR = offsetRight;
        double phase = lfoPhase;
        const bool stereoNow = stereo;
        OnsetDetector::State onsets = detector.getState();
        const bool atRest = settingsAtRest (rangeNow, wetNow, qNow, baseNow);

        // The input, the detector's chains up to its peaks, the settings and the LFO as if no
        // onset came; then the detector's decisions for the whole run in one pass, and only
        // if one accepts an onset, the LFO again from there.
        float peaks[kChunk], levels[kChunk];
        const auto inputPass = [&] (auto twoSides, auto smoothed) __attribute__ ((always_inline)) {
            for (; i < end; ++i)
            {
                const float x = left[i];
                const float y = twoSides ? right[i] : x;
                const float m = twoSides ? (x + y) * 0.5f : x;
                if (! std::isfinite (m))
                    break;

                const int j = i - begin;
                const float r = detector.rectify (onsets, m);
                peaks[j] = detector.followPeak (onsets, r);
                envelope2Now += (r - envelope2Now) * (r > envelope2Now ? envelope2Attack : envelope2Release);
                levels[j] = envelope2Now;
                chunk.in[j][0] = x;
                chunk.in[j][1] = y;

                if constexpr (smoothed)
                {
                    rangeNow += (rangeTarget - rangeNow) * smoothing;
                    wetNow += (wetTarget - wetNow) * smoothing;
                    qNow += (qTarget - qNow) * smoothing;
                    baseNow += (baseTarget - baseNow) * smoothing;
                    chunk.depths[j] = rangeNow;
                    chunk.bases[j] = baseNow;
                    chunk.qs[j] = qNow;
                    chunk.wets[j] = wetNow;
                }
                stepLfo (chunk, j, envelope2Now, phase, offsetL, offsetR);
            }
        };
        const auto inputSides = [&] (auto smoothed) __attribute__ ((always_inline)) {
            if (paired)
                inputPass (std::true_type(), smoothed);
            else
                inputPass (std::false_type(), smoothed);
        };
        if (atRest)
            inputSides (std::false_type());
        else
            inputSides (std::true_type());
        const int count = i - begin;
        if (atRest)
        {
            std::fill (chunk.depths, chunk.depths + count, rangeNow);
            std::fill (chunk.bases, chunk.bases + count, baseNow);
            std::fill (chunk.qs, chunk.qs + count, qNow);
            std::fill (chunk.wets, chunk.wets + count, wetNow);
        }
        const uint64_t accepted = detector.decide (onsets, peaks, count);
        if (accepted != 0)
            restartLfoAtOnsets (chunk, accepted, count, levels, stereoNow, phase, offsetL, offsetR);
        detector.setState (onsets);
        range = rangeNow;
        wet = wetNow;
        q = qNow;
        base = baseNow;
        envelope2 = envelope2Now;
        offsetLeft = offsetL;
        offsetRight = offsetR;
        lfoPhase = phase;

        chunk.left = left + begin;
        chunk.right = right != nullptr ? right + begin : nullptr;
        chunk.count = count;

        sweepTargets (chunk, stereoNow);
        resonate (chunk, finishing);
        finishing = &chunk;
        which ^= 1;

        begin = i;
        if (i < end)
        {
            finishAll (chunk);
            finishing = nullptr;
            reset();
            left[i] = 0.0f;
            if (right != nullptr)
                right[i] = 0.0f;
            ++begin;
        }
    }
    if (finishing != nullptr)
        finishAll (*finishing);
}
} // namespace vx::dsp
