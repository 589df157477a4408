#pragma once

#include "QuillmereVaultaProcessor.h"
#include "shared/plugin/WebEditor.h"

namespace vx::vaulta
{
/** Vaulta's web editor: the shared editor without a timer. The page hears of the preset
    selection only in the preset natives' replies, each of which reconciles it first. */
class QuillmereVaultaWebEditor : public plugin::WebEditor
{
public:
    using Options = juce::WebBrowserComponent::Options;

    static plugin::WebEditorProduct product();
    static plugin::WebEditorServices services (QuillmereVaultaProcessor& processor);

    /** The product's one native over the processor, apart from the web view so that it can
        be driven without a display. */
    class Bridge
    {
    public:
        explicit Bridge (QuillmereVaultaProcessor& p) : processor (p) {}

        /** Registers formatKnobValue: the parameters' own texts only. */
        static Options addNatives (Options options, Bridge& bridge);

        juce::String formatKnobValue (const juce::Array<juce::var>& args) const;

        QuillmereVaultaProcessor& processor;
    };

    explicit QuillmereVaultaWebEditor (QuillmereVaultaProcessor& processor);

private:
    Bridge bridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereVaultaWebEditor)
};
} // namespace vx::vaulta
