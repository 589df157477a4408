#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace vx::plugin
{
/** Resizing from a grip the page draws in its corner. The page's aspect ratio binds only
    these drags; a host resize is held to the size limits alone. */
class CornerResizer
{
public:
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;

        bool keepAspect = false;
    };

    explicit CornerResizer (juce::AudioProcessorEditor& editorIn) : editor (editorIn) {}

    /** Adds cornerResizeStart, cornerResizeDrag, cornerResizeEnd and cornerResizeInset. */
    juce::WebBrowserComponent::Options bridge (juce::WebBrowserComponent::Options options);

    void start();
    void drag (const juce::Array<juce::var>& args);
    void end();
    /** How far the page lifts its grip: 26 px in GarageBand, Logic and MainStage. */
    static int inset();

    juce::AudioProcessorEditor& editor;
    Constrainer constrainer;
    juce::Rectangle<int> startBounds;
    bool dragging = false;
};
} // namespace vx::plugin
