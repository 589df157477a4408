#pragma once

// The demo phrase: eight seconds of a plucked-string arpeggio over a soft kick and hat,
// stereo at 48 kHz. Deterministic, so renders of it can be compared between builds; the
// demo sample tool writes it to a WAV and the preset tests render it in-process.
#include "WavFile.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vx::tools
{
namespace demo_phrase_detail
{
inline constexpr int kRate = 48000;
inline constexpr double kSeconds = 8.0;
inline constexpr double kBpm = 96.0;
inline constexpr double kPi = 3.14159265358979323846;

/** Karplus-Strong string: a noise burst circulating in a damped delay line. */
struct Pluck
{
    std::vector<double> line;
    std::size_t pos = 0;
    double last = 0.0;

    void start (double hz, Noise& noise)
    {
        line.assign (static_cast<std::size_t> (std::lround (kRate / hz)), 0.0);
        double lp = 0.0;
        for (auto& v : line)
        {
            lp += (noise.next() - lp) * 0.6; // a softer pick than raw noise
            v = lp;
        }
        pos = 0;
        last = 0.0;
    }

    double next()
    {
        if (line.empty())
            return 0.0;
        const double v = line[pos];
        const double averaged = 0.4985 * (v + last);
        last = v;
        line[pos] = averaged;
        pos = (pos + 1) % line.size();
        return v;
    }
};

inline double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }
} // namespace demo_phrase_detail

inline constexpr int kDemoRate = demo_phrase_detail::kRate;

/** The phrase as interleaved stereo samples, before the WAV's 24-bit rounding. */
inline std::vector<double> demoPhrase()
{
    using namespace demo_phrase_detail;
    const int frames = static_cast<int> (kSeconds * kRate);
    const double stepSamples = kRate * 60.0 / kBpm / 4.0; // sixteenth notes

    // Am, F, C, G: one bar each, arpeggiated up and down.
    const std::array<std::array<int, 4>, 4> chords { { { 57, 60, 64, 69 }, { 53, 57, 60, 65 }, { 48, 55, 60, 64 }, { 55, 59, 62, 67 } } };
    const std::array<int, 8> pattern { 0, 1, 2, 3, 2, 1, 2, 3 };

    Noise noise { 0x1234567u };
    std::array<Pluck, 4> voices;
    int nextVoice = 0;
    double kickPhase = 0.0, kickEnv = 0.0, hatEnv = 0.0, hatLp = 0.0;
    double dcIn[2] = {}, dcOut[2] = {};
    const double kDcPole = std::exp (-2.0 * kPi * 20.0 / kRate);

    std::vector<double> samples;
    samples.reserve (static_cast<std::size_t> (frames) * 2);
    int step = -1;
    for (int i = 0; i < frames; ++i)
    {
        const int s = static_cast<int> (i / stepSamples);
        if (s != step)
        {
            step = s;
            const auto& chord = chords[static_cast<std::size_t> ((s / 16) % 4)];
            voices[static_cast<std::size_t> (nextVoice)].start (midiToHz (chord[static_cast<std::size_t> (pattern[static_cast<std::size_t> (s % 8)])]), noise);
            nextVoice = (nextVoice + 1) % 4;
            if (s % 4 == 0)
            {
                kickEnv = 1.0;
                kickPhase = 0.0;
            }
            if (s % 2 == 1)
                hatEnv = 1.0;
        }

        double left = 0.0, right = 0.0;
        for (std::size_t v = 0; v < voices.size(); ++v)
        {
            const double x = voices[v].next();
            const double pan = 0.25 + 0.5 * static_cast<double> (v) / 3.0;
            left += x * (1.0 - pan);
            right += x * pan;
        }

        // Kick: a sine falling from 110 Hz to 45 Hz.
        const double kickHz = 45.0 + 65.0 * kickEnv * kickEnv;
        kickPhase += kickHz / kRate;
        const double kick = std::sin (2.0 * kPi * kickPhase) * kickEnv;
        kickEnv *= 0.99985;

        const double white = noise.next();
        hatLp += (white - hatLp) * 0.5;
        const double hat = (white - hatLp) * hatEnv * 0.15;
        hatEnv *= 0.9992;

        // The kick's decaying sine leaves an offset; a 20 Hz high-pass takes it out.
        const double out[2] = { 0.35 * left + 0.45 * kick + hat * 0.8, 0.35 * right + 0.45 * kick + hat * 1.2 };
        for (int c = 0; c < 2; ++c)
        {
            const double y = out[c] - dcIn[c] + kDcPole * dcOut[c];
            dcIn[c] = out[c];
            dcOut[c] = y;
            samples.push_back (y);
        }
    }
    return samples;
}
} // namespace vx::tools
