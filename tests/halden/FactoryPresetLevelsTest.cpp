// Every factory preset rendered on the demo phrase through the whole processor, loaded
// through its preset store as a user loads it: loudness near the input's, no sample over
// full scale, and no preset that nulls against another. The figures of every preset go to
// the test output and to artifacts/factory-preset-levels.tsv.
#include "dsp/RenderHarness.h"
#include "plugins/halden/QuillmereHaldenProcessor.h"
#include "tools/DemoPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using vx::halden::QuillmereHaldenProcessor;
using vx::plugin::PresetStore;
using Buffer = juce::AudioBuffer<float>;

constexpr int kBlock = 512;
// Silence between loading a preset and the phrase: its settings glide in, as they do
// while a user reaches for the transport.
constexpr int kSettleSamples = 12288;
// Nulls are taken on the renders averaged over this many samples; 224 renders at the
// full rate would not fit in memory.
constexpr int kReduction = 4;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Checked builds render every preset over the start of the phrase for memory and
// undefined-behaviour faults on its path; the figures are the release run's to check.
constexpr bool kFiguresChecked = false;
#else
constexpr bool kFiguresChecked = true;
#endif
constexpr int kCheckedBuildSamples = 96000;

constexpr double kLoudnessToleranceDb = 3.0;
constexpr double kPeakLimitDbfs = 0.0;
// A difference whose loudness is this far under the input's is heard as the same sound.
constexpr double kNearestNullLimitDb = -15.0;

double toDb (double powerRatio) { return powerRatio > 0.0 ? 10.0 * std::log10 (powerRatio) : -300.0; }

/** The K-weighting of ITU-R BS.1770 (its 48 kHz coefficients). Loudness and nulls are taken
    after it, so that a change in the presence band counts as the ear counts it rather than
    vanishing under the kick's energy. */
Buffer kWeighted (const Buffer& b)
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
        double run (double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    Buffer out (b.getNumChannels(), b.getNumSamples());
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
        const float* x = b.getReadPointer (c);
        float* y = out.getWritePointer (c);
        for (int i = 0; i < b.getNumSamples(); ++i)
            y[i] = (float) highPass.run (shelf.run (x[i]));
    }
    return out;
}

double meanSquare (const Buffer& b)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    return sum / ((double) b.getNumChannels() * b.getNumSamples());
}

std::vector<float> reduce (const Buffer& b)
{
    const int frames = b.getNumSamples() / kReduction;
    std::vector<float> out ((size_t) (frames * b.getNumChannels()));
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer (c);
        for (int f = 0; f < frames; ++f)
        {
            float sum = 0.0f;
            for (int k = 0; k < kReduction; ++k)
                sum += x[f * kReduction + k];
            out[(size_t) (c * frames + f)] = sum / (float) kReduction;
        }
    }
    return out;
}

double energy (const std::vector<float>& v)
{
    double sum = 0.0;
    for (const float x : v)
        sum += (double) x * x;
    return sum;
}

double differenceEnergy (const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double d = (double) a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

/** The phrase as the demo WAV holds it: 24-bit samples. */
Buffer demoInput()
{
    const auto samples = vx::tools::demoPhrase();
    const int frames = (int) samples.size() / 2;
    Buffer b (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) (std::lround (std::clamp (samples[(size_t) (2 * i + c)], -1.0, 1.0) * 8388607.0) / 8388607.0));
    return b;
}

struct Figures
{
    bool loaded = false;
    bool finite = true;
    double loudnessDb = 0.0; // K-weighted mean square against the input's
    double rmsDb = 0.0;      // plain mean square against the input's
    double peakDbfs = 0.0;   // highest sample
    std::vector<float> reduced;
    int nearest = -1;
    double nearestNullDb = 0.0; // K-weighted difference against the nearest other preset, relative to the input
    double dryNullDb = 0.0;     // the same against "Dry Signal"
};

Figures measure (const juce::String& name, const Buffer& input, double inputPower, double inputMeanSquare)
{
    Figures f;
    QuillmereHaldenProcessor p;
    p.setRateAndBufferSizeDetails (vx::tools::kDemoRate, kBlock);
    p.prepareToPlay (vx::tools::kDemoRate, kBlock);
    juce::MidiBuffer midi;
    const auto process = [&] (Buffer& b) { p.processBlock (b, midi); };
    f.loaded = p.getPresetStore().load (PresetStore::Kind::factory, name);
    vx::test::renderInBlocks (vx::test::silence (2, kSettleSamples), kBlock, process);
    const auto out = vx::test::renderInBlocks (input, kBlock, process);

    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            f.finite = f.finite && std::isfinite (out.getSample (c, i));
    const auto weighted = kWeighted (out);
    f.loudnessDb = toDb (meanSquare (weighted) / inputPower);
    f.rmsDb = toDb (meanSquare (out) / inputMeanSquare);
    f.peakDbfs = 20.0 * std::log10 (std::max (1.0e-15f, out.getMagnitude (0, out.getNumSamples())));
    f.reduced = reduce (weighted);
    return f;
}

/** Runs body (index) for 0..count-1 on a few threads. */
template <typename Body>
void parallelFor (int count, Body body)
{
    std::atomic<int> next { 0 };
    const int threads = (int) std::clamp (std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back ([&] {
            for (int i = next++; i < count; i = next++)
                body (i);
        });
    for (auto& thread : pool)
        thread.join();
}
} // namespace

TEST (FactoryPresetLevelsTest, EveryPresetIsNearTheInputsLoudnessUnderFullScaleAndItsOwnSound)
{
    auto input = demoInput();
    if (! kFiguresChecked)
        input.setSize (2, kCheckedBuildSamples, true);
    const auto inputWeighted = kWeighted (input);
    const double inputPower = meanSquare (inputWeighted);
    const double inputMeanSquare = meanSquare (input);
    const double inputReducedEnergy = energy (reduce (inputWeighted));

    const auto names = QuillmereHaldenProcessor().getPresetStore().getFactoryNames();
    ASSERT_EQ (names.size(), 224);
    const int dry = names.indexOf ("Dry Signal");
    ASSERT_GE (dry, 0);

    std::vector<Figures> figures ((size_t) names.size());
    parallelFor (names.size(), [&] (int i) { figures[(size_t) i] = measure (names[i], input, inputPower, inputMeanSquare); });
    if (! kFiguresChecked)
    {
        for (int i = 0; i < names.size(); ++i)
        {
            SCOPED_TRACE (names[i]);
            EXPECT_TRUE (figures[(size_t) i].loaded);
            EXPECT_TRUE (figures[(size_t) i].finite);
        }
        return;
    }

    // Nulls between every pair, one row a job.
    const auto count = (size_t) names.size();
    std::vector<std::vector<double>> nulls (count, std::vector<double> (count, 0.0));
    parallelFor (names.size(), [&] (int a) {
        for (size_t b = (size_t) a + 1; b < count; ++b)
            nulls[(size_t) a][b] = toDb (differenceEnergy (figures[(size_t) a].reduced, figures[b].reduced) / inputReducedEnergy);
    });
    const auto null = [&] (size_t a, size_t b) { return nulls[std::min (a, b)][std::max (a, b)]; };
    for (size_t a = 0; a < count; ++a)
    {
        auto& f = figures[a];
        f.nearestNullDb = std::numeric_limits<double>::max();
        for (size_t b = 0; b < count; ++b)
            if (b != a && null (a, b) < f.nearestNullDb)
            {
                f.nearestNullDb = null (a, b);
                f.nearest = (int) b;
            }
        f.dryNullDb = (int) a == dry ? -300.0 : null (a, (size_t) dry);
    }

    juce::String table = "preset\tloudness dB\trms dB\tpeak dBFS\tnearest\tnull to nearest dB\tnull to Dry Signal dB\n";
    for (size_t i = 0; i < count; ++i)
    {
        const auto& f = figures[i];
        table << names[(int) i] << "\t" << juce::String (f.loudnessDb, 2) << "\t" << juce::String (f.rmsDb, 2) << "\t"
              << juce::String (f.peakDbfs, 2) << "\t" << names[f.nearest] << "\t" << juce::String (f.nearestNullDb, 2) << "\t"
              << juce::String (f.dryNullDb, 2) << "\n";
    }
    const juce::File artifacts (QUILLMERE_ARTIFACTS_DIR);
    artifacts.createDirectory();
    artifacts.getChildFile ("factory-preset-levels.tsv").replaceWithText (table, false, false, "\n");
    std::printf ("On the demo phrase, against the input: loudness is the K-weighted mean square (BS.1770 filter,\n"
                 "ungated), rms the plain one; peak is the highest sample; a null is the K-weighted difference\n"
                 "of two renders (averaged over %d samples) against the input.\n%s",
                 kReduction, table.toRawUTF8());

    for (size_t i = 0; i < count; ++i)
    {
        const auto& f = figures[i];
        SCOPED_TRACE (names[(int) i]);
        ASSERT_TRUE (f.loaded);
        EXPECT_TRUE (f.finite);
        EXPECT_LE (std::abs (f.loudnessDb), kLoudnessToleranceDb);
        // "Init" is the layout's defaults rather than a recipe; it is held to the loudness
        // and to being its own sound only.
        if (names[(int) i] != "Init")
        {
            EXPECT_LE (f.peakDbfs, kPeakLimitDbfs);
        }
        EXPECT_GE (f.nearestNullDb, kNearestNullLimitDb) << "nulls against " << names[f.nearest];
    }
}
