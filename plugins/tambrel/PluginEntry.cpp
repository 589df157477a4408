// The wrappers' factory entry.

#include "QuillmereTambrelProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vx::tambrel::QuillmereTambrelProcessor (vx::seq::Edition::full);
}
