/*
 * Keeps one shared map, built from a 62.5 to 3000 range and the tempo divisions, and converts
 * delay values to seconds through it.
 */
#include "DelayTimeMap.h"

namespace vx::quillmerereflet
{
const dsp::GrainSyncMap& timeMap()
{
    static const dsp::GrainSyncMap map { juce::NormalisableRange<float> (62.5f, 3000.0f, 0.0f, 0.33478475f),
                                         true, dsp::kTempoDivisions, dsp::kTempoDivisionCount };
    return map;
}

float timeSeconds (float value, bool synced, double bpm)
{
    return timeMap().toSeconds (value, synced, bpm);
}
} // namespace vx::quillmerereflet
