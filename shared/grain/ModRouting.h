#pragma once

#include "BreakpointLfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <vector>

namespace vx::plugin
{
/** The LFO routed to one parameter by id, with a signed amount (-1..1). */
struct ModAssignment
{
    juce::String paramId;
    float amount = 0.0f;
};

/** The installed routes (at most kMaxRoutes). The message thread only exchanges the list under
    the lock; the audio thread reads it under a try-lock through visit. */
class ModRouter
{
public:
    static constexpr int kMaxRoutes = 8;

    ~ModRouter() = default;

    /** Message thread: installs the first kMaxRoutes of the list; the old one is freed after the
        lock is released. */
    void install (std::vector<ModAssignment> list);

    /** Audio thread: calls read (const std::vector<ModAssignment>&) with the lock held; false
        (read not called) while the message thread is exchanging the list. */
    template <typename Read>
    bool visit (Read&& read) noexcept
    {
        const juce::SpinLock::ScopedTryLockType hold (lock);
        if (! hold.isLocked())
            return false;
        read (static_cast<const std::vector<ModAssignment>&> (assignments));
        return true;
    }

    juce::SpinLock lock;
    std::vector<ModAssignment> assignments;
};

/** The rounded triangle through 0, 1, 0, -1 that stands for a missing or empty shape. */
std::vector<dsp::LfoBreakpoint> defaultLfoCycle();

std::vector<dsp::LfoBreakpoint> lfoBreakpointsFromJson (const juce::String& text);
/** The one-line breakpoint JSON: {"version":1,"points":[{"x","y","curve","hold"}, ...]}. */
juce::String lfoBreakpointsToJson (const std::vector<dsp::LfoBreakpoint>& points);
std::vector<ModAssignment> modRoutingFromJson (const juce::String& text);
juce::String modRoutingToJson (const std::vector<ModAssignment>& list);

inline const juce::Identifier kLfoBreakpointsProperty { "lfoBreakpoints" };
inline const juce::Identifier kLfoRoutingProperty { "lfoRouting" };

/** Installs both lists from the parameter tree's properties, writing the default cycle and the
    normalised routing text back, then raises the generation so the editor resends the texts.
    Message thread. */
void refreshLfoState (juce::ValueTree& state, dsp::BreakpointLfo& lfo, ModRouter& router,
                      std::atomic<int>& generation);

/** The stored texts as the editor gets them: "" and "[]" when absent. */
juce::String lfoBreakpointsAsJson (const juce::ValueTree& state);
juce::String lfoRoutingAsJson (const juce::ValueTree& state);
} // namespace vx::plugin
