// The wrappers' factory entry.

#include "QuillmereRefletProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vx::reflet::QuillmereRefletProcessor();
}
