#include "shared/plugin/NativeArgs.h"

#include <cmath>
#include <limits>

namespace vx::plugin::nativeargs
{
namespace
{
    constexpr double kLowest = (double) std::numeric_limits<int>::min();
    constexpr double kHighest = (double) std::numeric_limits<int>::max();

    /** The value as var reads numbers, in double; a text by its leading integer, or by its
        leading number when the caller rounds (as var's int and double readings do). */
    double numberOf (const juce::var& value, bool wholeText) noexcept
    {
        if (value.isInt() || value.isBool())
            return (double) (int) value;
        if (value.isInt64())
            return (double) (juce::int64) value;
        if (value.isDouble())
            return (double) value;
        if (value.isString())
            return wholeText ? (double) value.toString().getLargeIntValue() : value.toString().getDoubleValue();
        return 0.0;
    }

    int clamped (double v) noexcept
    {
        if (std::isnan (v))
            return 0;
        return (int) juce::jlimit (kLowest, kHighest, v);
    }
} // namespace

int toInt (const juce::var& value) noexcept { return clamped (std::trunc (numberOf (value, true))); }

int toInt (const juce::Array<juce::var>& args, int index, int missing) noexcept
{
    return index < args.size() ? toInt (args.getReference (index)) : missing;
}

int toRoundedInt (const juce::var& value) noexcept { return clamped (std::nearbyint (numberOf (value, false))); }
} // namespace vx::plugin::nativeargs
