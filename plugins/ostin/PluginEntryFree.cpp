// The wrappers' factory entry of the free edition.

#include "QuillmereOstinProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vx::ostin::QuillmereOstinProcessor (vx::seq::Edition::free);
}
