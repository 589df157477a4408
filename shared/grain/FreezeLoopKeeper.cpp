/*
 * Carries a frozen loop between the engine, saved state and a change of sample rate, and keeps its
 * replay tied to the host position. The host side puts a loop in the snapshot and raises
 * installPending; the audio thread installs it at a later block, realigns on a host jump, and at
 * the block end captures a changed loop and refreshes the anchor. While an install is pending,
 * capture and anchor updates stand still, so the engine's old loop cannot overwrite the waiting
 * one.
 */
#include "FreezeLoopKeeper.h"

#include "FreezeState.h"

#include <cmath>

namespace vx::grain
{
namespace
{
bool isLooping (const vx::dsp::Grainer& engine) noexcept { return engine.loopState == 2 && engine.loopLength > 0; }
} // namespace

double FreezeLoopKeeper::wrapQuarters (double x, double span) noexcept
{
    // The negated comparison also turns a NaN span into 0.
    if (! (span > 0.0) || ! std::isfinite (x))
        return 0.0;
    double r = std::fmod (x, span);
    // fmod keeps the sign of x: -1 in a span of 4 leaves -1, which becomes 3.
    if (r < 0.0)
        r += span;
    return r >= span ? 0.0 : r; // a tiny negative remainder rounds up to span
}

void FreezeLoopKeeper::installPendingLoop (Grainer& engine, bool freezeOn) noexcept
{
    if (! installPending.load())
        return;

    const juce::SpinLock::ScopedTryLockType tryLock (lock);
    if (! tryLock.isLocked())
        return; // the next block tries again

    if (freezeOn && valid && engine.installLoop (snapshot))
    {
        // Taking over the engine's generation keeps captureIfChanged from seeing the installed
        // loop as new and clearing its anchor.
        capturedGeneration = engine.loopGeneration;
        captureComplete = true;
        const auto position = pendingPosition.load();
        if (position >= 0)
            engine.setLoopPosition (position);
        realign = position < 0;
    }
    pendingPosition.store (-1);
    // The request is used up even when Freeze is off or the engine refuses the loop; only a missed
    // lock leaves it standing.
    installPending.store (false);
}

void FreezeLoopKeeper::realignToHost (Grainer& engine, bool hostSync, double p, double q) noexcept
{
    if (! isLooping (engine) || ! hostSync)
        return;

    if (lastBlockEndPpq >= 0.0 && std::abs (p - lastBlockEndPpq) > 1.0 / 64.0)
        realign = true; // the host jumped

    if (! realign || ! (q > 0.0))
        return;
    // Cleared before the anchor is checked, so a loop without an anchor simply plays on from where
    // it is.
    realign = false;

    const double anchor = anchorPpq.load();
    if (anchor < 0.0)
        return;
    // With a loop of 48000 samples, q of 1/24000 and the anchor at 1, the span is 2 quarters; host
    // position 4.5 gives 3.5, reduced to 1.5, which is sample 36000.
    const double x = wrapQuarters (p - anchor, engine.loopLength * q);
    engine.setLoopPosition ((int) std::lround (x / q));
}

void FreezeLoopKeeper::endBlock (const Grainer& engine, bool freezeOn, bool hostSync, double p, double q,
                                 int numSamples) noexcept
{
    // Set before updateAnchor, which reads it as the host position that matches the engine's
    // loopPos.
    lastBlockEndPpq = hostSync ? p + numSamples * q : -1.0;
    if (freezeOn)
    {
        // Capture comes first because a new loop clears the anchor, which updateAnchor can then
        // set in the same block.
        captureIfChanged (engine);
        updateAnchor (engine, hostSync, q);
    }
    else
    {
        dropOnFreezeOff();
    }
}

void FreezeLoopKeeper::captureIfChanged (const Grainer& engine) noexcept
{
    if (installPending.load() || engine.loopState != 2)
        return;

    const bool isNew = engine.loopLength > 0 && engine.loopGeneration != capturedGeneration;
    // Once more after the engine has finished copying the live input into the loop.
    const bool completes = engine.copyThrough == 0 && ! captureComplete;
    if (! isNew && ! completes)
        return;

    const juce::SpinLock::ScopedTryLockType tryLock (lock);
    // If either fails, the bookkeeping below stays as it was and the next block tries again.
    if (! tryLock.isLocked() || ! engine.captureLoop (snapshot))
        return;

    valid = true;
    captureComplete = engine.copyThrough == 0;
    capturedGeneration = engine.loopGeneration;
    if (isNew)
        anchorPpq.store (-1.0);
}

void FreezeLoopKeeper::updateAnchor (const Grainer& engine, bool hostSync, double q) noexcept
{
    if (installPending.load() || ! isLooping (engine) || ! hostSync || ! (q > 0.0) || held)
        return;
    // The inverse of realignToHost: a block ending at 10 with loopPos 12000 and q 1/24000 gives
    // 9.5, or 1.5 in a span of 2 quarters.
    anchorPpq.store (wrapQuarters (lastBlockEndPpq - engine.loopPos * q, engine.loopLength * q));
}

void FreezeLoopKeeper::dropOnFreezeOff() noexcept
{
    // A loop still waiting for its install keeps its valid flag.
    if (! installPending.load())
    {
        const juce::SpinLock::ScopedTryLockType tryLock (lock);
        if (tryLock.isLocked())
            valid = false;
    }
    realign = false;
    anchorPpq.store (-1.0);
}

void FreezeLoopKeeper::adaptToRate (Grainer& engine, double newRate)
{
    // Read before prepare and reset touch the engine.
    std::int32_t position = isLooping (engine) ? engine.loopPos : -1;
    engine.prepare (newRate);
    engine.reset();
    const double rate = engine.sampleRate; // 44100 when the host gave none

    const juce::SpinLock::ScopedLockType locked (lock);
    if (valid && snapshot.sampleRate > 0.0 && snapshot.sampleRate != rate)
    {
        LoopSnapshot converted;
        if (Grainer::convertLoop (snapshot, rate, converted))
        {
            // Needs the old snapshot rate, so it runs before the move: 24000 at 48000 Hz becomes
            // 22050 at 44100 Hz.
            if (position >= 0)
                position = (std::int32_t) std::lround (position * (rate / snapshot.sampleRate));
            snapshot = std::move (converted);
        }
        else
        {
            valid = false;
        }
    }
    pendingPosition.store (position);
    engine.reserveSnapshot (snapshot);
    if (valid)
        installPending.store (true);
}

void FreezeLoopKeeper::appendFreezeLoop (juce::XmlElement& root, bool freezeOn)
{
    if (! freezeOn)
        return;
    const juce::SpinLock::ScopedLockType locked (lock);
    if (valid)
        root.addChildElement (freeze_state::toXml (snapshot, anchorPpq.load()).release());
}

FreezeLoopKeeper::Restored FreezeLoopKeeper::takeFreezeLoop (juce::XmlElement& root, double currentRate)
{
    Restored restored;

    // Every FreezeLoop child goes, so none is saved again into the parameter tree.
    bool first = true;
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        // Fetched now because removing the child also deletes it.
        auto* next = child->getNextElement();
        if (child->getTagName().equalsIgnoreCase ("FreezeLoop"))
        {
            if (first)
                restored.ok = freeze_state::fromXml (*child, restored.loop, restored.anchorPpq);
            // Only the first element counts: if it cannot be read, later ones are removed without
            // being tried.
            first = false;
            root.removeChildElement (child, true);
        }
        child = next;
    }

    // Without a known rate the loop keeps its own, and adaptToRate converts it once it has been
    // handed over.
    if (restored.ok && currentRate > 0.0 && restored.loop.sampleRate != currentRate)
    {
        LoopSnapshot converted;
        restored.ok = Grainer::convertLoop (restored.loop, currentRate, converted);
        if (restored.ok)
            restored.loop = std::move (converted);
    }
    return restored;
}

void FreezeLoopKeeper::handOver (Restored&& restored, const Grainer& engine)
{
    const juce::SpinLock::ScopedLockType locked (lock);
    if (restored.ok)
    {
        snapshot = std::move (restored.loop);
        engine.reserveSnapshot (snapshot);
    }
    valid = restored.ok;
    anchorPpq.store (restored.ok ? restored.anchorPpq : -1.0);
    // No stored position, so the install requests a realignment to the host through the anchor.
    pendingPosition.store (-1);
    // Raised after the other fields are in place; a failed restore also cancels an install still
    // waiting.
    installPending.store (restored.ok);
}
} // namespace vx::grain
