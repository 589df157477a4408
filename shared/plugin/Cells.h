#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace vx::plugin
{
/** The raw-value cells of a list of parameter ids, resolved once so that no block builds a
    string or searches the tree. A host may write NaN or infinity into a parameter; a cell
    then reads as its parameter's default. */
class Cells
{
public:
    Cells() = default;
    /** Every id must name a parameter of the tree, which must outlive the cells. */
    Cells (juce::AudioProcessorValueTreeState& parameters, const juce::StringArray& ids);

    float operator[] (int cell) const noexcept
    {
        const float v = cells[(size_t) cell]->load (std::memory_order_relaxed);
        return std::isfinite (v) ? v : defaults[(size_t) cell];
    }

private:
    std::vector<std::atomic<float>*> cells;
    std::vector<float> defaults;
};
} // namespace vx::plugin
