#pragma once

namespace vx::dsp
{
/** Three-band loop damper: broadband gain, with the bands below the low split and
    above the high split scaled by their own ratios. */
struct LoopDamper
{
    float gain = 0.0f;
    float lowRatio = 1.0f;
    float highRatio = 1.0f;
    float lowSplit = 0.05f;
    float highSplit = 0.3f;
    float lowState = 0.0f;
    float highState = 0.0f;

    void clear() noexcept { lowState = highState = 0.0f; }

    float process (float x) noexcept
    {
        highState += (x - highState) * highSplit;
        const float y = highRatio * x + (1.0f - highRatio) * highState;
        lowState += (y - lowState) * lowSplit;
        return gain * (y - (1.0f - lowRatio) * lowState);
    }
};
} // namespace vx::dsp
