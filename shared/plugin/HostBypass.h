#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin
{
/** The host's bypass switch, owned by the processor outside its parameter tree, so saved
    states, presets and the layout stay as they are. A processor returns parameter() from
    getBypassParameter(): the wrappers then keep no bypass of their own, and JUCE's VST3
    client no longer writes its private bypass record after the state nor parses one on
    restore. The wrappers now run processBlock with the switch on, so processBlock hands
    such blocks to processBlockBypassed through route(). */
class HostBypass
{
public:
    juce::AudioProcessorParameter* parameter() const noexcept { return &bypass; }
    bool isOn() const noexcept { return bypass.get(); }

    /** Runs processBlockBypassed for a block while the switch is on (and not already inside
        it, for a processBlockBypassed that renders through processBlock); true when it did. */
    template <typename Processor>
    bool route (Processor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        if (inside || ! isOn())
            return false;
        inside = true;
        processor.processBlockBypassed (buffer, midi);
        inside = false;
        return true;
    }

private:
    mutable juce::AudioParameterBool bypass { juce::ParameterID { "bypass", 1 }, "Bypass", false };
    bool inside = false;
};
} // namespace vx::plugin
