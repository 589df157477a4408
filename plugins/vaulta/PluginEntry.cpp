// The wrappers' factory entry.

#include "QuillmereVaultaProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vx::vaulta::QuillmereVaultaProcessor();
}
