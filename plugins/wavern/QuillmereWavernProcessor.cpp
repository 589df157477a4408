/*
 * Runs the modulation module as a plugin of its own. pushSettings fills the module's settings for
 * the given tempo, beforeModule lines it up with the host's position, and afterModule publishes
 * its results for the editor. afterPrepare clears the flags that are carried from block to block.
 */
#include "QuillmereWavernProcessor.h"

#include "QuillmereWavernWebEditor.h"
#include "WavernFactoryPresets.h"
#include "shared/plugin/ModuleLevel.h"

#include <iterator>

namespace vx::wavern
{
namespace
{
enum Cell
{
    cOn, cEngine, cMix, cTone, cLevel,
    cCount
};

// Rows must follow the enum, whose numbers are used to read them; the assertion below checks count
// and order while compiling.
constexpr plugin::CellRow kCells[] = { { cOn, "on" }, { cEngine, "engine" }, { cMix, "mix" }, { cTone, "tone" }, { cLevel, "level" } };
static_assert (std::size (kCells) == cCount && plugin::cellsInOrder (kCells));
} // namespace

QuillmereWavernProcessor::QuillmereWavernProcessor()
    : SingleModuleProcessor ("Quillmere Wavern", createParameterLayout(),
                             { WavernFactoryPresets::originalFilenames, WavernFactoryPresets::namedResourceListSize,
                               &WavernFactoryPresets::getNamedResource, WavernFactoryPresets::namedResourceList },
                             modulation::id::bandEngines()),
      binding (parameters, "")
{
    bindCells (kCells);
    tapeNoise.handTo (module);
    loadInitUnderWrapper();
}

juce::AudioProcessorEditor* QuillmereWavernProcessor::createEditor()
{
    return new QuillmereWavernWebEditor (*this);
}

void QuillmereWavernProcessor::pushSettings (double bpm) noexcept
{
    auto s = binding.settings (bpm);
    s.common = commonSettings (value (cEngine), value (cOn) > 0.5f, value (cMix), value (cTone), plugin::module_level::gain (value (cLevel)));
    module.setSettings (s);
}

void QuillmereWavernProcessor::afterPrepare()
{
    // With both flags down, the next block does not count as a continuation of playback from
    // before the prepare.
    filterLfoLocked = false;
    wasPlaying = false;
    tapeNoise.handTo (module);
}

void QuillmereWavernProcessor::beforeModule (double tempo, int n) noexcept
{
    binding.lockToHost (module, getPlayHead(), tempo, sampleRate, n, { expectedPpq, filterLfoLocked, wasPlaying });
}

void QuillmereWavernProcessor::afterModule() noexcept
{
    // These are four separate atomics, so an editor reading during this call may see values from
    // two blocks.
    plugin::ModulationBinding::publish (module, modL, modR, semitones, phase);
}
} // namespace vx::wavern
