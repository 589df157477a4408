#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace vx::dsp
{
/** Stereo tape-style delay line: wet signal only, three routings, feedback with wear,
    drift, soft drive and attack softening on the repeats, and a runaway guard. */
class TapeDelay
{
public:
    enum class Routing : std::int32_t
    {
        normal = 0,
        wide = 1,
        pingPong = 2
    };

    struct Weights
    {
        float normal = 0.0f, wide = 0.0f, pingPong = 0.0f;
    };

    void prepare (double sampleRate);
    void reset() noexcept;

    void setDelaySeconds (float left, float right) noexcept;
    void snapDelays() noexcept;
    void setRouting (Routing newRouting) noexcept;
    Routing getRouting() const noexcept { return routing; }
    Weights routingWeights() const noexcept;
    void updateSpreadTargets() noexcept;

    void setFeedback (float value) noexcept;
    float getFeedback() const noexcept { return feedback.load (std::memory_order_relaxed); }
    void setLoopDrive (float value) noexcept;
    void setLoopAttackLoss (float value) noexcept;
    void setModulation (float amount) noexcept;

    /** Wet output of n samples; all four pointers are required (the same input twice for mono). */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept;

    /** Safe from any thread: reads only relaxed atomics. */
    float getTailSeconds() const noexcept;
    /** Time for the repeats to fall by fallDb at the stored feedback, uncapped; from any
        thread, as getTailSeconds. */
    float secondsToFall (float fallDb) const noexcept;

    float getTargetDelay (int side) const noexcept { return sides[side].targetDelay.load (std::memory_order_relaxed); }
    float getGlidedDelay (int side) const noexcept { return sides[side].glidedDelay; }
    float getLoopDelay (int side) const noexcept { return sides[side].loopDelay; }
    bool isLoopCrossfading (int side) const noexcept { return sides[side].loopFade < 1.0f; }
    float getSpreadOffset (int side) const noexcept { return sides[side].spread; }
    float getWearCoefficient() const noexcept { return wearCoefficient; }
    /** Sample at age samples behind the next write (age 1 = the newest written). */
    float lineSample (int side, int age) const noexcept;

private:
    struct Side
    {
        std::vector<float> line;
        std::int32_t writePosition = 0, length = 4;
        std::atomic<float> targetDelay { 2.0f };
        float glidedDelay = 2.0f;
        float loopDelay = 2.0f, previousLoopDelay = 2.0f;
        float loopFade = 1.0f;
        float driftPhase = 0.0f;
        float spread = 0.0f, spreadTarget = 0.0f;
        float wearOut = 0.0f, wearLoop = 0.0f;
        float fastEnvelope = 0.0f, slowEnvelope = 0.0f;
    };

    void updateCharacter() noexcept;
    void clearRunningState() noexcept;

    std::atomic<double> sampleRate { 44100.0 };
    Side sides[2];
    Routing routing = Routing::normal;
    float previousWeights[3] = { 1.0f, 0.0f, 0.0f };
    float routingFade = 1.0f;
    float routingFadeStep = 1.0f;
    std::atomic<float> feedback { 0.0f };
    float modulationAmount = 0.0f;
    float glideCoefficient = 1.0f;
    float loopFadeStep = 1.0f;
    float wearCoefficient = 1.0f;
    float driveCurrent = 0.0f, driveTarget = 0.0f;
    float attackLossCurrent = 0.0f, attackLossTarget = 0.0f;
    float fastAttack = 1.0f, slowAttack = 1.0f, envelopeRelease = 1.0f;
    float driftStep = 0.0f;
    float driftDepth = 0.0f;

    static constexpr float kRateScale[2] = { 1.0f, 0.83f };
};
} // namespace vx::dsp
