/*
 * Runs biquad bands in series, in place, over one or two channels, in chunks of at most 16
 * samples. For each chunk, process lets advance step a band's fade and glide, redesigning its
 * sections if a value moved, then hands the bands that must run to a mono or stereo loop. Those
 * loops write back only samples and filter states; process commits the fade afterwards. A new rate
 * has to go through prepare, since the coefficients, step sizes and frequency limit depend on it.
 */
#include "Equaliser.h"
#include "Coefficients.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace vx::dsp
{
namespace
{

// At 0 dB these types pass the signal unchanged; cuts and the notch act whatever the gain.
bool isGainType (std::int32_t type) noexcept
{
    return type == Equaliser::lowShelf || type == Equaliser::bell || type == Equaliser::highShelf;
}

Equaliser::Section normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

// The numerator sums to zero, so DC is blocked, while the gain at half the sample rate is 1.
Equaliser::Section highPass (double cosW, double alpha) noexcept
{
    return normalised ((1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

Equaliser::Section lowPass (double cosW, double alpha) noexcept
{
    return normalised ((1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}
} // namespace

// A gain band within 0.01 dB of zero counts as silent, so a bell moved from +3 to 0 dB is faded
// out and then skipped.
bool Equaliser::Band::isAudible() const noexcept
{
    return enabled && (! isGainType (type) || std::abs (gain) > 0.01f);
}

// Builds the sections from the gliding values, not from the slot fields, so a new type or
// frequency reaches the filter only as advance or snap lets it through. The states are left alone,
// which keeps the signal continuous during a glide.
void Equaliser::Band::design (double rate) noexcept
{
    const int t = designType;
    const double f = std::exp (logFrequency);
    double q = std::exp (logQ);
    if (t == lowCut48 || t == lowCut12 || t == highCut12 || t == highCut48)
        q = std::min (q, 6.0);
    const double w = 2.0 * kPi * f / rate;
    const double sinW = std::sin (w), cosW = std::cos (w);
    const double alpha = sinW / (2.0 * q);
    // A is the square root of the amplitude gain, as the shelves and the bell reach A squared: +12
    // dB gives A = 1.995 and a gain of 3.98.
    const double A = std::pow (10.0, currentGain / 40.0);
    const double shelfTerm = 2.0 * std::sqrt (A) * alpha;

    sectionCount = 1;
    switch (t)
    {
        case lowCut12: sections[0] = highPass (cosW, alpha); break;
        case highCut12: sections[0] = lowPass (cosW, alpha); break;
        case lowShelf:
            sections[0] = normalised (A * ((A + 1.0) - (A - 1.0) * cosW + shelfTerm),
                                      2.0 * A * ((A - 1.0) - (A + 1.0) * cosW),
                                      A * ((A + 1.0) - (A - 1.0) * cosW - shelfTerm),
                                      (A + 1.0) + (A - 1.0) * cosW + shelfTerm,
                                      -2.0 * ((A - 1.0) + (A + 1.0) * cosW),
                                      (A + 1.0) + (A - 1.0) * cosW - shelfTerm);
            break;
        case highShelf:
            sections[0] = normalised (A * ((A + 1.0) + (A - 1.0) * cosW + shelfTerm),
                                      -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW),
                                      A * ((A + 1.0) + (A - 1.0) * cosW - shelfTerm),
                                      (A + 1.0) - (A - 1.0) * cosW + shelfTerm,
                                      2.0 * ((A - 1.0) - (A + 1.0) * cosW),
                                      (A + 1.0) - (A - 1.0) * cosW - shelfTerm);
            break;
        case bell:
            sections[0] = normalised (1.0 + alpha * A, -2.0 * cosW, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosW,
                                      1.0 - alpha / A);
            break;
        case notch: sections[0] = normalised (1.0, -2.0 * cosW, 1.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha); break;
        case lowCut48:
        case highCut48:
        {
            // Butterworth 8th order: three fixed sections, the band's Q scales the last one.
            const double alphas[4] = { sinW / 1.01959116, sinW / 1.20268978, sinW / 1.79995244,
                                       sinW / (2.0 * 2.56291545 * q / 0.70710678) };
            // Each alpha is sinW / (2 Q): the fixed ones stand for a Q of about 0.51, 0.60 and
            // 0.90; the last is 2.56 at a band Q of 0.7071 and 21.7 at the limit of 6.
            for (int k = 0; k < 4; ++k)
                sections[k] = t == lowCut48 ? highPass (cosW, alphas[k]) : lowPass (cosW, alphas[k]);
            sectionCount = 4;
            break;
        }
        // An unknown type becomes the identity section, so the band passes its input through.
        default: sections[0] = Section {}; break;
    }
}

void Equaliser::prepare (double newRate)
{
    // A zero, negative or NaN rate falls back to 44100, which keeps the divisions below finite.
    sampleRate = newRate > 0.0 ? newRate : 44100.0;
    // One step covers a 16-sample chunk with a 20 ms time constant: at 48 kHz, 1 - exp(-16 / 960)
    // moves a value 1.65 % of its remaining way.
    glideCoefficient = 1.0 - std::exp (-16.0 / ((double) 0.02f * sampleRate));
    // A full fade takes 15 ms: at 48 kHz the step is 1 / 720 per sample.
    fadeStep = 1.0f / (0.015f * (float) sampleRate);
    for (auto& band : bands)
        band.cachedFrequency = -1.0f; // the frequency limit follows the rate
    // Has to follow the new rate and the cleared caches, as it designs every band from both.
    snapAll();
}

void Equaliser::snapAll() noexcept
{
    for (auto& band : bands)
        snap (band, false);
}

// Clamps to 10 Hz at the bottom and 0.45 of the rate at the top, 19845 Hz at 44.1 kHz, so the
// design stays below half the rate. A NaN fails both comparisons and takes the upper limit.
double Equaliser::targetLogFrequency (Band& band) const noexcept
{
    if (band.frequency != band.cachedFrequency)
    {
        band.cachedFrequency = band.frequency;
        band.cachedLogFrequency = band.frequency < 10.0f ? std::log (10.0)
                                                         : std::log (std::min (0.45 * sampleRate, (double) band.frequency));
    }
    return band.cachedLogFrequency;
}

// Same scheme for Q, held between 0.1 and 18; the rate plays no part, so prepare leaves this cache
// alone.
double Equaliser::targetLogQ (Band& band) noexcept
{
    if (band.q != band.cachedQ)
    {
        band.cachedQ = band.q;
        band.cachedLogQ = band.q < 0.1f ? std::log (0.1) : std::log (std::min (18.0, (double) band.q));
    }
    return band.cachedLogQ;
}

// Puts a band at its slot values without a glide. With faded it ends at level 0, ready to fade in
// or to rest; without it the sections are always redesigned, since the rate may have changed.
void Equaliser::snap (Band& band, bool faded) noexcept
{
    const double logF = targetLogFrequency (band), logQ = targetLogQ (band);
    const double gain = band.gain;
    // A faded-out band is snapped every chunk: the sections are redesigned only when
    // something moved, as they already match the values otherwise.
    const bool changed = ! faded || band.designType != band.type || band.logFrequency != logF
                         || band.currentGain != gain || band.logQ != logQ;
    // changed had to be computed before these assignments, which make the compared values equal.
    band.designType = band.type;
    band.logFrequency = logF;
    band.currentGain = gain;
    band.logQ = logQ;
    band.fade = band.fadeTarget = (faded || ! band.isAudible()) ? 0.0f : 1.0f;
    // Sixteen doubles: four sections, two channels, two states each. Old states would otherwise
    // ring on through the new filter.
    std::fill (&band.states[0][0][0], &band.states[0][0][0] + 16, 0.0);
    if (changed)
        band.design (sampleRate);
}

// resting says the last snap found the band silent; the comparisons catch slot changes made since.
// Frequency and Q are checked against the cache keys, so no logarithm is needed.
bool Equaliser::Band::restsSilent() const noexcept
{
    return fade <= 0.0f && ! isAudible() && resting && designType == type && frequency == cachedFrequency && q == cachedQ
           && currentGain == (double) gain;
}

// A type change is a fade to zero with the old design, a snap to the new type, then a fade in: at
// 48 kHz about 45 chunks of 16 samples each way.
bool Equaliser::advance (Band& band, int n) noexcept
{
    const bool audible = band.isAudible();
    // At zero level the band may jump unheard. An audible band that already has the right design
    // skips this and just fades in.
    if (band.fade <= 0.0f && ! (audible && band.designType == band.type))
    {
        if (band.restsSilent())
            return false; // an inaudible band at rest costs only this test

        snap (band, true);
        band.resting = ! audible;
        if (! audible)
            return false;
    }
    // A running band has live states and gliding values, so it must be snapped again before it can
    // rest.
    band.resting = false;

    // fadeTarget is the level at the chunk's end, not the final one: 16 samples at 48 kHz move it
    // by 0.022. A fade can turn round halfway if the band becomes audible again.
    if (audible && band.designType == band.type)
        band.fadeTarget = std::min (1.0f, band.fade + (float) n * fadeStep);
    else
        band.fadeTarget = std::max (0.0f, band.fade - (float) n * fadeStep);

    const double tf = targetLogFrequency (band), tg = band.gain, tq = targetLogQ (band);
    // Beyond the tolerances each value goes a fraction of the way; such an approach slows down as
    // it nears the target, so the branch below finishes it.
    if (std::abs (tf - band.logFrequency) > 0.0001 || std::abs (tg - band.currentGain) > 0.001
        || std::abs (tq - band.logQ) > 0.0001)
    {
        band.logFrequency += (tf - band.logFrequency) * glideCoefficient;
        band.currentGain += (tg - band.currentGain) * glideCoefficient;
        band.logQ += (tq - band.logQ) * glideCoefficient;
        band.design (sampleRate);
    }
    else if (tf != band.logFrequency || tg != band.currentGain || tq != band.logQ)
    {
        // Landing exactly on the targets ends the redesigns and lets the equality tests here and
        // in restsSilent succeed.
        band.logFrequency = tf;
        band.currentGain = tg;
        band.logQ = tq;
        band.design (sampleRate);
    }
    return true;
}

namespace
{
/** One chunk of mono samples through the active bands. */
void runChunkMono (Equaliser::Band* const* active, int activeCount, float* samples, int count, float fadeStep) noexcept
{
    for (int b = 0; b < activeCount; ++b)
    {
        Equaliser::Band& band = *active[b];
        float g = band.fade;
        const float target = band.fadeTarget;
        for (int i = 0; i < count; ++i)
        {
            double y = samples[i];
            for (int k = 0; k < band.sectionCount; ++k)
            {
                const auto& s = band.sections[k];
                double* st = band.states[k][0];
                const double in = y;
                // Transposed direct form II: st[0] must be updated while st[1] still holds the
                // previous sample's value.
                y = s.b0 * in + st[0];
                st[0] = s.b1 * in - s.a1 * y + st[1];
                st[1] = s.b2 * in - s.a2 * y;
            }
            // min and max stop the fade exactly on the target, whatever the rounding of the steps.
            if (g != target)
                g = target > g ? std::min (target, g + fadeStep) : std::max (target, g - fadeStep);
            samples[i] = (float) (samples[i] + (y - samples[i]) * g);
        }
    }
}

/** One band over a chunk of stereo samples, both channels in the same loop with the
    states in locals: the two recursions overlap and never wait on memory. With SSE2 the
    two channels are the two lanes of one register. */
template <int sections>
void runBandStereo (Equaliser::Band& band, float* left, float* right, int count, float fadeStep) noexcept
{
    float g = band.fade;
    const float target = band.fadeTarget;

#if defined(__SSE2__)
    __m128d b0[sections], b1[sections], b2[sections], a1[sections], a2[sections], s1[sections], s2[sections];
    for (int k = 0; k < sections; ++k)
    {
        const auto& c = band.sections[k];
        b0[k] = _mm_set1_pd (c.b0);
        b1[k] = _mm_set1_pd (c.b1);
        b2[k] = _mm_set1_pd (c.b2);
        a1[k] = _mm_set1_pd (c.a1);
        a2[k] = _mm_set1_pd (c.a2);
        s1[k] = _mm_setr_pd (band.states[k][0][0], band.states[k][1][0]);
        s2[k] = _mm_setr_pd (band.states[k][0][1], band.states[k][1][1]);
    }

    for (int i = 0; i < count; ++i)
    {
        const __m128d x = _mm_cvtps_pd (_mm_setr_ps (left[i], right[i], 0.0f, 0.0f));
        __m128d y = x;
        for (int k = 0; k < sections; ++k)
        {
            const __m128d in = y;
            y = _mm_add_pd (_mm_mul_pd (b0[k], in), s1[k]);
            s1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[k], in), _mm_mul_pd (a1[k], y)), s2[k]);
            s2[k] = _mm_sub_pd (_mm_mul_pd (b2[k], in), _mm_mul_pd (a2[k], y));
        }
        if (g != target)
            g = target > g ? std::min (target, g + fadeStep) : std::max (target, g - fadeStep);
        const __m128d mixed = _mm_add_pd (x, _mm_mul_pd (_mm_sub_pd (y, x), _mm_set1_pd ((double) g)));
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_cvtpd_ps (mixed));
        left[i] = out[0];
        right[i] = out[1];
    }

    // Back to states[section][channel][index], where the next chunk picks them up, possibly in
    // another loop.
    for (int k = 0; k < sections; ++k)
    {
        alignas (16) double v[2];
        _mm_store_pd (v, s1[k]);
        band.states[k][0][0] = v[0];
        band.states[k][1][0] = v[1];
        _mm_store_pd (v, s2[k]);
        band.states[k][0][1] = v[0];
        band.states[k][1][1] = v[1];
    }
#else
    Equaliser::Section c[sections];
    double l1[sections], l2[sections], r1[sections], r2[sections];
    for (int k = 0; k < sections; ++k)
    {
        c[k] = band.sections[k];
        l1[k] = band.states[k][0][0];
        l2[k] = band.states[k][0][1];
        r1[k] = band.states[k][1][0];
        r2[k] = band.states[k][1][1];
    }

    for (int i = 0; i < count; ++i)
    {
        const double xl = left[i], xr = right[i];
        double yl = xl, yr = xr;
        for (int k = 0; k < sections; ++k)
        {
            const double il = yl, ir = yr;
            yl = c[k].b0 * il + l1[k];
            yr = c[k].b0 * ir + r1[k];
            l1[k] = c[k].b1 * il - c[k].a1 * yl + l2[k];
            r1[k] = c[k].b1 * ir - c[k].a1 * yr + r2[k];
            l2[k] = c[k].b2 * il - c[k].a2 * yl;
            r2[k] = c[k].b2 * ir - c[k].a2 * yr;
        }
        if (g != target)
            g = target > g ? std::min (target, g + fadeStep) : std::max (target, g - fadeStep);
        left[i] = (float) (xl + (yl - xl) * g);
        right[i] = (float) (xr + (yr - xr) * g);
    }

    for (int k = 0; k < sections; ++k)
    {
        band.states[k][0][0] = l1[k];
        band.states[k][0][1] = l2[k];
        band.states[k][1][0] = r1[k];
        band.states[k][1][1] = r2[k];
    }
#endif
}

#if defined(__SSE2__)
/** One band's sections and fade for the two channels in the lanes of double vectors. */
template <int sections>
struct StereoBand
{
    // Refers to the caller's band, whose states are out of date until store is called.
    Equaliser::Band& band;
    __m128d b0[sections], b1[sections], b2[sections], a1[sections], a2[sections], s1[sections], s2[sections];
    float g, target;
    // g in both lanes, renewed only when g moves, so a settled fade costs no broadcast per sample.
    __m128d gain;

    explicit StereoBand (Equaliser::Band& b) noexcept
        : band (b), g (b.fade), target (b.fadeTarget), gain (_mm_set1_pd ((double) b.fade))
    {
        for (int k = 0; k < sections; ++k)
        {
            const auto& c = band.sections[k];
            b0[k] = _mm_set1_pd (c.b0);
            b1[k] = _mm_set1_pd (c.b1);
            b2[k] = _mm_set1_pd (c.b2);
            a1[k] = _mm_set1_pd (c.a1);
            a2[k] = _mm_set1_pd (c.a2);
            s1[k] = _mm_setr_pd (band.states[k][0][0], band.states[k][1][0]);
            s2[k] = _mm_setr_pd (band.states[k][0][1], band.states[k][1][1]);
        }
    }

    /** The same operations as runBandStereo on one sample, left and right in the low
        lanes of in and of the result. */
    __m128 step (__m128 in, float fadeStep) noexcept
    {
        const __m128d x = _mm_cvtps_pd (in);
        __m128d y = x;
        for (int k = 0; k < sections; ++k)
        {
            const __m128d v = y;
            y = _mm_add_pd (_mm_mul_pd (b0[k], v), s1[k]);
            s1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[k], v), _mm_mul_pd (a1[k], y)), s2[k]);
            s2[k] = _mm_sub_pd (_mm_mul_pd (b2[k], v), _mm_mul_pd (a2[k], y));
        }
        if (g != target)
        {
            g = target > g ? std::min (target, g + fadeStep) : std::max (target, g - fadeStep);
            gain = _mm_set1_pd ((double) g);
        }
        return _mm_cvtpd_ps (_mm_add_pd (x, _mm_mul_pd (_mm_sub_pd (y, x), gain)));
    }

    void store() const noexcept
    {
        for (int k = 0; k < sections; ++k)
        {
            alignas (16) double v[2];
            _mm_store_pd (v, s1[k]);
            band.states[k][0][0] = v[0];
            band.states[k][1][0] = v[1];
            _mm_store_pd (v, s2[k]);
            band.states[k][0][1] = v[0];
            band.states[k][1][1] = v[1];
        }
    }
};

/** Two bands in series over a chunk, the second one sample behind the first so that
    their recursions run side by side; each sample still meets the first band, then the
    second. */
template <int sectionsA, int sectionsB>
void runBandPairStereo (Equaliser::Band& bandA, Equaliser::Band& bandB, float* left, float* right, int count,
                        float fadeStep) noexcept
{
    StereoBand<sectionsA> a (bandA);
    StereoBand<sectionsB> b (bandB);
    // The first band's output passes to the second in a register.
    const auto load = [&] (int i) { return _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)); };
    const auto save = [&] (int i, __m128 v) {
        _mm_store_ss (left + i, v);
        _mm_store_ss (right + i, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    };
    // Needs a count of at least 1, which the chunk loop in process ensures.
    __m128 between = a.step (load (0), fadeStep);
    // For three samples: A0, then B0 A1, B1 A2, and B2 after the loop. Saving sample i - 1 leaves
    // sample i alone, so the load after it still reads the input.
    for (int i = 1; i < count; ++i)
    {
        save (i - 1, b.step (between, fadeStep));
        between = a.step (load (i), fadeStep);
    }
    save (count - 1, b.step (between, fadeStep));
    a.store();
    b.store();
}
#endif

// Takes bands two at a time where SSE2 allows, keeping their order: five active bands make two
// pairs and one single run.
void runChunkStereo (Equaliser::Band* const* active, int activeCount, float* left, float* right, int count,
                     float fadeStep) noexcept
{
    int b = 0;
#if defined(__SSE2__)
    for (; b + 1 < activeCount; b += 2)
    {
        auto& first = *active[b];
        auto& second = *active[b + 1];
        const bool longFirst = first.sectionCount == 4, longSecond = second.sectionCount == 4;
        if (longFirst && longSecond)
            runBandPairStereo<4, 4> (first, second, left, right, count, fadeStep);
        else if (longFirst)
            runBandPairStereo<4, 1> (first, second, left, right, count, fadeStep);
        else if (longSecond)
            runBandPairStereo<1, 4> (first, second, left, right, count, fadeStep);
        else
            runBandPairStereo<1, 1> (first, second, left, right, count, fadeStep);
    }
#endif
    // Continues from the same b: the odd band left over, or every band in builds without SSE2.
    for (; b < activeCount; ++b)
    {
        auto& band = *active[b];
        if (band.sectionCount == 4)
            runBandStereo<4> (band, left, right, count, fadeStep);
        else
            runBandStereo<1> (band, left, right, count, fadeStep);
    }
}
} // namespace

void Equaliser::process (float* const* channels, int numChannels, int n) noexcept
{
    // Three or more channels count as two. With none the bands still glide and fade, though no
    // sample is touched.
    const int channelCount = numChannels <= 0 ? 0 : (numChannels == 1 ? 1 : 2);

    // A band resting silent stays so for the whole call (settings change between calls
    // only, and advance leaves such a band untouched): it is tested once, not per chunk.
    Band* moving[kNumBands];
    int movingCount = 0;
    for (auto& band : bands)
        if (! band.restsSilent())
            moving[movingCount++] = &band;

    for (int start = 0; start < n; start += kChunk)
    {
        const int count = std::min (kChunk, n - start);

        Band* active[kNumBands];
        int activeCount = 0;
        // The list keeps the order of the bands array, which is their order in series.
        for (int b = 0; b < movingCount; ++b)
            if (advance (*moving[b], count))
                active[activeCount++] = moving[b];

        if (activeCount > 0 && channelCount == 2)
            runChunkStereo (active, activeCount, channels[0] + start, channels[1] + start, count, fadeStep);
        else if (activeCount > 0 && channelCount == 1)
            runChunkMono (active, activeCount, channels[0] + start, count, fadeStep);

        // Done only now because the loops start from fade; the next chunk goes on from the level
        // this one reached.
        for (int b = 0; b < activeCount; ++b)
            active[b]->fade = active[b]->fadeTarget;
    }
}
} // namespace vx::dsp
