// The wrappers' factory entry.

#include "QuillmereHaldenProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vx::halden::QuillmereHaldenProcessor();
}
