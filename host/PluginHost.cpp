/*
 * Turns a bundle on disk into a running plug-in instance, then finds its parameters by id and
 * pushes pending changes through it. loadPlugin comes first: the other two functions work on the
 * instance it returns. The caller owns that instance, and a pointer from findParameter is valid
 * only while it lives.
 */
#include "PluginHost.h"

namespace vx::host
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error, const juce::String& lv2Uri)
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    if (bundle.hasFileExtension ("vst3"))
        format = std::make_unique<juce::VST3PluginFormat>();
    else if (bundle.hasFileExtension ("lv2"))
        format = std::make_unique<juce::LV2PluginFormat>();
    else
    {
        error = "not a .vst3 or .lv2 bundle: " + bundle.getFullPathName();
        return {};
    }

    // LV2 wants an absolute path.
    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, bundle.getFullPathName());
    // The bundle is read now: its plug-ins can be found by their URIs.
    if (lv2Uri.isNotEmpty() && bundle.hasFileExtension ("lv2"))
    {
        // Dropping the path scan's results makes types[0] the requested plug-in; a URI that is not
        // found leaves the list empty and fails below.
        types.clear();
        format->findAllTypesForFile (types, lv2Uri);
    }
    if (types.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return {};
    }

    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        return {};

    // Buses change the channel counts, so they are enabled before the plug-in is prepared.
    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // VST3 numbers a parameter by the hash of its id; LV2 names it "des:<plug-in URI>:<id>",
    // with the dots of a dotted id written as "_".
    const auto vst3Id = juce::String (id.hashCode() & 0x7fffffff);
    // The leading colon stops partial matches: "eq.gain" gives ":eq_gain", which an id ending in
    // ":pre_eq_gain" does not match.
    const auto lv2Id = ":" + id.replaceCharacter ('.', '_');
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
        {
            const auto hostedId = hosted->getParameterID();
            if (hostedId == id || hostedId == vst3Id || (hostedId.startsWith ("des:") && (hostedId.endsWith (":" + id) || hostedId.endsWith (lv2Id))))
                return p;
        }
    return nullptr;
}

void settle (juce::AudioPluginInstance& plugin, int blockSize)
{
    // Inputs and outputs share one buffer, so the larger count sizes it: 2 in and 6 out need 6
    // channels.
    juce::AudioBuffer<float> buffer (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                     blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}
} // namespace vx::host
