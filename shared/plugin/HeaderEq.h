#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vx::dsp
{
class Equaliser;
}

namespace vx::plugin::header_eq
{
/** The 45 header-equaliser parameters: switch, mode, three simple gains, then on, type,
    freq, gain and q of each of the eight free bands. */
void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

/** "eq.b" + (index + 1) + "." + suffix; index counts from 0. */
juce::String bandId (int index, const juce::String& suffix);

/** The live values the audio path reads; "eq.pos" is held here but read by the chain. */
struct Binding
{
    struct Band
    {
        std::atomic<float>* on = nullptr;
        std::atomic<float>* type = nullptr;
        std::atomic<float>* freq = nullptr;
        std::atomic<float>* gain = nullptr;
        std::atomic<float>* q = nullptr;
    };

    explicit Binding (juce::AudioProcessorValueTreeState& parameters);

    /** Writes all eleven band slots; disabled bands still follow their values so that
        switching them on glides from where they are. */
    void push (dsp::Equaliser& equaliser, bool active) const noexcept;

    std::atomic<float>* on = nullptr;
    std::atomic<float>* mode = nullptr;
    std::atomic<float>* low = nullptr;
    std::atomic<float>* mid = nullptr;
    std::atomic<float>* high = nullptr;
    std::atomic<float>* position = nullptr;
    Band bands[8];
};

/** "+3.0 dB", "0.0 dB", "-2.5 dB": the sign follows the value. */
juce::String gainDbToText (float value, int maximumLength = 0);
/** "632 Hz", "1.50 kHz", "16.0 kHz". */
juce::String hzToText (float value, int maximumLength = 0);
/** "0.71", "12.0". */
juce::String qToText (float value, int maximumLength = 0);
} // namespace vx::plugin::header_eq
