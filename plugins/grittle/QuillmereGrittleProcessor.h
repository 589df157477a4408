#pragma once

#include "GrittleParameters.h"
#include "shared/fx/ArtifactModule.h"
#include "shared/plugin/ArtifactBinding.h"
#include "shared/plugin/SingleModuleProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::grittle
{
/** The artifact module on its own: ring mod, crasher, rust, drive and comp, each with its
    own band split. The host's bypass is the framework's: the module does not run. */
class QuillmereGrittleProcessor : public plugin::SingleModuleProcessor<fx::ArtifactModule>
{
public:
    QuillmereGrittleProcessor();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return vx::grittle::createParameterLayout(); }

    double getTailLengthSeconds() const override { return 0.05; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The parameter values into the module; audio thread, and prepareToPlay before the
        module is prepared. The lo-fi engines read no tempo. */
    void pushSettings (double) noexcept override;

    plugin::ArtifactBinding binding;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereGrittleProcessor)
};
} // namespace vx::grittle
