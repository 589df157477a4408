#include "shared/dsp/AutoWah.h"
#include "shared/dsp/RoundedExp.h"
#include "shared/dsp/WaveDigital.h"

#include "dsp/RenderHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

using namespace vx::dsp;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;

/** The wah's resonator alone, tuned as the wah tunes it. */
struct Resonator
{
    AutoWah::Resonator circuit;

    Resonator (double cutoff, double q)
    {
        circuit.port.port.port2.port1.setInductance (AutoWah::kInductance);
        circuit.prepare (kRate);
        const double w0 = 2.0 * kPi * cutoff;
        const double c = 1.0 / (AutoWah::kInductance * w0 * w0);
        AutoWah::capacitorOf (circuit).setCapacitance (c);
        AutoWah::resistorOf (circuit).setResistance (std::sqrt (AutoWah::kInductance / c) / q);
        circuit.updateImpedances();
    }

    /** Frequency response of the capacitor voltage, from a long impulse response. */
    std::vector<double> impulseResponse (int length)
    {
        std::vector<double> h ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            circuit.process (i == 0 ? 1.0 : 0.0);
            h[(size_t) i] = AutoWah::outputOf (circuit);
        }
        return h;
    }
};

std::complex<double> responseAt (const std::vector<double>& h, double hz)
{
    std::complex<double> sum;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -2.0 * kPi * hz * (double) n / kRate);
    return sum;
}

/** The analog series RLC low-pass across the capacitor, 1 / (1 + s RC + s^2 LC). */
std::complex<double> analogAt (double cutoff, double q, double omega)
{
    const std::complex<double> s (0.0, omega);
    const double w0 = 2.0 * kPi * cutoff;
    return 1.0 / (1.0 + s / (q * w0) + s * s / (w0 * w0));
}
} // namespace

TEST (WaveDigital, SeriesRlcMatchesTheAnalogCircuit)
{
    struct Case
    {
        double cutoff, q;
    };
    for (const auto& c : { Case { 200.0, 1.8 }, Case { 800.0, 4.0 }, Case { 1600.0, 10.0 }, Case { 5000.0, 2.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.cutoff << " Hz, Q " << c.q);
        Resonator r (c.cutoff, c.q);
        const auto h = r.impulseResponse (8192);

        // The bilinear transform maps analog omega = 2 fs tan (pi f / fs) onto digital f exactly.
        for (double f : { 0.0, 0.25 * c.cutoff, c.cutoff, 1.5 * c.cutoff, 4.0 * c.cutoff })
        {
            const auto digital = responseAt (h, f);
            const auto analog = analogAt (c.cutoff, c.q, 2.0 * kRate * std::tan (kPi * f / kRate));
            EXPECT_NEAR (std::abs (digital - analog), 0.0, 1.0e-6 * std::max (1.0, std::abs (analog))) << f << " Hz";
        }

        // Resonance: the peak sits at the cutoff and its gain is Q (within the bilinear warp).
        double peakHz = 0.0, peakGain = 0.0;
        for (double f = 0.5 * c.cutoff; f < 1.5 * c.cutoff; f += c.cutoff * 0.002)
            if (const double g = std::abs (responseAt (h, f)); g > peakGain)
                peakGain = g, peakHz = f;
        const double expectedPeak = c.cutoff * std::sqrt (1.0 - 1.0 / (2.0 * c.q * c.q));
        const double warp = c.cutoff / (kRate / kPi * std::atan (kPi * c.cutoff / kRate)) - 1.0;
        EXPECT_NEAR (peakHz, expectedPeak, expectedPeak * (0.004 + warp));
        EXPECT_NEAR (peakGain, c.q / std::sqrt (1.0 - 1.0 / (4.0 * c.q * c.q)), 0.01 * c.q);
    }
}

TEST (WaveDigital, InvertedSourceIntoOneSeriesAdaptorIsAPlainRcLowPass)
{
    // The sign convention on its own: source -> inverter -> series (R, C) taps +1 / (1 + s RC).
    wdf::IdealVoltageSource<wdf::PolarityInverter<wdf::SeriesAdaptor<wdf::Resistor, wdf::Capacitor>>> rc;
    const double ohms = 1000.0, farads = 1.0e-7;
    rc.port.port.port1.setResistance (ohms);
    rc.port.port.port2.setCapacitance (farads);
    rc.prepare (kRate);
    std::vector<double> h (4096);
    for (size_t i = 0; i < h.size(); ++i)
    {
        rc.process (i == 0 ? 1.0 : 0.0);
        h[i] = rc.port.port.port2.voltage();
    }
    for (double f : { 0.0, 500.0, 1591.5, 6000.0 })
    {
        const std::complex<double> s (0.0, 2.0 * kRate * std::tan (kPi * f / kRate));
        EXPECT_NEAR (std::abs (responseAt (h, f) - 1.0 / (1.0 + s * ohms * farads)), 0.0, 1.0e-6) << f << " Hz";
    }
}

namespace
{
AutoWah makeWah (float range, bool stereo = false)
{
    AutoWah wah;
    wah.setRange (range);
    wah.setStereo (stereo);
    wah.setLfoIncrement (2.0 / kRate);
    wah.prepare (kRate);
    return wah;
}

vx::test::Buffer renderWah (AutoWah& wah, const vx::test::Buffer& in, std::vector<float>* cutoffs = nullptr)
{
    return vx::test::renderInBlocks (in, 64, [&] (vx::test::Buffer& b) {
        wah.process (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples());
        if (cutoffs != nullptr)
            cutoffs->push_back (wah.getCutoffLeft());
    });
}
} // namespace

TEST (AutoWah, RangeZeroHoldsTheBaseFrequency)
{
    auto wah = makeWah (0.0f);
    std::vector<float> cutoffs;
    const auto out = renderWah (wah, vx::test::noiseBursts (2, 24000, 2400, 2400), &cutoffs);
    for (float c : cutoffs)
        EXPECT_FLOAT_EQ (c, 200.0f);
    EXPECT_TRUE (vx::test::allFinite (out));

    auto moving = makeWah (1.0f, true);
    cutoffs.clear();
    const auto swept = renderWah (moving, vx::test::noiseBursts (2, 24000, 2400, 2400), &cutoffs);
    EXPECT_GT (*std::max_element (cutoffs.begin(), cutoffs.end()), 800.0f);
    EXPECT_LT (*std::min_element (cutoffs.begin(), cutoffs.end()), 60.0f);
    // Stereo: the right LFO runs half a cycle apart, so the sides differ.
    float sideDifference = 0.0f;
    for (int i = 0; i < swept.getNumSamples(); ++i)
        sideDifference = std::max (sideDifference, std::abs (swept.getSample (0, i) - swept.getSample (1, i)));
    EXPECT_GT (sideDifference, 0.01f);
}

TEST (AutoWah, RecoversFromNonFiniteInput)
{
    const auto in = vx::test::noise (2, 9600, 0.3f);
    struct Case
    {
        float bad;
        int at;
    };
    // 4031 ends a 64-sample block, so the wah starts the next block exactly as a fresh one.
    for (const auto& c : { Case { std::nanf (""), 4000 }, Case { INFINITY, 4031 }, Case { std::nanf (""), 4031 } })
    {
        SCOPED_TRACE (testing::Message() << c.bad << " at " << c.at);
        auto wah = makeWah (0.8f, true);
        auto poisoned = in;
        poisoned.setSample (1, c.at, c.bad);
        const auto out = renderWah (wah, poisoned);
        ASSERT_TRUE (vx::test::allFinite (out));
        EXPECT_EQ (out.getSample (0, c.at), 0.0f);
        EXPECT_EQ (out.getSample (1, c.at), 0.0f);
        EXPECT_GT (vx::test::rms (out, 0, c.at + 1), 0.01f);

        if ((c.at + 1) % 64 != 0)
            continue;
        auto fresh = makeWah (0.8f, true);
        vx::test::Buffer tail (2, in.getNumSamples() - c.at - 1);
        for (int ch = 0; ch < 2; ++ch)
            tail.copyFrom (ch, 0, in, ch, c.at + 1, tail.getNumSamples());
        const auto expected = renderWah (fresh, tail);
        vx::test::Buffer got (2, tail.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            got.copyFrom (ch, 0, out, ch, c.at + 1, tail.getNumSamples());
        EXPECT_EQ (vx::test::maxDifference (got, expected), 0.0f);
    }
}

TEST (RoundedExp, LandsOnTheLibraryExp)
{
    // Within one float step of the library's expf everywhere, and on the float nearest
    // the true value (the double exp, rounded once) all but in the rarest halfway cases.
    int offNearest = 0, values = 0;
    for (float x = -20.0f; x < 20.0f; x += 1.0e-4f)
    {
        ++values;
        const float got = roundedExp (x);
        const float library = std::exp (x);
        ASSERT_LE (std::abs (got - library), std::nextafter (library, INFINITY) - library) << x;
        offNearest += got != (float) std::exp ((double) x);
    }
    EXPECT_LE (offNearest, values / 100000) << values;

    for (float x : { -200.0f, -104.0f, -103.5f, -87.0f, 0.0f, 1.0f, 88.5f, 88.8f, 89.0f, 200.0f, INFINITY, -INFINITY })
        EXPECT_EQ (roundedExp (x), std::exp (x)) << x;
    EXPECT_TRUE (std::isnan (roundedExp (std::nanf (""))));
}

TEST (AutoWah, HostBlockSizesLeaveTheOutputAlone)
{
    // The resonators and output stages of one chunk run inside the next chunk's loop, so
    // any split of the host blocks must give the same samples, onsets and retunes included,
    // up to and including a non-finite input. (After it the settings jump to their targets
    // at the start of the next host block, so what follows depends on where that falls.)
    struct Case
    {
        bool stereoLfo, rightSide;
        float shape;
    };
    auto in = vx::test::noiseBursts (2, 30000, 3000, 2000, 0.4f);
    in.setSample (0, 17001, std::nanf (""));
    for (const auto& c : { Case { true, true, 0.5f }, Case { false, true, 0.25f }, Case { true, false, 1.0f } })
    {
        SCOPED_TRACE (testing::Message() << "stereo " << c.stereoLfo << ", right " << c.rightSide << ", shape " << c.shape);
        const auto render = [&] (std::initializer_list<int> sizes) {
            AutoWah wah;
            wah.setRange (0.9f);
            wah.setResonance (8.0f);
            wah.setWaveShape (c.shape);
            wah.setStereo (c.stereoLfo);
            wah.setLfoIncrement (3.0 / kRate);
            wah.prepare (kRate);
            auto out = in;
            for (int at = 0, k = 0; at < out.getNumSamples(); ++k)
            {
                const int n = std::min (sizes.begin()[(size_t) k % sizes.size()], out.getNumSamples() - at);
                wah.process (out.getWritePointer (0) + at, c.rightSide ? out.getWritePointer (1) + at : nullptr, n);
                at += n;
            }
            return out;
        };
        const auto whole = render ({ 2048 });
        ASSERT_TRUE (vx::test::allFinite (whole));
        for (const auto& split : { render ({ 1, 7, 61, 333, 512 }), render ({ 64, 1, 63, 65 }) })
            for (int ch = 0; ch < (c.rightSide ? 2 : 1); ++ch)
                for (int i = 0; i <= 17001; ++i)
                    ASSERT_EQ (split.getSample (ch, i), whole.getSample (ch, i)) << ch << ", " << i;
    }
}

TEST (AutoWah, SettingRampsGiveTheSameSamplesForAnySplit)
{
    // A chunk whose smoothed settings have come to rest skips their steps, so ramps that start
    // and settle at different places within the chunks must still give the same samples.
    const auto in = vx::test::noiseBursts (2, 40000, 3000, 2000, 0.4f);
    const auto render = [&] (std::initializer_list<int> sizes) {
        AutoWah wah;
        wah.setRange (0.3f);
        wah.setResonance (2.0f);
        wah.setBaseFrequency (300.0f);
        wah.setStereo (true);
        wah.setLfoIncrement (2.0 / kRate);
        wah.prepare (kRate);
        auto out = in;
        for (int at = 0, k = 0; at < out.getNumSamples(); ++k)
        {
            // The changes land between host blocks at the same samples for every split.
            if (at == 5000)
            {
                wah.setRange (1.0f);
                wah.setResonance (9.0f);
            }
            if (at == 21000)
                wah.setBaseFrequency (1200.0f);
            int n = std::min (sizes.begin()[(size_t) k % sizes.size()], out.getNumSamples() - at);
            for (int change : { 5000, 21000 })
                if (at < change)
                    n = std::min (n, change - at);
            wah.process (out.getWritePointer (0) + at, out.getWritePointer (1) + at, n);
            at += n;
        }
        return out;
    };
    const auto whole = render ({ 2048 });
    ASSERT_TRUE (vx::test::allFinite (whole));
    for (const auto& split : { render ({ 1, 7, 61, 333, 512 }), render ({ 64, 1, 63, 65 }) })
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < whole.getNumSamples(); ++i)
                ASSERT_EQ (split.getSample (ch, i), whole.getSample (ch, i)) << ch << ", " << i;
}
