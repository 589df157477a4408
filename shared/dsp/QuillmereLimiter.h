#pragma once

#include <cstdint>
#include <vector>

namespace vx::dsp
{
/** Look-ahead brick-wall limiter: the gain each sample needs, held as a sliding minimum
    over look-ahead plus hold, smoothed by two box filters (so the gain reaches its floor
    exactly when the delayed peak arrives), instant attack, exponential release. The signal
    is always delayed by the look-ahead, enabled or not, so switching never shifts it. */
class QuillmereLimiter
{
public:
    static constexpr float kDefaultCeiling = 0.96605086f; // -0.3 dB
    static constexpr float kDefaultHoldMs = 30.0f;

    /** Sizes every array (message thread). The hold is read here: set it first. */
    void prepare (double sampleRate);

    /** Clears delay lines, minimum, box filters, counters and gain, keeping the sizes. */
    void reset() noexcept;

    void setHoldMs (float ms) noexcept { holdMs = ms; }
    void setCeiling (float linear) noexcept { ceiling = linear; }
    void setEnabled (bool on) noexcept { enabled = on; }
    bool isEnabled() const noexcept { return enabled; }

    /** In place; right may be the same array as left. */
    void process (float* left, float* right, int numSamples) noexcept;

    int getLatencySamples() const noexcept { return lookAheadSamples; }
    int getWindowSamples() const noexcept { return windowSamples; }
    float getGain() const noexcept { return gain; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct BoxFilter
    {
        std::vector<float> values;
        int index = 0;
        double sum = 0.0;

        void resize (int length);
        void fill() noexcept;
        float push (float x) noexcept;
    };

    double sampleRate = 48000.0;
    float lookAheadMs = 1.5f;
    float holdMs = 0.0f;
    float ceiling = 1.0f;
    float releaseMs = 60.0f;
    float releaseCoefficient = 0.0f;
    float gain = 1.0f;
    bool enabled = true;
    float enableFade = 1.0f;
    float fadeStep = 0.0f;
    int lookAheadSamples = 0;
    int windowSamples = 0;

    std::vector<float> delayLeft, delayRight;
    int delayIndex = 0;

    // Sliding minimum of the required gain: a ring of W values with their timestamps.
    std::vector<float> dequeValues;
    std::vector<std::int64_t> dequeTimes;
    int dequeHead = 0;
    int dequeCount = 0;

    BoxFilter box1, box2;
    std::int64_t sampleCounter = 0;
};
} // namespace vx::dsp
