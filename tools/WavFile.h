#pragma once

// What the build-time sample generators share: a 24-bit PCM WAV writer and their noise
// source (no JUCE, so the tools build before the modules do).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vx::tools
{
/** xorshift32 as a double in -1..1; each generator seeds its own. */
struct Noise
{
    std::uint32_t s;
    double next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<double> (static_cast<std::int32_t> (s)) / 2147483648.0;
    }
};

class Wav24Writer
{
public:
    Wav24Writer (int sampleRate, int channels, int frames) : channelCount (channels)
    {
        const auto dataBytes = static_cast<std::uint32_t> (frames) * static_cast<std::uint32_t> (channels) * 3u;
        bytes.reserve (44 + dataBytes);
        text ("RIFF");
        put32 (36 + dataBytes);
        text ("WAVEfmt ");
        put32 (16);
        put16 (1); // PCM
        put16 (static_cast<std::uint16_t> (channels));
        put32 (static_cast<std::uint32_t> (sampleRate));
        put32 (static_cast<std::uint32_t> (sampleRate * channels * 3));
        put16 (static_cast<std::uint16_t> (channels * 3));
        put16 (24);
        text ("data");
        put32 (dataBytes);
    }

    /** One sample of the next channel in turn, clipped to -1..1. */
    void sample (double v)
    {
        const auto s = static_cast<std::int32_t> (std::lround (std::clamp (v, -1.0, 1.0) * 8388607.0));
        bytes.push_back (static_cast<unsigned char> (s));
        bytes.push_back (static_cast<unsigned char> (s >> 8));
        bytes.push_back (static_cast<unsigned char> (s >> 16));
    }

    bool save (const char* path) const
    {
        std::FILE* f = std::fopen (path, "wb");
        if (f == nullptr)
            return false;
        const bool written = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose (f) == 0 && written;
    }

    int channels() const { return channelCount; }

private:
    void text (const char* t)
    {
        while (*t != 0)
            bytes.push_back (static_cast<unsigned char> (*t++));
    }
    void put32 (std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back (static_cast<unsigned char> (v >> (8 * i)));
    }
    void put16 (std::uint16_t v)
    {
        bytes.push_back (static_cast<unsigned char> (v));
        bytes.push_back (static_cast<unsigned char> (v >> 8));
    }

    int channelCount;
    std::vector<unsigned char> bytes;
};
} // namespace vx::tools
