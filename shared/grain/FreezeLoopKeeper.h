#pragma once

#include "Grainer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace vx::grain
{
/** The one hand-over point of a frozen loop between the host's state calls and prepareToPlay
    on one side and the audio thread on the other. The audio thread only tries the lock, once
    per step, and never allocates for it: reserveSnapshot gives the snapshot its room. */
struct FreezeLoopKeeper
{
    using Grainer = vx::dsp::Grainer;
    using LoopSnapshot = Grainer::LoopSnapshot;

    /** A FreezeLoop element read before it is handed over. */
    struct Restored
    {
        LoopSnapshot loop;
        double anchorPpq = -1.0;
        bool ok = false;
    };

    LoopSnapshot snapshot;
    juce::SpinLock lock; // guards snapshot, valid, capturedGeneration and captureComplete
    bool valid = false;
    std::uint32_t capturedGeneration = 0;
    bool captureComplete = false;
    std::atomic<bool> installPending { false };
    /** Host position (quarters) of replay position 0, reduced into one loop; -1 for none. */
    std::atomic<double> anchorPpq { -1.0 };
    std::atomic<std::int32_t> pendingPosition { -1 };

    // Audio thread only.
    bool realign = false;
    bool held = false;
    double lastBlockEndPpq = -1.0;

    //==============================================================================
    // Audio thread; each step tries the lock at most once.

    /** After the engine's Freeze switch is set for the block. */
    void installPendingLoop (Grainer& engine, bool freezeOn) noexcept;
    /** After held is updated for the block; p is the host position at the block start and q
        the quarters per sample. */
    void realignToHost (Grainer& engine, bool hostSync, double p, double q) noexcept;
    /** The output stage's keeper step: lastBlockEndPpq, then capture and anchor with Freeze
        on, or the drop with Freeze off. */
    void endBlock (const Grainer& engine, bool freezeOn, bool hostSync, double p, double q, int numSamples) noexcept;
    void captureIfChanged (const Grainer& engine) noexcept;
    void updateAnchor (const Grainer& engine, bool hostSync, double q) noexcept;
    void dropOnFreezeOff() noexcept;

    //==============================================================================
    // Host thread; these wait for the lock.

    /** prepareToPlay: keeps the replay position, prepares and resets the engine at newRate and
        converts the snapshot to it; a valid snapshot is installed again on the next block. */
    void adaptToRate (Grainer& engine, double newRate);
    /** The saving step: with Freeze on and a valid snapshot, appends the FreezeLoop element
        as the last child of root (compressed under the lock). */
    void appendFreezeLoop (juce::XmlElement& root, bool freezeOn);
    /** The restoring step: removes every FreezeLoop child of root and reads the first,
        resampled to currentRate when that is above 0 and differs. */
    static Restored takeFreezeLoop (juce::XmlElement& root, double currentRate);
    /** The hand-over after the parameter tree is installed: a usable loop replaces the
        snapshot and is installed on the next block, starting at 0; anything else clears it. */
    void handOver (Restored&& restored, const Grainer& engine);

    /** x reduced into [0, span). */
    static double wrapQuarters (double x, double span) noexcept;
};
} // namespace vx::grain
