#pragma once

#include <cstdint>
#include <vector>

namespace vx::dsp
{
/** Finds note attacks: a high-passed, rectified envelope whose peak rises fast against its
    value 15 ms earlier, with a 90 ms hold-off between accepted onsets. */
class OnsetDetector
{
public:
    void prepare (double sampleRate, double attackSeconds, double releaseSeconds);

    /** The running values. A caller can hold a copy in locals over a run of samples, where
        the ring's writes cannot alias them and they stay in registers, then hand it back. */
    struct State
    {
        float highPass = 0.0f;
        float envelope = 0.0f;
        float peak = 0.0f;
        int ringIndex = 0;
        int holdOffCounter = 0;
        bool armed = true;
    };
    State getState() const noexcept { return state; }
    void setState (const State& s) noexcept { state = s; }

    /** One mono sample; true when an onset is accepted. */
    bool step (float x) noexcept
    {
        follow (state, rectify (state, x));
        return detect (state);
    }

    /** The high-passed, rectified detector input (advances the high-pass). */
    float rectify (State& s, float x) const noexcept
    {
        s.highPass += (x - s.highPass) * highPassCoefficient;
        const float r = abs (x - s.highPass) - 0.0016f;
        return r > 0.0f ? r : 0.0f;
    }

    /** The envelope follows a rectified value. */
    void follow (State& s, float r) const noexcept
    {
        s.envelope += (r - s.envelope) * (r > s.envelope ? attackCoefficient : releaseCoefficient);
    }

    /** The envelope and then the peak after a rectified value: the part of a sample that is a
        chain from one to the next. decide() makes the rest of detect() for a run of them. */
    float followPeak (State& s, float r) const noexcept
    {
        follow (s, r);
        updatePeak (s);
        return s.peak;
    }

    /** detect()'s ring, rise, arming and hold-off for n <= 64 peaks from followPeak(), as
        sample by sample; bit j of the result is set when peaks[j] is an accepted onset. */
    uint64_t decide (State& s, const float* peaks, int n) noexcept;

    bool detect (State& s) noexcept
    {
        updatePeak (s);

        float* const slot = ring.data() + s.ringIndex;
        const float old = *slot;
        *slot = s.peak;
        if (++s.ringIndex >= (int) ring.size())
            s.ringIndex = 0;

        if (s.holdOffCounter < holdOffLength)
            ++s.holdOffCounter;

        const float rise = s.peak - old;
        const float ratio = rise / (old > 0.0001f ? old : 0.0001f);

        if (s.armed)
        {
            if (rise > riseThreshold && ratio > riseRatio)
            {
                s.armed = false;
                if (s.holdOffCounter >= holdOffLength)
                {
                    s.holdOffCounter = 0;
                    return true;
                }
            }
        }
        else if (ratio < rearmRatio)
        {
            s.armed = true;
        }
        return false;
    }

    void clear() noexcept;

    /** False when the high-pass state has left the float range or the envelope is not finite. */
    bool hasFiniteState() const noexcept;

    float getEnvelope() const noexcept { return state.envelope; }
    bool isArmed() const noexcept { return state.armed; }

private:
    void updatePeak (State& s) const noexcept
    {
        // The peak follows a rise at once and falls back towards the envelope over about 60 ms.
        s.peak = s.envelope > s.peak ? s.envelope : s.envelope + (s.peak - s.envelope) * peakDecay;
    }

    // The sign bit cleared. It differs from x < 0 ? -x : x only at -0 and NaN, where the
    // rectified value comes out the same.
    static float abs (float x) noexcept { return __builtin_fabsf (x); }

    float highPassCoefficient = 0.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float peakDecay = 0.0f;
    std::vector<float> ring = std::vector<float> (1, 0.0f);
    State state;
    float riseRatio = 0.55f;
    float rearmRatio = 0.15f;
    float riseThreshold = 0.005f;
    int holdOffLength = 0;
};
} // namespace vx::dsp
