#include "TapeTransport.h"
#include "CpuFeatures.h"

#include "CubicLine.h"
#include "CubicLineWide.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
/** Both lines four samples a step: the four writes of both lines, then their eight reads in
    lanes left, right of each sample. Returns the samples done; wp moves on with them. */
__attribute__ ((target ("avx2"))) int readPairsAvx2 (float* sL, float* sR, float* l0, float* l1, int len, int& wp,
                                                     const float* offsets, float base, int count) noexcept
{
    const float* lanesFrom[8] = { l0, l1, l0, l1, l0, l1, l0, l1 };
    int at = wp;
    int k = 0;
    for (; k + 3 < count; k += 4)
    {
        int w[4];
        for (int j = 0; j < 4; ++j)
        {
            w[j] = at;
            const float x0 = sL[k + j], x1 = sR[k + j];
            l0[at] = std::isfinite (x0) ? x0 : 0.0f;
            l1[at] = std::isfinite (x1) ? x1 : 0.0f;
            if (++at >= len)
                at = 0;
        }
        const float d0 = base + offsets[k], d1 = base + offsets[k + 1], d2 = base + offsets[k + 2], d3 = base + offsets[k + 3];
        alignas (32) float y[8];
        _mm256_store_ps (y, readDelayed8 (lanesFrom, len,
                                          _mm256_setr_ps ((float) w[0], (float) w[0], (float) w[1], (float) w[1], (float) w[2],
                                                          (float) w[2], (float) w[3], (float) w[3]),
                                          _mm256_setr_ps (d0, d0, d1, d1, d2, d2, d3, d3)));
        for (int j = 0; j < 4; ++j)
        {
            sL[k + j] = y[2 * j];
            sR[k + j] = y[2 * j + 1];
        }
    }
    wp = at;
    return k;
}
} // namespace

void TapeTransport::prepare (double newRate)
{
    sampleRate = newRate > 0.0 ? newRate : 44100.0;
    length = std::max (4, (int) (0.0135f * (float) sampleRate) + 4);
    for (auto& line : lines)
        line.assign ((size_t) length, 0.0f);
    amountCoefficient = (float) std::clamp (1.0 - std::exp (-75.398224 / sampleRate), 0.0, 1.0);
    phaseStep = 2.0 / sampleRate;
    const double c = std::clamp (1.0 - std::exp (-0.9424779 / sampleRate), 0.0, 1.0);
    rateNoiseCoefficient = (float) c;
    rateNoiseScale = c > 0.0 ? (float) std::sqrt ((2.0 - c) / c) : 0.0f;
    depth = (float) (0.001 * sampleRate * 1.62);
    baseDelay = (int) std::round (sampleRate * (shortHead ? 0.00185 : 0.0045));
    maximumDeviation = 0.9f * (float) baseDelay;
    amountCurrent = amountTarget;
    reset();
}

void TapeTransport::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (lines[c].begin(), lines[c].end(), 0.0f);
        writePosition[c] = 0;
    }
    generator = Xorshift32 (kSeed);
    phase = 0.0;
    rateNoise = 0.0f;
}

void TapeTransport::process (float* left, float* right, int n) noexcept
{
    if (lines[0].empty())
        return;
    const bool avx2 = cpuHasAvx2();

    // Running state in locals: the sample pointers could alias members.
    float* io[2] = { left, right };
    float* line[2] = { lines[0].data(), lines[1].data() };
    int write[2] = { writePosition[0], writePosition[1] };
    const int channelCount = right != nullptr ? 2 : 1;
    const int len = length;
    const float base = (float) baseDelay, maxDev = maximumDeviation, d = depth;
    const float target = amountTarget, amountK = amountCoefficient;
    const float noiseK = rateNoiseCoefficient, noiseScale = 0.02f * rateNoiseScale;
    const double step = phaseStep;
    float current = amountCurrent, noise = rateNoise;
    double ph = phase;
    Xorshift32 random = generator;

    // Offsets for a chunk first, then the line writes and reads in sample order.
    constexpr int kChunk = 32;
    float offsets[kChunk], phases[kChunk], amounts[kChunk];
    const bool wholeBase = baseDelay >= 2 && baseDelay <= len - 3;

    for (int start = 0; start < n; start += kChunk)
    {
        const int count = std::min (kChunk, n - start);
        bool still = true;
        for (int k = 0; k < count; ++k)
        {
            if (current != target)
            {
                current += (target - current) * amountK;
                if (std::abs (target - current) < 0.00001f)
                    current = target;
            }

            noise += (random.nextBipolar() - noise) * noiseK;
            ph += ((double) (noise * noiseScale) + 1.0) * step;
            // The step is far below a cycle: the phase only leaves 0..1 at a wrap.
            if (ph >= 1.0 || ph < 0.0)
                ph -= std::floor (ph);

            phases[k] = (float) ph;
            amounts[k] = current;
            still = still && current == 0.0f;
        }
        // At amount 0 the head stands still at the base delay: no sine needed.
        if (! still)
        {
            fast::sinCyclesBlock (phases, offsets, count);
            for (int k = 0; k < count; ++k)
                offsets[k] = std::clamp (offsets[k] * amounts[k] * d, -maxDev, maxDev);
        }

        // Both lines at once, two samples a step (lanes: left, right, left, right): the read
        // of a sample never reaches the slot the next sample writes, so both writes go first.
        const bool paired = channelCount == 2 && ! still && write[0] == write[1] && left != right;
        if (paired)
        {
            float* sL = left + start;
            float* sR = right + start;
            float* l0 = line[0];
            float* l1 = line[1];
            const float* lanesFrom[4] = { l0, l1, l0, l1 };
            int wp = write[0];
            int k = 0;
            // Four samples a step (eight reads) where the processor has AVX2; the longest
            // read stays clear of the three slots written ahead of it.
            if (avx2 && base + maxDev + 8.0f < (float) len)
                k = readPairsAvx2 (sL, sR, l0, l1, len, wp, offsets, base, count);
            for (; k + 1 < count; k += 2)
            {
                const int next = wp + 1 >= len ? 0 : wp + 1;
                const float x0 = sL[k], x1 = sR[k], x2 = sL[k + 1], x3 = sR[k + 1];
                l0[wp] = std::isfinite (x0) ? x0 : 0.0f;
                l1[wp] = std::isfinite (x1) ? x1 : 0.0f;
                l0[next] = std::isfinite (x2) ? x2 : 0.0f;
                l1[next] = std::isfinite (x3) ? x3 : 0.0f;
                const float d0 = base + offsets[k], d1 = base + offsets[k + 1];
                alignas (16) float y[4];
                _mm_store_ps (y, readDelayed4 (lanesFrom, len, _mm_setr_ps ((float) wp, (float) wp, (float) next, (float) next),
                                               _mm_setr_ps (d0, d0, d1, d1)));
                sL[k] = y[0];
                sR[k] = y[1];
                sL[k + 1] = y[2];
                sR[k + 1] = y[3];
                wp = next + 1 >= len ? 0 : next + 1;
            }
            for (; k < count; ++k)
            {
                const float x0 = sL[k], x1 = sR[k];
                l0[wp] = std::isfinite (x0) ? x0 : 0.0f;
                l1[wp] = std::isfinite (x1) ? x1 : 0.0f;
                sL[k] = readDelayed (l0, len, wp, base + offsets[k]);
                sR[k] = readDelayed (l1, len, wp, base + offsets[k]);
                if (++wp >= len)
                    wp = 0;
            }
            write[0] = write[1] = wp;
        }

        for (int c = 0; c < (paired ? 0 : channelCount); ++c)
        {
            float* samples = io[c] + start;
            float* l = line[c];
            int wp = write[c];
            if (still && wholeBase)
            {
                // A read at a whole-sample delay is the sample itself. Writes of a run go
                // first: runs no longer than length - delay keep the later writes of a run out
                // of its reads, so this equals the sample-by-sample order.
                for (int k = 0; k < count;)
                {
                    const int run = std::min (count - k, len - baseDelay);
                    writeRing (l, len, wp, samples + k, run);
                    const int from = wp - baseDelay;
                    readRing (l, len, from < 0 ? from + len : from, samples + k, run);
                    wp += run;
                    if (wp >= len)
                        wp -= len;
                    k += run;
                }
            }
            else
            {
                for (int k = 0; k < count; ++k)
                {
                    const float x = samples[k];
                    l[wp] = std::isfinite (x) ? x : 0.0f;
                    samples[k] = readDelayed (l, len, wp, base + offsets[k]);
                    if (++wp >= len)
                        wp = 0;
                }
            }
            write[c] = wp;
        }
    }

    writePosition[0] = write[0];
    writePosition[1] = write[1];
    amountCurrent = current;
    rateNoise = noise;
    phase = ph;
    generator = random;
}
} // namespace vx::dsp
