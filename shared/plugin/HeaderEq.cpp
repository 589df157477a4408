/*
 * Declares the header equaliser's parameters and carries their current values into the equaliser's
 * bands. Binding looks the value cells up by id once, and push then reads them and rewrites eleven
 * bands: 0 to 2 for simple mode, 3 to 10 for advanced mode. Both sets are written on each push and
 * the enabled flags decide which one sounds, so a mode change needs no other step.
 */
#include "HeaderEq.h"

#include "HostRange.h"
#include "SettledDefault.h"
#include "shared/dsp/EqAdvancedDefaults.h"
#include "shared/dsp/Equaliser.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin::header_eq
{
namespace
{
using Range = juce::NormalisableRange<float>;

const juce::StringArray& typeNames()
{
    static const juce::StringArray names (dsp::Equaliser::kTypeNames, 8);
    return names;
}

void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id, const juce::String& name,
               const Range& range, float defaultValue, juce::String (*toText) (float, int))
{
    layout.add (makeFloatParameter (id, name, range, defaultValue, toText));
}

std::atomic<float>* cell (juce::AudioProcessorValueTreeState& parameters, const juce::String& id)
{
    auto* value = parameters.getRawParameterValue (id);
    // The pointers are later read without a null check, so an id must be registered before a
    // Binding is built.
    jassert (value != nullptr);
    return value;
}

/** A host may write NaN or infinity into a parameter; such a value reads as the fallback. */
float read (const std::atomic<float>* value, float fallback = 0.0f) noexcept
{
    const float v = value->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

void write (dsp::Equaliser::Band& band, std::int32_t type, float frequency, float gain, float q, bool enabled) noexcept
{
    band.type = type;
    band.frequency = frequency;
    band.gain = gain;
    band.q = q;
    band.enabled = enabled;
}
} // namespace

void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    const Range gain (-15.0f, 15.0f, 0.1f);
    // The skew decides which value sits halfway along the control: (632 - 20) / 19980 is about
    // 0.0306, and 0.0306 to the power 0.19885 is 0.5, so the middle is near 632 Hz. In the same
    // way the skew of q puts 1.0 in the middle.
    const Range freq (20.0f, 20000.0f, 0.0f, 0.19885139f);
    const Range q (0.1f, 18.0f, 0.01f, 0.2318093f);
    const float qDefault = settledDefault (q, 0.71f);

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "eq.on", 1 }, "EQ On", true));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "eq.mode", 1 }, "EQ Mode",
                                                              juce::StringArray { "Simple", "Advanced" }, 0));
    addFloat (layout, "eq.low", "EQ Low", gain, 0.0f, gainDbToText);
    addFloat (layout, "eq.mid", "EQ Mid", gain, 0.0f, gainDbToText);
    addFloat (layout, "eq.high", "EQ High", gain, 0.0f, gainDbToText);

    for (int b = 0; b < 8; ++b)
    {
        const auto& row = dsp::eq::kAdvancedDefaults[b];
        const auto name = "EQ " + juce::String (b + 1) + " ";
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { bandId (b, "on"), 1 }, name + "On", row.on));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { bandId (b, "type"), 1 }, name + "Type",
                                                                  typeNames(), (int) row.type));
        addFloat (layout, bandId (b, "freq"), name + "Freq", freq, row.frequency, hzToText);
        addFloat (layout, bandId (b, "gain"), name + "Gain", gain, 0.0f, gainDbToText);
        addFloat (layout, bandId (b, "q"), name + "Q", q, qDefault, qToText);
    }
}

juce::String bandId (int index, const juce::String& suffix)
{
    // Indices count from 0 and ids from 1: index 0 with "freq" gives "eq.b1.freq". Registration
    // and Binding both build their ids here, which keeps them in step.
    return "eq.b" + juce::String (index + 1) + "." + suffix;
}

Binding::Binding (juce::AudioProcessorValueTreeState& parameters)
    : on (cell (parameters, "eq.on")),
      mode (cell (parameters, "eq.mode")),
      low (cell (parameters, "eq.low")),
      mid (cell (parameters, "eq.mid")),
      high (cell (parameters, "eq.high")),
      position (cell (parameters, "eq.pos"))
{
    for (int b = 0; b < 8; ++b)
        bands[b] = { cell (parameters, bandId (b, "on")), cell (parameters, bandId (b, "type")), cell (parameters, bandId (b, "freq")),
                     cell (parameters, bandId (b, "gain")), cell (parameters, bandId (b, "q")) };
}

void Binding::push (dsp::Equaliser& equaliser, bool active) const noexcept
{
    // Switches are stored as floats, so a value above one half counts as on. With active false all
    // eleven bands are disabled, though their settings are still written.
    const bool switchedOn = active && read (on) > 0.5f;
    const bool advanced = (int) read (mode) == 1;
    const bool simpleOn = switchedOn && ! advanced;
    const bool advancedOn = switchedOn && advanced;

    // Simple mode varies only the gains; type, frequency and q of its three bands are fixed here.
    write (equaliser.bands[0], dsp::Equaliser::lowShelf, 250.0f, read (low), 0.71f, simpleOn);
    write (equaliser.bands[1], dsp::Equaliser::bell, 790.0f, read (mid), 0.5f, simpleOn);
    write (equaliser.bands[2], dsp::Equaliser::highShelf, 2500.0f, read (high), 0.71f, simpleOn);

    for (int b = 0; b < 8; ++b)
    {
        const auto& band = bands[b];
        // The type is held to 0..7, matching the eight type names: 9 becomes 7 and -1 becomes 0.
        const float typeValue = read (band.type);
        // A NaN cell must not reach the cast below.
        const int type = typeValue >= 0.0f ? (int) std::min (typeValue, 7.0f) : 0;
        // A frequency that is not finite takes this band's own default, since the general fallback
        // of 0 lies outside 20..20000; q falls back to 0.71 for the same reason.
        write (equaliser.bands[3 + b], type, read (band.freq, dsp::eq::kAdvancedDefaults[b].frequency), read (band.gain),
               read (band.q, 0.71f), advancedOn && read (band.on) > 0.5f);
    }
}

juce::String gainDbToText (float value, int)
{
    // Zero gets no sign and a negative value brings its own: 3 reads "+3.0 dB", -3 reads "-3.0
    // dB".
    return (value > 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
}

juce::String hzToText (float value, int)
{
    if (value < 1000.0f)
        return juce::String ((int) std::nearbyint (value)) + " Hz";
    // Two decimals below 10 kHz and one from there on: 2500 reads "2.50 kHz", 12500 reads "12.5
    // kHz".
    return juce::String (value / 1000.0f, value < 10000.0f ? 2 : 1) + " kHz";
}

juce::String qToText (float value, int)
{
    return juce::String (value, value < 10.0f ? 2 : 1);
}
} // namespace vx::plugin::header_eq
