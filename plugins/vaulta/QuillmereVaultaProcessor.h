#pragma once

#include "VaultaParameters.h"
#include "shared/fx/ReverbModule.h"
#include "shared/plugin/ReverbBinding.h"
#include "shared/plugin/SingleModuleProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::vaulta
{
/** The reverb module on its own: Spring, Shimmer, Studio and Simple, with a tail that
    follows the engine heard. */
class QuillmereVaultaProcessor : public plugin::SingleModuleProcessor<fx::ReverbModule>
{
public:
    QuillmereVaultaProcessor();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return vx::vaulta::createParameterLayout(); }

    /** The current engine's tail as the last push left it; from any thread. */
    double getTailLengthSeconds() const override { return module.getTailSeconds(); }
    juce::AudioProcessorEditor* createEditor() override;

    /** The parameter values into the module; audio thread, and prepareToPlay before the
        module is prepared. No tempo is read. */
    void pushSettings (double) noexcept override;

    plugin::ReverbBinding binding;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereVaultaProcessor)
};
} // namespace vx::vaulta
