#pragma once

namespace vx::dsp::studiocomp
{
/** The compressor's ratio choices, indexed by its ratio parameter; 100 or more is a limiter. */
constexpr float kRatioSteps[10] = { 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 10.0f, 20.0f, 100.0f };
constexpr int kNumRatioSteps = 10;
} // namespace vx::dsp::studiocomp
