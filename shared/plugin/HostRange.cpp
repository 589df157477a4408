/*
 * Builds float parameters whose range, as the host sees it, keeps the curve of a given range
 * without moving values onto its steps. makeFloatParameter passes the range through hostRange and
 * hands the result to makeFloatParameterOver, which adds the default and both text directions.
 */
#include "HostRange.h"

#include "SettledDefault.h"
#include "ValueTexts.h"

namespace vx::plugin
{
juce::NormalisableRange<float> hostRange (const juce::NormalisableRange<float>& range)
{
    // The lambdas hold this copy by value, so the result does not depend on the argument's
    // lifetime. With interval 0 its snap only clamps: over 0..100 in steps of 0.1, 33.337 is not
    // pulled to 33.3.
    auto plain = range;
    plain.interval = 0.0f;
    juce::NormalisableRange<float> hosted (
        range.start, range.end, [plain] (float, float, float p) { return plain.convertFrom0to1 (p); },
        [plain] (float, float, float v) { return plain.convertTo0to1 (v); },
        [plain] (float, float, float v) {
            v = plain.snapToLegalValue (v);
            // A few steps reach a value the float mapping gives back unchanged.
            for (int i = 0; i < 8; ++i)
            {
                // The loop ends at the first value that survives the round trip bit for bit; after
                // eight passes the last value is taken as it is.
                const float settled = plain.convertFrom0to1 (plain.convertTo0to1 (v));
                if (settled == v)
                    break;
                v = settled;
            }
            return v;
        });
    // The conversions run through the lambdas, so the interval set here informs its readers
    // without bringing the rounding back.
    hosted.interval = range.interval;
    hosted.skew = range.skew;
    hosted.symmetricSkew = range.symmetricSkew;
    return hosted;
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameterOver (const juce::String& id, const juce::String& name,
                                                                   const juce::NormalisableRange<float>& range,
                                                                   float defaultValue, ValueToText toText, TextToValue fromText)
{
    // This must come before toText is moved from below, as the lambda takes its own copy.
    if (! fromText)
        fromText = [range, toText] (const juce::String& text) { return valueForText (text, range, toText); };
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, settledDefault (range, defaultValue),
                                                        juce::AudioParameterFloatAttributes()
                                                            .withStringFromValueFunction (std::move (toText))
                                                            .withValueFromStringFunction (std::move (fromText)));
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id, const juce::String& name,
                                                               const juce::NormalisableRange<float>& range,
                                                               float defaultValue, ValueToText toText, TextToValue fromText)
{
    return makeFloatParameterOver (id, name, hostRange (range), defaultValue, std::move (toText), std::move (fromText));
}
} // namespace vx::plugin
