#include "TapeDelay.h"

#include "CubicLine.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
float onePoleFor (double seconds, double rate)
{
    return (float) std::clamp (1.0 - std::exp (-1.0 / (seconds * rate)), 0.0, 1.0);
}

float glideTowards (float current, float target, float coefficient) noexcept
{
    if (current == target)
        return current;
    current += (target - current) * coefficient;
    return std::abs (target - current) < 0.0001f ? target : current;
}
} // namespace

void TapeDelay::prepare (double newRate)
{
    const double rate = newRate > 0.0 ? newRate : 44100.0;
    sampleRate.store (rate, std::memory_order_relaxed);
    glideCoefficient = (float) std::clamp (1.0 - std::exp (-16.33628 / rate), 0.0, 1.0);
    loopFadeStep = 1.0f / (float) std::max (0.02 * rate, 1.0);
    routingFadeStep = 1.0f / (float) std::max (0.03 * rate, 1.0);
    fastAttack = onePoleFor (0.0005, rate);
    slowAttack = onePoleFor (0.025, rate);
    envelopeRelease = onePoleFor (0.12, rate);

    const int length = std::max (4, (int) (6.1f * (float) rate) + 4);
    for (auto& side : sides)
    {
        side.line.assign ((size_t) length, 0.0f);
        side.length = length;
        side.writePosition = 0;
    }
    updateSpreadTargets();
    updateCharacter();
    clearRunningState();
}

void TapeDelay::clearRunningState() noexcept
{
    for (int s = 0; s < 2; ++s)
    {
        auto& side = sides[s];
        side.wearOut = side.wearLoop = 0.0f;
        side.fastEnvelope = side.slowEnvelope = 0.0f;
        side.driftPhase = s == 0 ? 0.0f : 0.27f;
        side.spread = side.spreadTarget;
    }
    routingFade = 1.0f;
}

void TapeDelay::reset() noexcept
{
    for (auto& side : sides)
    {
        std::fill (side.line.begin(), side.line.end(), 0.0f);
        side.writePosition = 0;
    }
    clearRunningState();
}

void TapeDelay::setDelaySeconds (float left, float right) noexcept
{
    const float rate = (float) sampleRate.load (std::memory_order_relaxed);
    const float values[2] = { left, right };
    for (int s = 0; s < 2; ++s)
    {
        const float v = (std::isfinite (values[s]) ? values[s] : 0.0f) * rate;
        sides[s].targetDelay.store (v < 2.0f ? 2.0f : std::min (v, 6.0f * rate), std::memory_order_relaxed);
    }
}

void TapeDelay::snapDelays() noexcept
{
    for (auto& side : sides)
    {
        const float target = side.targetDelay.load (std::memory_order_relaxed);
        side.glidedDelay = side.loopDelay = side.previousLoopDelay = target;
        side.loopFade = 1.0f;
        side.spread = side.spreadTarget;
    }
    driveCurrent = driveTarget;
    attackLossCurrent = attackLossTarget;
    routingFade = 1.0f;
}

TapeDelay::Weights TapeDelay::routingWeights() const noexcept
{
    const float p = routingFade;
    const float s = p > 1.0f ? 1.0f : p * p * (3.0f - 2.0f * p);
    const int current = (int) routing;
    Weights w;
    w.normal = (1.0f - s) * previousWeights[0] + (current == 0 ? s : 0.0f);
    w.wide = (1.0f - s) * previousWeights[1] + (current == 1 ? s : 0.0f);
    w.pingPong = (1.0f - s) * previousWeights[2] + (current == 2 ? s : 0.0f);
    return w;
}

void TapeDelay::setRouting (Routing newRouting) noexcept
{
    if (newRouting == routing)
        return;
    const auto w = routingWeights();
    previousWeights[0] = w.normal;
    previousWeights[1] = w.wide;
    previousWeights[2] = w.pingPong;
    routing = newRouting;
    routingFade = 0.0f;
    updateSpreadTargets();
}

void TapeDelay::updateSpreadTargets() noexcept
{
    sides[0].spreadTarget = 0.0f;
    sides[1].spreadTarget = routing == Routing::wide ? 0.018f * (float) sampleRate.load (std::memory_order_relaxed) : 0.0f;
}

void TapeDelay::setFeedback (float value) noexcept
{
    const float v = std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f;
    feedback.store (v * 0.86f, std::memory_order_relaxed);
}

void TapeDelay::setLoopDrive (float value) noexcept
{
    driveTarget = std::isfinite (value) && value > 0.0f ? value : 0.0f;
}

void TapeDelay::setLoopAttackLoss (float value) noexcept
{
    attackLossTarget = std::isfinite (value) && value > 0.0f ? value : 0.0f;
}

void TapeDelay::setModulation (float amount) noexcept
{
    const float a = std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
    if (a == modulationAmount)
        return;
    modulationAmount = a;
    updateCharacter();
}

void TapeDelay::updateCharacter() noexcept
{
    const double rate = sampleRate.load (std::memory_order_relaxed);
    const double t = std::clamp (20000.0 * std::pow (0.3, (double) modulationAmount), 1400.0, 20000.0);
    wearCoefficient = t >= 0.4 * rate ? 1.0f
                                      : (float) std::clamp (1.0 - std::exp (-2.0 * 3.141592653589793 * t / rate), 0.0, 1.0);
    driftStep = (float) (0.42 / rate);
    driftDepth = modulationAmount * 0.0032f * (float) rate;
}

float TapeDelay::lineSample (int side, int age) const noexcept
{
    const auto& s = sides[side];
    int p = s.writePosition - age;
    while (p < 0)
        p += s.length;
    return s.line[(size_t) p];
}

void TapeDelay::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    if (n < 1 || sides[0].line.empty())
        return;

    // The running state lives in locals for the loop: the output pointers could alias
    // members, which would otherwise force a reload and store of every field per sample.
    struct Running
    {
        float* line;
        int write;
        float target, glided, loop, previousLoop, loopFade, phase, phaseStep, spread, spreadTarget;
        float wearOut, wearLoop, fast, slow;
    };
    Running st[2];
    for (int s = 0; s < 2; ++s)
    {
        auto& side = sides[s];
        st[s] = { side.line.data(), side.writePosition, side.targetDelay.load (std::memory_order_relaxed),
                  side.glidedDelay, side.loopDelay, side.previousLoopDelay, side.loopFade, side.driftPhase,
                  driftStep * kRateScale[s], side.spread, side.spreadTarget, side.wearOut, side.wearLoop,
                  side.fastEnvelope, side.slowEnvelope };
    }
    auto storeBack = [&] {
        for (int s = 0; s < 2; ++s)
        {
            auto& side = sides[s];
            side.writePosition = st[s].write;
            side.glidedDelay = st[s].glided;
            side.loopDelay = st[s].loop;
            side.previousLoopDelay = st[s].previousLoop;
            side.loopFade = st[s].loopFade;
            side.driftPhase = st[s].phase;
            side.spread = st[s].spread;
            side.wearOut = st[s].wearOut;
            side.wearLoop = st[s].wearLoop;
            side.fastEnvelope = st[s].fast;
            side.slowEnvelope = st[s].slow;
        }
    };

    const float f = feedback.load (std::memory_order_relaxed);
    const int length = sides[0].length;
    const float glide = glideCoefficient, fadeStep = loopFadeStep, wear = wearCoefficient, depth = driftDepth;
    const float fastAtt = fastAttack, slowAtt = slowAttack, release = envelopeRelease;
    const float driveTo = driveTarget, lossTo = attackLossTarget;
    float drive = driveCurrent, loss = attackLossCurrent;
    float* outs[2] = { outLeft, outRight };

    for (int i = 0; i < n; ++i)
    {
        const float inL = std::isfinite (inLeft[i]) ? inLeft[i] : 0.0f;
        const float inR = std::isfinite (inRight[i]) ? inRight[i] : 0.0f;
        const float mono = (inL + inR) * 0.5f;

        drive = glideTowards (drive, driveTo, glide);
        loss = glideTowards (loss, lossTo, glide);

        float loop[2];
        for (int s = 0; s < 2; ++s)
        {
            auto& r = st[s];
            r.glided += (r.target - r.glided) * glide;
            r.spread += (r.spreadTarget - r.spread) * glide;

            if (r.loopFade >= 1.0f && std::abs (r.target - r.loop) > 1.0f)
            {
                r.previousLoop = r.loop;
                r.loop = r.target;
                r.loopFade = 0.0f;
            }

            float drift = 0.0f;
            if (depth > 0.0f)
            {
                r.phase += r.phaseStep;
                if (r.phase > 1.0f)
                    r.phase -= 1.0f;
                drift = depth * fast::sinCycles (r.phase);
            }

            float loopRead = readDelayed (r.line, length, r.write, r.loop + drift);
            float outRead = readDelayed (r.line, length, r.write, r.glided + r.spread + drift);

            if (r.loopFade < 1.0f)
            {
                const float c = readDelayed (r.line, length, r.write, r.previousLoop + drift);
                const float p = r.loopFade;
                loopRead = c + (loopRead - c) * (p * p * (3.0f - 2.0f * p));
                r.loopFade = std::min (1.0f, p + fadeStep);
            }

            if (wear < 1.0f)
            {
                r.wearOut += (outRead - r.wearOut) * wear;
                r.wearLoop += (loopRead - r.wearLoop) * wear;
                outRead = r.wearOut;
                loopRead = r.wearLoop;
            }

            outs[s][i] = outRead;

            float y = loopRead;
            if (drive > 0.0f)
                y = fast::tanh (y * drive) / drive;

            const float a = std::abs (y);
            r.fast += (a - r.fast) * (a > r.fast ? fastAtt : release);
            r.slow += (a - r.slow) * (a > r.slow ? slowAtt : release);

            if (loss > 0.0f)
            {
                // Computed every sample and selected: whether the fast envelope leads is
                // signal-dependent, a branch there would mispredict all the time.
                const float ratio = (r.slow + 1e-9f) / (r.fast + 1e-9f);
                const float softened = std::max (fast::pow (ratio, loss), 0.63f);
                y *= r.fast > r.slow ? softened : 1.0f;
            }

            loop[s] = y;
        }

        float wL, wR;
        if (routingFade < 1.0f)
        {
            const auto w = routingWeights();
            wL = wR = 0.0f;
            if (w.normal > 0.0f)
            {
                wL += w.normal * (inL + f * loop[0]);
                wR += w.normal * (inR + f * loop[1]);
            }
            if (w.wide > 0.0f)
            {
                wL += w.wide * (mono + f * loop[0]);
                wR += w.wide * (mono + f * loop[1]);
            }
            if (w.pingPong > 0.0f)
            {
                wL += w.pingPong * (mono + f * loop[1]);
                wR += w.pingPong * (f * loop[0]);
            }
            routingFade = std::min (1.0f, routingFade + routingFadeStep);
        }
        else if (routing == Routing::normal)
        {
            wL = inL + f * loop[0];
            wR = inR + f * loop[1];
        }
        else if (routing == Routing::wide)
        {
            wL = mono + f * loop[0];
            wR = mono + f * loop[1];
        }
        else
        {
            wL = mono + f * loop[1];
            wR = f * loop[0];
        }

        const float oL = outLeft[i], oR = outRight[i];
        if (! (std::abs (oL) <= 64.0f && std::abs (oR) <= 64.0f && std::abs (wL) <= 64.0f && std::abs (wR) <= 64.0f))
        {
            // Runaway or broken state: silence the rest of the block and start again from
            // empty lines, keeping settings and glides.
            std::fill (outLeft + i, outLeft + n, 0.0f);
            std::fill (outRight + i, outRight + n, 0.0f);
            storeBack();
            driveCurrent = drive;
            attackLossCurrent = loss;
            reset();
            return;
        }

        st[0].line[st[0].write] = wL;
        st[1].line[st[1].write] = wR;
        if (++st[0].write >= length)
            st[0].write = 0;
        if (++st[1].write >= length)
            st[1].write = 0;
    }

    storeBack();
    driveCurrent = drive;
    attackLossCurrent = loss;
}

float TapeDelay::getTailSeconds() const noexcept
{
    const double rate = sampleRate.load (std::memory_order_relaxed);
    const float d = (float) (std::max (getTargetDelay (0), getTargetDelay (1)) / rate);
    const float f = feedback.load (std::memory_order_relaxed);
    if (f <= 0.001f)
        return 1.5f * d;
    return std::min (d * (1.0f + 6.9077554f / -std::log (f)), 30.0f);
}
} // namespace vx::dsp
