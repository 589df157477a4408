#include "TapeMachine.h"

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

float cornerCoefficient (double hz, double rate) { return (float) (1.0 - std::exp (-kTwoPi * hz / rate)); }

struct AllpassDesign
{
    double hz, k;
};
constexpr AllpassDesign kLeftChain[6] = { { 231, 2.46 }, { 275, 5.58 }, { 679, 6 }, { 1599, 5.42 }, { 3396, 2.16 }, { 5737, 2.22 } };
constexpr AllpassDesign kRightChain[6] = { { 216, 4.64 }, { 344, 3.34 }, { 889, 5.74 }, { 1879, 0.8 }, { 3549, 1.72 }, { 5829, 1.52 } };

float snapTowards (float value, float target, float coefficient) noexcept
{
    value += (target - value) * coefficient;
    return std::abs (target - value) < 0.00001f ? target : value;
}
} // namespace

TapeMachine::TapeMachine()
{
    transport.setShortHead (true);
}

void TapeMachine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const double oversampledRate = 2.0 * sampleRate;

    // Fourth-order Butterworth low-pass at the doubled rate for both resampling steps.
    const double fc = std::min (0.49 * oversampledRate, 19000.0);
    const double w = kTwoPi * fc / oversampledRate;
    const auto design = [w] (double k) {
        Biquad b;
        const double alpha = std::sin (w) / k;
        const double cw = std::cos (w);
        const double a0 = 1.0 + alpha;
        b.b0 = (float) ((1.0 - cw) / 2.0 / a0);
        b.b1 = (float) ((1.0 - cw) / a0);
        b.b2 = b.b0;
        b.a1 = (float) (-2.0 * cw / a0);
        b.a2 = (float) ((1.0 - alpha) / a0);
        return b;
    };
    const Biquad first = design (1.0823922), second = design (2.6131258);
    for (auto& c : channels)
    {
        c.up1 = c.down1 = first;
        c.up2 = c.down2 = second;
    }

    const auto designChain = [this] (Allpass* chain, const AllpassDesign* table) {
        for (int i = 0; i < kSections; ++i)
        {
            const double omega = kTwoPi * std::min (0.45 * sampleRate, table[i].hz) / sampleRate;
            const double alpha = std::sin (omega) / table[i].k;
            chain[i].c0 = (float) ((1.0 - alpha) / (1.0 + alpha));
            chain[i].c1 = (float) (-2.0 * std::cos (omega) / (1.0 + alpha));
        }
    };
    designChain (chainLeft, kLeftChain);
    designChain (chainRight, kRightChain);
    clearChains();
    stereoCoefficient = cornerCoefficient (12.0, sampleRate);
    stereoAmount = stereoTarget;

    transport.prepare (sampleRate);
    character.prepare (sampleRate);
    characterWear = -1.0f;

    saturationLowPassCoefficient = cornerCoefficient (7000.0, oversampledRate);
    noiseLowCoefficient = cornerCoefficient (700.0, sampleRate);
    noiseHighCoefficient = cornerCoefficient (11000.0, sampleRate);
    smoothingCoefficient = cornerCoefficient (12.0, sampleRate);
    dcCoefficient = cornerCoefficient (12.0, sampleRate);

    prepareNoiseSample();

    wear = wearTarget;
    noise = noiseTarget;
    saturation = saturationTarget;
    apply();
    reset();
}

void TapeMachine::prepareNoiseSample() noexcept
{
    noiseIncrement = noiseSampleRate / sampleRate;
    noiseFadeLength = std::max (0.0, std::min (0.25 * noiseSampleRate, 0.25 * noiseLength));
    noiseLoopLength = std::max ((double) noiseLength - noiseFadeLength - 1.0, 0.0);
    for (auto& c : channels)
        if (c.noisePosition >= noiseLoopLength)
            c.noisePosition = 0.0;
}

void TapeMachine::setNoiseSample (const float* const* newChannels, int numChannels, int length, double rate)
{
    noiseChannels = newChannels;
    noiseChannelCount = newChannels != nullptr ? std::max (numChannels, 0) : 0;
    noiseLength = newChannels != nullptr ? std::max (length, 0) : 0;
    noiseSampleRate = rate > 0.0 ? rate : 44100.0;
    prepareNoiseSample();
    apply();
}

void TapeMachine::apply() noexcept
{
    appliedSaturation = saturation;
    appliedNoise = noise;
    saturationActive = saturation > 0.0f;
    slopePositive = 6.6f * saturation;
    slopeNegative = 2.2f * saturation;
    const float halfPositive = 0.14f / std::sqrt (1.0f + (0.14f * slopePositive) * (0.14f * slopePositive));
    const float halfNegative = 0.14f / std::sqrt (1.0f + (0.14f * slopeNegative) * (0.14f * slopeNegative));
    makeup = 0.14f / std::max (0.0001f, (halfPositive + halfNegative) / 2.0f);
    noiseActive = noise > 0.0f;
    // Without a sample the synthesised noise is much hotter, hence its quadratic, smaller gain.
    noiseGain = playsNoiseSample() ? noise * 0.4f : noise * 0.02f * noise;
}

void TapeMachine::clearFilters (Channel& c) noexcept
{
    for (auto* b : { &c.up1, &c.up2, &c.down1, &c.down2 })
        b->s1 = b->s2 = 0.0f;
    c.saturationLowPass = 0.0f;
    c.noiseA = c.noiseB = c.noiseC = 0.0f;
    c.dc = 0.0f;
}

void TapeMachine::clearChains() noexcept
{
    for (int i = 0; i < kSections; ++i)
    {
        chainLeft[i].s1 = chainLeft[i].s2 = 0.0f;
        chainRight[i].s1 = chainRight[i].s2 = 0.0f;
    }
}

bool TapeMachine::chainsFinite() const noexcept
{
    for (int i = 0; i < kSections; ++i)
        if (! (std::isfinite (chainLeft[i].s1) && std::isfinite (chainLeft[i].s2) && std::isfinite (chainRight[i].s1)
               && std::isfinite (chainRight[i].s2)))
            return false;
    return true;
}

void TapeMachine::reset() noexcept
{
    for (auto& c : channels)
        clearFilters (c);
    transport.reset();
    clearChains();
    character.reset();
    std::fill (std::begin (scratch), std::end (scratch), 0.0f);
    channels[0].generator = 2654435769u;
    channels[1].generator = 1120982980u;
    channels[0].noisePosition = 0.0;
    // A mono sample plays half a loop apart on the two sides.
    channels[1].noisePosition = noiseChannelCount >= 2 ? 0.0 : 0.5 * noiseLoopLength;
}

float TapeMachine::saturate (Channel& c, float x) noexcept
{
    const float u0 = c.up2.process (c.up1.process (2.0f * x));
    const float u1 = c.up2.process (c.up1.processZero());
    const float v0 = shape (c, u0);
    const float v1 = shape (c, u1);
    const float y = c.down2.process (c.down1.process (v0));
    c.down2.process (c.down1.process (v1));
    return y;
}

void TapeMachine::saturatePair (float& left, float& right) noexcept
{
    // Both channels in one body, so their long filter chains overlap.
    auto& l = channels[0];
    auto& r = channels[1];
    const float ul0 = l.up2.process (l.up1.process (2.0f * left));
    const float ur0 = r.up2.process (r.up1.process (2.0f * right));
    const float ul1 = l.up2.process (l.up1.processZero());
    const float ur1 = r.up2.process (r.up1.processZero());
    const float vl0 = shape (l, ul0), vr0 = shape (r, ur0);
    const float vl1 = shape (l, ul1), vr1 = shape (r, ur1);
    left = l.down2.process (l.down1.process (vl0));
    right = r.down2.process (r.down1.process (vr0));
    l.down2.process (l.down1.process (vl1));
    r.down2.process (r.down1.process (vr1));
}

float TapeMachine::readNoise (int channel, double position) const noexcept
{
    if (position < 0.0 || position >= (double) noiseLength)
        return 0.0f;
    const float* data = noiseChannels[std::min (channel, noiseChannelCount - 1)];
    const int i = (int) position;
    const auto t = (float) (position - i);
    const float a = data[i];
    const float b = i + 1 < noiseLength ? data[i + 1] : 0.0f;
    return a + (b - a) * t;
}

float TapeMachine::nextNoise (Channel& c, int channel) noexcept
{
    if (! playsNoiseSample())
    {
        auto s = c.generator;
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        c.generator = s;
        const float w = (float) (std::int32_t) s * 4.656612873077393e-10f;
        c.noiseA += (w - c.noiseA) * noiseLowCoefficient;
        c.noiseB += ((w - c.noiseA) - c.noiseB) * noiseHighCoefficient;
        c.noiseC += (c.noiseB - c.noiseC) * noiseHighCoefficient;
        return c.noiseC;
    }

    const double p = c.noisePosition;
    float v = readNoise (channel, p);
    if (noiseFadeLength > 0.0 && p < noiseFadeLength)
    {
        // Cross-fade the loop's start with what follows its end.
        const auto g = (float) (p / noiseFadeLength);
        v = v * g + readNoise (channel, p + noiseLoopLength) * (1.0f - g);
    }
    c.noisePosition += noiseIncrement;
    if (c.noisePosition >= noiseLoopLength)
        c.noisePosition -= noiseLoopLength;
    return v;
}

void TapeMachine::stereoStage (float* left, float* right, int numSamples) noexcept
{
    if (! chainsFinite())
        clearChains();
    if (right == nullptr || (stereoAmount == 0.0f && stereoTarget == 0.0f))
        return;

    const auto run = [] (Allpass* chain, float x) noexcept {
        for (int s = 0; s < kSections; ++s)
        {
            auto& a = chain[s];
            const float y = a.c0 * x + a.s1;
            a.s1 = a.c1 * x - a.c1 * y + a.s2;
            a.s2 = x - a.c0 * y;
            if (std::abs (a.s1) < 1e-20f)
                a.s1 = 0.0f;
            if (std::abs (a.s2) < 1e-20f)
                a.s2 = 0.0f;
            x = y;
        }
        return x;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        stereoAmount = snapTowards (stereoAmount, stereoTarget, stereoCoefficient);
        if (stereoAmount == 0.0f)
        {
            clearChains();
            continue;
        }
        const float l = left[i], r = right[i];
        const float yl = run (chainLeft, l);
        const float yr = run (chainRight, r);
        left[i] = stereoAmount == 1.0f ? yl : l + (yl - l) * stereoAmount;
        right[i] = stereoAmount == 1.0f ? yr : r + (yr - r) * stereoAmount;
    }
}

void TapeMachine::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    float* const buffers[2] = { left, right };
    const int numChannels = right != nullptr ? 2 : 1;

    for (int ch = 0; ch < numChannels; ++ch)
        if (! (std::isfinite (channels[ch].saturationLowPass) && std::isfinite (channels[ch].dc)))
            clearFilters (channels[ch]);

    transport.process (left, right, numSamples);
    stereoStage (left, right, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        wear = snapTowards (wear, wearTarget, smoothingCoefficient);
        noise = snapTowards (noise, noiseTarget, smoothingCoefficient);
        saturation = snapTowards (saturation, saturationTarget, smoothingCoefficient);
        if (saturation != appliedSaturation || noise != appliedNoise)
            apply();
        if (saturationActive)
        {
            if (right != nullptr)
                saturatePair (left[i], right[i]);
            else
                left[i] = saturate (channels[0], left[i]);
        }
    }

    const float wearNow = std::clamp (wear, 0.0f, 1.0f);
    if (wearNow != characterWear)
    {
        characterWear = wearNow;
        character.setAmount (wearNow);
    }
    if (right != nullptr)
    {
        character.process (left, right, numSamples);
    }
    else
    {
        for (int start = 0; start < numSamples; start += kScratchSize)
        {
            const int n = std::min (kScratchSize, numSamples - start);
            std::fill (scratch, scratch + n, 0.0f);
            character.process (left + start, scratch, n);
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& c = channels[ch];
        float* x = buffers[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            float y = x[i];
            if (noiseActive)
                y += nextNoise (c, ch) * noiseGain;
            if (saturationActive)
            {
                c.dc += (y - c.dc) * dcCoefficient;
                y -= c.dc;
            }
            if (! std::isfinite (y))
            {
                for (auto* b : { &c.up1, &c.up2, &c.down1, &c.down2 })
                    b->s1 = b->s2 = 0.0f;
                c.dc = 0.0f;
                y = 0.0f;
            }
            x[i] = y;
        }
    }
}
} // namespace vx::dsp
