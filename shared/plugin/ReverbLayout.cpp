/*
 * Adds the parameters of three reverb engines to a product's layout, under an id prefix and a name
 * prefix chosen by the caller. The ids must match the suffixes ReverbBinding looks up with the
 * same prefix. It also looks up "simple.amount" and "spring.amp", which these functions don't add.
 */
#include "ReverbLayout.h"

#include "LayoutHelpers.h"
#include "ModuleTexts.h"
#include "SettledDefault.h"

namespace vx::plugin::reverb_layout
{
namespace
{
using Range = juce::NormalisableRange<float>;

// 180 Hz and 6000 Hz at half travel.
const Range& lowCut()
{
    // The skew is log(0.5) / log((180 - 20) / (800 - 20)), about 0.4376. A new end point needs a
    // new skew, or half travel moves away from 180 Hz.
    static const Range range (20.0f, 800.0f, 0.0f, 0.43755975f);
    return range;
}

const Range& highCut()
{
    // Here the skew is log(0.5) / log(5000 / 19000), about 0.5192; below 1 it gives the low end
    // more of the travel.
    static const Range range (1000.0f, 20000.0f, 0.0f, 0.51921099f);
    return range;
}
} // namespace

// A choice parameter stores the index, so where these labels feed one, a new order would change
// what saved states select.
juce::StringArray engineLabels() { return { "Spring", "Shimmer", "Studio", "Simple" }; }

void addShimmerParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& idPrefix,
                           const juce::String& namePrefix)
{
    // The lambdas hold the prefixes by reference, which is enough because they are used only
    // during this call.
    const auto id = [&idPrefix] (const char* suffix) { return idPrefix + suffix; };
    const auto name = [&namePrefix] (const char* suffix) { return namePrefix + suffix; };
    // ReverbBinding::settings() clamps this decay to the same 4 to 10 s, so a wider range here has
    // no effect unless that clamp changes too.
    addFloat (layout, id ("space.decay"), name ("Shimmer Decay"), Range (4.0f, 10.0f), 8.0f, secondsToText);
    // The default index 2 is "+1 Oct", which settings() turns into a shift of 2 - 1 = +1.
    addChoice (layout, id ("space.octave"), name ("Shimmer Octave"), { "-1 Oct", "0", "+1 Oct" }, 2);
    addFloat (layout, id ("space.locut"), name ("Shimmer Low Cut"), lowCut(), 20.0f, hertzToText);
    addFloat (layout, id ("space.hicut"), name ("Shimmer High Cut"), highCut(), 20000.0f, hertzToText);
    addPercent (layout, id ("space.damping"), name ("Shimmer Damping"), 50.0f);
}

void addSpringParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& idPrefix,
                          const juce::String& namePrefix)
{
    const auto id = [&idPrefix] (const char* suffix) { return idPrefix + suffix; };
    const auto name = [&namePrefix] (const char* suffix) { return namePrefix + suffix; };
    // 2.2 s at half travel.
    const Range decay (0.4f, 5.0f, 0.0f, 0.73875058f);
    // The default is worked out from the same range object the parameter gets, so a changed range
    // reaches both.
    addFloat (layout, id ("spring.decay"), name ("Spring Decay"), decay, settledDefault (decay, 1.8f), secondsToText);
    addPercent (layout, id ("spring.tension"), name ("Spring Tension"), 50.0f);
    addFloat (layout, id ("spring.locut"), name ("Spring Low Cut"), lowCut(), 60.0f, hertzToText);
    addFloat (layout, id ("spring.hicut"), name ("Spring High Cut"), highCut(), 6000.0f, hertzToText);
}

void addStudioParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& idPrefix,
                          const juce::String& namePrefix)
{
    const auto id = [&idPrefix] (const char* suffix) { return idPrefix + suffix; };
    const auto name = [&namePrefix] (const char* suffix) { return namePrefix + suffix; };
    // 2 s at half travel.
    addFloat (layout, id ("studio.decay"), name ("Studio Decay"), Range (0.5f, 8.0f, 0.0f, 0.43067655f), 3.0f, secondsToText);
    // No skew makes this linear, so the default 1.0 sits at half travel.
    addFloat (layout, id ("studio.size"), name ("Studio Size"), Range (0.5f, 1.5f), 1.0f, sizeToText);
    addFloat (layout, id ("studio.predelay"), name ("Studio Pre-delay"), Range (0.0f, 60.0f), 0.0f, msToText);
    addPercent (layout, id ("studio.damping"), name ("Studio Damping"), 25.0f);
    addFloat (layout, id ("studio.locut"), name ("Studio Low Cut"), lowCut(), 20.0f, hertzToText);
    addFloat (layout, id ("studio.hicut"), name ("Studio High Cut"), highCut(), 20000.0f, hertzToText);
}
} // namespace vx::plugin::reverb_layout
