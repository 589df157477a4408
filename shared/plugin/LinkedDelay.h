#pragma once

#include "shared/fx/DelayModule.h"
#include "shared/plugin/Cells.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vx::plugin
{
/** The tape delay module's parameters under one id prefix ("dly." in the multi-effect, ""
    in the module's own product): the master-side rule of its linked times, the guarded
    replacement of the tree that hands both sides to the left, the effective time of a side,
    the settings push and the time maths of the readouts. */
class LinkedDelay : private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Full ids of the gains around the module; an empty id is unity gain. */
    struct Gains
    {
        juce::String input, output;
    };

    /** Listens to the two times and the link from here on; the tree must outlive this. */
    LinkedDelay (juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix, Gains gains);
    ~LinkedDelay() override;

    /** How a preset load and a state restore replace the tree: the listener ignores the
        changes that the replacement makes, and the left time leads afterwards. */
    void applyState (const juce::ValueTree& tree);

    /** A side's own time value: 0 left, 1 right. */
    const std::atomic<float>* time (int side) const noexcept { return side == 1 ? rightTime : leftTime; }
    /** The time a side plays: the master side's while the link is on, else its own. */
    const std::atomic<float>* effectiveTime (int side) const noexcept;
    /** Times select tempo divisions (the time unit is off). */
    bool synced() const noexcept;

    /** Every module setting; on only while effectOn. Audio thread. */
    fx::DelayModule::Settings settings (double tempo, bool synced, bool effectOn) const noexcept;

    /** Milliseconds of a time value, free or on its division at the tempo (within
        20..300 bpm, 120 when not finite); a null or non-finite value reads as the default
        5/14. */
    float timeMs (const std::atomic<float>* value, double tempo) const noexcept;
    /** The division's name, or the free time as "433 ms" / "1.25 s". */
    juce::String timeText (const std::atomic<float>* value) const;

    // 0 while the left time leads, 1 while the right one does; the flag is up while a
    // replacement of the tree runs.
    std::atomic<int> masterSide { 0 };
    std::atomic<bool> applying { false };

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::AudioProcessorValueTreeState& parameters;
    const juce::String leftId, rightId, syncId;
    Cells cells;
    std::atomic<float>* leftTime = nullptr;
    std::atomic<float>* rightTime = nullptr;
    bool hasInputGain = false, hasOutputGain = false;
};
} // namespace vx::plugin
