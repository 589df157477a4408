#include "ProductProcessor.h"

#include "shared/plugin/PluginState.h"

#include <algorithm>

namespace vx::plugin
{
namespace
{
// Stands in for an id the tree lacks, so that a read never follows a null pointer.
std::atomic<float> missingCell { 0.0f };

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
    presets.applyState = [this] (juce::ValueTree tree) { applyState (tree); };
}

void ProductProcessor::bindCells (const CellRow* rows, int count)
{
    cells.assign ((size_t) count, &missingCell);
    cellDefaults.assign ((size_t) count, 0.0f);
    for (int i = 0; i < count; ++i)
    {
        const auto c = (size_t) rows[i].cell;
        jassert (c < (size_t) count);
        auto* cell = parameters.getRawParameterValue (rows[i].id);
        jassert (cell != nullptr);
        if (cell != nullptr)
            cells[c] = cell;
        if (auto* parameter = parameters.getParameter (rows[i].id))
            cellDefaults[c] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }
}

void ProductProcessor::loadInitUnderWrapper()
{
    if (wrapperType != wrapperType_Undefined && presets.factoryNames.contains ("Init"))
        presets.load (PresetStore::Kind::factory, "Init");
}

double ProductProcessor::storedTempo() noexcept
{
    const double tempo = sanitisedTempo (bpm.load());
    bpm = tempo;
    return tempo;
}

double ProductProcessor::readHostTempo() noexcept
{
    double tempo = sanitisedTempo (bpm.load (std::memory_order_relaxed));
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
