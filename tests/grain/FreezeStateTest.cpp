/*
 * Checks how a frozen loop is stored as an XML element and read back. The scalar values are
 * attributes, while spawn records, audio, levels and notes are packed into one byte block,
 * compressed with zlib and written as base-64 text. One test round-trips a loop through toXml and
 * fromXml; the others build the bytes by hand, so the reader is tested apart from the writer. They
 * cover elements that must be refused whole, values that are corrected on reading, and the removal
 * of the loop elements from a saved state.
 */
#include "shared/grain/FreezeLoopKeeper.h"
#include "shared/grain/FreezeState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using vx::dsp::Grainer;
using LoopSnapshot = Grainer::LoopSnapshot;
namespace freeze_state = vx::grain::freeze_state;

namespace
{
// The sizes differ from one another so that swapped fields show. Without records the packed block
// is 1000 * 4 + 17 * 4 + 17 = 4085 bytes, and each record adds 50.
constexpr int kBuffer = 1000, kLength = 600, kEnv = 17;

// The rng value doubles as the record's identity in the checks, and its lowest bit sets playing so
// that both states occur.
Grainer::SpawnRecord record (std::uint32_t time, std::uint32_t rng)
{
    Grainer::SpawnRecord r;
    r.time = time;
    r.rngState = rng;
    r.writePos = 400;
    r.onsetPos = 350;
    r.samplesSinceOnset = 50;
    r.onsetFresh = true;
    r.playing = (rng & 1) != 0;
    r.peakLevel = 0.25f;
    r.modPhase = 0.125;
    r.stretchOffset = 12.5;
    r.ppq = 3.75;
    return r;
}

/** A small loop: records out of time order, two of them at the same time. */
LoopSnapshot smallLoop()
{
    LoopSnapshot s;
    s.sampleRate = 48000.0;
    s.bufferSize = kBuffer;
    s.length = kLength;
    // The rng values 1 to 5 follow the position in this list, so a record found after sorting can
    // be traced back to index rng - 1.
    s.spawns = { record (300, 1), record (10, 2), record (300, 3), record (0, 4), record (599, 5) };
    for (int i = 0; i < kBuffer; ++i)
        s.audio.push_back (0.5f * (float) std::sin (0.05 * i));
    for (int i = 0; i < kEnv; ++i)
    {
        s.levels.push_back (0.01f * (float) i);
        // Runs through -1 to 11, the range of notes that reading leaves unchanged.
        s.notes.push_back ((std::int8_t) (i % 13 - 1));
    }
    return s;
}

/** The stored bytes written by hand from the file layout: 50-byte little-endian records,
    then the audio, levels and notes. */
struct Payload
{
    struct Record
    {
        // Time is signed here, unlike in SpawnRecord, so that a test can store -1. The other
        // defaults describe a record that reads without correction.
        std::int32_t time = 0, writePos = 0, onsetPos = -1, samplesSinceOnset = 0;
        std::uint32_t rng = 7;
        double stretchOffset = 0.0;
    };
    std::vector<Record> records;
    std::vector<float> audio = std::vector<float> (kBuffer, 0.1f);
    std::vector<float> levels = std::vector<float> (kEnv, 0.2f);
    std::vector<std::int8_t> notes = std::vector<std::int8_t> (kEnv, 3);

    // The order of the writes is the format. Five ints take bytes 0 to 19, the two flags 20 and
    // 21, the float starts at 22 and the three doubles at 26, 34 and 42, which makes 50.
    juce::MemoryBlock bytes() const
    {
        juce::MemoryOutputStream out;
        for (const auto& r : records)
        {
            out.writeInt (r.time);
            out.writeInt ((int) r.rng);
            out.writeInt (r.writePos);
            out.writeInt (r.onsetPos);
            out.writeInt (r.samplesSinceOnset);
            // The two flags are onsetFresh and playing, stored as 1 and 0 so that swapping them
            // would be noticed.
            out.writeByte (1);
            out.writeByte (0);
            out.writeFloat (0.5f);
            out.writeDouble (0.25);
            out.writeDouble (r.stretchOffset);
            out.writeDouble (8.0);
        }
        out.write (audio.data(), audio.size() * 4);
        out.write (levels.data(), levels.size() * 4);
        out.write (notes.data(), notes.size());
        return out.getMemoryBlock();
    }
};

// Turns raw bytes into the text of the data attribute: a zlib stream in JUCE's base-64 form, which
// is the byte count, a full stop and then the characters.
juce::String zipped (const juce::MemoryBlock& raw)
{
    juce::MemoryOutputStream out;
    {
        // The inner scope ends the compressor before the bytes are taken; its destructor writes
        // out the rest of the stream, which would otherwise be cut short.
        juce::GZIPCompressorOutputStream zip (out, 6, 15);
        zip.write (raw.getData(), raw.getSize());
    }
    return out.getMemoryBlock().toBase64Encoding();
}

// Builds an element that reads without error, so a test that changes one attribute knows what
// caused the refusal. The spawns attribute is taken from the payload and matches the bytes unless
// a test alters it.
std::unique_ptr<juce::XmlElement> elementFor (const Payload& p)
{
    auto e = std::make_unique<juce::XmlElement> ("FreezeLoop");
    e->setAttribute ("version", 1);
    e->setAttribute ("sampleRate", 44100.0);
    e->setAttribute ("bufferSize", kBuffer);
    e->setAttribute ("envSize", kEnv);
    e->setAttribute ("length", kLength);
    e->setAttribute ("phase", 1.5);
    e->setAttribute ("spawns", (int) p.records.size());
    e->setAttribute ("data", zipped (p.bytes()));
    return e;
}

Payload oneRecord()
{
    Payload p;
    p.records.push_back ({});
    return p;
}

// Compares with exact equality, as the binary form must return each field unchanged.
bool sameRecord (const Grainer::SpawnRecord& a, const Grainer::SpawnRecord& b)
{
    return a.time == b.time && a.rngState == b.rngState && a.writePos == b.writePos && a.onsetPos == b.onsetPos
           && a.samplesSinceOnset == b.samplesSinceOnset && a.onsetFresh == b.onsetFresh && a.playing == b.playing
           && a.peakLevel == b.peakLevel && a.modPhase == b.modPhase && a.stretchOffset == b.stretchOffset && a.ppq == b.ppq;
}
} // namespace

// Examines the written element down to its bytes first, then reads it back. A writer and a reader
// that changed in the same way would pass a plain round trip, but not the byte checks.
TEST (FreezeState, RoundTripKeepsTheLoopWithRecordsByTime)
{
    const auto loop = smallLoop();
    const auto element = freeze_state::toXml (loop, 2.25);

    // The attributes in their order, doubles in the framework's form.
    const char* names[] = { "version", "sampleRate", "bufferSize", "envSize", "length", "phase", "spawns", "data" };
    ASSERT_EQ (element->getNumAttributes(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (element->getAttributeName (i), names[i]);
    // The text is compared, not the number, because the spelling of the doubles is part of the
    // stored form.
    EXPECT_EQ (element->getStringAttribute ("sampleRate"), "48000.0");
    EXPECT_EQ (element->getStringAttribute ("phase"), "2.25");
    EXPECT_EQ (element->getStringAttribute ("spawns"), "5");

    // data is a zlib stream of 5 x 50 bytes of records and the buffers.
    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (element->getStringAttribute ("data")));
    ASSERT_GE (block.getSize(), 2u);
    EXPECT_EQ ((unsigned char) block[0], 0x78); // zlib wrapper, 32 KiB window
    juce::MemoryInputStream source (block, false);
    // The second argument leaves ownership of the source with the test, since it is a local
    // variable.
    juce::GZIPDecompressorInputStream unzip (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock raw;
    unzip.readIntoMemoryBlock (raw);
    // 250 + 4000 + 68 + 17 = 4335 bytes, with no padding between the records or the buffers.
    ASSERT_EQ (raw.getSize(), 5u * 50u + kBuffer * 4u + kEnv * 4u + kEnv);
    juce::MemoryInputStream first (raw.getData(), 50, false);
    // The record at time 300 is still first, so the writer keeps the order of the log and the
    // sorting happens on reading.
    EXPECT_EQ (first.readInt(), 300);
    EXPECT_EQ (first.readInt(), 1);
    // Byte 22 follows five ints and two flag bytes; byte 42 further down is 22 + 4 + 8 + 8, past
    // the peak level and two doubles.
    first.setPosition (22);
    EXPECT_EQ (first.readFloat(), 0.25f);
    first.setPosition (42);
    EXPECT_EQ (first.readDouble(), 3.75);

    LoopSnapshot back;
    double anchor = 0.0;
    ASSERT_TRUE (freeze_state::fromXml (*element, back, anchor));
    EXPECT_EQ (anchor, 2.25);
    EXPECT_EQ (back.sampleRate, 48000.0);
    EXPECT_EQ (back.bufferSize, kBuffer);
    EXPECT_EQ (back.length, kLength);
    EXPECT_EQ (back.audio, loop.audio);
    EXPECT_EQ (back.levels, loop.levels);
    EXPECT_EQ (back.notes, loop.notes);
    ASSERT_EQ (back.spawns.size(), 5u);
    // Times 300, 10, 300, 0, 599 sort to 0, 10, 300, 300, 599. Records 1 and 3 share a time and
    // must keep their order, which needs a stable sort.
    const std::uint32_t order[] = { 4, 2, 1, 3, 5 }; // by time, the two at 300 as stored
    for (size_t k = 0; k < 5; ++k)
    {
        EXPECT_EQ (back.spawns[k].rngState, order[k]) << k;
        const auto& stored = loop.spawns[order[k] - 1];
        EXPECT_TRUE (sameRecord (back.spawns[k], stored)) << k;
    }

    // No anchor is written as -1.
    EXPECT_EQ (freeze_state::toXml (loop, -1.0)->getStringAttribute ("phase"), "-1.0");
}

// Each case spoils one thing in a readable element. The read must fail and leave both the loop and
// the anchor as they were.
TEST (FreezeState, RefusedElementsLeaveNoLoop)
{
    using Change = std::function<void (juce::XmlElement&)>;
    const auto data = [] (const Payload& p) { return zipped (p.bytes()); };
    struct Case
    {
        const char* name;
        Change change;
    };
    // Numbers are tried just outside their limits. The buffer size 4294968296 would become 1000,
    // the correct size, if cut to 32 bits. With 30 spawns the block would need 30 * 50 + 4085 =
    // 5585 bytes but holds 4135.
    const Case cases[] = {
        { "version 2", [] (auto& e) { e.setAttribute ("version", 2); } },
        { "no version", [] (auto& e) { e.removeAttribute ("version"); } },
        { "rate 7999", [] (auto& e) { e.setAttribute ("sampleRate", 7999.0); } },
        { "rate 400001", [] (auto& e) { e.setAttribute ("sampleRate", 400001.0); } },
        { "rate not finite", [] (auto& e) { e.setAttribute ("sampleRate", "1e999"); } },
        { "no rate", [] (auto& e) { e.removeAttribute ("sampleRate"); } },
        { "buffer 0", [] (auto& e) { e.setAttribute ("bufferSize", 0); } },
        { "buffer 5000001", [] (auto& e) { e.setAttribute ("bufferSize", 5000001); } },
        { "buffer past the int range", [] (auto& e) { e.setAttribute ("bufferSize", "4294968296"); } }, // 2^32 + 1000
        { "envSize above the buffer", [] (auto& e) { e.setAttribute ("envSize", kBuffer + 1); } },
        { "envSize 0", [] (auto& e) { e.setAttribute ("envSize", 0); } },
        { "length above the buffer", [] (auto& e) { e.setAttribute ("length", kBuffer + 1); } },
        { "length 0", [] (auto& e) { e.setAttribute ("length", 0); } },
        { "spawns 4097", [] (auto& e) { e.setAttribute ("spawns", 4097); } },
        { "spawns -1", [] (auto& e) { e.setAttribute ("spawns", -1); } },
        { "more spawns than stored", [] (auto& e) { e.setAttribute ("spawns", 30); } },
        { "no data", [] (auto& e) { e.removeAttribute ("data"); } },
        { "data without a full stop", [] (auto& e) { e.setAttribute ("data", "12"); } },
        { "data one byte short in the notes",
          [data] (auto& e) {
              auto p = oneRecord();
              // The notes come last in the block, so a single missing byte shows whether the total
              // length is checked to the end.
              p.notes.pop_back();
              e.setAttribute ("data", data (p));
          } },
        { "stream ends after the records",
          [] (auto& e) {
              auto p = oneRecord();
              // Keeps the one complete record and nothing after it, so the records can be read but
              // the audio cannot.
              juce::MemoryBlock raw (p.bytes().getData(), 50);
              e.setAttribute ("data", zipped (raw));
          } },
        { "broken zlib stream",
          [data] (auto& e) {
              juce::MemoryBlock block;
              block.fromBase64Encoding (data (oneRecord()));
              // Starts at byte 2 to leave the zlib header intact; the error then appears inside
              // the stream, after decompression has begun.
              for (size_t i = 2; i < block.getSize(); i += 3)
                  block[i] = (char) (block[i] ^ 0x5a);
              e.setAttribute ("data", block.toBase64Encoding());
          } },
        { "not zlib at all", [] (auto& e) { e.setAttribute ("data", juce::MemoryBlock ("plain text", 10).toBase64Encoding()); } },
        { "negative base-64 count", [data] (auto& e) { e.setAttribute ("data", "-5" + data (oneRecord()).fromFirstOccurrenceOf (".", true, false)); } },
        { "huge base-64 count", [data] (auto& e) { e.setAttribute ("data", "2147483647" + data (oneRecord()).fromFirstOccurrenceOf (".", true, false)); } },
        { "count past the characters",
          [data] (auto& e) {
              const auto tail = data (oneRecord()).fromFirstOccurrenceOf (".", true, false);
              // The tail includes the full stop, hence the - 1. Each character carries 6 bits, so
              // 100 characters hold 75 bytes; a count of 75 + 4 = 79 is refused, while the check
              // after the loop accepts 78.
              e.setAttribute ("data", juce::String ((tail.length() - 1) * 3 / 4 + 4) + tail);
          } },
    };

    LoopSnapshot kept = smallLoop();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto element = elementFor (oneRecord());
        c.change (*element);
        // Starts from a filled loop and an anchor of 7, so that a partial write by a failed read
        // would be visible.
        auto loop = kept;
        double anchor = 7.0;
        EXPECT_FALSE (freeze_state::fromXml (*element, loop, anchor));
        EXPECT_EQ (anchor, 7.0);
        EXPECT_EQ (loop.bufferSize, kept.bufferSize);
        EXPECT_EQ (loop.audio, kept.audio);
        EXPECT_EQ (loop.spawns.size(), kept.spawns.size());
    }

    // The fixture itself reads, and the largest count its characters allow passes.
    auto element = elementFor (oneRecord());
    LoopSnapshot loop;
    double anchor = 0.0;
    EXPECT_TRUE (freeze_state::fromXml (*element, loop, anchor));
    const auto tail = element->getStringAttribute ("data").fromFirstOccurrenceOf (".", true, false);
    juce::MemoryBlock padded;
    EXPECT_TRUE (freeze_state::decodeBase64Block (juce::String ((tail.length() - 1) * 3 / 4 + 3) + tail, padded));
}

// Unlike the refusals above, these elements are read successfully: odd values are brought into
// range or replaced, and records with a time outside the loop are dropped.
TEST (FreezeState, RestoredValuesAreCleaned)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    Payload p;
    auto kept = [] (std::int32_t time) {
        Payload::Record r;
        r.time = time;
        return r;
    };
    auto r0 = kept (5);
    r0.writePos = 1000000000;
    r0.onsetPos = -7;
    r0.samplesSinceOnset = 2000000000;
    r0.stretchOffset = 1.0e300;
    // Valid times run from 0 to kLength - 1 = 599, so 600 is the first one too late.
    auto r1 = kept (kLength); // dropped
    auto r2 = kept (-1);      // dropped
    auto r3 = kept (kLength - 1);
    r3.writePos = -4;
    r3.onsetPos = kBuffer + 5;
    r3.samplesSinceOnset = -9;
    r3.stretchOffset = -3.0;
    auto r4 = kept (1);
    r4.stretchOffset = std::numeric_limits<double>::infinity();
    // Stored times are 5, 600, -1, 599 and 1. Dropping two and sorting the rest leaves 1, 5, 599,
    // the order in which the checks below index them.
    p.records = { r0, r1, r2, r3, r4 };
    p.audio[0] = 100.0f;
    p.audio[1] = nan;
    p.audio[2] = -65.0f;
    p.audio[3] = 0.3f;
    p.levels[0] = -0.5f;
    p.levels[1] = nan;
    p.levels[2] = 80.0f;
    p.notes[0] = -5;
    p.notes[1] = 11;
    p.notes[2] = 40; // no pitch class: the engine would read past its scale tables

    auto element = elementFor (p);
    LoopSnapshot loop;
    double anchor = 0.0;
    ASSERT_TRUE (freeze_state::fromXml (*element, loop, anchor));
    ASSERT_EQ (loop.spawns.size(), 3u);
    EXPECT_EQ (loop.spawns[0].time, 1u);
    // An infinite offset becomes 0 and not the upper limit, unlike the finite 1.0e300, which is
    // clamped to the buffer size.
    EXPECT_EQ (loop.spawns[0].stretchOffset, 0.0);
    const auto& a = loop.spawns[1];
    EXPECT_EQ (a.time, 5u);
    // Positions must index the buffer, so 1000000000 becomes 999. An onset of -7 becomes -1, its
    // lowest value, while the sample count may reach the buffer size itself.
    EXPECT_EQ (a.writePos, kBuffer - 1);
    EXPECT_EQ (a.onsetPos, -1);
    EXPECT_EQ (a.samplesSinceOnset, kBuffer);
    EXPECT_EQ (a.stretchOffset, (double) kBuffer);
    const auto& b = loop.spawns[2];
    EXPECT_EQ (b.time, (std::uint32_t) kLength - 1);
    EXPECT_EQ (b.writePos, 0);
    EXPECT_EQ (b.onsetPos, kBuffer - 1);
    EXPECT_EQ (b.samplesSinceOnset, 0);
    EXPECT_EQ (b.stretchOffset, 0.0);
    EXPECT_EQ (b.peakLevel, 0.5f);
    EXPECT_EQ (b.ppq, 8.0);
    EXPECT_TRUE (b.onsetFresh);
    EXPECT_FALSE (b.playing);

    // Audio is limited to -64 to 64 and a NaN becomes 0; a value in range, such as 0.3, passes
    // unchanged.
    EXPECT_EQ (loop.audio[0], 64.0f);
    EXPECT_EQ (loop.audio[1], 0.0f);
    EXPECT_EQ (loop.audio[2], -64.0f);
    EXPECT_EQ (loop.audio[3], 0.3f);
    // Levels have 0 as their lower limit, where audio goes down to -64.
    EXPECT_EQ (loop.levels[0], 0.0f);
    EXPECT_EQ (loop.levels[1], 0.0f);
    EXPECT_EQ (loop.levels[2], 64.0f);
    // Both -5 and 40 become -1, so a note that is too high is replaced, not clamped to 11.
    EXPECT_EQ (loop.notes[0], -1);
    EXPECT_EQ (loop.notes[1], 11);
    EXPECT_EQ (loop.notes[2], -1);
    EXPECT_EQ (loop.notes[3], 3);

    // The anchor: negative, not finite or missing reads as none.
    for (const char* phase : { "-3", "nan", "inf", "" })
    {
        SCOPED_TRACE (phase);
        auto e = elementFor (p);
        if (*phase == 0)
            e->removeAttribute ("phase");
        else
            e->setAttribute ("phase", phase);
        // A bad anchor does not refuse the element: the loop is still read, and the anchor is set
        // to -1.
        ASSERT_TRUE (freeze_state::fromXml (*e, loop, anchor));
        EXPECT_EQ (anchor, -1.0);
    }
}

// Runs takeFreezeLoop on whole states, where the loop elements stand among parameters that must
// stay in place.
TEST (FreezeState, EveryFreezeLoopChildLeavesTheTree)
{
    juce::XmlElement root ("PARAMETERS");
    root.createNewChildElement ("PARAM")->setAttribute ("id", "size");
    auto first = elementFor (oneRecord());
    first->setAttribute ("phase", 0.5);
    // The parent owns its children, so the pointer is released to it.
    root.addChildElement (first.release());
    auto second = elementFor (oneRecord());
    // The tag differs in case and must still be recognised and removed.
    second->setTagName ("freezeloop");
    second->setAttribute ("phase", 3.0);
    root.addChildElement (second.release());
    root.createNewChildElement ("PARAM")->setAttribute ("id", "density");

    // A rate of 0 stands for an engine that is not prepared yet, so no resampling is done.
    auto restored = vx::grain::FreezeLoopKeeper::takeFreezeLoop (root, 0.0);
    EXPECT_TRUE (restored.ok);
    EXPECT_EQ (restored.anchorPpq, 0.5); // the first
    EXPECT_EQ (restored.loop.sampleRate, 44100.0); // not prepared: the stored rate
    ASSERT_EQ (root.getNumChildElements(), 2);
    EXPECT_EQ (root.getChildElement (0)->getStringAttribute ("id"), "size");
    EXPECT_EQ (root.getChildElement (1)->getStringAttribute ("id"), "density");

    // A refused first one is still removed with the rest; a prepared rate resamples.
    juce::XmlElement other ("PARAMETERS");
    auto refused = elementFor (oneRecord());
    refused->setAttribute ("version", 2);
    other.addChildElement (refused.release());
    other.addChildElement (elementFor (oneRecord()).release());
    // The second element is readable, but it does not step in for the refused first one.
    EXPECT_FALSE (vx::grain::FreezeLoopKeeper::takeFreezeLoop (other, 48000.0).ok);
    EXPECT_EQ (other.getNumChildElements(), 0);

    juce::XmlElement one ("PARAMETERS");
    one.addChildElement (elementFor (oneRecord()).release());
    const auto resampled = vx::grain::FreezeLoopKeeper::takeFreezeLoop (one, 48000.0);
    ASSERT_TRUE (resampled.ok);
    EXPECT_EQ (resampled.loop.sampleRate, 48000.0);
    // The buffer gets the size for the new rate, 10.5 * 48000 + 4 = 504004, and is not scaled up
    // from 1000. The length is scaled: 600 * 48000 / 44100 = 653.06, rounded to 653.
    EXPECT_EQ (resampled.loop.bufferSize, (int) (10.5 * 48000.0) + 4);
    EXPECT_EQ (resampled.loop.length, (int) std::lround (kLength * 48000.0 / 44100.0));
}
