#include "ValueTexts.h"

#include <cmath>

namespace vx::plugin
{
juce::String hzToText (float value, int)
{
    return juce::String (value, value < 1.0f ? 2 : 1) + " Hz";
}

juce::String percentToText (float value, int)
{
    return juce::String ((int) std::nearbyint (value)) + " %";
}
} // namespace vx::plugin
