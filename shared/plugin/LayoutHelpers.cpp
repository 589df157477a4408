/*
 * Short helpers that each build one parameter and add it to a layout, which takes ownership of it.
 * Float and percent parameters go through makeFloatParameter and so get the host range, while the
 * others use JUCE's classes or a small subclass.
 */
#include "LayoutHelpers.h"

#include "HostRange.h"
#include "ValueTexts.h"

namespace vx::plugin
{
const juce::NormalisableRange<float>& percent()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const juce::NormalisableRange<float> range (0.0f, 100.0f, 0.1f);
    return range;
}

void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
               const juce::NormalisableRange<float>& range, float defaultValue, TextFunction text)
{
    // No reading function is passed, so typed text is read back through valueForText.
    layout.add (makeFloatParameter (id, name, range, defaultValue, text));
}

void addPercent (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
                 float defaultValue)
{
    addFloat (layout, id, name, percent(), defaultValue, percentToText);
}

void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
              bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
}

void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
                const juce::StringArray& items, int defaultIndex)
{
    // The default is an index into items, counted from 0.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, defaultIndex));
}
namespace
{
struct DiscreteInt final : juce::AudioParameterInt
{
    using juce::AudioParameterInt::AudioParameterInt;
    // The override changes only what the host is told; values, limits and texts stay those of
    // AudioParameterInt.
    bool isDiscrete() const override { return true; }
};
} // namespace

void addInt (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
             int lo, int hi, int defaultValue)
{
    layout.add (std::make_unique<DiscreteInt> (juce::ParameterID { id, 1 }, name, lo, hi, defaultValue));
}
} // namespace vx::plugin
