#pragma once

#include "TunerReading.h"

#include <cstdint>
#include <vector>

namespace vx::dsp
{
/** Message-thread state of the tuner: the shown reading, the note tracking state, the
    analysed frame and the detector's scratch. The tracking itself belongs to the editor
    timer; this holds its state and start values. */
struct TunerAnalyser
{
    static constexpr int kFrameSize = 2048;

    TunerReading reading;
    bool hasNote = false;
    std::int32_t candidate = -1;
    std::int32_t candidateCount = 0;
    float cents = 0.0f;
    double holdTime = 1e9;
    float jumpAverage = 0.0f;
    std::int32_t jumpCount = 0;
    float fastCents = 0.0f;
    std::int32_t fastCount = 0;
    std::vector<float> frame = std::vector<float> ((size_t) kFrameSize, 0.0f);
    std::vector<float> work, work2;
};
} // namespace vx::dsp
