// The wrappers' factory entry of the free edition.

#include "QuillmereTambrelProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vx::tambrel::QuillmereTambrelProcessor (vx::seq::Edition::free);
}
