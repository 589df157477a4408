#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace vx::plugin
{
/** The host's transport as a block sees it, for products that follow the host position.

    JUCE's LV2 client forgets the play-head position at every run and sets it only from a
    time:Position event in that run, and hosts send one only when the transport changes. Under
    that wrapper the clock keeps the last position the host gave and, in a block that brings
    none, moves it on by the previous block's length while playing (it holds while stopped).
    Never having had a position still means none. Elsewhere the play head passes through.
    A position there without a beat (jalv sends the bar and the beat within it, which the
    client does not read) takes its beat from its frame at its tempo, as a timeline of one
    tempo from frame 0 has it.

    Real-time safe: no allocation, no locks. Reset from prepareToPlay. */
class HostClock
{
public:
    using Position = juce::AudioPlayHead::PositionInfo;

    /** True under the LV2 wrapper, where positions arrive only on changes. */
    void setHoldsGaps (bool shouldHold) noexcept { holdsGaps = shouldHold; }

    void reset() noexcept
    {
        last = {};
        pendingSamples = 0;
    }

    /** The position at the start of this block of numSamples. */
    juce::Optional<Position> read (juce::AudioPlayHead* head, int numSamples, double sampleRate) noexcept
    {
        juce::Optional<Position> fresh;
        if (head != nullptr)
            fresh = head->getPosition();

        if (! holdsGaps)
            return fresh;

        if (fresh.hasValue() && isUsable (*fresh))
        {
            last = fresh;
            beatFromFrame (*last, sampleRate);
        }
        else if (last.hasValue() && last->getIsPlaying() && pendingSamples > 0 && sampleRate > 0.0)
        {
            const double bpm = tempoOf (*last);
            if (const auto ppq = last->getPpqPosition())
                last->setPpqPosition (*ppq + (double) pendingSamples * bpm / (60.0 * sampleRate));
            if (const auto samples = last->getTimeInSamples())
            {
                last->setTimeInSamples (*samples + pendingSamples);
                last->setTimeInSeconds ((double) (*samples + pendingSamples) / sampleRate);
            }
        }

        pendingSamples = juce::jmax (0, numSamples);
        return last;
    }

private:
    // A position whose beat is not a finite number is none: the previous one moves on.
    static bool isUsable (const Position& p) noexcept
    {
        const auto ppq = p.getPpqPosition();
        return ! ppq.hasValue() || std::isfinite (*ppq);
    }

    static void beatFromFrame (Position& p, double sampleRate) noexcept
    {
        const auto frame = p.getTimeInSamples();
        const auto bpm = p.getBpm();
        if (! p.getPpqPosition().hasValue() && frame.hasValue() && bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0
            && sampleRate > 0.0)
            p.setPpqPosition ((double) *frame * *bpm / (60.0 * sampleRate));
    }

    static double tempoOf (const Position& p) noexcept
    {
        const auto bpm = p.getBpm();
        return bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0 ? *bpm : 120.0;
    }

    bool holdsGaps = false;
    juce::Optional<Position> last;
    juce::int64 pendingSamples = 0;
};
} // namespace vx::plugin
