/*
 * Runs the reverb module as a plugin of its own. The constructor ties a short table of parameter
 * ids to cell numbers, and pushSettings reads those cells, joins them with the binding's engine
 * settings and hands the result to the module.
 */
#include "QuillmereVaultaProcessor.h"

#include "QuillmereVaultaWebEditor.h"

#include "VaultaFactoryPresets.h"
#include "shared/plugin/ModuleLevel.h"

#include <iterator>

namespace vx::vaulta
{
namespace
{
enum Cell
{
    cOn, cEngine, cMix, cTone, cLevel,
    cCount
};

// value() is called with the enum's numbers, so rows and enumerators must keep the same order; the
// assertion below stops the build when they differ in count or order.
constexpr plugin::CellRow kCells[] = { { cOn, "on" }, { cEngine, "engine" }, { cMix, "mix" }, { cTone, "tone" }, { cLevel, "level" } };
static_assert (std::size (kCells) == cCount && plugin::cellsInOrder (kCells));
} // namespace

QuillmereVaultaProcessor::QuillmereVaultaProcessor()
    : SingleModuleProcessor ("Quillmere Vaulta", createParameterLayout(),
                             { VaultaFactoryPresets::originalFilenames, VaultaFactoryPresets::namedResourceListSize,
                               &VaultaFactoryPresets::getNamedResource, VaultaFactoryPresets::namedResourceList },
                             reverb::id::bandEngines()),
      binding (parameters, "")
{
    bindCells (kCells);
    loadInitUnderWrapper();
}

juce::AudioProcessorEditor* QuillmereVaultaProcessor::createEditor()
{
    return new QuillmereVaultaWebEditor (*this);
}

void QuillmereVaultaProcessor::pushSettings (double) noexcept
{
    auto s = binding.settings();
    s.common = commonSettings (value (cEngine), value (cOn) > 0.5f, value (cMix), value (cTone), plugin::module_level::gain (value (cLevel)));
    module.setSettings (s);
}
} // namespace vx::vaulta
