#pragma once

#include "shared/plugin/Cells.h"
#include "shared/plugin/FaceState.h"
#include "shared/plugin/HostBypass.h"
#include "shared/plugin/PresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace vx::plugin
{
/** One row of a product's cell table: the cell index the audio path reads by and the
    parameter id it stands for. */
struct CellRow
{
    int cell;
    const char* id;
};

/** True when row i of the table names cell i: the audio path reads cells by index. */
template <size_t N>
constexpr bool cellsInOrder (const CellRow (&rows)[N]) noexcept
{
    for (size_t i = 0; i < N; ++i)
        if (rows[i].cell != (int) i)
            return false;
    return true;
}

/** What every product shares: the parameter tree, its presets and face, the host's state
    and bypass, one program, the editor rule and the raw-value cells the audio path reads. */
class ProductProcessor : public juce::AudioProcessor
{
public:
    ProductProcessor (const BusesProperties& buses, const juce::String& productName,
                      juce::AudioProcessorValueTreeState::ParameterLayout layout, PresetStore::FactoryTable factory);

    const juce::String getName() const override { return name; }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    juce::AudioProcessorParameter* getBypassParameter() const override { return hostBypass.parameter(); }

    // What the editor, the preset tools and the benchmarks reach.
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& getParameterTree() const noexcept { return parameters; }
    PresetStore& getPresetStore() noexcept { return presets; }
    FaceState& getFaceState() noexcept { return face; }
    double getBpm() const noexcept { return bpm.load (std::memory_order_relaxed); }

protected:
    juce::AudioProcessorValueTreeState parameters;
    PresetStore presets;
    FaceState face;
    plugin::HostBypass hostBypass;
    // The last host tempo, within 20..300 bpm; 120 until a host reports one.
    std::atomic<double> bpm { 120.0 };

    /** How a preset or a restored state reaches the tree; the products that keep state
        of their own beside it wrap the plain replace. */
    virtual void applyState (const juce::ValueTree& tree) { parameters.replaceState (tree); }

    /** Resolves the table's ids once, so that no block builds a string or searches the tree;
        every id must name a parameter. */
    template <size_t N>
    void bindCells (const CellRow (&rows)[N])
    {
        bindCells (rows, (int) N);
    }
    void bindCells (const CellRow* rows, int count);

    /** A host may write NaN or infinity into a parameter; the audio path then reads its default. */
    float value (int cell) const noexcept { return cells[cell]; }

    /** Last in the product's constructor: an instance a plug-in client made starts on "Init";
        one made elsewhere keeps the defaults and selects nothing. */
    void loadInitUnderWrapper();
    /** For prepareToPlay: JUCE's LV2 client listens only once the constructor is done, and
        its host takes the declared defaults, so the values that "Init" set apart from them
        are told to the host once. The parameters' own listeners hear them again too. */
    void announceStartValues();

    /** The stored tempo made safe and written back; for prepareToPlay, where the play head
        is not valid. */
    double storedTempo() noexcept;
    /** The host's tempo when it reports a finite one, else the last (or 120 without
        keepLast); clamped and stored. Valid only inside processBlock. */
    double readHostTempo (bool keepLast = true) noexcept;

private:
    juce::String name;
    Cells cells;
    bool startAnnounced = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductProcessor)
};
} // namespace vx::plugin
