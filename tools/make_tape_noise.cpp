// Writes the tape-noise recording the modulation engine loops: a deterministic stereo tape
// hiss, 24-bit 44.1 kHz WAV, 750,535 frames (a 4,503,254-byte file).
//
//   make_tape_noise <out.wav>
//
// The hiss is white noise shaped towards the top of the spectrum as tape hiss is, with a
// slow wobble of its level (the tape's oxide is never even) and the two tracks
// decorrelated but alike in colour.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
constexpr int kRate = 44100;
constexpr int kFrames = 750535;
constexpr int kChannels = 2;

struct Noise
{
    std::uint32_t s;
    double next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return (double) (std::int32_t) s / 2147483648.0;
    }
};

void put32 (std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((unsigned char) (v >> (8 * i)));
}

void put16 (std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back ((unsigned char) v);
    out.push_back ((unsigned char) (v >> 8));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: make_tape_noise <out.wav>\n");
        return 2;
    }

    const std::uint32_t dataBytes = kFrames * kChannels * 3;
    std::vector<unsigned char> wav;
    wav.reserve (44 + dataBytes);
    wav.insert (wav.end(), { 'R', 'I', 'F', 'F' });
    put32 (wav, 36 + dataBytes);
    wav.insert (wav.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put32 (wav, 16);
    put16 (wav, 1); // PCM
    put16 (wav, kChannels);
    put32 (wav, kRate);
    put32 (wav, kRate * kChannels * 3);
    put16 (wav, kChannels * 3);
    put16 (wav, 24);
    wav.insert (wav.end(), { 'd', 'a', 't', 'a' });
    put32 (wav, dataBytes);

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

            const double v = std::fmax (-1.0, std::fmin (1.0, band[c] * level));
            const auto sample = (std::int32_t) std::lround (v * 8388607.0);
            wav.push_back ((unsigned char) sample);
            wav.push_back ((unsigned char) (sample >> 8));
            wav.push_back ((unsigned char) (sample >> 16));
        }
    }

    std::FILE* f = std::fopen (argv[1], "wb");
    if (f == nullptr || std::fwrite (wav.data(), 1, wav.size(), f) != wav.size())
    {
        std::fprintf (stderr, "make_tape_noise: cannot write %s\n", argv[1]);
        if (f != nullptr)
            std::fclose (f);
        return 1;
    }
    return std::fclose (f) == 0 ? 0 : 1;
}
