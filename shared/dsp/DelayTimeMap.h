#pragma once

#include "GrainSyncMap.h"

namespace vx::quillmerereflet
{
/** The delay-time map: 62.5 to 3000 ms or one of the 15 tempo divisions. Built once on
    first use, thread-safe. */
const dsp::GrainSyncMap& timeMap();

/** Delay seconds of a normalised time value, free or synced to bpm (below 1 counts as 1). */
float timeSeconds (float value, bool synced, double bpm);
} // namespace vx::quillmerereflet
