// The wrappers' factory entry.

#include "QuillmereOstinProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vx::ostin::QuillmereOstinProcessor (vx::seq::Edition::full);
}
