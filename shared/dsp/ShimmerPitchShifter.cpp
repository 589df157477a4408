/*
 * Shifts pitch by sweeping the read offset of two delay lines and crossfading them with sine
 * windows half a cycle apart, so one line carries the sound while the other jumps back. Init comes
 * first, since it builds the semitone table and restarts both ramps; setTransposition then turns
 * semitones into a sweep rate. Process runs one sample, while processPair runs two shifters over a
 * block as four vector lanes, loading their state at the start and storing it at the end. The two
 * paths repeat the same arithmetic, so a change to one belongs in the other too.
 */
#include "ShimmerPitchShifter.h"
#include "Coefficients.h"
#include "CpuFeatures.h"

#include "CycleSine.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace vx::dsp
{
namespace
{
// The window length is a power of two, so this mask wraps an index in both directions: 16384 &
// 16383 is 0, and -1 & 16383 is 16383.
constexpr int kMask = ShimmerPitchShifter::kWindowLength - 1;
}

// Goes back to the state for 0 semitones. Transposition and jitter amount are zeroed as well, so a
// caller sets both again afterwards; the random state returns to the seed, so the jitter sequence
// repeats from one Init to the next.
void ShimmerPitchShifter::Init (float newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    for (int k = 0; k < 12; ++k)
        semitoneRatio[(size_t) k] = std::pow (2.0f, (float) k / 12.0f);

    for (auto& line : lines)
    {
        line.samples.fill (0.0f);
        line.writeIndex = 0;
        line.readOffset = 0;
        line.fraction = 0.0f;
    }
    windowGain = {};
    windowOffset = {};
    lastRamp = {};
    jitterTarget = {};
    jitteredOffset = {};
    jitterRate = {};
    transposition = 0.0f;
    randomState = randomSeed;
    shiftingUp = false;
    // The ratio for 0 semitones is 1, so this rate is 0 and the ramps stand still, half a cycle
    // apart, until setTransposition gives them a speed.
    windowRate = std::fmax (0.0f, (1.0f - 1.0f / semitoneRatio[0]) * sampleRate / (float) kWindowLength);
    ramps[0].init (sampleRate, windowRate, 0.0f);
    ramps[1].init (sampleRate, windowRate, kPiF);
    jitterAmount = 0.0f;
}

void ShimmerPitchShifter::setTransposition (float semitones) noexcept
{
    if (semitones == transposition)
        return;

    transposition = semitones;
    const float a = std::abs (semitones);
    const auto semis = (std::uint8_t) (int) a;
    const auto octaves = (std::uint8_t) (int) (a / 12.0f);
    const float ratio = semitoneRatio[(size_t) (semis % 12)] * (float) (octaves + 1);
    shiftingUp = semitones > 0.0f;
    // One ramp cycle sweeps one window of delay. An octave up at 44.1 kHz needs (2 - 1) x 44100 /
    // 16384 = 2.69 cycles a second, an octave down (1 - 1/2) x 44100 / 16384 = 1.35.
    windowRate = shiftingUp ? std::fmax (0.0f, (ratio - 1.0f) * sampleRate / (float) kWindowLength)
                            : std::fmax (0.0f, (1.0f - 1.0f / ratio) * sampleRate / (float) kWindowLength);
    for (auto& ramp : ramps)
        ramp.setFrequency (windowRate);
}

float ShimmerPitchShifter::Process (const float& in) noexcept
{
    const float f[2] = { ramps[0].process(), ramps[1].process() };

    for (size_t k = 0; k < 2; ++k)
    {
        // A ramp value below the previous one marks a wrap, where the window gain is near zero. A
        // new jitter target is drawn first and its glide rate second; the paired loop keeps that
        // order, so both paths use up the random sequence alike.
        if (f[k] < lastRamp[k])
        {
            const auto r = nextRandom() % 255u;
            // With r from 0 to 254, a jitter amount of 1 gives targets from 0 to about 8160
            // samples, just under half a window.
            jitterTarget[k] = (float) kWindowLength * 0.5f * ((float) r / 255.0f) * jitterAmount;
            const auto r2 = nextRandom() % 255u;
            jitterRate[k] = ((float) r2 / 255.0f) * 0.001f + 0.0002f;
        }
    }

    float out = 0.0f;
    for (size_t k = 0; k < 2; ++k)
    {
        // The offset closes 0.02 to 0.12 percent of the gap per sample, so a new target bends the
        // read position gradually instead of making it jump.
        jitteredOffset[k] += jitterRate[k] * (jitterTarget[k] - jitteredOffset[k]);
        lastRamp[k] = f[k];

        // Going up, the ramp is turned round so that the delay shrinks and the reader gains on the
        // input; going down, the delay grows.
        const float phase = shiftingUp ? 1.0f - f[k] : f[k];
        windowOffset[k] = phase * (float) (kWindowLength - 1);
        // Half a cycle of sine gives gain 0 at both ends of the sweep and 1 in the middle, which
        // hides the jump of the offset. With the ramps half a cycle apart, the squares of the two
        // gains add up to 1.
        windowGain[k] = sineOfCycles (0.5f * phase);

        auto& line = lines[k];
        line.samples[(size_t) line.writeIndex] = in;
        // The write position moves downwards, so a larger offset reaches an older sample:
        // writeIndex + 1 now holds the one just stored.
        line.writeIndex = (line.writeIndex - 1) & kMask;

        const float position = windowOffset[k] + jitteredOffset[k];
        const int whole = (int) position;
        line.readOffset = std::min (whole, kMask);
        line.fraction = position - (float) whole;
        const float a = line.samples[(size_t) ((line.writeIndex + line.readOffset) & kMask)];
        const float b = line.samples[(size_t) ((line.writeIndex + line.readOffset + 1) & kMask)];
        out += (a + (b - a) * line.fraction) * windowGain[k];
    }
    return out;
}

inline __attribute__ ((always_inline)) void ShimmerPitchShifter::processPairSamples (ShimmerPitchShifter& a, ShimmerPitchShifter& b,
                                                                                     const float* inA, const float* inB, float* outA,
                                                                                     float* outB, int n) noexcept
{
    // With no samples to run, the zeroed f, gain and offset vectors below would be stored over the
    // state of both shifters.
    if (n <= 0)
        return;
    // Lanes: a's two windows, then b's.
    ShimmerPitchShifter* const owner[4] = { &a, &a, &b, &b };
    const auto select = [] (__m128 mask, __m128 x, __m128 y) { return _mm_or_ps (_mm_and_ps (mask, x), _mm_andnot_ps (mask, y)); };
    const __m128 twoPi = _mm_set1_ps (kTwoPiF), one = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f);
    const __m128 span = _mm_set1_ps ((float) (kWindowLength - 1));
    const __m128 up = _mm_castsi128_ps (_mm_setr_epi32 (a.shiftingUp ? -1 : 0, a.shiftingUp ? -1 : 0, b.shiftingUp ? -1 : 0, b.shiftingUp ? -1 : 0));
    const __m128i mask = _mm_set1_epi32 (kMask);

    __m128 phase = _mm_setr_ps (a.ramps[0].getPhase(), a.ramps[1].getPhase(), b.ramps[0].getPhase(), b.ramps[1].getPhase());
    const __m128 step = _mm_setr_ps (a.ramps[0].getIncrement(), a.ramps[1].getIncrement(), b.ramps[0].getIncrement(), b.ramps[1].getIncrement());
    __m128 last = _mm_setr_ps (a.lastRamp[0], a.lastRamp[1], b.lastRamp[0], b.lastRamp[1]);
    alignas (16) float target[4] = { a.jitterTarget[0], a.jitterTarget[1], b.jitterTarget[0], b.jitterTarget[1] };
    alignas (16) float rate[4] = { a.jitterRate[0], a.jitterRate[1], b.jitterRate[0], b.jitterRate[1] };
    __m128 targetV = _mm_load_ps (target), rateV = _mm_load_ps (rate);
    __m128 jittered = _mm_setr_ps (a.jitteredOffset[0], a.jitteredOffset[1], b.jitteredOffset[0], b.jitteredOffset[1]);
    float* const samples[4] = { a.lines[0].samples.data(), a.lines[1].samples.data(), b.lines[0].samples.data(), b.lines[1].samples.data() };
    __m128i write = _mm_setr_epi32 (a.lines[0].writeIndex, a.lines[1].writeIndex, b.lines[0].writeIndex, b.lines[1].writeIndex);

    __m128 f = _mm_setzero_ps(), gain = _mm_setzero_ps(), offset = _mm_setzero_ps(), fraction = _mm_setzero_ps();
    __m128i readOffset = _mm_setzero_si128();
    for (int s = 0; s < n; ++s)
    {
        // Phasor::process on the four ramps.
        f = _mm_div_ps (phase, twoPi);
        // The phase moves on after f is taken, so the first sample of a block uses the stored
        // phase.
        phase = _mm_add_ps (phase, step);
        phase = select (_mm_cmpge_ps (phase, twoPi), _mm_sub_ps (phase, twoPi), phase);

        if (const int wrapped = _mm_movemask_ps (_mm_cmplt_ps (f, last)); wrapped != 0)
        {
            _mm_store_ps (target, targetV);
            _mm_store_ps (rate, rateV);
            for (int k = 0; k < 4; ++k)
                if ((wrapped & (1 << k)) != 0)
                {
                    // The draws stay scalar because each one steps its owner's random state; bit k
                    // of wrapped stands for lane k.
                    ShimmerPitchShifter& p = *owner[k];
                    const auto r = p.nextRandom() % 255u;
                    target[k] = (float) kWindowLength * 0.5f * ((float) r / 255.0f) * p.jitterAmount;
                    const auto r2 = p.nextRandom() % 255u;
                    rate[k] = ((float) r2 / 255.0f) * 0.001f + 0.0002f;
                }
            targetV = _mm_load_ps (target);
            rateV = _mm_load_ps (rate);
        }

        jittered = _mm_add_ps (jittered, _mm_mul_ps (rateV, _mm_sub_ps (targetV, jittered)));
        last = f;
        const __m128 windowPhase = select (up, _mm_sub_ps (one, f), f);
        offset = _mm_mul_ps (windowPhase, span);
        gain = sineOfCyclesLanes (_mm_mul_ps (half, windowPhase));

        alignas (16) int at[4];
        _mm_store_si128 ((__m128i*) at, write);
        // Both inputs of this step are read before either output is written, so a block can be
        // processed in place.
        samples[0][at[0]] = inA[s];
        samples[1][at[1]] = inA[s];
        samples[2][at[2]] = inB[s];
        samples[3][at[3]] = inB[s];
        write = _mm_and_si128 (_mm_sub_epi32 (write, _mm_set1_epi32 (1)), mask);

        const __m128 position = _mm_add_ps (offset, jittered);
        const __m128i whole = _mm_cvttps_epi32 (position);
        const __m128i over = _mm_cmpgt_epi32 (whole, mask);
        readOffset = _mm_or_si128 (_mm_and_si128 (over, mask), _mm_andnot_si128 (over, whole));
        fraction = _mm_sub_ps (position, _mm_cvtepi32_ps (whole));
        alignas (16) int i0[4];
        _mm_store_si128 ((__m128i*) i0, _mm_add_epi32 (write, readOffset));
        alignas (16) float x0[4], x1[4];
        for (int k = 0; k < 4; ++k)
        {
            x0[k] = samples[k][i0[k] & kMask];
            x1[k] = samples[k][(i0[k] + 1) & kMask];
        }
        const __m128 va = _mm_load_ps (x0), vb = _mm_load_ps (x1);
        alignas (16) float w[4];
        _mm_store_ps (w, _mm_mul_ps (_mm_add_ps (va, _mm_mul_ps (_mm_sub_ps (vb, va), fraction)), gain));
        // Starting from 0.0f repeats the additions of the scalar loop in their order, down to the
        // sign of a zero result.
        outA[s] = (0.0f + w[0]) + w[1];
        outB[s] = (0.0f + w[2]) + w[3];
    }

    alignas (16) float v[4];
    alignas (16) int iv[4];
    // The lanes go back to their owners. State is loaded once and stored once, so a and b have to
    // be two different objects.
    _mm_store_ps (v, phase);
    a.ramps[0].setPhase (v[0]), a.ramps[1].setPhase (v[1]), b.ramps[0].setPhase (v[2]), b.ramps[1].setPhase (v[3]);
    _mm_store_ps (v, f);
    a.lastRamp = { v[0], v[1] }, b.lastRamp = { v[2], v[3] };
    _mm_store_ps (target, targetV);
    _mm_store_ps (rate, rateV);
    a.jitterTarget = { target[0], target[1] }, b.jitterTarget = { target[2], target[3] };
    a.jitterRate = { rate[0], rate[1] }, b.jitterRate = { rate[2], rate[3] };
    _mm_store_ps (v, jittered);
    a.jitteredOffset = { v[0], v[1] }, b.jitteredOffset = { v[2], v[3] };
    _mm_store_ps (v, gain);
    a.windowGain = { v[0], v[1] }, b.windowGain = { v[2], v[3] };
    _mm_store_ps (v, offset);
    a.windowOffset = { v[0], v[1] }, b.windowOffset = { v[2], v[3] };
    Line* const line[4] = { &a.lines[0], &a.lines[1], &b.lines[0], &b.lines[1] };
    _mm_store_si128 ((__m128i*) iv, write);
    for (int k = 0; k < 4; ++k)
        line[k]->writeIndex = iv[k];
    _mm_store_si128 ((__m128i*) iv, readOffset);
    for (int k = 0; k < 4; ++k)
        line[k]->readOffset = iv[k];
    _mm_store_ps (v, fraction);
    for (int k = 0; k < 4; ++k)
        line[k]->fraction = v[k];
}

// The pair loop compiled a second time for AVX2 processors (runForCpu), in the three-operand
// forms; no fused multiply-add, so the values are the same.
void ShimmerPitchShifter::processPair (ShimmerPitchShifter& a, ShimmerPitchShifter& b, const float* inA, const float* inB,
                                       float* outA, float* outB, int n) noexcept
{
    runForCpu ([&] (auto) VX_CPU_BODY { processPairSamples (a, b, inA, inB, outA, outB, n); });
}
} // namespace vx::dsp
