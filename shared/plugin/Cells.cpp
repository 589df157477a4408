#include "Cells.h"

namespace vx::plugin
{
namespace
{
// Stands in for an id the tree lacks, so that a read never follows a null pointer.
std::atomic<float> missingCell { 0.0f };
} // namespace

Cells::Cells (juce::AudioProcessorValueTreeState& parameters, const juce::StringArray& ids)
    : cells ((size_t) ids.size(), &missingCell), defaults ((size_t) ids.size(), 0.0f)
{
    for (int i = 0; i < ids.size(); ++i)
    {
        auto* cell = parameters.getRawParameterValue (ids[i]);
        jassert (cell != nullptr);
        if (cell != nullptr)
            cells[(size_t) i] = cell;
        if (auto* parameter = parameters.getParameter (ids[i]))
            defaults[(size_t) i] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }
}
} // namespace vx::plugin
