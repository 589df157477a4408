#pragma once

namespace vx::seq
{
/** Step length in beats per rate choice: "1/4", "1/8D", "1/4T", "1/8", "1/16D", "1/8T", "1/16",
    "1/32D", "1/16T", "1/32". Both sequencers step by these. */
inline constexpr double kRateBeats[10] = { 1.0, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25, 0.1875, 1.0 / 6.0, 0.125 };

/** Automatic-mutation period in beats per choice: half a bar to eight bars. */
inline constexpr double kAutoBeats[5] = { 2.0, 4.0, 8.0, 16.0, 32.0 };
} // namespace vx::seq
