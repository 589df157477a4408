#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

namespace vx::plugin
{
/** One web relay per parameter of the processor (switch: toggle, choice: combo box, any
    other: slider, each named by the parameter id) and, once the browser exists, one
    attachment per relay. Attachments go before the relays they listen to. */
class RelaySet
{
public:
    template <typename Relay>
    struct Entry
    {
        juce::String parameterId;
        std::unique_ptr<Relay> relay;
    };

    explicit RelaySet (juce::AudioProcessor& processor);
    ~RelaySet();

    /** Sliders, toggles, combo boxes, then the control-index receiver. */
    juce::WebBrowserComponent::Options addOptions (juce::WebBrowserComponent::Options options);
    /** After the browser exists: one attachment per relay, each sending its value at once. */
    void attach (juce::AudioProcessorValueTreeState& parameters);

    std::vector<Entry<juce::WebSliderRelay>> sliders;
    std::vector<Entry<juce::WebToggleButtonRelay>> toggles;
    std::vector<Entry<juce::WebComboBoxRelay>> comboBoxes;
    juce::WebControlParameterIndexReceiver controlIndex;
    std::vector<std::unique_ptr<juce::WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::WebToggleButtonParameterAttachment>> toggleAttachments;
    std::vector<std::unique_ptr<juce::WebComboBoxParameterAttachment>> comboBoxAttachments;

    JUCE_DECLARE_NON_COPYABLE (RelaySet)
};
} // namespace vx::plugin
