#pragma once

#include "ThreeBandCrossover.h"
#include "Xorshift32.h"

#include <cstdint>

namespace vx::dsp
{
/** Sample-and-hold decimator with optional hold-length jitter, amplitude quantisation and
    state-variable low-passes before (anti-alias) and after the hold. Settings are plain
    fields written by the owner between blocks. */
class BitCrusher
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    /** In place on both channels; does nothing when it would pass the signal unchanged. */
    void process (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 44100.0;
    float bits = 16.0f;
    float step = 2.0f / 65536.0f;
    int holdFactor = 1;
    float jitter = 0.0f;
    bool preFilterOn = true;
    float postCutoffTarget = 20000.0f, postCutoffSmoothed = 20000.0f;
    float preCutoffTarget = 20000.0f, preCutoffSmoothed = 20000.0f;

private:
    struct Channel
    {
        int holdCounter = 0;
        float held = 0.0f;
        float pre[2] {};
        float post[2] {};
        Xorshift32 random;
    };

    void computeCoefficients() noexcept;

    float controlCoefficient = 0.0f;
    SvfCoefficients post, pre;
    float postDesigned = 0.0f, preDesigned = 0.0f; // the cutoffs post and pre were designed for
    int controlCounter = 0;
    Channel channels[2];
};
} // namespace vx::dsp
