// The wrappers' factory entry.

#include "QuillmerePollexProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vx::pollex::QuillmerePollexProcessor();
}
