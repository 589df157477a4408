// Floating-point traps are never enabled in the audio code; telling the compiler so lets
// it turn the selects of the block loops into vector code.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

#include "MorphWave.h"
#include "CpuFeatures.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
using morph::kFall;
using morph::triangleWave;
} // namespace

namespace
{
// Branch-free anchors on the fast functions; cos (pi y) is the sine a quarter cycle on.
inline float fastDecay (float x) noexcept
{
    const float r = (x - kFall) / (1.0f - kFall);
    const float fall = 2.0f * fast::exp (-5.0f * x / kFall) - 1.0f;
    const float rise = (1.0f - fast::sinCycles (0.5f * r + 0.25f)) * 0.99326205f - 0.9865241f;
    return x < kFall ? fall : rise;
}

inline float fastSawToTriangle (float x, float f) noexcept
{
    const float e = kFall - 0.44f * f;
    const float r = (x - e) / (1.0f - e);
    const float c = -fast::sinCycles (0.5f * std::min (r, 1.0f) + 0.25f);
    const float rise = c + ((2.0f * r - 1.0f) - c) * f;
    return x < e ? 1.0f - 2.0f * x / e : rise;
}

inline float fastSquare (float x, float drive, float norm) noexcept
{
    return fast::tanh (drive * fast::sinCycles (x + 0.25f)) * norm;
}
} // namespace

namespace
{
/** The square's sine, its tanh and the blend as three short passes over chunks of the block:
    one long pass holds too many operations a value for the processor to overlap many of them. */
template <typename Blend>
inline __attribute__ ((always_inline)) void squareChunks (const float* phases, float* out, int n, float drive, float norm,
                                                         Blend blend) noexcept
{
    constexpr int chunk = 64;
    float curve[chunk];
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        const float* x = phases + start;
        for (int i = 0; i < m; ++i)
            curve[i] = drive * fast::sinCycles (x[i] + 0.25f);
        for (int i = 0; i < m; ++i)
            curve[i] = fast::tanh (curve[i]) * norm;
        float* y = out + start;
        for (int i = 0; i < m; ++i)
            y[i] = blend (x[i], curve[i]);
    }
}

/** The block body, built twice: four wide for any x86-64 and eight wide with AVX2. */
inline __attribute__ ((always_inline)) void morphWaveRun (float shape, const float* phases, float* out, int n) noexcept
{
    const float s = std::clamp (shape, 0.0f, 1.0f) * 4.0f;
    const int k = std::min (std::max ((int) (s >= 0.0f ? s : 0.0f), 0), 3);
    const float f = s >= 0.0f ? s - (float) k : 0.0f;
    const float softNorm = 1.0f / std::tanh (2.1f), hardNorm = 1.0f / std::tanh (5.5f);

    switch (k)
    {
        case 0:
            for (int i = 0; i < n; ++i)
            {
                const float x = phases[i];
                const float w0 = fastDecay (x);
                out[i] = w0 + (fastSawToTriangle (x, 0.0f) - w0) * f;
            }
            break;
        case 1:
            for (int i = 0; i < n; ++i)
                out[i] = fastSawToTriangle (phases[i], f);
            break;
        case 2:
            squareChunks (phases, out, n, 2.1f, softNorm, [f] (float x, float square) noexcept {
                const float w2 = triangleWave (x);
                return w2 + (square - w2) * f;
            });
            break;
        default:
            squareChunks (phases, out, n, 5.5f, hardNorm, [f, softNorm] (float x, float square) noexcept {
                const float w3 = fastSquare (x, 2.1f, softNorm);
                return w3 + (square - w3) * f;
            });
            break;
    }
}

} // namespace

// Eight wide where the processor has AVX2: the same operations lane by lane (no fused
// multiply-add), so the values are those of the four-wide loops.
void morphWaveBlock (float shape, const float* phases, float* out, int n) noexcept
{
    runForCpu ([&] (auto) VX_CPU_BODY { morphWaveRun (shape, phases, out, n); });
}
} // namespace vx::dsp
