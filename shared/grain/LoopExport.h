#pragma once

#include "Grainer.h"
#include "shared/plugin/RecentOutput.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vx::grain
{
/** The rings of the effect's wet output, 18 s long, and the published span of the last
    complete loop. The audio thread is the only writer; the loop export reads them on the
    message thread without a lock and checks writtenCount before and after copying. */
class LoopExportRing
{
public:
    static constexpr std::uint64_t kStartBits = 40;
    static constexpr std::uint64_t kMaxSpanLength = 16777215; // 24 bits

    /** What the span step reads of the block besides the engine. */
    struct BlockSpan
    {
        int numSamples = 0;
        int outputLookAhead = 0; // D of the output limiter
        int exportLookAhead = 0; // of the export limiter
        bool hostSync = false;   // a valid position and playing
        double ppq = 0.0;        // at the block start
        double quartersPerSample = 0.0;
        double loopQuarters = 0.0; // the transport's loop length
    };

    /** Ring sizing (prepareToPlay): a new rate or size empties the rings. maxBlockSize is the
        largest block the audio thread feeds at once. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Start of a block: whether the feed is paused this block (held, the engine looping). */
    void beginBlock (bool paused) noexcept;
    /** Appends n samples (right = left when none), then advances writtenCount. */
    void write (const float* left, const float* right, int n) noexcept;
    /** The span steps at the end of the block. */
    void updateSpan (const vx::dsp::Grainer& engine, const BlockSpan& block) noexcept;

    /** Message thread: the published span copied out, two channels of its length; false when
        there is none or it was not wholly in the rings before and after the copy. */
    bool copySpan (juce::AudioBuffer<float>& out) const;

    /** The span is wholly written by written and none of it is overwritten, nor by the
        samples of a block being written past written (counted only once they are in). */
    bool holdsSpan (std::uint64_t span, std::uint64_t written) const noexcept;

    static std::uint64_t spanLength (std::uint64_t span) noexcept { return span >> kStartBits; }
    static std::uint64_t spanStart (std::uint64_t span) noexcept { return span & ((1ull << kStartBits) - 1); }

    double rate = 44100.0;
    std::vector<float> left, right;
    std::atomic<std::uint64_t> writtenCount { 0 };
    std::atomic<std::uint64_t> lastLoopSpan { 0 };

    // Audio thread only.
    bool feedPaused = false;
    bool wasPaused = false;
    std::int64_t blockStartCount = 0;
    std::int64_t loopStartCount = -1;
    std::int64_t boundaryCount = -1;
    std::int64_t resumeCount = -1;
    std::uint32_t spanGeneration = 0;

private:
    void publish (std::int64_t start, std::int64_t length, std::uint32_t generation) noexcept;
    /** Samples the audio thread may be writing past writtenCount before it counts them. */
    std::atomic<int> blockLimit { 0 };
};

/** The ring fed through its own gain ramp and limiter. Limiter needs process(left, right, n),
    in place, right possibly the same array as left; it is prepared by the owner (its
    settings are the output limiter's). */
template <typename Limiter>
class LoopExport : public LoopExportRing
{
public:
    Limiter limiter;
    juce::LinearSmoothedValue<float> exportGain { 1.0f };

    /** Ring sizing and the gain ramp (20 ms), starting at gain. */
    void prepare (double sampleRate, int maxBlockSize, float gain)
    {
        LoopExportRing::prepare (sampleRate, maxBlockSize);
        exportGain.reset ((int) std::floor (rate * 0.02f));
        exportGain.setCurrentAndTargetValue (gain);
    }

    /** Start of a block: the pause flag and the block's output level gain. */
    void beginBlock (bool paused, float gain) noexcept
    {
        LoopExportRing::beginBlock (paused);
        exportGain.setTargetValue (gain);
    }

    /** After each sub-block with the wet pair: scaled and limited in place, then appended. */
    void feed (float* l, float* r, int n) noexcept
    {
        if (feedPaused || n < 1)
            return;
        for (int i = 0; i < n; ++i)
        {
            const float g = exportGain.getNextValue();
            l[i] *= g;
            if (r != nullptr && r != l)
                r[i] *= g;
        }
        limiter.process (l, r != nullptr ? r : l, n);
        write (l, r, n);
    }
};
/** The loopExport native (message thread): the published span copied out and written as a
    24-bit WAV named name in folder, then dragged out (drag) or revealed through handOff. A
    drag that cannot start reveals the file instead: a press inside the web view is no mouse
    drag the framework saw. False when nothing was written. */
bool exportLoop (const LoopExportRing& ring, const juce::File& folder, const juce::String& name, bool drag,
                 const vx::plugin::FileHandOff& handOff = vx::plugin::RecentOutput::reveal);
} // namespace vx::grain
