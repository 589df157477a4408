#pragma once

#include <cstdint>

namespace vx::dsp::eq
{
struct AdvancedDefault
{
    std::int32_t type;
    float frequency;
    bool on;
};

/** The eight free bands at rest: the two cuts parked at the ends, off; shelves and bells
    spread over the spectrum, on but flat. */
inline constexpr AdvancedDefault kAdvancedDefaults[8] = {
    { 0, 40.0f, false },  { 2, 100.0f, true },  { 3, 250.0f, true },  { 3, 600.0f, true },
    { 3, 1500.0f, true }, { 3, 3500.0f, true }, { 5, 8000.0f, true }, { 7, 16000.0f, false },
};
} // namespace vx::dsp::eq
