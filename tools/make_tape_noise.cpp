// Writes the tape-noise recording the modulation engine loops: a deterministic stereo tape
// hiss, 24-bit 44.1 kHz WAV, 750,535 frames (a 4,503,254-byte file).
//
//   make_tape_noise <out.wav>
//
// The hiss is white noise shaped towards the top of the spectrum as tape hiss is, with a
// slow wobble of its level (the tape's oxide is never even) and the two tracks
// decorrelated but alike in colour.
#include "WavFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{
constexpr int kRate = 44100;
constexpr int kFrames = 750535;
constexpr int kChannels = 2;

using vx::tools::Noise;

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: make_tape_noise <out.wav>\n");
        return 2;
    }

    vx::tools::Wav24Writer wav (kRate, kChannels, kFrames);

    Noise noise[kChannels] = { { 0x9e3779b9u }, { 0x7f4a7c15u } };
    Noise wobble { 0x2545f491u };
    double low[kChannels] = {}, band[kChannels] = {}, wobbleState = 0.0;
    const double pi = 3.14159265358979323846;
    const double lowCoefficient = 1.0 - std::exp (-2.0 * pi * 1800.0 / kRate);  // removes the dull part
    const double topCoefficient = 1.0 - std::exp (-2.0 * pi * 12000.0 / kRate); // softens the very top
    const double wobbleCoefficient = 1.0 - std::exp (-2.0 * pi * 3.0 / kRate);

    for (int i = 0; i < kFrames; ++i)
    {
        wobbleState += (wobble.next() - wobbleState) * wobbleCoefficient;
        const double level = 0.18 * (1.0 + 2.5 * wobbleState);

        for (int c = 0; c < kChannels; ++c)
        {
            const double white = noise[c].next();
            low[c] += (white - low[c]) * lowCoefficient;
            const double hiss = white - 0.85 * low[c];
            band[c] += (hiss - band[c]) * topCoefficient;

            wav.sample (band[c] * level);
        }
    }

    if (! wav.save (argv[1]))
    {
        std::fprintf (stderr, "make_tape_noise: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
