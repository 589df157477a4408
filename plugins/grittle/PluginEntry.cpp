// The wrappers' factory entry.

#include "QuillmereGrittleProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vx::grittle::QuillmereGrittleProcessor();
}
