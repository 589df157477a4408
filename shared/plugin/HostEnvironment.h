#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace vx::plugin
{
/** What the services ask of their surroundings, each overridable so that tests can set
    the clock and pretend to run in a given host. */
namespace environment
{
    /** Milliseconds since 1970. */
    juce::int64 nowMs();
    /** The host application, as JUCE recognises it from its name. */
    juce::PluginHostType::HostType hostType();
    /** The update server's base address: the QUILLMERE_UPDATE_SERVER environment variable,
        else the build's setting; empty when neither is set. */
    juce::String updateServer();

    /** Empty functions restore the real sources. */
    void setClockForTesting (std::function<juce::int64()> clock);
    void setHostTypeForTesting (std::function<juce::PluginHostType::HostType()> host);
} // namespace environment

/** Local time as ISO-8601 with dividers, milliseconds and the UTC offset ("Z" at zero). */
juce::String timeText (juce::int64 millisSince1970);
/** Milliseconds since 1970 of an ISO-8601 text; 0 when it cannot be read. */
juce::int64 parseTimeText (const juce::String& text);

/** Writes JSON in JUCE's multi-line form with CR LF line ends through writeFileSafely;
    creates the folder. */
bool writeJsonFile (const juce::File& target, const juce::var& json);
/** Reads a JSON file behind the size and nesting guards; void when absent or refused. */
juce::var readJsonFile (const juce::File& file);
} // namespace vx::plugin
