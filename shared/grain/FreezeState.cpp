/*
 * Turns a frozen grain loop into an XML element and back. toXml packs the spawn records, then
 * appends audio, levels and notes to one zlib stream, and stores it as base-64 text beside the
 * sizes needed to split it again. fromXml runs the path in reverse: it range-checks the
 * attributes, decodes and inflates the text, and reads the four parts in the order they were
 * written. The stream carries no markers between parts, so both directions must change together.
 * Nothing reaches the caller's loop until every part has been read and cleaned.
 */
#include "FreezeState.h"

#include "shared/plugin/PluginState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Audio and levels go to and from the stream straight from memory, with no byte swap. The spawn
// records do not depend on this, as they are swapped field by field.
static_assert (JUCE_LITTLE_ENDIAN, "the stored buffers are little-endian raw bytes");

namespace vx::grain::freeze_state
{
namespace
{
using SpawnRecord = vx::dsp::Grainer::SpawnRecord;

// fromXml accepts this value alone, so a change to the record layout or the stream order needs a
// new number here.
constexpr int kVersion = 1;
constexpr int kMaxSpawns = vx::dsp::Grainer::kSpawnLog;
constexpr double kMinRate = 8000.0, kMaxRate = 400000.0;
// Bounds audio on both sides and levels from above when a loop is read.
constexpr float kSampleLimit = 64.0f;
// 0 to 11 are kept, as is -1, the value toXml pads missing notes with.
constexpr int kHighestNote = 11; // the tracker's notes are pitch classes

// Offsets of the fields in a stored record.
constexpr int kTime = 0, kRng = 4, kWritePos = 8, kOnsetPos = 12, kSinceOnset = 16, kOnsetFresh = 20, kPlaying = 21,
              kPeak = 22, kModPhase = 26, kStretch = 34, kPpq = 42;

// Goes through memcpy because the packed fields are not aligned: the float at offset 22 and the
// double at 26, for example. The integer 1 is stored as the bytes 1, 0, 0, 0.
template <typename T>
void putLittleEndian (std::uint8_t* at, T value) noexcept
{
    static_assert (sizeof (T) == 4 || sizeof (T) == 8);
    if constexpr (sizeof (T) == 4)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (at, &bits, 4);
    }
    else
    {
        std::uint64_t bits;
        std::memcpy (&bits, &value, 8);
        bits = juce::ByteOrder::swapIfBigEndian ((juce::uint64) bits);
        std::memcpy (at, &bits, 8);
    }
}

template <typename T>
T getLittleEndian (const std::uint8_t* at) noexcept
{
    T value;
    if constexpr (sizeof (T) == 4)
    {
        std::uint32_t bits;
        std::memcpy (&bits, at, 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (&value, &bits, 4);
    }
    else
    {
        std::uint64_t bits;
        std::memcpy (&bits, at, 8);
        bits = juce::ByteOrder::swapIfBigEndian ((juce::uint64) bits);
        std::memcpy (&value, &bits, 8);
    }
    return value;
}

// The fields leave no gaps: the last one, eight bytes at offset 42, ends at 50, which is
// kRecordBytes. out must have room for all of them.
void packRecord (const SpawnRecord& r, std::uint8_t* out) noexcept
{
    putLittleEndian (out + kTime, r.time);
    putLittleEndian (out + kRng, r.rngState);
    putLittleEndian (out + kWritePos, r.writePos);
    putLittleEndian (out + kOnsetPos, r.onsetPos);
    putLittleEndian (out + kSinceOnset, r.samplesSinceOnset);
    out[kOnsetFresh] = r.onsetFresh ? 1 : 0;
    out[kPlaying] = r.playing ? 1 : 0;
    putLittleEndian (out + kPeak, r.peakLevel);
    putLittleEndian (out + kModPhase, r.modPhase);
    putLittleEndian (out + kStretch, r.stretchOffset);
    putLittleEndian (out + kPpq, r.ppq);
}

// Needed ahead of std::clamp too, which lets a NaN through because its comparisons are all false.
double finiteOrZero (double v) noexcept { return std::isfinite (v) ? v : 0.0; }

/** A record as stored, clamped to the loop's ring; got is the number of bytes read, and a
    field not read whole reads as 0. */
SpawnRecord unpackRecord (const std::uint8_t* in, int got, int bufferSize, std::int32_t& time) noexcept
{
    // With got at 20, the four bytes at offset 16 still count as read (16 + 4 = 20), but the flag
    // at 20 does not.
    const auto has = [got] (int offset, int size) { return offset + size <= got; };
    const auto int32At = [&] (int offset) { return has (offset, 4) ? getLittleEndian<std::int32_t> (in + offset) : 0; };
    const auto doubleAt = [&] (int offset) { return has (offset, 8) ? getLittleEndian<double> (in + offset) : 0.0; };

    SpawnRecord r;
    // Kept signed for the caller's range test: stored bits of 0xFFFFFFFF come out as -1 and fail
    // it, rather than passing for a huge time.
    time = int32At (kTime);
    r.time = (std::uint32_t) time;
    r.rngState = has (kRng, 4) ? getLittleEndian<std::uint32_t> (in + kRng) : 0u;
    // bufferSize must be at least 1 here, or the upper bound would fall below the lower one;
    // fromXml checks that first.
    r.writePos = std::clamp (int32At (kWritePos), 0, bufferSize - 1);
    r.onsetPos = std::clamp (int32At (kOnsetPos), -1, bufferSize - 1);
    // Replay adds both to a look-back: real values never exceed the ring.
    r.samplesSinceOnset = std::clamp (int32At (kSinceOnset), 0, bufferSize);
    r.onsetFresh = has (kOnsetFresh, 1) && in[kOnsetFresh] != 0;
    r.playing = has (kPlaying, 1) && in[kPlaying] != 0;
    const float peak = has (kPeak, 4) ? getLittleEndian<float> (in + kPeak) : 0.0f;
    r.peakLevel = std::isfinite (peak) && peak > 0.0f ? peak : 0.0f;
    r.modPhase = finiteOrZero (doubleAt (kModPhase));
    r.stretchOffset = std::clamp (finiteOrZero (doubleAt (kStretch)), 0.0, (double) bufferSize);
    r.ppq = finiteOrZero (doubleAt (kPpq));
    return r;
}

/** An integer attribute read whole (64-bit), so a count past the int range cannot wrap into
    the accepted one. Missing reads as 0. */
juce::int64 integerAttribute (const juce::XmlElement& e, const char* name)
{
    // The text 4294967297 stays that number and fails the range checks, where 32 bits would turn
    // it into 1.
    return e.getStringAttribute (name).getLargeIntValue();
}

template <typename T>
bool readWhole (juce::InputStream& in, std::vector<T>& into, juce::int64 count)
{
    into.resize ((size_t) count);
    // The cast holds for the counts fromXml passes: at most 5000000 floats, or 20000000 bytes.
    const auto bytes = (int) (count * (juce::int64) sizeof (T));
    return bytes == 0 || in.read (into.data(), bytes) == bytes;
}

} // namespace

bool decodeBase64Block (const juce::String& text, juce::MemoryBlock& block)
{
    const int dot = text.indexOfChar ('.');
    if (dot < 0)
        return false;

    // Read as JUCE reads it (an int is the low 32 bits of this), checked before JUCE sizes
    // the block from it.
    const auto count = text.substring (0, dot).getLargeIntValue();
    const auto characters = (juce::int64) text.length() - dot - 1;
    // Each character carries six bits, so 11 characters hold 8 whole bytes; with the slack of 3, a
    // count of 11 passes and 12 is refused.
    if (count < 0 || count > characters * 3 / 4 + 3 || count > vx::plugin::kMaxTextBytes)
        return false;

    return block.fromBase64Encoding (text);
}

std::unique_ptr<juce::XmlElement> toXml (const LoopSnapshot& loop, double anchorPpq)
{
    const int bufferSize = std::max (0, loop.bufferSize);
    const int envSize = (int) loop.levels.size();

    juce::MemoryBlock block;
    {
        // The inner scope ends both streams before the block is encoded, zip first, so the
        // compressed data is complete and the block has its final size.
        juce::MemoryOutputStream sink (block, false);
        // 15 window bits give the zlib header that fromXml's decompressor is set to expect.
        juce::GZIPCompressorOutputStream zip (sink, 6, 15);

        std::vector<std::uint8_t> records (loop.spawns.size() * (size_t) kRecordBytes);
        for (size_t k = 0; k < loop.spawns.size(); ++k)
            packRecord (loop.spawns[k], records.data() + k * (size_t) kRecordBytes);
        zip.write (records.data(), records.size());

        // Exactly bufferSize samples and envSize notes, whatever the vectors hold, so that
        // what is saved always reads back. The buffers go as their raw bytes (little-endian
        // on every platform we build for).
        const auto samples = std::min (loop.audio.size(), (size_t) bufferSize);
        // With a bufferSize of 10 and 7 samples held, 7 are written here and 3 zeros follow.
        zip.write (loop.audio.data(), samples * sizeof (float));
        for (auto k = samples; k < (size_t) bufferSize; ++k)
            zip.writeFloat (0.0f);
        // Needs no padding, since envSize is the size of this vector.
        zip.write (loop.levels.data(), loop.levels.size() * sizeof (float));
        const auto notes = std::min (loop.notes.size(), (size_t) envSize);
        zip.write (loop.notes.data(), notes);
        for (auto k = notes; k < (size_t) envSize; ++k)
            zip.writeByte ((char) -1);
        zip.flush();
    }

    auto element = std::make_unique<juce::XmlElement> ("FreezeLoop");
    element->setAttribute ("version", kVersion);
    element->setAttribute ("sampleRate", loop.sampleRate);
    element->setAttribute ("bufferSize", bufferSize);
    element->setAttribute ("envSize", envSize);
    element->setAttribute ("length", loop.length);
    element->setAttribute ("phase", anchorPpq);
    element->setAttribute ("spawns", (int) loop.spawns.size());
    element->setAttribute ("data", block.toBase64Encoding());
    return element;
}

bool fromXml (const juce::XmlElement& element, LoopSnapshot& loop, double& anchorPpq)
{
    // 1. Attributes.
    if (! element.hasAttribute ("version") || integerAttribute (element, "version") != kVersion)
        return false;

    const double sampleRate = element.getDoubleAttribute ("sampleRate", 0.0);
    const auto bufferSize = integerAttribute (element, "bufferSize");
    const auto envSize = integerAttribute (element, "envSize");
    const auto length = integerAttribute (element, "length");
    const auto spawns = integerAttribute (element, "spawns");
    // The finite test comes first because a NaN would pass both rate comparisons. These limits
    // also bound every allocation below.
    if (! std::isfinite (sampleRate) || sampleRate < kMinRate || sampleRate > kMaxRate || bufferSize < 1
        || bufferSize > kMaxBufferSize || envSize < 1 || envSize > bufferSize || length < 1 || length > bufferSize
        || spawns < 0 || spawns > kMaxSpawns)
        return false;

    // A missing, negative or non-finite phase means no anchor and does not refuse the loop.
    double phase = element.getDoubleAttribute ("phase", -1.0);
    if (! std::isfinite (phase) || phase < 0.0)
        phase = -1.0;

    // 2. The compressed block.
    juce::MemoryBlock block;
    if (! decodeBase64Block (element.getStringAttribute ("data"), block))
        return false;
    // Reads the block in place, so the block must outlive both streams.
    juce::MemoryInputStream source (block, false);
    juce::GZIPDecompressorInputStream zip (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);

    // 3. Spawn records.
    std::vector<SpawnRecord> records;
    records.reserve ((size_t) spawns);
    for (juce::int64 k = 0; k < spawns; ++k)
    {
        std::uint8_t raw[kRecordBytes] {};
        const int got = zip.read (raw, kRecordBytes);
        std::int32_t time = 0;
        const auto record = unpackRecord (raw, got, (int) bufferSize, time);
        // Audio, levels and notes still follow the last record, each with at least one element, so
        // a stream already used up here is cut short.
        if (zip.isExhausted()) // an error, the stream's end or no more input
            return false;
        // A record outside the loop is dropped without refusing the rest: with a length of 100,
        // time 99 stays and 100 goes. The result can therefore hold fewer records than the
        // attribute says.
        if (time >= 0 && time < length)
            records.push_back (record);
    }

    // 4. By time, equal times in stored order.
    std::stable_sort (records.begin(), records.end(),
                      [] (const SpawnRecord& a, const SpawnRecord& b) { return a.time < b.time; });

    // 5. Buffers.
    std::vector<float> audio, levels;
    std::vector<std::int8_t> notes;
    // The calls run left to right and stop at the first short read, which keeps them in the
    // stream's order.
    if (! readWhole (zip, audio, bufferSize) || ! readWhole (zip, levels, envSize) || ! readWhole (zip, notes, envSize))
        return false;

    // 6. Cleaning.
    for (auto& x : audio)
        x = std::isfinite (x) ? std::clamp (x, -kSampleLimit, kSampleLimit) : 0.0f;
    for (auto& x : levels)
        x = std::isfinite (x) && x > 0.0f ? std::min (x, kSampleLimit) : 0.0f;
    for (auto& x : notes)
        if (x < -1 || x > kHighestNote) // the engine indexes its scale tables by note
            x = -1;

    // 7. Hand over.
    loop.sampleRate = sampleRate;
    // The range checks above make both narrowing casts exact.
    loop.bufferSize = (int) bufferSize;
    loop.length = (int) length;
    loop.spawns = std::move (records);
    loop.audio = std::move (audio);
    loop.levels = std::move (levels);
    loop.notes = std::move (notes);
    anchorPpq = phase;
    return true;
}
} // namespace vx::grain::freeze_state
