#pragma once

namespace vx::dsp
{
/** sin(2 pi phase) for the LFOs, within about 1e-7 of the library sine: the phase is
    folded into a quarter cycle and an odd Taylor series to the 11th power does the rest.
    Cheap enough to run for every delay line on every sample. */
inline float sineOfCycles (float phase) noexcept
{
    // Both sides computed, then selected: loops over several LFOs vectorise that way.
    float x = phase - (float) (int) phase; // -1 .. 1
    const float down = x - 1.0f, up = x + 1.0f;
    x = x > 0.5f ? down : x;
    x = x < -0.5f ? up : x;
    const float fromTop = 0.5f - x, fromBottom = -0.5f - x;
    x = x > 0.25f ? fromTop : x;
    x = x < -0.25f ? fromBottom : x;

    const float y = x * 6.2831853f;
    const float y2 = y * y;
    const float p = -2.5052108e-8f + y2 * 1.6059044e-10f;
    float s = 2.7557319e-6f + y2 * p;
    s = -1.9841270e-4f + y2 * s;
    s = 8.3333333e-3f + y2 * s;
    s = -1.6666667e-1f + y2 * s;
    return y + y * y2 * s;
}
} // namespace vx::dsp
