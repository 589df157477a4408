/*
 * Links processor parameters to the controls of a web page. The relays are made first, their
 * options go into the browser's construction through addOptions(), and attach() then ties each
 * relay to its parameter. The set must outlive the browser, whose options refer to the relays.
 */
#include "shared/plugin/RelaySet.h"

namespace vx::plugin
{
RelaySet::RelaySet (juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const auto& id = ranged->paramID;
        // Switches and choices are ranged parameters too, so they are tested before the slider
        // fallback, which also takes integer parameters.
        if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            toggles.push_back ({ id, std::make_unique<juce::WebToggleButtonRelay> (id) });
        else if (dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr)
            comboBoxes.push_back ({ id, std::make_unique<juce::WebComboBoxRelay> (id) });
        else
            sliders.push_back ({ id, std::make_unique<juce::WebSliderRelay> (id) });
    }
}

RelaySet::~RelaySet()
{
    // An attachment removes itself from its relay when it is destroyed, so the relays must still
    // exist here.
    comboBoxAttachments.clear();
    toggleAttachments.clear();
    sliderAttachments.clear();
    comboBoxes.clear();
    toggles.clear();
    sliders.clear();
}

juce::WebBrowserComponent::Options RelaySet::addOptions (juce::WebBrowserComponent::Options options)
{
    for (auto& e : sliders)
        options = options.withOptionsFrom (*e.relay);
    for (auto& e : toggles)
        options = options.withOptionsFrom (*e.relay);
    for (auto& e : comboBoxes)
        options = options.withOptionsFrom (*e.relay);
    return options.withOptionsFrom (controlIndex);
}

void RelaySet::attach (juce::AudioProcessorValueTreeState& parameters)
{
    // An id the tree doesn't know leaves its relay unattached. Nothing clears earlier attachments,
    // so call this once per set; a second call would attach every relay twice.
    for (auto& e : sliders)
        if (auto* p = parameters.getParameter (e.parameterId))
            sliderAttachments.emplace_back (std::make_unique<juce::WebSliderParameterAttachment> (*p, *e.relay, nullptr))->sendInitialUpdate();
    for (auto& e : toggles)
        if (auto* p = parameters.getParameter (e.parameterId))
            toggleAttachments.emplace_back (std::make_unique<juce::WebToggleButtonParameterAttachment> (*p, *e.relay, nullptr))->sendInitialUpdate();
    for (auto& e : comboBoxes)
        if (auto* p = parameters.getParameter (e.parameterId))
            comboBoxAttachments.emplace_back (std::make_unique<juce::WebComboBoxParameterAttachment> (*p, *e.relay, nullptr))->sendInitialUpdate();
}
} // namespace vx::plugin
