#pragma once

#include "shared/fx/ReverbModule.h"
#include "shared/plugin/Cells.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vx::plugin
{
/** The reverb module's engine settings bound to their parameters under one id prefix
    ("rev." in the multi-effect, "" in the module's own product). */
class ReverbBinding
{
public:
    ReverbBinding (juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix);

    /** The four engines' settings, converted; the owner adds the common settings and hands
        the record over. Audio thread. */
    fx::ReverbModule::Settings settings() const noexcept;

private:
    Cells cells;
};
} // namespace vx::plugin
