// The wrappers' factory entry.

#include "QuillmereWavernProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vx::wavern::QuillmereWavernProcessor();
}
