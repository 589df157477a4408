/*
 * Carries the parameter tree, presets, cells and tempo between a product and its host. Cells are
 * bound once and then read by index. The tempo is settled in two places: storedTempo() cleans the
 * last value before playback, and readHostTempo() refreshes it from the play head during a block.
 */
#include "ProductProcessor.h"

#include "shared/plugin/PluginState.h"

#include <algorithm>

namespace vx::plugin
{
namespace
{
// The finite test comes first because clamp would pass a NaN through. NaN and infinity give 120,
// while 400 gives 300.
double sanitisedTempo (double tempo) noexcept { return std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0; }
} // namespace

ProductProcessor::ProductProcessor (const BusesProperties& buses, const juce::String& productName,
                                    juce::AudioProcessorValueTreeState::ParameterLayout layout, PresetStore::FactoryTable factory)
    : juce::AudioProcessor (buses),
      parameters (*this, nullptr, "PARAMETERS", std::move (layout)),
      presets (parameters, productName, factory),
      name (productName)
{
    presets.userDirectory().createDirectory();
    presets.rescan();
    // The virtual call runs when a preset is applied, so a load from a product's constructor body
    // reaches that product's override.
    presets.applyState = [this] (juce::ValueTree tree) { applyState (tree); };
}

void ProductProcessor::bindCells (const CellRow* rows, int count)
{
    juce::StringArray ids;
    for (int i = 0; i < count; ++i)
    {
        // Ids are added by position but value() reads by cell number, so a row out of order would
        // make the audio path read another parameter.
        jassert (rows[i].cell == i);
        ids.add (rows[i].id);
    }
    cells = Cells (parameters, ids);
}

void ProductProcessor::loadInitUnderWrapper()
{
    if (wrapperType != wrapperType_Undefined && presets.getFactoryNames().contains ("Init"))
        presets.load (PresetStore::Kind::factory, "Init");
}

void ProductProcessor::announceStartValues()
{
    if (startAnnounced || wrapperType != wrapperType_LV2)
        return;
    // Set before the loop, so a listener that leads back here returns at once.
    startAnnounced = true;
    for (auto* parameter : getParameters())
        if (const float v = parameter->getValue(); v != parameter->getDefaultValue())
            parameter->sendValueChangedMessageToListeners (v);
}

double ProductProcessor::storedTempo() noexcept
{
    const double tempo = sanitisedTempo (bpm.load());
    bpm = tempo;
    return tempo;
}

double ProductProcessor::readHostTempo (bool keepLast) noexcept
{
    double tempo = keepLast ? sanitisedTempo (bpm.load (std::memory_order_relaxed)) : 120.0;
    // Without a play head, a position or a finite tempo in it, the value chosen above stands.
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto hostTempo = position->getBpm(); hostTempo.hasValue() && std::isfinite (*hostTempo))
                tempo = *hostTempo;
    tempo = std::clamp (tempo, 20.0, 300.0);
    bpm.store (tempo, std::memory_order_relaxed);
    return tempo;
}

void ProductProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    saveHostState (parameters, presets, face, destData, &hostBypass);
}

void ProductProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreHostState (data, sizeInBytes, parameters, presets, face, &hostBypass);
}
} // namespace vx::plugin
