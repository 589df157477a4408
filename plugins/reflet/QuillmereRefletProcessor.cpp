/*
 * Runs a delay module between the host's buses and keeps its settings in step with the parameters.
 * prepareToPlay and each block that gets as far as the module first call pushSettings, which turns
 * the linked times, the tempo and the bypass flag into module settings. The block is then metered,
 * processed in place and guarded. The readout methods put the same linked times into text and
 * milliseconds for the editor.
 */
#include "QuillmereRefletProcessor.h"

#include "QuillmereRefletWebEditor.h"
#include "RefletFactoryPresets.h"
#include "shared/plugin/EffectBlock.h"
#include "shared/plugin/PreparedLength.h"

#include <algorithm>
#include <cmath>

namespace vx::reflet
{
QuillmereRefletProcessor::QuillmereRefletProcessor()
    : ProductProcessor (BusesProperties()
                            .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                            .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                        "Quillmere Reflet", createParameterLayout(),
                        { RefletFactoryPresets::originalFilenames, RefletFactoryPresets::namedResourceListSize,
                          &RefletFactoryPresets::getNamedResource, RefletFactoryPresets::namedResourceList }),
      linkedDelay (parameters, "", { "ingain", "outgain" })
{
    // Called from the body, when linkedDelay is already built, since applyState hands its tree to
    // that member.
    loadInitUnderWrapper();
}

juce::AudioProcessorEditor* QuillmereRefletProcessor::createEditor()
{
    return new QuillmereRefletWebEditor (*this);
}

bool QuillmereRefletProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return plugin::effect_block::monoOrStereoBuses (layouts);
}

void QuillmereRefletProcessor::pushSettings (double bpm, bool synced) noexcept
{
    module.setSettings (linkedDelay.settings (bpm, synced, ! hostBypassed));
}

void QuillmereRefletProcessor::prepareToPlay (double sr, int block)
{
    // A host may announce a block of 0; the module is prepared for at least one sample.
    blockSize = std::max (1, block);
    sampleRate = sr;
    // The play head is valid only inside processBlock: the tempo the last block stored serves.
    pushSettings (storedTempo(), linkedDelay.synced());
    module.prepare (sampleRate, blockSize);
    if (getLatencySamples() != 0)
        setLatencySamples (0);
    inputMeter.prepare (sampleRate);
    // Under the apply guard: "Init" handed the lead to the left side.
    linkedDelay.applying.exchange (true);
    announceStartValues();
    linkedDelay.applying.exchange (false);
}

void QuillmereRefletProcessor::releaseResources()
{
    module.reset();
}

void QuillmereRefletProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The bypassed block takes the normal path; the flag reaches the module inverted, through
    // pushSettings. It is cleared afterwards so that the next ordinary block plays as active.
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed = false;
}

void QuillmereRefletProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const plugin::PreparedLength prepared (*this, buffer);
    if (hostBypass.route (*this, buffer, midi))
        return;
    const juce::ScopedNoDenormals noDenormals;

    // A mono input is not copied across: the module feeds both lines from it.
    const auto channels = plugin::effect_block::prepareChannels (*this, buffer, false);
    // With no channel to work on, neither the meter nor the module sees the block.
    if (channels.isEmpty())
        return;
    const int n = channels.samples;

    // A host that reports no tempo plays at 120, whatever it reported before.
    pushSettings (readHostTempo (false), linkedDelay.synced());
    // Metered before the module runs, because the module writes its output over this buffer. A
    // mono input passes null for the right side.
    inputMeter.process (buffer.getReadPointer (0), channels.ins >= 2 ? buffer.getReadPointer (1) : nullptr, n);
    module.process (buffer, channels.ins, channels.outs, n);
    plugin::effect_block::guardOutput (buffer, channels.outs, n);
}

juce::String QuillmereRefletProcessor::timeReadout (const std::atomic<float>* time) const
{
    return linkedDelay.timeText (time);
}

float QuillmereRefletProcessor::timeMs (const std::atomic<float>* time) const
{
    return linkedDelay.timeMs (time, getBpm());
}

juce::String QuillmereRefletProcessor::timeMsReadout (const std::atomic<float>* time) const
{
    return wholeMsText (timeMs (time));
}

juce::String QuillmereRefletProcessor::wholeMsText (float ms)
{
    // Halves round to the even number in the default rounding mode: 2.5 gives "2 ms", 3.5 gives "4
    // ms".
    return juce::String ((int) std::nearbyint (ms)) + " ms";
}
} // namespace vx::reflet
