#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace vx::dsp
{
/** One corner of the drawn LFO cycle; curve and hold shape the segment that starts here. */
struct LfoBreakpoint
{
    float x = 0.0f;
    float y = 0.0f;
    float curve = 0.0f;
    bool hold = false;
};

/** The product's one LFO, its cycle drawn as breakpoints. The fields before the lock belong to
    the processor; points change only through setBreakpoints, under the lock. */
class BreakpointLfo
{
public:
    BreakpointLfo();

    /** Message thread: sorts, then exchanges the lists under the lock; the old list is freed
        after the lock is released, so the audio thread never waits on a free. */
    void setBreakpoints (std::vector<LfoBreakpoint> newPoints);

    /** The value at a phase; call with lock held. */
    float valueAt (double phase) const noexcept;

    /** Audio thread: valueAt under a try-lock. While the message thread is exchanging the list
        the latest value stands, so the audio thread never spins. */
    float evaluate (double phase) noexcept;

    /** The segment bend: 0 straight, positive starts slowly, negative starts fast. */
    static float bend (float u, float curve) noexcept;

    double sampleRate = 44100.0;
    float periodSeconds = 1.0f;
    double phase = 0.0;
    double expectedPpq = 0.0;
    bool synced = false, wasPlaying = false;
    float value = 0.0f;
    // The editor's timer reads it while the audio thread moves it.
    std::atomic<float> displayPhase { 0.0f };
    juce::SpinLock lock;
    std::vector<LfoBreakpoint> points;
};
} // namespace vx::dsp
