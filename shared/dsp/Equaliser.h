#pragma once

#include <cstdint>

namespace vx::dsp
{
/** Twelve-band parametric equaliser. Settings glide in the log domain with a redesign per
    16-sample chunk; switching, type changes and gain bands crossing 0 dB fade over 15 ms. */
class Equaliser
{
public:
    enum Type : std::int32_t
    {
        lowCut48 = 0,
        lowCut12 = 1,
        lowShelf = 2,
        bell = 3,
        notch = 4,
        highShelf = 5,
        highCut12 = 6,
        highCut48 = 7
    };

    static constexpr int kNumBands = 12;
    static constexpr int kChunk = 16;
    static constexpr const char* kTypeNames[8] = { "Low Cut 48", "Low Cut 12", "Low Shelf", "Bell",
                                                   "Notch",      "High Shelf", "High Cut 12", "High Cut 48" };

    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct Band
    {
        // Slot fields, written by the owner before each block.
        std::int32_t type = bell;
        float frequency = 1000.0f;
        float gain = 0.0f;
        float q = 0.71f;
        bool enabled = false;

        std::int32_t designType = bell;
        double logFrequency = 6.907755278982137;
        double currentGain = 0.0;
        double logQ = -0.34249030894677596;
        float fade = 0.0f, fadeTarget = 0.0f;
        std::int32_t sectionCount = 1;
        Section sections[4];
        double states[4][2][2] {};

        // The clamped logs of the last frequency and Q seen, so a steady band takes no
        // logarithm per chunk.
        float cachedFrequency = -1.0f, cachedQ = -1.0f;
        double cachedLogFrequency = 0.0, cachedLogQ = 0.0;
        // Snapped while silent and untouched since: a further snap would change nothing.
        bool resting = false;

        bool isAudible() const noexcept;
        /** Faded out, inaudible and with nothing left to redesign: processing skips it. */
        bool restsSilent() const noexcept;
        void design (double sampleRate) noexcept;
    };

    Band bands[kNumBands];

    void prepare (double sampleRate);
    /** Snaps every band to its slot fields (prepare, and after a runaway). */
    void snapAll() noexcept;

    /** Moves a band's glide and fade over a chunk; true when it must run over the chunk. */
    bool advance (Band& band, int n) noexcept;

    /** Channel 0 and, unless numChannels is 1, channel 1, in place; others untouched. */
    void process (float* const* channels, int numChannels, int n) noexcept;

    /** No band sounds or is still fading: an equaliser moved out of the path may stop. */
    bool isIdle() const noexcept
    {
        for (const auto& band : bands)
            if (band.fade > 0.0f || band.isAudible())
                return false;
        return true;
    }

    double getSampleRate() const noexcept { return sampleRate; }
    float getFadeStep() const noexcept { return fadeStep; }

private:
    void snap (Band& band, bool faded) noexcept;
    double targetLogFrequency (Band& band) const noexcept;
    static double targetLogQ (Band& band) noexcept;

    double sampleRate = 44100.0;
    double glideCoefficient = 1.0;
    float fadeStep = 1.0f;
};
} // namespace vx::dsp
