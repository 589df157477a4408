#pragma once

#include "shared/fx/ArtifactModule.h"
#include "shared/plugin/Cells.h"
#include "shared/plugin/WebEditorCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace vx::plugin
{
/** The comp meter an editor shows of an artifact module bound under an id prefix ("art." in
    the multi-effect, "" in the module's own product): while the Comp engine is chosen, the
    points the page has not had yet, the newest 64 at most, with the period and threshold. */
class CompMeterFeed
{
public:
    /** Where more points wait, only the newest are sent. */
    static constexpr std::uint32_t kBatch = 64;

    CompMeterFeed (juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix, const fx::ArtifactModule& module);

    /** {"pts", "period", "thr"}; void while another engine runs, and while the editor is
        hidden, whose points are skipped. */
    juce::var payload (bool editorShowing);
    /** "compMeter" whenever there is a payload. */
    void emitEvent (bool editorShowing, const EventSink& emit);

    /** Points consumed; counted like the module's write count, modulo 2^32. */
    std::uint32_t readCount = 0;

private:
    Cells cells;
    const fx::ArtifactModule& module;
};
} // namespace vx::plugin
