#include "shared/plugin/HeaderToolsFeed.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vx;

namespace
{
/** The processor's rings and mute flag, a feed over them and a clock the test moves. */
struct FeedRig
{
    dsp::TunerCapture tuner;
    plugin::SpectrumCapture spectrum;
    std::atomic<bool> mute { false };
    plugin::HeaderToolsFeed feed;
    double nowMs = 1000.0;
    double phase = 0.0;
    double rate = 44100.0;

    explicit FeedRig (plugin::HeaderToolsFeed::PitchDetector detector = nullptr) : feed (tuner, spectrum, mute, detector)
    {
        feed.clock = [this] { return nowMs; };
        tuner.prepare (rate);
        spectrum.sampleRate.store (rate);
    }

    /** ms of a sine (amplitude 0 for silence) into both rings, then one tuner and one
        spectrum step; returns the tuner payload. */
    juce::var tick (double hz, float amplitude, double ms = 22.0)
    {
        std::vector<float> block ((size_t) std::lround (rate * ms / 1000.0));
        for (auto& s : block)
        {
            s = amplitude * (float) std::sin (phase);
            phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * hz / rate, 2.0 * juce::MathConstants<double>::pi);
        }
        tuner.process (block.data(), nullptr, (int) block.size());
        spectrum.write (block.data(), nullptr, (int) block.size());
        nowMs += ms;
        lastSpectrum = feed.analyseSpectrum();
        return feed.analyseTuner();
    }

    juce::var run (double hz, float amplitude, double seconds)
    {
        juce::var last;
        for (double t = 0.0; t < seconds; t += 0.022)
            last = tick (hz, amplitude);
        return last;
    }

    std::vector<double> levels() const
    {
        std::vector<double> out;
        for (auto& v : *lastSpectrum["db"].getArray())
            out.push_back ((double) v);
        return out;
    }

    juce::var call (const char* name, juce::Array<juce::var> args = {})
    {
        const auto options = feed.bridge ({});
        juce::var reply;
        int replies = 0;
        options.getNativeFunctions().at (juce::Identifier (name)) (args, [&] (juce::var r) { reply = r; ++replies; });
        EXPECT_EQ (replies, 1);
        return reply;
    }

    juce::var lastSpectrum;
};

double centsOf (double hz, int note) { return 1200.0 * std::log2 (hz / (440.0 * std::pow (2.0, (note - 69) / 12.0))); }
} // namespace

TEST (HeaderToolsFeed, NativesOpenCloseAndMute)
{
    FeedRig rig;
    EXPECT_FALSE ((bool) rig.call ("tunerSetOpen", { true })["mute"]);

    // Opening starts from fresh samples and a clean analyser; a second open resets nothing.
    EXPECT_EQ (rig.tuner.readPosition, rig.tuner.writePosition.load());
    EXPECT_TRUE (rig.tuner.enabled.load());
    rig.run (440.0, 0.5f, 0.4);
    ASSERT_TRUE (rig.feed.analyser.hasNote);
    const auto read = rig.tuner.readPosition;
    EXPECT_TRUE ((bool) rig.call ("tunerSetOpen", { true })["open"]);
    EXPECT_TRUE (rig.feed.analyser.hasNote);
    EXPECT_EQ (rig.tuner.readPosition, read);

    auto state = rig.call ("tunerSetMute", { true });
    EXPECT_TRUE ((bool) state["open"]);
    EXPECT_TRUE ((bool) state["mute"]);
    EXPECT_TRUE (rig.mute.load());
    EXPECT_FALSE ((bool) rig.call ("tunerSetMute")["mute"]); // no argument unmutes

    rig.mute.store (true);
    state = rig.call ("tunerSetOpen"); // no argument closes
    EXPECT_FALSE ((bool) state["open"]);
    EXPECT_TRUE ((bool) state["mute"]); // the mute keeps its value
    EXPECT_TRUE (rig.feed.analyseTuner().isVoid());

    // Reopening restarts the analyser: nothing shown until 2048 new samples are in.
    rig.call ("tunerSetOpen", { true });
    EXPECT_FALSE (rig.feed.analyser.hasNote);
    EXPECT_EQ (rig.feed.analyser.holdTime, 1e9);
    const auto first = rig.tick (440.0, 0.5f);
    EXPECT_FALSE ((bool) first["signal"]);
    EXPECT_TRUE ((bool) first["mute"]);

    EXPECT_FALSE ((bool) rig.call ("eqSpectrumSetOpen"));
    EXPECT_TRUE ((bool) rig.call ("eqSpectrumSetOpen", { true }));
    rig.feed.spectrumLevels[3] = -20.0f;
    EXPECT_TRUE ((bool) rig.call ("eqSpectrumSetOpen", { true })); // already open: levels stay
    EXPECT_EQ (rig.feed.spectrumLevels[3], -20.0f);
    rig.call ("eqSpectrumSetOpen", { false });
    EXPECT_EQ (rig.spectrum.enabled.load(), 0);
    EXPECT_TRUE (rig.feed.analyseSpectrum().isVoid());
    EXPECT_EQ (rig.feed.spectrumLevels[3], -20.0f); // kept while closed
    rig.call ("eqSpectrumSetOpen", { true });
    EXPECT_EQ (rig.feed.spectrumLevels[3], -100.0f);

    rig.feed.closeCaptures();
    EXPECT_FALSE (rig.tuner.enabled.load());
    EXPECT_EQ (rig.spectrum.enabled.load(), 0);
    EXPECT_TRUE (rig.mute.load());
}

TEST (HeaderToolsFeed, TunerReadsSteadyTones)
{
    struct Case
    {
        double hz;
        const char* note;
        int octave;
        double cents;
    };
    const Case cases[] = {
        { 440.0, "A", 4, 0.0 },
        { 450.0, "A", 4, 38.9 },
        { 110.0, "A", 2, 0.0 },
        { 261.63, "C", 4, 0.0 },
        { 1318.5, "E", 6, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        FeedRig rig;
        rig.call ("tunerSetOpen", { true });
        const auto event = rig.run (c.hz, 0.5f, 0.6);
        EXPECT_TRUE ((bool) event["signal"]);
        EXPECT_FALSE ((bool) event["holding"]);
        EXPECT_EQ (event["note"].toString(), c.note);
        EXPECT_EQ ((int) event["octave"], c.octave);
        EXPECT_NEAR ((double) event["cents"], c.cents, 1.0);
        EXPECT_NEAR ((double) event["hz"], c.hz, c.hz * 0.001);
        EXPECT_FALSE ((bool) event["mute"]);
    }
}

TEST (HeaderToolsFeed, TunerRunsTheDetectorItWasGiven)
{
    // A product's own detector: here one that hears 440 Hz in anything, even silence.
    static int calls = 0;
    calls = 0;
    FeedRig rig ([] (const float*, int count, double sampleRate, std::vector<float>&, std::vector<float>&)
                 {
                     ++calls;
                     EXPECT_EQ (count, 2048);
                     EXPECT_GT (sampleRate, 10000.0);
                     return dsp::PitchResult { 440.0f, 0.0f, 1.0f, 1.0, true };
                 });
    rig.call ("tunerSetOpen", { true });
    const auto reading = rig.run (0.0, 0.0f, 0.4);
    EXPECT_GT (calls, 0);
    EXPECT_TRUE ((bool) reading["signal"]);
    EXPECT_EQ (reading["note"].toString(), "A");
    EXPECT_EQ ((int) reading["octave"], 4);

    // Without one, the shared detector hears silence as silence.
    FeedRig shared;
    shared.call ("tunerSetOpen", { true });
    EXPECT_FALSE ((bool) shared.run (0.0, 0.0f, 0.4)["signal"]);
}

TEST (HeaderToolsFeed, TunerSwitchesNotesAfterThreeConfidentReadings)
{
    FeedRig rig;
    rig.call ("tunerSetOpen", { true });
    ASSERT_EQ (rig.run (440.0, 0.5f, 0.5)["note"].toString(), "A");

    int ticksToSwitch = 0;
    juce::var event;
    for (int i = 0; i < 40; ++i)
    {
        event = rig.tick (466.0, 0.5f);
        ++ticksToSwitch;
        if (event["note"].toString() == "A#")
            break;
    }
    EXPECT_EQ (event["note"].toString(), "A#");
    // 2048 captured samples span ~190 ms: the frame must hold mostly the new tone, then three readings.
    EXPECT_LE (ticksToSwitch, 15);
    EXPECT_EQ (rig.feed.analyser.candidate, -1);
    EXPECT_NEAR ((double) rig.run (466.0, 0.5f, 0.5)["cents"], centsOf (466.0, 70), 1.5);
}

TEST (HeaderToolsFeed, ShownCentsAreClampedWhileHzFollows)
{
    FeedRig rig;
    rig.call ("tunerSetOpen", { true });
    ASSERT_EQ (rig.run (440.0, 0.5f, 0.5)["note"].toString(), "A");

    // 60 cents sharp stays within the note's 65-cent window: the note is kept.
    const double sharp = 440.0 * std::pow (2.0, 0.6 / 12.0);
    const auto event = rig.run (sharp, 0.5f, 1.0);
    EXPECT_EQ (event["note"].toString(), "A");
    EXPECT_EQ ((double) event["cents"], 50.0);
    EXPECT_NEAR ((double) event["hz"], sharp, 1.0);
}

TEST (HeaderToolsFeed, SilenceHoldsTheNoteForASecondThenClears)
{
    FeedRig rig;
    rig.call ("tunerSetOpen", { true });
    ASSERT_TRUE ((bool) rig.run (440.0, 0.5f, 0.5)["signal"]);

    // The frame still holds the tone for a while; count from the first gap.
    double heldFor = 0.0;
    juce::var event;
    for (int i = 0; i < 100; ++i)
    {
        event = rig.tick (440.0, 0.0f, 50.0);
        if ((bool) event["holding"])
            heldFor += 0.05;
        if (! (bool) event["signal"])
            break;
        EXPECT_EQ (event["note"].toString(), "A");
    }
    EXPECT_NEAR (heldFor, 1.0, 0.051);
    EXPECT_FALSE ((bool) event["signal"]);
    EXPECT_FALSE ((bool) event["holding"]);
    EXPECT_EQ (event["note"].toString(), "C");
    EXPECT_EQ ((int) event["octave"], -1);
    EXPECT_EQ ((double) event["cents"], 0.0);
    EXPECT_EQ ((double) event["hz"], 0.0);
}

TEST (HeaderToolsFeed, SpectrumOfAFullScaleSine)
{
    FeedRig rig;
    rig.call ("eqSpectrumSetOpen", { true });
    rig.run (1000.0, 1.0f, 0.2);
    auto levels = rig.levels();
    ASSERT_EQ (levels.size(), 160u);

    // Band 90 is centred at ~1001 Hz.
    const auto loudest = std::max_element (levels.begin(), levels.end()) - levels.begin();
    EXPECT_EQ (loudest, 90);
    EXPECT_GE (levels[90], -1.5);
    EXPECT_LE (levels[90], 0.1);
    for (auto v : levels)
        EXPECT_EQ (v, std::round (v * 10.0) / 10.0); // one decimal

    // A late tick counts as 0.25 s: the peak display falls 9 dB at most.
    const auto before = levels[90];
    rig.tick (1000.0, 0.0f, 1000.0);
    EXPECT_NEAR (rig.levels()[90], before - 9.0, 0.1);

    // Silence falls at 36 dB/s to the floor: -100 everywhere within about 2.8 s.
    for (int i = 0; i < 28; ++i)
        rig.tick (1000.0, 0.0f, 100.0);
    for (auto v : rig.levels())
        EXPECT_EQ (v, -100.0);
}

TEST (HeaderToolsFeed, SpectrumBandsSpanTwentyHertzToTwentyKilohertz)
{
    struct Case
    {
        double hz;
        int band;
    };
    // Band centres run from 20 Hz in equal ratios; 20 kHz is band 159's (at 48 kHz).
    const Case cases[] = { { 20000.0, 159 }, { 100.0, 37 }, { 1000.0, 90 }, { 5000.0, 128 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        FeedRig rig;
        rig.rate = 48000.0;
        rig.spectrum.sampleRate.store (48000.0);
        rig.call ("eqSpectrumSetOpen", { true });
        // Levels are tilted by 4.5 dB per octave: compare against the tilt-free peak.
        rig.run (c.hz, 1.0f, 0.15);
        const auto levels = rig.levels();
        int best = 0;
        double bestValue = -1e9;
        for (int i = 0; i < 160; ++i)
        {
            const auto fc = std::exp (std::log (20.0) + i * std::log (1000.0) / 159.0);
            const auto untilted = levels[(size_t) i] - 4.5 * std::log2 (fc / 1000.0);
            if (untilted > bestValue)
            {
                bestValue = untilted;
                best = i;
            }
        }
        // Narrow bands interpolate between two bins, so a tone may win in its neighbour.
        EXPECT_LE (std::abs (best - c.band), c.band == 159 ? 0 : 1);
    }
}
