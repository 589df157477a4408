/*
 * Runs one artifact module as a plugin of its own. The constructor ties parameter ids to numbered
 * cells, and pushSettings turns the current cell values into one settings object for the module.
 * The module's engine-specific values come from the binding, while the values common to its
 * engines come from the cells.
 */
#include "QuillmereGrittleProcessor.h"

#include "GrittleFactoryPresets.h"
#include "QuillmereGrittleWebEditor.h"
#include "shared/plugin/ModuleLevel.h"

#include <iterator>

namespace vx::grittle
{
namespace
{
enum Cell
{
    cOn, cEngine, cMix, cTone, cLevel,
    cCount
};

// Rows must stand in enum order; a missing or misplaced row stops the build.
constexpr plugin::CellRow kCells[] = { { cOn, "on" }, { cEngine, "engine" }, { cMix, "mix" }, { cTone, "tone" }, { cLevel, "level" } };
static_assert (std::size (kCells) == cCount && plugin::cellsInOrder (kCells));
} // namespace

QuillmereGrittleProcessor::QuillmereGrittleProcessor()
    : SingleModuleProcessor ("Quillmere Grittle", createParameterLayout(),
                             { GrittleFactoryPresets::originalFilenames, GrittleFactoryPresets::namedResourceListSize,
                               &GrittleFactoryPresets::getNamedResource, GrittleFactoryPresets::namedResourceList },
                             artifact::id::bandEngines()),
      binding (parameters, "")
{
    bindCells (kCells);
    // On its own the Rust engine starts open: "Oxide" at 20 kHz, "Contact" at about 10.7 kHz.
    module.setRustTone (1.0f);
    loadInitUnderWrapper();
}

juce::AudioProcessorEditor* QuillmereGrittleProcessor::createEditor()
{
    return new QuillmereGrittleWebEditor (*this);
}

void QuillmereGrittleProcessor::pushSettings (double) noexcept
{
    auto s = binding.settings();
    // The binding fills the engine's own fields first; the common block is then replaced as a
    // whole.
    s.common = commonSettings (value (cEngine), value (cOn) > 0.5f, value (cMix), value (cTone), plugin::module_level::gain (value (cLevel)));
    module.setSettings (s);
}
} // namespace vx::grittle
