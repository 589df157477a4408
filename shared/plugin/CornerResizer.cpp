/*
 * Turns messages from the page's grip into resizes of the plug-in editor. The page calls start,
 * then drag with an offset, then end; each drag works from the bounds stored at start, so offsets
 * count from the grab and do not add up. The size limits come from whatever constrainer the editor
 * has, and the aspect ratio binds only while keepAspect is raised around a drag step.
 */
#include "shared/plugin/CornerResizer.h"

#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/NativeArgs.h"

#include <cmath>

namespace vx::plugin
{
void CornerResizer::Constrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                              const juce::Rectangle<int>& limits, bool isStretchingTop,
                                              bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // The base class reads the ratio from the object itself, so it is set to 0, which means no
    // ratio, for this one call and put back afterwards for the next grip drag. The size limits
    // still apply.
    const auto saved = getFixedAspectRatio();
    if (! keepAspect)
        setFixedAspectRatio (0.0);
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                  isStretchingBottom, isStretchingRight);
    setFixedAspectRatio (std::max (saved, 0.0));
}

void CornerResizer::start()
{
    if (editor.getConstrainer() == nullptr || ! editor.isResizable())
        return;
    startBounds = editor.getBounds();
    dragging = true;
    constrainer.resizeStart();
}

void CornerResizer::drag (const juce::Array<juce::var>& args)
{
    auto* active = editor.getConstrainer();
    if (args.size() < 2 || ! dragging || active == nullptr)
        return;

    // Halves go to even, as the page's pixel offsets may land on them; no drag reaches past
    // any screen, so the grown size cannot overflow.
    constexpr int kFarthest = 1 << 20;
    const int dx = juce::jlimit (-kFarthest, kFarthest, nativeargs::toRoundedInt (args[0]));
    const int dy = juce::jlimit (-kFarthest, kFarthest, nativeargs::toRoundedInt (args[1]));
    // Offsets are totals since the grab: from 800 x 600, drags of (10, 0) and then (25, 5) aim at
    // 810 x 600 and then 825 x 605.
    const juce::Rectangle<int> target (startBounds.getX(), startBounds.getY(), startBounds.getWidth() + dx,
                                       startBounds.getHeight() + dy);

    // checkBounds runs inside the call below, so the flag is needed only that long; the old value
    // returns so that a host resize is not bound to the ratio. Only bottom and right are marked as
    // stretching, which keeps the top left corner in place.
    const bool previous = constrainer.keepAspect;
    constrainer.keepAspect = true;
    active->setBoundsForComponent (&editor, target, false, false, true, true);
    constrainer.keepAspect = previous;
}

void CornerResizer::end()
{
    // An end without a running drag, or a second end, does nothing.
    if (! dragging)
        return;
    dragging = false;
    if (auto* active = editor.getConstrainer())
        active->resizeEnd();
}

int CornerResizer::inset()
{
    using H = juce::PluginHostType;
    const auto host = environment::hostType();
    return host == H::AppleGarageBand || host == H::AppleLogic || host == H::AppleMainStage ? 26 : 0;
}

juce::WebBrowserComponent::Options CornerResizer::bridge (juce::WebBrowserComponent::Options options)
{
    using Args = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    return std::move (options)
        .withNativeFunction ("cornerResizeStart",
                             [this] (Args, Completion done)
                             {
                                 start();
                                 done (true);
                             })
        .withNativeFunction ("cornerResizeDrag",
                             [this] (Args args, Completion done)
                             {
                                 drag (args);
                                 done (true);
                             })
        .withNativeFunction ("cornerResizeEnd",
                             [this] (Args, Completion done)
                             {
                                 end();
                                 done (true);
                             })
        .withNativeFunction ("cornerResizeInset", [] (Args, Completion done) { done (inset()); });
}
} // namespace vx::plugin
