#pragma once

#include "shared/fx/ArtifactModule.h"
#include "shared/plugin/Cells.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin
{
/** The artifact module's engine settings bound to their parameters under one id prefix
    ("art." in the multi-effect, "" in the module's own product). */
class ArtifactBinding
{
public:
    ArtifactBinding (juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix);

    /** Crasher to Comp in the parameters' own units (the module converts them); the owner
        adds the common settings and hands the record over. Audio thread. */
    fx::ArtifactModule::Settings settings() const noexcept;

private:
    Cells cells;
};
} // namespace vx::plugin
