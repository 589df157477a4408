/*
 * Runs processors block by block to check what a saved state brings back, above all a frozen loop,
 * and also covers loop export, value texts and the LFO calls. A Player feeds its processor noise
 * and moves the play head itself; freezeALoop() leaves a finished capture and state() saves it for
 * a second processor to restore. Restoring takes two steps: setStateInformation leaves the loop
 * pending in the keeper, and a later processBlock installs it in the engine. Tests therefore run a
 * block before they read the engine's loop state, which they reach through TestAccess.
 */
#include "plugin/TestPlayHead.h"
#include "pollex/ProcessorAccess.h"
#include "plugins/pollex/QuillmerePollexProcessor.h"
#include "shared/plugin/PluginState.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
using vx::pollex::QuillmerePollexProcessor;
using Access = QuillmerePollexProcessor::TestAccess;
using Buffer = juce::AudioBuffer<float>;
using vx::grain::FreezeLoopKeeper;

// The wrapper type is a setting that the next constructed processor picks up, so it is set just
// before construction and put back right after. Otherwise, processors built later would count as
// VST3 too.
std::unique_ptr<QuillmerePollexProcessor> underWrapper()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<QuillmerePollexProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// Takes a value in the parameter's own units and converts it, since setValueNotifyingHost expects
// 0 to 1. On an unknown id the ASSERT only leaves this helper; the calling test records the
// failure and goes on.
void setRaw (QuillmerePollexProcessor& p, const char* id, float raw)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

float raw (QuillmerePollexProcessor& p, const char* id) { return p.getParameterTree().getRawParameterValue (id)->load(); }

/** A processor playing noise bursts against a host at 120 bpm from position 0. */
struct Player
{
    std::unique_ptr<QuillmerePollexProcessor> p;
    TestPlayHead head;
    juce::MidiBuffer midi;
    // The fixed seed gives every Player the same noise sequence.
    juce::Random random { 7 };
    double rate;
    int block;
    // Samples played while the host was running. Both the host position and the noise pattern
    // derive from it, so a test can move the host by writing it.
    long long rendered = 0;

    // The processor is handed a pointer to head, a member, so a Player must stay where it was
    // built. With prepare false, the processor has no rate or block size yet, which the rate
    // conversion test needs.
    explicit Player (double sr = 48000.0, int n = 512, bool prepare = true) : p (underWrapper()), rate (sr), block (n)
    {
        head.tempo = 120.0;
        head.playing = true;
        head.ppq = 0.0;
        p->setPlayHead (&head);
        if (prepare)
            this->prepare (sr);
    }

    void prepare (double sr)
    {
        rate = sr;
        p->setRateAndBufferSizeDetails (sr, block);
        p->prepareToPlay (sr, block);
    }

    // Quarter notes at 120 bpm: 48000 samples at 48 kHz are one second and give 2.0.
    double ppqNow() const { return (double) rendered * 120.0 / (60.0 * rate); }

    // Processes one buffer in place again and again and returns only the last block's output.
    Buffer run (int blocks)
    {
        Buffer b (2, block);
        for (int i = 0; i < blocks; ++i)
        {
            // Noise and silence take turns every 4000 samples. The choice uses the count at the
            // block's start, so a block is wholly one or the other: with 512 samples, the block
            // starting at 3584 is still noise and the one at 4096 is silent.
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < block; ++s)
                    b.setSample (c, s, (rendered / 4000) % 2 == 0 ? 0.4f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
            // The position is set before the block and the count raised after it, so ppq names the
            // block's first sample. While stopped, both stand still.
            if (head.playing)
                head.ppq = ppqNow();
            p->processBlock (b, midi);
            if (head.playing)
                rendered += block;
        }
        return b;
    }

    /** Freeze on until the keeper holds a completed capture. */
    void freezeALoop()
    {
        setRaw (*p, "freeze", 1.0f);
        Access access (*p);
        // The limit turns a capture that does not finish into a failed check below instead of an
        // endless loop. At 512 samples and 48 kHz, 2000 blocks are about 21 seconds of audio.
        for (int i = 0; i < 2000 && ! (access.keeper.valid && access.keeper.captureComplete && access.keeper.anchorPpq.load() >= 0.0); ++i)
            run (1);
        ASSERT_TRUE (access.keeper.valid);
        ASSERT_TRUE (access.keeper.captureComplete);
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock data;
        p->getStateInformation (data);
        return data;
    }
};

// Packs XML the way readHostRecord unpacks it, so a test can edit a saved state and hand it to
// setStateInformation.
juce::MemoryBlock recordOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    vx::plugin::writeHostRecord (xml, data);
    return data;
}

// Exact comparison, in order. The size check comes first so that b[i] stays in range.
bool sameRecords (const std::vector<vx::dsp::Grainer::SpawnRecord>& a, const std::vector<vx::dsp::Grainer::SpawnRecord>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || a[i].rngState != b[i].rngState || a[i].writePos != b[i].writePos
            || a[i].stretchOffset != b[i].stretchOffset || a[i].ppq != b[i].ppq)
            return false;
    return true;
}
} // namespace

TEST (PollexState, FrozenLoopComesBackAndRealignsToTheHost)
{
    Player a;
    a.freezeALoop();
    Access from (*a.p);
    const auto saved = a.state();
    const double anchor = from.keeper.anchorPpq.load();

    Player b;
    b.p->setStateInformation (saved.getData(), (int) saved.getSize());
    Access to (*b.p);
    EXPECT_TRUE (to.keeper.valid);
    // No block has run since the restore, so the loop is still only waiting in the keeper.
    EXPECT_TRUE (to.keeper.installPending.load());
    EXPECT_EQ (to.keeper.snapshot.audio, from.keeper.snapshot.audio);
    EXPECT_EQ (to.keeper.snapshot.levels, from.keeper.snapshot.levels);
    EXPECT_EQ (to.keeper.snapshot.notes, from.keeper.snapshot.notes);
    EXPECT_EQ (to.keeper.snapshot.length, from.keeper.snapshot.length);
    // The restored spawns are expected in time order, with equal times in their captured order,
    // hence the stable sort on a copy of the source's list.
    auto sorted = from.keeper.snapshot.spawns;
    std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& x, const auto& y) { return x.time < y.time; });
    EXPECT_TRUE (sameRecords (to.keeper.snapshot.spawns, sorted));
    EXPECT_EQ (to.keeper.anchorPpq.load(), anchor);
    // The loop lives in the keeper after a restore and must not stay behind as a child of the
    // parameter tree.
    EXPECT_EQ (b.p->getParameterTree().state.getChildWithName ("FreezeLoop").isValid(), false);

    // Installed on the next block and moved to where the host stands against the anchor.
    b.rendered = 123456;
    b.run (1);
    EXPECT_FALSE (to.keeper.installPending.load());
    ASSERT_EQ (to.engine.loopState, 2);
    const double q = 120.0 / (60.0 * 48000.0);
    // Takes the distance from the anchor in quarters, wraps it into the loop and turns it back
    // into samples. The block has already advanced the count to 123968, so with an anchor of 0 and
    // a loop of 48000 samples the result would be 27968.
    const double expected = FreezeLoopKeeper::wrapQuarters (b.ppqNow() - anchor, to.engine.loopLength * q) / q;
    EXPECT_NEAR (to.engine.loopPos, expected, 2.0);
    EXPECT_NEAR (to.keeper.anchorPpq.load(), anchor, 4 * q);

    // Freeze off at save: no loop in the state.
    setRaw (*a.p, "freeze", 0.0f);
    // No block runs between the switch and this save, so the loop must be left out without help
    // from processBlock.
    const auto off = a.state();
    auto xml = vx::plugin::readHostRecord (off.getData(), (int) off.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("FreezeLoop"), nullptr);
}

TEST (PollexState, ALoopFromAnotherRateIsConverted)
{
    Player a (44100.0);
    a.freezeALoop();
    const auto saved = a.state();
    const int length = Access (*a.p).keeper.snapshot.length;

    // Prepared: converted before the hand-over.
    Player b (48000.0);
    b.p->setStateInformation (saved.getData(), (int) saved.getSize());
    Access to (*b.p);
    ASSERT_TRUE (to.keeper.valid);
    EXPECT_EQ (to.keeper.snapshot.sampleRate, 48000.0);
    // The length scales with the rate: 88200 samples at 44.1 kHz become 96000 at 48 kHz. One
    // sample of difference is allowed for rounding.
    EXPECT_NEAR (to.keeper.snapshot.length, length * 48000.0 / 44100.0, 1.0);
    b.run (1);
    EXPECT_EQ (to.engine.loopState, 2);

    // Not prepared yet: kept at its rate until the first prepare.
    Player c (48000.0, 512, false);
    c.p->setStateInformation (saved.getData(), (int) saved.getSize());
    Access late (*c.p);
    ASSERT_TRUE (late.keeper.valid);
    EXPECT_EQ (late.keeper.snapshot.sampleRate, 44100.0);
    c.prepare (48000.0);
    EXPECT_EQ (late.keeper.snapshot.sampleRate, 48000.0);
    EXPECT_TRUE (late.keeper.installPending.load());
    c.run (1);
    EXPECT_EQ (late.engine.loopState, 2);
}

TEST (PollexState, RefusedLoopsLeaveTheRestRestored)
{
    Player a;
    a.freezeALoop();
    // The size, route and theme lie outside the loop, so each record refused below must still
    // restore them.
    setRaw (*a.p, "size", 0.8f);
    a.p->getParameterTree().state.setProperty ("lfoRouting", R"([{"paramId":"filter","amount":0.5}])", nullptr);
    a.p->refreshLfoStateFromApvts();
    a.p->getFaceState().faceTheme = "light";
    const auto saved = a.state();
    const auto good = vx::plugin::readHostRecord (saved.getData(), (int) saved.getSize());
    ASSERT_NE (good, nullptr);
    // Points into good, which must outlive it; the loop is copied again further down.
    const auto* loop = good->getChildByName ("FreezeLoop");
    ASSERT_NE (loop, nullptr);
    const int bufferSize = loop->getIntAttribute ("bufferSize");

    // The stored bytes one short in the notes.
    juce::MemoryBlock zipped;
    // The attribute is compressed data written as text. To lose one byte of the content, it must
    // be unpacked, cut and packed again; cutting the text itself would damage the compressed
    // stream instead.
    zipped.fromBase64Encoding (loop->getStringAttribute ("data"));
    juce::MemoryOutputStream unpacked;
    {
        juce::MemoryInputStream in (zipped, false);
        juce::GZIPDecompressorInputStream unzip (in);
        unpacked.writeFromInputStream (unzip, -1);
    }
    juce::MemoryOutputStream shortened;
    {
        // The compressor writes its last bytes when it is destroyed, so this scope has to close
        // before the result is read.
        juce::GZIPCompressorOutputStream zip (shortened, 6, 15);
        zip.write (unpacked.getData(), unpacked.getDataSize() - 1);
    }
    const auto shortData = shortened.getMemoryBlock().toBase64Encoding();

    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement&)> change;
    };
    // Each entry changes one attribute of an otherwise good loop, so a failure points at that
    // attribute. The two prefix cases keep the encoded characters and replace only the byte count
    // that JUCE writes before the dot. The "broken zlib" text decodes properly, so only the
    // unpacking can refuse it.
    const Case cases[] = {
        { "version 2", [] (auto& e) { e.setAttribute ("version", 2); } },
        { "rate 7999", [] (auto& e) { e.setAttribute ("sampleRate", 7999.0); } },
        { "rate 400001", [] (auto& e) { e.setAttribute ("sampleRate", 400001.0); } },
        { "buffer 0", [] (auto& e) { e.setAttribute ("bufferSize", 0); } },
        { "buffer 5000001", [] (auto& e) { e.setAttribute ("bufferSize", 5000001); } },
        { "envSize above the buffer", [&] (auto& e) { e.setAttribute ("envSize", bufferSize + 1); } },
        { "length above the buffer", [&] (auto& e) { e.setAttribute ("length", bufferSize + 1); } },
        { "spawns 4097", [] (auto& e) { e.setAttribute ("spawns", 4097); } },
        { "spawns -1", [] (auto& e) { e.setAttribute ("spawns", -1); } },
        { "one byte short", [&] (auto& e) { e.setAttribute ("data", shortData); } },
        { "broken zlib", [] (auto& e) { e.setAttribute ("data", juce::MemoryBlock ("not a zlib stream", 17).toBase64Encoding()); } },
        { "negative prefix", [] (auto& e) { e.setAttribute ("data", "-5." + e.getStringAttribute ("data").fromFirstOccurrenceOf (".", false, false)); } },
        { "huge prefix", [] (auto& e) { e.setAttribute ("data", "2000000000." + e.getStringAttribute ("data").fromFirstOccurrenceOf (".", false, false)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new copy for each case, so that changes do not add up.
        auto xml = std::make_unique<juce::XmlElement> (*good);
        c.change (*xml->getChildByName ("FreezeLoop"));
        const auto record = recordOf (*xml);

        Player b;
        b.freezeALoop(); // a loop of its own, which the refusal must clear
        setRaw (*b.p, "size", 0.1f);
        // Another name is selected first, so finding Init afterwards shows that the restore set
        // it.
        b.p->getPresetStore().select (vx::plugin::PresetStore::Kind::user, "Other");
        b.p->setStateInformation (record.getData(), (int) record.getSize());
        Access to (*b.p);
        EXPECT_FALSE (to.keeper.valid);
        EXPECT_FALSE (to.keeper.installPending.load());
        EXPECT_NEAR (raw (*b.p, "size"), 0.8f, 1e-6f);
        EXPECT_EQ (b.p->getParameterTree().state["lfoRouting"].toString(), R"([{"paramId":"filter","amount":0.5}])");
        ASSERT_EQ (b.p->getRouter().assignments.size(), 1u);
        EXPECT_EQ (b.p->getPresetStore().selection().name, "Init");
        EXPECT_EQ (b.p->getFaceState().faceTheme, "light");
        EXPECT_FALSE (b.p->getParameterTree().state.getChildWithName ("FreezeLoop").isValid());
    }

    // Two FreezeLoop children: the first is read, neither stays in the tree, the phase goes
    // missing: no anchor.
    auto twice = std::make_unique<juce::XmlElement> (*good);
    // Only the first child loses its phase; the copy added next still has one. An anchor of -1
    // therefore also shows which of the two was read.
    twice->getChildByName ("FreezeLoop")->removeAttribute ("phase");
    twice->addChildElement (new juce::XmlElement (*loop));
    const auto record = recordOf (*twice);
    Player b;
    b.p->setStateInformation (record.getData(), (int) record.getSize());
    Access to (*b.p);
    EXPECT_TRUE (to.keeper.valid);
    EXPECT_EQ (to.keeper.anchorPpq.load(), -1.0);
    EXPECT_FALSE (b.p->getParameterTree().state.getChildWithName ("FreezeLoop").isValid());
    // The loop is still pending here, as b has not run a block, and it must be saved all the same.
    const auto again = b.state();
    auto xml = vx::plugin::readHostRecord (again.getData(), (int) again.getSize());
    ASSERT_NE (xml, nullptr);
    int loops = 0;
    for (auto* child : xml->getChildIterator())
        loops += child->hasTagName ("FreezeLoop") ? 1 : 0;
    EXPECT_EQ (loops, 1);
}

TEST (PollexState, KeeperWaitsForItsLockAndDropsOnFreezeOff)
{
    Player a;
    a.freezeALoop();
    const auto saved = a.state();

    Player b;
    Access to (*b.p);
    b.p->setStateInformation (saved.getData(), (int) saved.getSize());
    {
        // SpinLock is not re-entrant, so if processBlock waited for the lock on this same thread,
        // the test would hang. The blocks must pass without installing and leave the request
        // pending.
        const juce::SpinLock::ScopedLockType held (to.keeper.lock);
        b.run (2);
        EXPECT_TRUE (to.keeper.installPending.load());
        EXPECT_NE (to.engine.loopState, 2);
    }
    // With the lock free, the next block picks up the pending install without a new request.
    b.run (1);
    EXPECT_FALSE (to.keeper.installPending.load());
    EXPECT_EQ (to.engine.loopState, 2);

    // Another rate scales the replay position the next install restores.
    const int position = to.engine.loopPos;
    b.prepare (96000.0);
    // From 48 to 96 kHz the position doubles, so 512 would become 1024. The loop is pending again,
    // because the engine needs the converted audio.
    EXPECT_EQ (to.keeper.pendingPosition.load(), (int) std::lround (position * 2.0));
    EXPECT_TRUE (to.keeper.installPending.load());
    b.run (1);
    EXPECT_EQ (to.engine.loopState, 2);

    setRaw (*b.p, "freeze", 0.0f);
    // The switch alone is not checked; the keeper is expected to be empty once a block has run. An
    // anchor of -1 means there is none.
    b.run (1);
    EXPECT_FALSE (to.keeper.valid);
    EXPECT_EQ (to.keeper.anchorPpq.load(), -1.0);
}

TEST (PollexState, ExportSpanFollowsTheHostsBarsAndHoldsWhileStopped)
{
    Player a (44100.0);
    setRaw (*a.p, "stretchlen", 4.0f); // "1 Bar"
    Access access (*a.p);
    auto& ring = access.exportRing;
    // The limiter delays the output by this many samples, so the host's first bar starts at d in
    // the ring and not at 0.
    const int d = access.outputLimiter.getLatencySamples();
    ASSERT_EQ (d, 66);
    std::uint64_t previous = 0;
    int moves = 0;
    // One bar is four quarters at 120 bpm, which is 2 seconds or 88200 samples at 44.1 kHz. The
    // loop runs one block past the third full bar.
    while (ring.writtenCount.load() < (std::uint64_t) (d + 3 * 88200 + 512))
    {
        a.run (1);
        const auto written = ring.writtenCount.load();
        const auto span = ring.lastLoopSpan.load();
        // The span packs the length above bit 40 and the start below it, and stays 0 until a whole
        // bar is written. For written = 176640, two bars are complete, (176640 - 66) / 88200 = 2,
        // so the last one starts at 66 + 88200 = 88266.
        if (written < (std::uint64_t) (d + 88200))
            ASSERT_EQ (span, 0u) << written;
        else
            ASSERT_EQ (span, (88200ull << 40) | (std::uint64_t) (d + 88200 * ((written - d) / 88200 - 1))) << written;
        // Counts changes of the span: from 0 to the first bar, then to the second and the third.
        moves += span != previous ? 1 : 0;
        previous = span;
    }
    EXPECT_EQ (moves, 3);

    // Stopped with Loop Sync on while the engine loops: nothing is written.
    setRaw (*a.p, "freeze", 1.0f);
    setRaw (*a.p, "loopsync", 1.0f);
    for (int i = 0; i < 2000 && access.engine.loopState != 2; ++i)
        a.run (1);
    ASSERT_EQ (access.engine.loopState, 2);
    a.head.playing = false;
    // The block in which the stop is first seen may still write, so the count is taken after it.
    a.run (1);
    const auto written = ring.writtenCount.load();
    a.run (20);
    EXPECT_EQ (ring.writtenCount.load(), written);
}

TEST (PollexState, LoopExportWritesTheLastLoopAndNamesIt)
{
    // The folder is on disk and outlasts the test, so it is cleared before and after. Old files
    // would upset the count of two.
    const auto folder = vx::plugin::RecentOutput::loopsFolder ("Quillmere Pollex");
    folder.deleteRecursively();
    Player a (44100.0);
    setRaw (*a.p, "stretchlen", 3.0f); // "1/2"
    int handOffs = 0;
    bool lastDrag = true;
    auto handOff = [&] (const juce::File&, bool drag)
    {
        ++handOffs;
        lastDrag = drag;
        return ! drag; // no drag can start: the export reveals instead
    };

    // No span yet: no file, no folder.
    EXPECT_FALSE ((bool) a.p->loopExport ({ "drag" }, handOff));
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (handOffs, 0);

    Access access (*a.p);
    // A half note at 120 bpm is one second, so the first span appears after about 44100 samples.
    while (access.exportRing.lastLoopSpan.load() == 0)
        a.run (1);
    EXPECT_TRUE ((bool) a.p->loopExport ({ "drag" }, handOff));
    // One export makes two calls: the drag, which handOff turns down, and then the reveal.
    EXPECT_EQ (handOffs, 2);
    EXPECT_FALSE (lastDrag);
    // Without the "drag" argument the export still writes a file of its own, the second of the two
    // counted below.
    EXPECT_TRUE ((bool) a.p->loopExport ({}, handOff));

    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (files.size(), 2);
    for (const auto& file : files)
    {
        // The "/" of "1/2" cannot stand in a file name, so it appears as "1-2".
        EXPECT_TRUE (file.getFileName().startsWith ("Pollex Loop 120 BPM 1-2 ")) << file.getFileName();
        juce::WavAudioFormat wav;
        // The reader takes over the stream, and the true flag deletes it if opening fails, so
        // release() leaks nothing.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->lengthInSamples, (juce::int64) vx::grain::LoopExportRing::spanLength (access.exportRing.lastLoopSpan.load()));
    }

    // The span overwritten meanwhile: refused.
    const auto span = access.exportRing.lastLoopSpan.load();
    // The ring keeps the last left.size() samples. One more than start plus that size means the
    // first sample of the span has been overwritten.
    access.exportRing.writtenCount.store (vx::grain::LoopExportRing::spanStart (span) + access.exportRing.left.size() + 1);
    EXPECT_FALSE ((bool) a.p->loopExport ({}, handOff));
    folder.deleteRecursively();
}

TEST (PollexState, ProductNatives)
{
    auto p = underWrapper();
    auto text = [&] (const char* id) { return p->formatKnobValue ({ juce::String (id) }).toString(); };
    struct Case
    {
        std::vector<std::pair<const char*, float>> set;
        const char* id;
        const char* expected;
    };
    // All cases run on one processor, so values set by one stay in force for the next. The last
    // two check that an unknown or empty id gives empty text.
    const Case cases[] = {
        { { { "size", 0.0f } }, "size", "30 ms" },
        { { { "size", 1.0f } }, "size", "1.00 s" },
        { { { "density", 0.0f } }, "density", "1/1." },
        { { { "density", 1.0f } }, "density", "1/128" },
        { { { "lfosync", 0.0f }, { "lforate", 0.0f } }, "lforate", "8000 ms" },
        { { { "lfosync", 0.0f }, { "lforate", 1.0f } }, "lforate", "30.0 ms" },
        { { { "lfosync", 1.0f }, { "lforate", 0.0f } }, "lforate", "4" },
        { { { "lfosync", 1.0f }, { "lforate", 1.0f } }, "lforate", "1/8" },
        { {}, "nothing", "" },
        { {}, "", "" },
    };
    for (const auto& c : cases)
    {
        for (const auto& [id, v] : c.set)
            setRaw (*p, id, v);
        EXPECT_EQ (text (c.id), c.expected) << c.id;
    }
    EXPECT_EQ (p->formatKnobValue ({}).toString(), "");
    // This id shows the parameter's own text unchanged.
    EXPECT_EQ (text ("stretchlen"), p->getParameterTree().getParameter ("stretchlen")->getCurrentValueAsText());

    // Linked delay times show the side moved last.
    setRaw (*p, "dtsync", 0.0f);
    setRaw (*p, "dlink", 0.0f);
    setRaw (*p, "ltime", 0.1f);
    setRaw (*p, "rtime", 0.9f);
    const auto right = text ("rtime");
    // The two texts must differ while unlinked, or the linked check below would pass without
    // proving anything.
    ASSERT_NE (text ("ltime"), right);
    setRaw (*p, "dlink", 1.0f);
    // Marks the right side as the one moved last, so ltime must now show the text that rtime had.
    Access (*p).delayLinkSource.store (1);
    EXPECT_EQ (text ("ltime"), right);

    // Breakpoints are stored as sent; nothing readable changes nothing.
    const int generation = p->getLfoGeneration();
    // The uneven spacing matters, as it shows that the text comes back exactly as sent and is not
    // rebuilt from the parsed points.
    const juce::String shape = R"({ "version": 1, "points": [ {"x":0,"y":0.5}, {"x":0.5,"y":-1} ] })";
    EXPECT_TRUE ((bool) p->lfoSetBreakpoints ({ shape }));
    EXPECT_EQ (p->lfoGetBreakpoints ({}).toString(), shape);
    EXPECT_EQ (p->getLfo().points.size(), 2u);
    for (const char* ignored : { "[]", "not json" })
    {
        // Text without usable points still reports success, but the earlier shape stays in place.
        EXPECT_TRUE ((bool) p->lfoSetBreakpoints ({ juce::String (ignored) }));
        EXPECT_EQ (p->lfoGetBreakpoints ({}).toString(), shape);
        EXPECT_EQ (p->getLfo().points.size(), 2u);
    }

    // Routing: ten stored, eight in effect, the empty text clears.
    juce::String ten = "[";
    for (int i = 0; i < 10; ++i)
        ten << (i > 0 ? ", " : "") << R"({"paramId":"filter","amount":0.25})";
    ten << "]";
    EXPECT_TRUE ((bool) p->lfoRoutingSet ({ ten }));
    EXPECT_EQ (vx::plugin::modRoutingFromJson (p->lfoRoutingGet ({}).toString()).size(), 10u);
    // Unlike breakpoints, routes come back rewritten from the parsed list, so the expected text
    // takes the same round trip.
    EXPECT_EQ (p->lfoRoutingGet ({}).toString(), vx::plugin::modRoutingToJson (vx::plugin::modRoutingFromJson (ten)));
    EXPECT_EQ (p->getRouter().assignments.size(), 8u);
    setRaw (*p, "lfoon", 1.0f);
    Access access (*p);
    // No block runs in this test, so the new routes are taken over by hand.
    access.takeRoutes();
    // A fixed non-zero LFO value lets the routes move the filter away from 50.
    p->getLfo().value = 1.0f;
    EXPECT_NE (access.modulatedValue (vx::pollex::filter, 50.0f), 50.0f);
    EXPECT_TRUE ((bool) p->lfoRoutingSet ({ juce::String() }));
    EXPECT_EQ (p->lfoRoutingGet ({}).toString(), "[]");
    EXPECT_TRUE (p->getRouter().assignments.empty());
    access.takeRoutes();
    // The LFO value is still 1 here, so an unchanged 50 shows that the routes are gone.
    EXPECT_EQ (access.modulatedValue (vx::pollex::filter, 50.0f), 50.0f);
    EXPECT_EQ (p->getLfoGeneration(), generation);
}
