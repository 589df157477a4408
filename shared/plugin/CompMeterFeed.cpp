/*
 * Sends the compressor's meter points to the editor in batches. Each payload() call takes the
 * points written since readCount and moves that count up to the writer's. Nothing is sent while
 * another engine is selected or the editor is hidden.
 */
#include "shared/plugin/CompMeterFeed.h"

#include <algorithm>

namespace vx::plugin
{
namespace
{
    enum Cell
    {
        cEngine,
        cSensitivity
    };
} // namespace

CompMeterFeed::CompMeterFeed (juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix, const fx::ArtifactModule& m)
    : cells (parameters, { prefix + "engine", prefix + "cmp.sensitivity" }), module (m)
{
}

juce::var CompMeterFeed::payload (bool editorShowing)
{
    // The engine's choice index, truncated as the module reads it.
    const float engine = cells[cEngine];
    // Accepts the whole interval that truncates to comp, so comp + 0.7 still counts.
    if (! (engine >= (float) fx::ArtifactModule::comp && engine < (float) fx::ArtifactModule::comp + 1.0f))
        return {};

    // Acquire: every point behind this count is written.
    const auto write = module.meterWriteCount();
    if (! editorShowing)
    {
        // Skips the points made while hidden, so a reopened editor starts with current ones.
        readCount = write;
        return {};
    }

    // After a long gap only the newest kBatch points are kept.
    if (write - readCount > kBatch)
        readCount = write - kBatch;
    juce::Array<juce::var> points;
    points.ensureStorageAllocated ((int) (3 * (write - readCount)));
    // A flat list, three numbers per point: input peak, output peak, gain.
    for (; readCount != write; ++readCount)
    {
        const auto point = module.meterPoint (readCount);
        points.add ((double) point.inputPeak);
        points.add ((double) point.outputPeak);
        points.add ((double) point.gainDb);
    }

    auto* o = new juce::DynamicObject();
    o->setProperty ("pts", points);
    o->setProperty ("period", (double) module.meterPointSeconds());
    // The compressor's own threshold: the sensitivity below 0 dB.
    o->setProperty ("thr", (double) -std::clamp (cells[cSensitivity], 0.0f, 60.0f));
    return juce::var (o);
}

void CompMeterFeed::emitEvent (bool editorShowing, const EventSink& emit)
{
    if (auto p = payload (editorShowing); ! p.isVoid())
        emit ("compMeter", p);
}
} // namespace vx::plugin
