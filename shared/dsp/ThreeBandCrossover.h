#pragma once

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
/** Trapezoidal state-variable filter coefficients (k = sqrt 2, a Butterworth section). */
struct SvfCoefficients
{
    float k = 1.4142135f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;

    /** f is limited to just below Nyquist so that tan stays finite. */
    static SvfCoefficients lowPass (double f, double sampleRate) noexcept
    {
        const auto g = (float) std::tan (3.141592653589793 * std::min (f, 0.499 * sampleRate) / sampleRate);
        SvfCoefficients c;
        c.a1 = 1.0f / (1.0f + g * (g + c.k));
        c.a2 = g * c.a1;
        c.a3 = g * c.a2;
        return c;
    }
};

/** One section: returns the low output; band and high outputs on request. */
struct SvfOutputs
{
    float low, band, high;
};

inline SvfOutputs svfTick (const SvfCoefficients& c, float& s1, float& s2, float x) noexcept
{
    const float u = x - s2;
    const float b = c.a1 * s1 + c.a2 * u;
    const float l = s2 + c.a2 * s1 + c.a3 * u;
    s1 = 2.0f * b - s1;
    s2 = 2.0f * l - s2;
    return { l, b, x - c.k * b - l };
}

inline float svfLowPass (const SvfCoefficients& c, float& s1, float& s2, float x) noexcept
{
    const float u = x - s2;
    const float b = c.a1 * s1 + c.a2 * u;
    const float l = s2 + c.a2 * s1 + c.a3 * u;
    s1 = 2.0f * b - s1;
    s2 = 2.0f * l - s2;
    return l;
}

/** Low, mid and high bands from two Linkwitz-Riley style splits built of SVF sections.
    The high band also passes the low split's phase so the three bands sum to an allpass. */
struct ThreeBandCrossover
{
    struct Channel
    {
        float s[18] {};

        void clear() noexcept
        {
            for (auto& v : s)
                v = 0.0f;
        }

        bool finite() const noexcept
        {
            for (auto v : s)
                if (! std::isfinite (v))
                    return false;
            return true;
        }
    };

    struct Bands
    {
        float low, mid, high;
    };

    static Bands process (Channel& ch, const SvfCoefficients& lo, const SvfCoefficients& hi, float x) noexcept
    {
        auto* s = ch.s;
        const auto a = svfTick (hi, s[0], s[1], x);
        const float belowHigh = svfLowPass (hi, s[2], s[3], a.low);
        const float high = svfTick (hi, s[4], s[5], a.high).high;
        const auto d = svfTick (lo, s[6], s[7], belowHigh);
        const float low = svfLowPass (lo, s[8], s[9], d.low);
        const float mid = svfTick (lo, s[10], s[11], d.high).high;
        const auto g = svfTick (lo, s[12], s[13], high);
        const float hLow = svfLowPass (lo, s[14], s[15], g.low);
        const float iHigh = svfTick (lo, s[16], s[17], g.high).high;
        return { low, mid, iHigh + hLow };
    }
};
} // namespace vx::dsp
