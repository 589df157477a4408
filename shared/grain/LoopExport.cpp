/*
 * Keeps the effect's recent output in two circular buffers and works out, block by block, which
 * stretch of it is the last whole loop, so that it can be saved as a file. The order in a block is
 * beginBlock, write, updateSpan; the last picks a loop end and hands the stretch to publish.
 * Positions are running sample counts, turned into ring indices by modulo in write and copySpan.
 * exportLoop copies the published span and gives up if it was overwritten meanwhile.
 */
#include "LoopExport.h"

#include <algorithm>
#include <cmath>

namespace vx::grain
{
namespace
{
// Division rounded towards minus infinity, where / rounds towards zero: floorDiv (-50, 400) is -1,
// not 0. updateSpan needs this when a boundary lies past the block end.
std::int64_t floorDiv (std::int64_t a, std::int64_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
} // namespace

void LoopExportRing::prepare (double sampleRate, int maxBlockSize)
{
    const double newRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto size = (size_t) std::max (1.0, std::ceil (18.0 * newRate));
    // An unchanged rate and size keep the audio and the published span, so a repeated prepare does
    // not lose the loop.
    if (newRate != rate || size != left.size() || size != right.size())
    {
        rate = newRate;
        left.assign (size, 0.0f);
        right.assign (size, 0.0f);
        writtenCount.store (0);
        lastLoopSpan.store (0);
        boundaryCount = -1;
        resumeCount = -1;
    }
    loopStartCount = -1;
    blockLimit.store (std::max (0, maxBlockSize));
}

void LoopExportRing::beginBlock (bool paused) noexcept
{
    feedPaused = paused;
    blockStartCount = (std::int64_t) writtenCount.load (std::memory_order_relaxed);
}

void LoopExportRing::write (const float* l, const float* r, int n) noexcept
{
    const auto size = left.size();
    if (n < 1 || size == 0)
        return;
    if (r == nullptr)
        r = l;
    if (n > blockLimit.load (std::memory_order_relaxed))
        blockLimit.store (n, std::memory_order_relaxed); // a host block past the prepared size

    const auto count = writtenCount.load (std::memory_order_relaxed);
    size_t done = 0;
    // Copies in runs up to the ring's end: with size 793800, count 793700 and n 512, 100 samples
    // go to the end and 412 to the front.
    while (done < (size_t) n)
    {
        const auto at = (size_t) ((count + done) % size);
        const auto m = std::min (size - at, (size_t) n - done);
        std::copy (l + done, l + done + m, left.begin() + (std::ptrdiff_t) at);
        std::copy (r + done, r + done + m, right.begin() + (std::ptrdiff_t) at);
        done += m;
    }
    // Release, paired with the acquire loads in copySpan: a reader that sees the new count sees
    // the samples too.
    writtenCount.fetch_add ((std::uint64_t) n, std::memory_order_release);
}

void LoopExportRing::publish (std::int64_t start, std::int64_t length, std::uint32_t generation) noexcept
{
    if (resumeCount >= 0 && start < resumeCount)
    {
        // Cleared on this path too, or the next block would set resumeCount anew and push it
        // further ahead.
        wasPaused = false; // the span stays as it was
        return;
    }
    resumeCount = -1;
    spanGeneration = generation;
    // A negative start would reach before the first sample, so it clears the span. Length and
    // start share one atomic word: a reader cannot pair one loop's start with another's length.
    if (start < 0)
        lastLoopSpan.store (0);
    else
        lastLoopSpan.store ((std::min ((std::uint64_t) length, kMaxSpanLength) << kStartBits)
                            | ((std::uint64_t) start & ((1ull << kStartBits) - 1)));
    wasPaused = false;
}

void LoopExportRing::updateSpan (const vx::dsp::Grainer& engine, const BlockSpan& block) noexcept
{
    const int n = block.numSamples;
    const std::int64_t w = blockStartCount + n;
    const std::int64_t d = block.outputLookAhead;
    const double q = block.quartersPerSample, lq = block.loopQuarters;
    const auto generation = engine.loopGeneration;

    // 1. Paused: nothing written; a new loop meanwhile takes the old span away.
    if (feedPaused)
    {
        if (generation != spanGeneration)
            lastLoopSpan.store (0);
        wasPaused = true;
        return;
    }

    // 2. The export limiter's delay and the loop's 30 ms fade-in after a pause.
    if (wasPaused)
        resumeCount = blockStartCount + block.exportLookAhead + std::llround (0.03 * rate);

    // 3.
    const std::int64_t maxLen = std::lround (8.0 * rate);

    // 4. The engine's replay cycle.
    const bool looping = engine.loopState == 2 && engine.loopLength > 0;
    // What the engine plays at loopPos reaches the ring d samples later. loopStartCount, the count
    // where position 0 comes out, is taken when looping begins and then kept.
    const std::int64_t h = looping ? engine.loopLength : 0;
    if (! looping)
        loopStartCount = -1;
    else if (loopStartCount < 0)
        loopStartCount = w + d - engine.loopPos;

    // 5. The stretch length.
    std::int64_t j = 0;
    if (lq > 0.0 && q > 0.0)
    {
        // At 48000 Hz and 120 BPM q is 1/24000, so four quarters give 96000 samples. A length
        // rounded to 0 becomes 1.
        const std::int64_t k = std::lround (lq / q);
        j = k > 0 ? std::min (maxLen, k) : 1;
    }

    // 6.
    const std::int64_t len = looping ? h : j;
    if (len <= 0)
    {
        if (resumeCount < 0)
        {
            spanGeneration = generation;
            lastLoopSpan.store (0);
        }
        wasPaused = false;
        return;
    }

    // 7. The last loop boundary on the host's timeline at or before the block end.
    if (block.hostSync && j > 0)
        boundaryCount = blockStartCount + d + std::llround ((std::floor ((block.ppq + n * q) / lq) * lq - block.ppq) / q);

    // 8.
    if (boundaryCount >= 0)
    {
        // Moves the boundary by whole loops to the last one at or before w, also after host sync
        // has ended. With boundary 1000, w 950 and len 400, b is 600 and the span 200 to 600. It
        // starts less than 2 len before w, so a stretch capped at 8 s fits the 18 s rings.
        const std::int64_t b = boundaryCount + floorDiv (w - boundaryCount, len) * len;
        publish (b - len, len, generation);
        return;
    }

    // 9. The engine's last complete replay cycle.
    if (looping)
    {
        // d can put the cycle's start past w; whole cycles are then taken off. With w 10000, d 64,
        // loopPos 10 and h 4800, cycleStart is 10054 and b 5254.
        const std::int64_t cycleStart = w + d - engine.loopPos;
        const std::int64_t b = cycleStart <= w ? cycleStart : cycleStart - (cycleStart - w + h - 1) / h * h;
        if (b - h >= loopStartCount)
        {
            publish (b - h, h, generation);
            return;
        }
    }

    // 10.
    publish (w - len, len, generation);
}

// Testing start + length against written first means the last difference cannot wrap below zero.
// With size 793800, a block of 512 and start 100000, a span holds until written passes 893288.
bool LoopExportRing::holdsSpan (std::uint64_t span, std::uint64_t written) const noexcept
{
    const auto length = spanLength (span), start = spanStart (span);
    const auto size = (std::uint64_t) left.size();
    const auto block = (std::uint64_t) std::max (0, blockLimit.load (std::memory_order_relaxed));
    return length > 0 && length <= size && start + length <= written && written + block - start <= size;
}

bool LoopExportRing::copySpan (juce::AudioBuffer<float>& out) const
{
    // 1. and 2.
    const auto span = lastLoopSpan.load();
    if (! holdsSpan (span, writtenCount.load (std::memory_order_acquire)))
        return false;

    // 3.
    const auto length = spanLength (span), start = spanStart (span);
    const auto size = left.size();
    out.setSize (2, (int) length, false, false, true);
    const auto first = (size_t) (start % size);
    const auto head = std::min ((size_t) length, size - first);
    for (auto [ring, channel] : { std::pair { &left, 0 }, std::pair { &right, 1 } })
    {
        auto* to = out.getWritePointer (channel);
        std::copy (ring->begin() + (std::ptrdiff_t) first, ring->begin() + (std::ptrdiff_t) (first + head), to);
        std::copy (ring->begin(), ring->begin() + (std::ptrdiff_t) ((size_t) length - head), to + head);
    }

    // 4. The copy took no lock: the audio thread must not have reached the span meanwhile.
    std::atomic_thread_fence (std::memory_order_acquire);
    return holdsSpan (span, writtenCount.load (std::memory_order_acquire));
}

bool exportLoop (const LoopExportRing& ring, const juce::File& folder, const juce::String& name, bool drag,
                 const vx::plugin::FileHandOff& handOff)
{
    juce::AudioBuffer<float> audio;
    if (! ring.copySpan (audio))
        return false;

    const auto file = vx::plugin::RecentOutput::writeNewFile (folder, name, audio, ring.rate);
    if (file == juce::File())
        return false;

    if (drag && handOff (file, true))
        return true;
    return handOff (file, false);
}
} // namespace vx::grain
