#include "ModulationModule.h"
#include "shared/dsp/Coefficients.h"
#include "shared/dsp/CpuFeatures.h"

#include "shared/dsp/FastMath.h"
#include "shared/dsp/MorphWave.h"
#include "shared/dsp/PitchDetection.h"
#include "shared/dsp/PitchWaves.h"
#include "shared/dsp/RateMap.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <limits>

#include <immintrin.h>

namespace vx::fx
{
namespace
{
using modulation::kFilterRates;
using modulation::kTremoloRates;

float percent01 (float x) noexcept { return std::clamp (x / 100.0f, 0.0f, 1.0f); }

/** Level compensation of the tremolo: equal loudness at every amount, sqrt 3 at full depth. */
float compensation (float amount) noexcept
{
    const float a = std::clamp (amount, 0.0f, 1.0f);
    return 1.0f / std::sqrt (a * a / 3.0f + (1.0f - a));
}

double frac (double x) noexcept { return x - std::floor (x); }

/** The chorus voices' delays from the depth (in a), the stereo phase (in b) and the LFO
    phase (in c): A left, A right, B left and B right, in place. */
inline __attribute__ ((always_inline)) void chorusSweepRun (float* __restrict a, float* __restrict b, float* __restrict c,
                                                           float* __restrict e, const float* bases, float longest, int n) noexcept
{
    const float baseAL = bases[0], baseAR = bases[1], baseBL = bases[2], baseBR = bases[3];
    const auto limit = [longest] (float d) noexcept {
        d = std::abs (d) <= std::numeric_limits<float>::max() ? d : 2.0f; // a non-finite delay counts as 2
        return std::min (std::max (d, 2.0f), longest);
    };
    for (int i = 0; i < n; ++i)
    {
        const float d = a[i], o = b[i], p = c[i];
        a[i] = limit (baseAL + d * dsp::fast::sinCycles (p));
        b[i] = limit (baseAR + d * dsp::fast::sinCycles (p + o));
        c[i] = limit (baseBL + d * dsp::fast::sinCycles (p + 0.35f));
        e[i] = limit (baseBR + d * dsp::fast::sinCycles (p + 0.35f + o));
    }
}

/** A voice's Catmull-Rom read at write index - delay, its delays replaced by the values. The
    delay is split into whole samples and a fraction, which gives the same position and
    weight as the subtraction in double. */
inline __attribute__ ((always_inline)) void chorusReadRun (const float* __restrict line, int mask, int write,
                                                          float* __restrict voice, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float delay = voice[i];
        const int whole = (int) delay;
        const float fraction = delay - (float) whole;
        const bool between = fraction > 0.0f;
        const int k = write + i - whole - (between ? 1 : 0);
        const float t = between ? 1.0f - fraction : 0.0f;
        const float x0 = line[(k - 1) & mask], x1 = line[k & mask], x2 = line[(k + 1) & mask], x3 = line[(k + 2) & mask];
        voice[i] = ((((x3 - x0) * 0.5f + (x1 - x2) * 1.5f) * t + (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3)) * t + (x2 - x0) * 0.5f) * t + x1;
    }
}

void chorusRead (const float* line, int mask, int write, float* voice, int n) noexcept
{
    chorusReadRun (line, mask, write, voice, n);
}

// Eight reads at a time, the arithmetic lane by lane as above. A voice's delay moves far less
// than a sample per sample, so the eight reads mostly start at eight successive samples:
// then each neighbour is one plain load, else the gathers fetch them.
__attribute__ ((target ("avx2"))) void chorusReadAvx2 (const float* line, int mask, int write, float* voice, int n) noexcept
{
    const __m256i lanes = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i maskV = _mm256_set1_epi32 (mask), one = _mm256_set1_epi32 (1);
    const __m256 half = _mm256_set1_ps (0.5f);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 delay = _mm256_loadu_ps (voice + i);
        const __m256i whole = _mm256_cvttps_epi32 (delay);
        const __m256 fraction = _mm256_sub_ps (delay, _mm256_cvtepi32_ps (whole));
        const __m256 between = _mm256_cmp_ps (fraction, _mm256_setzero_ps(), _CMP_GT_OQ);
        const __m256 t = _mm256_and_ps (between, _mm256_sub_ps (_mm256_set1_ps (1.0f), fraction));
        // k less the lane: write + i - whole - (between ? 1 : 0)
        const __m256i start = _mm256_add_epi32 (_mm256_sub_epi32 (_mm256_set1_epi32 (write + i), whole), _mm256_castps_si256 (between));
        const int k0 = _mm_cvtsi128_si32 (_mm256_castsi256_si128 (start));
        const bool successive = _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpeq_epi32 (start, _mm256_set1_epi32 (k0)))) == 0xFF;
        const int first = (k0 - 1) & mask;
        __m256 x0, x1, x2, x3;
        if (successive && first + 10 <= mask)
        {
            x0 = _mm256_loadu_ps (line + first);
            x1 = _mm256_loadu_ps (line + first + 1);
            x2 = _mm256_loadu_ps (line + first + 2);
            x3 = _mm256_loadu_ps (line + first + 3);
        }
        else
        {
            const __m256i k = _mm256_add_epi32 (start, lanes);
            x0 = _mm256_i32gather_ps (line, _mm256_and_si256 (_mm256_sub_epi32 (k, one), maskV), 4);
            x1 = _mm256_i32gather_ps (line, _mm256_and_si256 (k, maskV), 4);
            x2 = _mm256_i32gather_ps (line, _mm256_and_si256 (_mm256_add_epi32 (k, one), maskV), 4);
            x3 = _mm256_i32gather_ps (line, _mm256_and_si256 (_mm256_add_epi32 (k, _mm256_set1_epi32 (2)), maskV), 4);
        }
        const __m256 a = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (x3, x0), half), _mm256_mul_ps (_mm256_sub_ps (x1, x2), _mm256_set1_ps (1.5f)));
        const __m256 b = _mm256_sub_ps (_mm256_add_ps (_mm256_sub_ps (x0, _mm256_mul_ps (_mm256_set1_ps (2.5f), x1)), _mm256_mul_ps (_mm256_set1_ps (2.0f), x2)),
                                        _mm256_mul_ps (half, x3));
        const __m256 c = _mm256_mul_ps (_mm256_sub_ps (x2, x0), half);
        _mm256_storeu_ps (voice + i, _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (a, t), b), t), c), t), x1));
    }
    chorusReadRun (line, mask, write + i, voice + i, n - i);
}

/** One-pole followers s += (x - s) c over a block, in place: x turns into s. Four samples a
    step: with r = 1 - c, U the prefix of c x over the four (r times the one before added in
    two shifted passes) and K that of c, s = s0 + (U - K s0). Only the step's rise carries
    the rounding of r, so a steady input is followed exactly, as one sample at a time; the
    chain from step to step is a multiply and two adds. */
inline __attribute__ ((always_inline)) __m128 prefixFour (__m128 u, __m128 r1, __m128 r2) noexcept
{
    u = _mm_add_ps (u, _mm_mul_ps (r1, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (u), 4))));
    return _mm_add_ps (u, _mm_mul_ps (r2, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (u), 8))));
}

/** Two followers with the same coefficient, over two blocks in place, in one loop so that
    their chains overlap. */
inline __attribute__ ((always_inline)) void followBlocks (float* __restrict x, float* __restrict y, int n, float c, float& stateX,
                                                         float& stateY) noexcept
{
    const float r = 1.0f - c;
    const __m128 cv = _mm_set1_ps (c), r1 = _mm_set1_ps (r), r2 = _mm_set1_ps (r * r);
    const __m128 rises = prefixFour (cv, r1, r2);
    __m128 s = _mm_set1_ps (stateX), t = _mm_set1_ps (stateY);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 u = prefixFour (_mm_mul_ps (_mm_loadu_ps (x + i), cv), r1, r2);
        const __m128 v = prefixFour (_mm_mul_ps (_mm_loadu_ps (y + i), cv), r1, r2);
        s = _mm_add_ps (s, _mm_sub_ps (u, _mm_mul_ps (rises, s)));
        t = _mm_add_ps (t, _mm_sub_ps (v, _mm_mul_ps (rises, t)));
        _mm_storeu_ps (x + i, s);
        _mm_storeu_ps (y + i, t);
        s = _mm_shuffle_ps (s, s, _MM_SHUFFLE (3, 3, 3, 3));
        t = _mm_shuffle_ps (t, t, _MM_SHUFFLE (3, 3, 3, 3));
    }
    float zx = _mm_cvtss_f32 (s), zy = _mm_cvtss_f32 (t);
    for (; i < n; ++i)
    {
        zx += (x[i] - zx) * c;
        zy += (y[i] - zy) * c;
        x[i] = zx;
        y[i] = zy;
    }
    stateX = zx;
    stateY = zy;
}

/** The chorus voices' sums through the high-pass and low-pass followers of each channel,
    blended with the dry input. Four samples a step, as in followBlocks; the four chains (two
    filters, two channels) only meet feed-forward, so they run side by side. The steps keep
    to every fourth sample since the reset whatever the blocks: a step a block leaves part
    done keeps its start states (in highPass and lowPass) and its inputs so far (pending, fill
    of them), and the next block redoes it whole, so any split gives the same samples. */
inline __attribute__ ((always_inline)) void chorusFilters (const float* __restrict aL, const float* __restrict bL,
                                                          const float* __restrict aR, const float* __restrict bR,
                                                          const float* __restrict wets, const float* inL, const float* inR,
                                                          float* outL, float* outR, int n, float hc, float lc,
                                                          float* highPass, float* lowPass, float* pending, int& fill) noexcept
{
    const float hr = 1.0f - hc, lr = 1.0f - lc;
    const __m128 hcv = _mm_set1_ps (hc), h1 = _mm_set1_ps (hr), h2 = _mm_set1_ps (hr * hr);
    const __m128 lcv = _mm_set1_ps (lc), l1 = _mm_set1_ps (lr), l2 = _mm_set1_ps (lr * lr);
    const __m128 hRises = prefixFour (hcv, h1, h2), lRises = prefixFour (lcv, l1, l2);
    const __m128 scale = _mm_set1_ps (0.70710677f), one = _mm_set1_ps (1.0f);
    __m128 hl = _mm_set1_ps (highPass[0]), hrs = _mm_set1_ps (highPass[1]);
    __m128 ll = _mm_set1_ps (lowPass[0]), lrs = _mm_set1_ps (lowPass[1]);
    // One step from the broadcast states: each lane holds the states after its sample.
    const auto step = [&] (__m128 wetL, __m128 wetR) noexcept {
        hl = _mm_add_ps (hl, _mm_sub_ps (prefixFour (_mm_mul_ps (wetL, hcv), h1, h2), _mm_mul_ps (hRises, hl)));
        hrs = _mm_add_ps (hrs, _mm_sub_ps (prefixFour (_mm_mul_ps (wetR, hcv), h1, h2), _mm_mul_ps (hRises, hrs)));
        const __m128 highL = _mm_sub_ps (wetL, hl), highR = _mm_sub_ps (wetR, hrs);
        ll = _mm_add_ps (ll, _mm_sub_ps (prefixFour (_mm_mul_ps (highL, lcv), l1, l2), _mm_mul_ps (lRises, ll)));
        lrs = _mm_add_ps (lrs, _mm_sub_ps (prefixFour (_mm_mul_ps (highR, lcv), l1, l2), _mm_mul_ps (lRises, lrs)));
    };
    const auto carry = [&] () noexcept {
        hl = _mm_shuffle_ps (hl, hl, _MM_SHUFFLE (3, 3, 3, 3));
        hrs = _mm_shuffle_ps (hrs, hrs, _MM_SHUFFLE (3, 3, 3, 3));
        ll = _mm_shuffle_ps (ll, ll, _MM_SHUFFLE (3, 3, 3, 3));
        lrs = _mm_shuffle_ps (lrs, lrs, _MM_SHUFFLE (3, 3, 3, 3));
    };
    // A step over part of four samples: lanes from..from+count-1 are this block's samples
    // 0..count-1, the lanes before them the pending inputs, those after them zeros (a lane
    // depends only on the lanes before it).
    const auto partStep = [&] (int from, int count) noexcept {
        alignas (16) float wl[4] = {}, wr[4] = {}, yl[4], yr[4];
        for (int k = 0; k < from; ++k)
        {
            wl[k] = pending[k];
            wr[k] = pending[3 + k];
        }
        for (int k = 0; k < count; ++k)
        {
            wl[from + k] = (aL[k] + bL[k]) * 0.70710677f;
            wr[from + k] = (aR[k] + bR[k]) * 0.70710677f;
        }
        step (_mm_load_ps (wl), _mm_load_ps (wr));
        _mm_store_ps (yl, ll);
        _mm_store_ps (yr, lrs);
        for (int k = 0; k < count; ++k)
        {
            const float w = wets[k];
            outL[k] = inL[k] * (1.0f - w) + yl[from + k] * w;
            outR[k] = inR[k] * (1.0f - w) + yr[from + k] * w;
        }
        for (int k = 0; k < from + count && k < 3; ++k)
        {
            pending[k] = wl[k];
            pending[3 + k] = wr[k];
        }
    };

    int i = 0;
    if (fill > 0)
    {
        const int take = std::min (4 - fill, n);
        partStep (fill, take);
        i = take;
        fill += take;
        if (fill < 4)
            return; // the step is still part done: its start states stay
        fill = 0;
        carry();
    }
    for (; i + 4 <= n; i += 4)
    {
        step (_mm_mul_ps (_mm_add_ps (_mm_loadu_ps (aL + i), _mm_loadu_ps (bL + i)), scale),
              _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (aR + i), _mm_loadu_ps (bR + i)), scale));
        const __m128 w = _mm_loadu_ps (wets + i), dry = _mm_sub_ps (one, w);
        _mm_storeu_ps (outL + i, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (inL + i), dry), _mm_mul_ps (ll, w)));
        _mm_storeu_ps (outR + i, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (inR + i), dry), _mm_mul_ps (lrs, w)));
        carry();
    }
    highPass[0] = _mm_cvtss_f32 (hl);
    highPass[1] = _mm_cvtss_f32 (hrs);
    lowPass[0] = _mm_cvtss_f32 (ll);
    lowPass[1] = _mm_cvtss_f32 (lrs);
    if (i < n)
    {
        aL += i, bL += i, aR += i, bR += i, wets += i, inL += i, inR += i, outL += i, outR += i;
        fill = n - i;
        partStep (0, fill);
    }
}

/** The mono input of the chorus into its line, a non-finite sample as 0; four at a time,
    the guard as a mask. */
inline __attribute__ ((always_inline)) void chorusLineWrite (float* __restrict line, const float* inL, const float* inR,
                                                            int n) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f), zero = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 mono = _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (inL + i), _mm_loadu_ps (inR + i)), half);
        _mm_storeu_ps (line + i, _mm_and_ps (_mm_cmpeq_ps (_mm_sub_ps (mono, mono), zero), mono));
    }
    for (; i < n; ++i)
    {
        const float mono = (inL[i] + inR[i]) * 0.5f;
        line[i] = mono - mono == 0.0f ? mono : 0.0f;
    }
}

/** The smallest of n values (n > 0), in a form the compiler vectorises. */
inline __attribute__ ((always_inline)) float smallest (const float* __restrict x, int n) noexcept
{
    float m = x[0];
    for (int i = 1; i < n; ++i)
        m = x[i] < m ? x[i] : m;
    return m;
}

void copyInput (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numChannels, int n) noexcept
{
    output.copyFrom (0, 0, input, 0, 0, n);
    output.copyFrom (1, 0, input, numChannels >= 2 ? 1 : 0, 0, n);
}

/** tanh of a non-negative x by its closed form alone: near 0 the form loses relative but not
    absolute accuracy (a few 1e-8), which is all the tube's sums need; beyond 9 it is 1. */
inline __attribute__ ((always_inline)) float tanhPositive (float x) noexcept
{
    // The compare form takes a NaN (from a non-finite input) to 9 too, so exp2 never sees it.
    const float e = dsp::fast::exp2 (2.88539008f * (x < 9.0f ? x : 9.0f)); // e^(2x)
    return (e - 1.0f) / (e + 1.0f);
}

inline __attribute__ ((always_inline)) float tanhClosed (float x) noexcept
{
    return std::copysign (tanhPositive (std::abs (x)), x);
}

/** The tube's powers, then its gains, drives and tanh curves, as short passes over the block:
    within a pass the values are independent, so the processor overlaps many more of them than
    of one long pass. Scales both channels, leaves the curves of the two channels, the biases'
    curve (over the amounts) and the norms (over the compensations). */
inline __attribute__ ((always_inline)) void tubeShape (float* __restrict amounts, float* __restrict compensations,
                                                      const float* __restrict tubes, const float* __restrict gains,
                                                      const float* __restrict lfo, float* __restrict left, float* __restrict right,
                                                      float* __restrict curvesLeft, float* __restrict curvesRight, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float raw = 0.5f - 0.5f * lfo[i];
        const float base = std::max (std::min (std::max (raw, 0.0f), 1.0f), 1.0e-30f);
        curvesRight[i] = (1.0f - 0.6f * tubes[i]) * dsp::fast::log2 (base);
    }
    for (int i = 0; i < n; ++i)
        curvesRight[i] = dsp::fast::exp2 (curvesRight[i]); // the power, as fast::pow
    for (int i = 0; i < n; ++i)
    {
        const float a = amounts[i], u = tubes[i], q = gains[i];
        const float raw = 0.5f - 0.5f * lfo[i];
        const float g = (compensations[i] - 1.0f) * q + 1.0f;
        const float p = u > 0.0f ? (raw > 0.0f ? curvesRight[i] : 0.0f) : raw;
        const float gain = g * (1.0f - q * a * p);
        const float drive = q * a * u * p;
        const float k = 1.0f + 10.0f * drive;
        const float bias = 0.7f * drive;
        const float xl = left[i] * gain, xr = right[i] * gain;
        left[i] = xl;
        right[i] = xr;
        curvesLeft[i] = k * xl + bias;
        curvesRight[i] = k * xr + bias;
        amounts[i] = bias;
        compensations[i] = 1.0f / (1.0f + 5.0f * drive);
    }
    for (int i = 0; i < n; ++i)
        curvesLeft[i] = tanhClosed (curvesLeft[i]);
    for (int i = 0; i < n; ++i)
        curvesRight[i] = tanhClosed (curvesRight[i]);
    for (int i = 0; i < n; ++i)
        amounts[i] = tanhPositive (amounts[i]); // the drive is never negative
}

/** The shaped signal (curve - bias curve) x norm of both channels, each also copied into the
    lane its DC follower then runs over in place. */
inline __attribute__ ((always_inline)) void tubeSignals (float* __restrict curvesLeft, float* __restrict curvesRight,
                                                        float* __restrict biasCurvesThenLeftDc, float* __restrict normsThenRightDc,
                                                        int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float b = biasCurvesThenLeftDc[i], m = normsThenRightDc[i];
        const float yl = (curvesLeft[i] - b) * m, yr = (curvesRight[i] - b) * m;
        curvesLeft[i] = yl;
        curvesRight[i] = yr;
        biasCurvesThenLeftDc[i] = yl;
        normsThenRightDc[i] = yr;
    }
}

/** The blend of the tube's signal without its DC into the tremolo, by the tube amount. */
inline __attribute__ ((always_inline)) void tubeBlend (float* __restrict left, float* __restrict right, const float* __restrict tubes,
                                                      const float* __restrict signalLeft, const float* __restrict signalRight,
                                                      const float* __restrict dcLeft, const float* __restrict dcRight, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float u = tubes[i];
        left[i] += (signalLeft[i] - dcLeft[i] - left[i]) * u;
        right[i] += (signalRight[i] - dcRight[i] - right[i]) * u;
    }
}
} // namespace

ModulationModule::ModulationModule()
{
    tremolo.detector.prepare (tremolo.sampleRate, 0.003, 0.12);
}

bool ModulationModule::engineUsesMix (int engine) const
{
    if (engine == tapeEngine)
        return false;
    if (engine == pitchEngine)
        return ! pitchIdle;
    return true;
}

int ModulationModule::engineLatencySamples (int engine) const
{
    return engine == tapeEngine ? tape.getLatencySamples() : 0;
}

//==============================================================================
void ModulationModule::setSettings (const Settings& s) noexcept
{
    setCommonSettings (s.common);
    setTape (s.tape);
    setTremolo (s.tremolo, s.tempo);
    setChorus (s.chorus);
    setPhaser (s.phaser);
    setFilter (s.filter, s.tempo);
    setPitch (s.pitch, s.tempo);
}

void ModulationModule::setTape (const TapeSettings& s) noexcept
{
    tape.setSaturation (percent01 (s.saturationPercent));
    tape.setFlutter (percent01 (s.flutterPercent));
    tape.setWear (percent01 (s.wearPercent));
    tape.setNoise (percent01 (s.noisePercent));
    tape.setStereo (s.stereo ? 1.0f : 0.0f);
}

void ModulationModule::setTremolo (const TremoloSettings& s, double tempo) noexcept
{
    tremolo.period = std::max ((float) kTremoloRates.periodSeconds (s.rate, s.synced, tempo), 0.0001f);
    tremolo.amount = percent01 (s.amountPercent);
    tremolo.shape = percent01 (s.shapePercent);
    tremolo.tube = percent01 (s.tubePercent);
    tremolo.attack = std::isfinite (s.attackSeconds) ? std::clamp (s.attackSeconds, 0.0f, 4.0f) : 0.0f;
}

void ModulationModule::setTremoloSync (bool lock, bool playing, double position, double cyclesPerBeat,
                                       double beatsPerSample) noexcept
{
    tremoloSync = { lock, playing, position, cyclesPerBeat, beatsPerSample };
}

void ModulationModule::setChorus (const ChorusSettings& s) noexcept
{
    chorus.rate = std::clamp (s.rateHz, 0.05f, 8.0f);
    chorus.depth = 5.0f * percent01 (s.depthPercent);
    chorus.stereoPhase = std::clamp (s.phaseDegrees, 0.0f, 180.0f) / 180.0f * 0.33f;
}

void ModulationModule::setPhaser (const PhaserSettings& s) noexcept
{
    phaser.setRate (std::clamp (s.rateHz, 0.03f, 8.0f));
    phaser.setDepth (percent01 (s.depthPercent));
}

void ModulationModule::setFilter (const FilterSettings& s, double tempo) noexcept
{
    const float frequency = s.frequencyPercent, resonance = s.resonancePercent;
    wah.setBaseFrequency (frequency < 0.0f ? 200.0f : 200.0f * std::exp2 (3.0f * std::pow (std::min (1.0f, frequency / 100.0f), 0.8f)));
    wah.setResonance (resonance < 0.0f ? 1.8f : 1.8f * std::pow (5.555556f, std::min (1.0f, resonance / 100.0f)));
    wah.setRange (percent01 (s.rangePercent));
    wah.setWaveShape (std::min (1.0f, modulation::kFilterWaveShape01[std::clamp (s.wave, 0, 2)]));
    wah.setStereo (s.stereo);
    const double period = kFilterRates.periodSeconds (s.time, s.synced, tempo);
    wah.setLfoIncrement (1.0 / (std::max (period, 0.0001) * getSampleRate()));
}

void ModulationModule::setPitch (const PitchSettings& s, double tempo) noexcept
{
    const float high = s.highSemitones;
    const float lowShift = s.linked ? high : s.lowSemitones;
    shift.setLow (lowShift);
    shift.setHigh (high);
    shift.setWave (std::clamp (s.wave, 0, dsp::pitch::kWaveCount - 1));
    const double bpm = std::isfinite (tempo) && tempo > 0.0 ? tempo : 120.0;
    const double beats = dsp::pitch::kRateBeats[std::clamp (s.rate, 0, 7)];
    shift.setSequencePeriod (std::max (1.0, beats * 60.0 / bpm * getSampleRate()));
    pitchIdle = lowShift == high && std::abs (high) < 0.01f;
}

void ModulationModule::setNoiseSample (const float* const* channels, int numChannels, int length, double sampleRate)
{
    tape.setNoiseSample (channels, numChannels, length, sampleRate);
}

//==============================================================================
void ModulationModule::prepareEngines (double sampleRate, int maximumBlock)
{
    tape.prepare (sampleRate);
    prepareTremolo (sampleRate, maximumBlock);
    prepareChorus (sampleRate, maximumBlock);
    phaser.prepare (sampleRate);
    wah.prepare (sampleRate);
    shift.prepare (sampleRate);
    analysisHop = std::max (1, (int) std::lround (0.015 * sampleRate));
    analysisCountdown = analysisHop;
}

void ModulationModule::prepareTremolo (double sampleRate, int maximumBlock)
{
    auto& t = tremolo;
    t.sampleRate = sampleRate;
    const auto size = (size_t) std::max (maximumBlock, 1);
    t.lfo.assign (size, 0.0f);
    t.attackGains.assign (size, 1.0f);
    t.work.assign (size * kTremoloLanes, 0.0f);
    const int rampLength = dsp::rampSamples (sampleRate);
    for (auto* r : { &t.amountRamp, &t.compensationRamp, &t.tubeRamp })
        r->reset (rampLength);
    t.amountRamp.setCurrentAndTargetValue (t.amount);
    t.tubeRamp.setCurrentAndTargetValue (t.tube);
    t.compensationRamp.setCurrentAndTargetValue (compensation (t.amount));
    t.detector.prepare (sampleRate, 0.003, 0.12);
    t.duckStep = (float) (1.0 / (sampleRate * 0.015));
    t.lfoSmoothing = (float) dsp::onePoleForSeconds (0.0025, sampleRate);
    t.tubeDcCoefficient = (float) dsp::onePoleForHz (20.0, sampleRate);
    resetTremolo();
}

void ModulationModule::prepareChorus (double sampleRate, int maximumBlock)
{
    auto& c = chorus;
    c.work.assign ((size_t) std::max (maximumBlock, 1) * kChorusLanes, 0.0f);
    c.sampleRate = sampleRate;
    c.lineLength = (int) (0.031 * sampleRate) + 4;
    // Room for a whole block beyond the voices' line, which is written before it is read.
    int size = 1;
    while (size < c.lineLength + std::max (maximumBlock, 1))
        size <<= 1;
    c.line.assign ((size_t) size, 0.0f);
    c.mask = size - 1;
    c.highPassCoefficient = (float) dsp::onePoleForHz (100.0, sampleRate);
    c.lowPassCoefficient = (float) dsp::onePoleForHz (9000.0, sampleRate);
    c.wet = 1.0f; // from now on the module's mix blends the chorus with the dry signal
    const int rampLength = dsp::rampSamples (sampleRate);
    for (auto* r : { &c.rateRamp, &c.depthRamp, &c.stereoPhaseRamp, &c.wetRamp })
        r->reset (rampLength);
    c.rateRamp.setCurrentAndTargetValue (c.rate);
    c.depthRamp.setCurrentAndTargetValue (c.depth);
    c.stereoPhaseRamp.setCurrentAndTargetValue (c.stereoPhase);
    c.wetRamp.setCurrentAndTargetValue (c.wet);
    resetChorus();
}

void ModulationModule::resetEngine (int engine)
{
    switch (engine)
    {
        case tapeEngine: tape.reset(); break;
        case tremoloEngine: resetTremolo(); break;
        case chorusEngine: resetChorus(); break;
        case phaserEngine: phaser.reset(); break;
        case filterEngine: wah.reset(); break;
        case pitchEngine:
            shift.reset();
            analysisCountdown = analysisHop;
            break;
        default: break;
    }
}

void ModulationModule::resetTremolo() noexcept
{
    auto& t = tremolo;
    t.smoothedLfo = 0.0f;
    t.tubeDc[0] = t.tubeDc[1] = 0.0f;
    t.phase = 0.0;
    t.expectedPosition = 0.0;
    t.lockedLastBlock = t.playingLastBlock = false;
    t.attackGain = 1.0f;
    t.ducking = false;
    t.detector.clear();
}

void ModulationModule::resetChorus() noexcept
{
    auto& c = chorus;
    std::fill (c.line.begin(), c.line.end(), 0.0f);
    c.writeIndex = 0;
    c.phase = 0.0;
    c.highPass[0] = c.highPass[1] = c.lowPass[0] = c.lowPass[1] = 0.0f;
    c.filterFill = 0;
    c.snap = true;
}

//==============================================================================
void ModulationModule::renderEngine (int engine, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                                     int numChannels, int n)
{
    const bool unknown = engine < 0 || engine > pitchEngine;
    const bool inPlace = unknown || engine == tapeEngine || engine == tremoloEngine || engine == filterEngine;
    if (inPlace && n > 0)
        copyInput (input, output, numChannels, n);
    if (n <= 0 || unknown)
        return;

    const float* inLeft = input.getReadPointer (0);
    const float* inRight = numChannels >= 2 ? input.getReadPointer (1) : nullptr;
    float* outLeft = output.getWritePointer (0);
    float* outRight = output.getWritePointer (1);

    switch (engine)
    {
        case tapeEngine: tape.process (outLeft, outRight, n); break;
        case tremoloEngine: renderTremolo (outLeft, outRight, n); break;
        case chorusEngine: renderChorus (inLeft, inRight != nullptr ? inRight : inLeft, outLeft, outRight, n); break;
        case phaserEngine: phaser.process (inLeft, inRight, outLeft, outRight, n); break;
        case filterEngine: wah.process (outLeft, outRight, n); break;
        case pitchEngine: renderPitch (inLeft, inRight, outLeft, outRight, n); break;
        default: break;
    }
}

//==============================================================================
void ModulationModule::lockTremolo (int n) noexcept
{
    auto& t = tremolo;
    const auto& s = tremoloSync;
    if (s.lock)
    {
        const double target = frac (s.position * s.cyclesPerBeat);
        if (! t.playingLastBlock || (t.lockedLastBlock && std::abs (s.position - t.expectedPosition) > 0.25))
        {
            t.phase = target; // transport start or a jump of the play head
        }
        else
        {
            double error = target - t.phase;
            error -= std::round (error); // shortest way round the cycle
            t.phase += std::clamp (0.15 * error, -0.006, 0.006);
        }
        t.expectedPosition = s.position + n * s.beatsPerSample;
        t.lockedLastBlock = true;
    }
    else
    {
        t.lockedLastBlock = false;
    }
    t.playingLastBlock = s.playing;
}

// The tremolo's vector curves eight wide where the processor has AVX2: the same inline
// functions lane by lane (no fused multiply-add), so the values are the same as four wide.
void ModulationModule::renderTremolo (float* left, float* right, int n) noexcept
{
    dsp::runForCpu ([&] (auto) VX_CPU_BODY { renderTremoloBody (left, right, n); });
}

inline __attribute__ ((always_inline)) void ModulationModule::renderTremoloBody (float* left, float* right, int n) noexcept
{
    auto& t = tremolo;

    double increment = 1.0 / ((double) t.period * t.sampleRate);
    if (! std::isfinite (increment))
        increment = 0.0;
    increment = std::min (increment, 1.0);

    lockTremolo (n);
    if (! std::isfinite (t.phase))
        t.phase = 0.0;
    if (! std::isfinite (t.smoothedLfo))
        t.smoothedLfo = 0.0f;
    if (! t.detector.hasFiniteState())
        t.detector.clear();
    for (auto& z : t.tubeDc)
        if (! std::isfinite (z))
            z = 0.0f;

    t.amountRamp.setTargetValue (t.amount);
    t.compensationRamp.setTargetValue (compensation (t.amount));
    t.tubeRamp.setTargetValue (t.tube);

    if ((int) t.lfo.size() < n)
    {
        // Only for blocks beyond the prepared maximum.
        t.lfo.resize ((size_t) n, 0.0f);
        t.work.resize ((size_t) n * kTremoloLanes, 0.0f);
    }
    if ((int) t.attackGains.size() < n)
        t.attackGains.resize ((size_t) n, 1.0f);

    // LFO: the phases first, then the shape over the whole block, then its smoothing.
    float* lfo = t.lfo.data();
    double phase = frac (t.phase);
    for (int i = 0; i < n; ++i)
    {
        lfo[i] = (float) phase;
        phase += increment;
        // A branch, seldom taken: as a select the wrap would lengthen the chain of adds.
        if (__builtin_expect (phase >= 1.0, 0))
        {
            phase -= 1.0;
            asm ("" : "+x"(phase)); // keeps the branch from turning into a select
        }
    }
    t.phase = phase;
    dsp::morphWaveBlock (t.shape, lfo, lfo, n);

    // The smoothing stays a step a sample in this exact form: it settles on the wave's top
    // exactly, where the tube's power curve is steepest. It shares a loop with the attack's
    // detector, so the two chains run side by side.
    const float smoothing = t.lfoSmoothing;
    float smoothed = t.smoothedLfo;
    t.attackActive = t.attack > 0.0f;
    if (t.attackActive)
    {
        const float rise = (float) (1.0 / (t.sampleRate * t.attack));
        float gain = t.attackGain;
        bool ducking = t.ducking;
        float* gains = t.attackGains.data();
        for (int i = 0; i < n; ++i)
        {
            smoothed += (lfo[i] - smoothed) * smoothing;
            lfo[i] = smoothed;
            if (t.detector.step ((left[i] + right[i]) * 0.5f))
                ducking = true;
            if (ducking)
            {
                gain -= t.duckStep;
                if (gain <= 0.0f)
                {
                    gain = 0.0f;
                    ducking = false;
                }
            }
            else
            {
                gain = std::min (gain + rise, 1.0f);
            }
            gains[i] = gain;
        }
        t.attackGain = gain;
        t.ducking = ducking;
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            smoothed += (lfo[i] - smoothed) * smoothing;
            lfo[i] = smoothed;
        }
    }
    t.smoothedLfo = smoothed;

    // The three ramps, one value per sample.
    float* amounts = t.work.data();
    float* compensations = amounts + t.lfo.size();
    float* tubes = compensations + t.lfo.size();
    float* tubeLeft = tubes + t.lfo.size();
    float* tubeRight = tubeLeft + t.lfo.size();
    const bool anyTube = t.tubeRamp.getCurrentValue() > 0.0f || t.tubeRamp.getTargetValue() > 0.0f;
    if (t.amountRamp.isSmoothing() || t.compensationRamp.isSmoothing() || t.tubeRamp.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            amounts[i] = t.amountRamp.getNextValue();
            compensations[i] = t.compensationRamp.getNextValue();
            tubes[i] = t.tubeRamp.getNextValue();
        }
    }
    else
    {
        std::fill (amounts, amounts + n, t.amountRamp.getCurrentValue());
        std::fill (compensations, compensations + n, t.compensationRamp.getCurrentValue());
        std::fill (tubes, tubes + n, t.tubeRamp.getCurrentValue());
    }

    // Without attack every gain is 1, which leaves the compensation exactly as it is.
    if (! t.attackActive)
        std::fill (t.attackGains.begin(), t.attackGains.begin() + n, 1.0f);
    const float* gains = t.attackGains.data();
    if (! anyTube)
    {
        for (int i = 0; i < n; ++i)
        {
            const float q = gains[i];
            const float g = (compensations[i] - 1.0f) * q + 1.0f;
            const float p = 0.5f - 0.5f * lfo[i]; // 0 at the LFO's top, 1 at its bottom
            const float gain = g * (1.0f - q * amounts[i] * p);
            left[i] *= gain;
            right[i] *= gain;
        }
        return;
    }

    // Tube: the quiet phase of the tremolo drives a biased tanh harder. It runs as passes over
    // the block (the powers and the tanh in vector code), the DC followers, which depend on
    // the previous sample, last. The lanes are reused once their values are consumed.
    float* biases = amounts;
    float* norms = compensations;
    tubeShape (amounts, compensations, tubes, gains, lfo, left, right, tubeLeft, tubeRight, n);

    const float dcCoefficient = t.tubeDcCoefficient;
    if (smallest (tubes, n) > 0.0f)
    {
        // Tube on for the whole block: the shaped signal, then its DC followers as block
        // passes (in the bias and norm lanes), then the blend.
        tubeSignals (tubeLeft, tubeRight, biases, norms, n);
        followBlocks (biases, norms, n, dcCoefficient, t.tubeDc[0], t.tubeDc[1]);
        tubeBlend (left, right, tubes, tubeLeft, tubeRight, biases, norms, n);
        return;
    }
    float z0 = t.tubeDc[0], z1 = t.tubeDc[1];
    for (int i = 0; i < n; ++i)
    {
        const float u = tubes[i];
        if (u <= 0.0f)
            continue; // the plain tremolo gain, already applied
        const float yl = (tubeLeft[i] - biases[i]) * norms[i];
        const float yr = (tubeRight[i] - biases[i]) * norms[i];
        z0 += (yl - z0) * dcCoefficient;
        z1 += (yr - z1) * dcCoefficient;
        left[i] += (yl - z0 - left[i]) * u;
        right[i] += (yr - z1 - right[i]) * u;
    }
    t.tubeDc[0] = z0;
    t.tubeDc[1] = z1;
}

//==============================================================================
void ModulationModule::renderChorus (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    auto& c = chorus;
    if (! std::isfinite (c.phase))
        c.phase = 0.0;
    if (c.snap)
    {
        c.rateRamp.setCurrentAndTargetValue (c.rate);
        c.depthRamp.setCurrentAndTargetValue (c.depth);
        c.stereoPhaseRamp.setCurrentAndTargetValue (c.stereoPhase);
        c.wetRamp.setCurrentAndTargetValue (c.wet);
        c.snap = false;
    }
    else
    {
        c.rateRamp.setTargetValue (c.rate);
        c.depthRamp.setTargetValue (c.depth);
        c.stereoPhaseRamp.setTargetValue (c.stereoPhase);
        c.wetRamp.setTargetValue (c.wet);
    }

    const int chunk = (int) c.work.size() / kChorusLanes;
    if (chunk < 1 || c.line.empty())
        return; // not prepared
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        renderChorusRun (inLeft + start, inRight + start, outLeft + start, outRight + start, length);
    }
}

// The same body in both builds (runForCpu): with AVX2 the compiler only encodes the same
// operations (no fused multiply-add), so both give the same samples.
void ModulationModule::renderChorusRun (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    dsp::runForCpu ([&] (auto build) VX_CPU_BODY { renderChorusRunBody (inLeft, inRight, outLeft, outRight, n, decltype (build)::avx2); });
}

inline __attribute__ ((always_inline)) void ModulationModule::renderChorusRunBody (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, bool avx2) noexcept
{
    auto& c = chorus;
    const int lane = (int) c.work.size() / kChorusLanes;
    float* wets = c.work.data();
    float* delayAL = wets + lane;
    float* delayAR = delayAL + lane;
    float* delayBL = delayAR + lane;
    float* delayBR = delayBL + lane;

    // Settings and LFO phase per sample; the sweep reads them in one vector pass below.
    double phase = c.phase;
    const double toCycles = 1.0 / c.sampleRate;
    const float msToSamples = (float) (0.001 * c.sampleRate);
    if (c.rateRamp.isSmoothing() || c.depthRamp.isSmoothing() || c.stereoPhaseRamp.isSmoothing() || c.wetRamp.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float f = c.rateRamp.getNextValue();
            delayAL[i] = c.depthRamp.getNextValue() * msToSamples;
            delayAR[i] = c.stereoPhaseRamp.getNextValue();
            wets[i] = c.wetRamp.getNextValue();
            delayBL[i] = (float) phase;
            phase += f * toCycles;
            if (phase >= 1.0)
                phase -= 1.0;
        }
    }
    else
    {
        const double step = c.rateRamp.getCurrentValue() * toCycles;
        std::fill (delayAL, delayAL + n, c.depthRamp.getCurrentValue() * msToSamples);
        std::fill (delayAR, delayAR + n, c.stereoPhaseRamp.getCurrentValue());
        std::fill (wets, wets + n, c.wetRamp.getCurrentValue());
        // The wrap as a branch that leaves the run, rarely taken: the loop is paced by the
        // addition alone, not by the compare and the select after it.
        for (int i = 0; i < n;)
        {
            for (; i < n; ++i)
            {
                delayBL[i] = (float) phase;
                phase += step;
                if (phase >= 1.0)
                {
                    phase -= 1.0;
                    ++i;
                    break;
                }
            }
        }
    }
    c.phase = phase;

    // In double, so that whole-sample delays stay whole (9 ms is 432 samples at 48 kHz).
    const auto baseAL = (float) (0.009 * c.sampleRate), baseAR = (float) (0.0125 * c.sampleRate);
    const auto baseBL = (float) (0.014 * c.sampleRate), baseBR = (float) (0.018 * c.sampleRate);
    const auto longest = (float) (c.lineLength - 3);
    const float bases[4] = { baseAL, baseAR, baseBL, baseBR };
    chorusSweepRun (delayAL, delayAR, delayBL, delayBR, bases, longest, n);

    // The block's mono input goes into the line first: the line is long enough that it still
    // holds every sample a voice reads, so each voice then reads its whole block at once.
    float* const line = c.line.data();
    const int mask = c.mask;
    const int write = c.writeIndex;
    // A non-finite input goes in as silence: in the line it would reach the voices' filters,
    // whose states would then hold it for good.
    const int untilWrap = std::min (n, mask + 1 - write);
    chorusLineWrite (line + write, inLeft, inRight, untilWrap);
    chorusLineWrite (line, inLeft + untilWrap, inRight + untilWrap, n - untilWrap);

    if (avx2)
        for (float* voice : { delayAL, delayAR, delayBL, delayBR })
            chorusReadAvx2 (line, mask, write, voice, n);
    else
        for (float* voice : { delayAL, delayAR, delayBL, delayBR })
            chorusRead (line, mask, write, voice, n);

    chorusFilters (delayAL, delayBL, delayAR, delayBR, wets, inLeft, inRight, outLeft, outRight, n, c.highPassCoefficient,
                   c.lowPassCoefficient, c.highPass, c.lowPass, c.filterPending, c.filterFill);

    c.writeIndex = (write + n) & mask;
}

//==============================================================================
void ModulationModule::renderPitch (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    pitchSelected = getCurrentEngine() == pitchEngine;
    auto& capture = shift.getCapture();
    for (int start = 0; start < n;)
    {
        if (shift.getControlCountdown() < 1)
        {
            shift.updateControl();
            shift.setControlCountdown (dsp::PitchShift::kControlInterval);
        }
        const int length = std::min ({ shift.getControlCountdown(), analysisCountdown, n - start });
        const float* right = inRight != nullptr ? inRight + start : nullptr;
        capture.process (inLeft + start, right, length);
        shift.process (inLeft + start, right, outLeft + start, outRight + start, length);

        shift.setControlCountdown (shift.getControlCountdown() - length);
        analysisCountdown -= length;
        if (analysisCountdown <= 0)
        {
            analysisCountdown = analysisHop;
            if (pitchSelected && capture.samplesSinceRead() >= (std::uint32_t) dsp::PitchShift::kAnalysisSize)
                analysePitch();
        }
        start += length;
    }
}

void ModulationModule::analysePitch() noexcept
{
    auto& capture = shift.getCapture();
    float* samples = shift.getAnalysisBuffer();
    capture.copyNewest (samples, dsp::PitchShift::kAnalysisSize);
    // The work vectors hold their capacity from prepare, so the analysis allocates nothing.
    const auto reading = dsp::detectPitch (samples, dsp::PitchShift::kAnalysisSize, capture.captureRate, shift.getWork(),
                                           shift.getWork2(), false, 40.0f, 0.0f);
    const bool usable = reading.frequency > 0.0f && reading.level >= 0.001f && reading.aperiodicity <= 0.2f;
    shift.setTrackedPeriod (usable ? getSampleRate() / reading.frequency : 0.0);
}
} // namespace vx::fx
