#pragma once

#include <vector>

namespace vx::dsp
{
/** Finds note attacks: a high-passed, rectified envelope whose peak rises fast against its
    value 15 ms earlier, with a 90 ms hold-off between accepted onsets. */
class OnsetDetector
{
public:
    void prepare (double sampleRate, double attackSeconds, double releaseSeconds);

    /** One mono sample; true when an onset is accepted. */
    bool step (float x) noexcept
    {
        follow (rectify (x));
        return detect();
    }

    /** The high-passed, rectified detector input (advances the high-pass). */
    float rectify (float x) noexcept
    {
        highPass += (x - highPass) * highPassCoefficient;
        const float r = abs (x - highPass) - 0.0016f;
        return r > 0.0f ? r : 0.0f;
    }

    /** The envelope follows a rectified value. */
    void follow (float r) noexcept { envelope += (r - envelope) * (r > envelope ? attackCoefficient : releaseCoefficient); }

    /** Peak, rise and hold-off logic on the current envelope; inline, as it runs every sample. */
    bool detect() noexcept
    {
        // The peak follows a rise at once and falls back towards the envelope over about 60 ms.
        peak = envelope > peak ? envelope : envelope + (peak - envelope) * peakDecay;

        float* const slot = ring.data() + ringIndex;
        const float old = *slot;
        *slot = peak;
        if (++ringIndex >= (int) ring.size())
            ringIndex = 0;

        if (holdOffCounter < holdOffLength)
            ++holdOffCounter;

        const float rise = peak - old;
        const float ratio = rise / (old > 0.0001f ? old : 0.0001f);

        if (armed)
        {
            if (rise > riseThreshold && ratio > riseRatio)
            {
                armed = false;
                if (holdOffCounter >= holdOffLength)
                {
                    holdOffCounter = 0;
                    return true;
                }
            }
        }
        else if (ratio < rearmRatio)
        {
            armed = true;
        }
        return false;
    }

    void clear() noexcept;

    /** False when the high-pass state has left the float range or the envelope is not finite. */
    bool hasFiniteState() const noexcept;

    float getEnvelope() const noexcept { return envelope; }
    bool isArmed() const noexcept { return armed; }

private:
    static float abs (float x) noexcept { return x < 0.0f ? -x : x; }

    float highPassCoefficient = 0.0f;
    float highPass = 0.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float envelope = 0.0f;
    float peak = 0.0f;
    float peakDecay = 0.0f;
    std::vector<float> ring = std::vector<float> (1, 0.0f);
    int ringIndex = 0;
    float riseRatio = 0.55f;
    float rearmRatio = 0.15f;
    float riseThreshold = 0.005f;
    int holdOffLength = 0;
    int holdOffCounter = 0;
    bool armed = true;
};
} // namespace vx::dsp
