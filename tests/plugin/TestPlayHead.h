/*
 * Builds a new position from its three fields on each call; an empty tempo or ppq stays unset in
 * the answer, as with a host that does not supply it.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** A host transport that reports what the test sets. */
struct TestPlayHead : juce::AudioPlayHead
{
    std::optional<double> tempo;
    bool playing = false;
    std::optional<double> ppq;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (tempo)
            info.setBpm (*tempo);
        info.setIsPlaying (playing);
        if (ppq)
            info.setPpqPosition (*ppq);
        return info;
    }
};
