/*
 * Drives the drum sequencer plug-in through a fake host and checks the MIDI it sends, to the
 * sample. A test sets the song, raw parameters and play head, calls prepare, then runs one block
 * or a stretch of blocks. Event samples count from the start of the run, and h.elapsed is where
 * the next block begins. Results come back as messages or through the atomics on h.p, which also
 * carry requests such as auditions and learning. At 48 kHz and 120 bpm a beat is 24000 samples and
 * a 1/16 step is 6000.
 */
#include "tambrel/TambrelTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using vx::seq::Edition;
using vx::seq::drums::DrumSong;
using namespace vx::tambrel::testing;

constexpr int kKick = 36;

// Leaves out controllers such as the all-notes-off that opens the first block, so tests can count
// notes alone.
std::vector<Message> notesOf (const std::vector<Message>& all)
{
    std::vector<Message> r;
    for (const auto& m : all)
        if (m.isNoteOn() || m.isNoteOff())
            r.push_back (m);
    return r;
}

/** Rows with swing, ratchets, nudges and chance: most of what moves an event in time. */
DrumSong busySong()
{
    DrumSong s;
    auto& rows = s.patterns[0].rows;
    for (int step = 0; step < 16; ++step)
    {
        rows[0].on[step] = step % 4 == 0;
        rows[1].on[step] = step % 2 == 1;
        // Steps 1, 5, 9 and 13 come early, the other odd steps late, so events cross block borders
        // in both directions.
        rows[1].nudge[step] = step % 4 == 1 ? -0.3f : 0.4f;
        rows[2].on[step] = true;
        rows[2].chance[step] = 0.5f;
        rows[3].on[step] = step % 3 == 0;
        // Steps 0, 3, 6 and 9 get 1, 4, 3 and 2 hits. The row loops after 12 steps, so steps 12
        // and 15 are not reached and the row drifts against the 16-step rows.
        rows[3].ratchet[step] = (std::uint8_t) (1 + step % 4);
    }
    rows[3].length = 12;
    return s;
}

// Each test gets a fresh host, so no notes, clock or parameters carry over from one test to the
// next.
class TambrelCallback : public ::testing::Test
{
protected:
    TambrelHost h;

    // Called before prepare, so the first block already sees a playing host.
    void hostPlays (double tempo, double fromBeat = 0.0)
    {
        h.head.tempo = tempo;
        h.head.playing = true;
        h.startBeat = fromBeat;
    }
};
} // namespace

TEST_F (TambrelCallback, TheSameEventsWhateverTheBlockSize)
{
    std::vector<Message> reference;
    for (int blockSize : { 1, 64, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        // A new host for each size starts the song and its chance draws from the same state.
        TambrelHost host;
        host.setRaw ("swing", 0.6f);
        host.setSong (busySong());
        host.head.tempo = 120.0;
        host.head.playing = true;
        host.prepare (48000.0, blockSize);
        const auto notes = host.play (8 * 24000, blockSize); // two bars
        // The run with blocks of one sample comes first and becomes the reference. The size check
        // below keeps it from being empty, which would make the next run the reference instead.
        if (reference.empty())
        {
            reference = notes;
            ASSERT_GT (reference.size(), 100u);
            EXPECT_EQ (reference.front().sample, 0);
            EXPECT_EQ (reference.front().status, 0x99);
            continue;
        }
        ASSERT_EQ (notes.size(), reference.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].status, reference[i].status) << i;
            EXPECT_EQ (notes[i].data1, reference[i].data1) << i;
            EXPECT_EQ (notes[i].data2, reference[i].data2) << i;
            // One sample of slack allows for rounding an event's beat position from different
            // block starts.
            EXPECT_LE (std::abs (notes[i].sample - reference[i].sample), 1) << i;
        }
    }
}

TEST_F (TambrelCallback, NinetyBpmOffsetsAndTheirNoteOffs)
{
    h.setSong (everyStep());
    hostPlays (90.0);
    h.prepare (48000.0, 512);
    const auto notes = h.play (32000 * 4, 512); // four beats: 16 steps
    // Notes last half a step, so each ends before the next begins and the list alternates on, off.
    // The last off falls at 124000, inside the 128000 samples played.
    ASSERT_EQ (notes.size(), 32u);
    for (int k = 0; k < 16; ++k)
    {
        SCOPED_TRACE (k);
        // A beat is 32000 samples: steps 8000 apart, each note an eighth of a beat long.
        const auto& on = notes[(size_t) (2 * k)];
        const auto& off = notes[(size_t) (2 * k + 1)];
        EXPECT_TRUE (on.isNoteOn());
        EXPECT_TRUE (off.isNoteOff());
        EXPECT_EQ (on.channel(), 10);
        EXPECT_EQ (on.data1, kKick);
        EXPECT_EQ (on.data2, 95);
        EXPECT_NEAR ((double) on.sample, k * 8000.0, 1.0);
        EXPECT_NEAR ((double) off.sample, k * 8000.0 + 4000.0, 1.0);
    }
}

TEST_F (TambrelCallback, SwingMovesOddStepsAndSplitsTheSpans)
{
    h.setSong (everyStep());
    h.setRaw ("swing", 1.0f);
    hostPlays (120.0);
    h.prepare();
    const auto notes = h.play (24000, 512); // one beat: steps 0..3
    ASSERT_GE (notes.size(), 8u);
    const double beat = 24000.0;
    // Full swing delays odd steps by half a step: step 1 moves from 0.25 to 0.375 beat. A note
    // lasts half the way to the next step, so step 0 gets 0.375 / 2 = 0.1875 beat and step 1 gets
    // 0.125 / 2 = 0.0625. In samples, step 1 runs from 9000 to 10500.
    const double ons[] { 0.0, 0.375, 0.5, 0.875 };
    const double lengths[] { 0.1875, 0.0625, 0.1875, 0.0625 };
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_NEAR ((double) notes[(size_t) (2 * k)].sample, ons[k] * beat, 1.0);
        EXPECT_NEAR ((double) notes[(size_t) (2 * k + 1)].sample, (ons[k] + lengths[k]) * beat, 1.0);
    }
}

TEST_F (TambrelCallback, JitterIsFollowedAndALoopRestartsAtItsStart)
{
    // Rate 1/4 and a nudge of half a step on beat 7: that note is still sounding at beat 8.
    DrumSong s = everyStep();
    s.patterns[0].rows[0].nudge[7] = 0.5f;
    h.setSong (s);
    h.setRaw ("rate", 0.0f);
    hostPlays (120.0);
    h.follow = false;
    h.prepare (48000.0, 480);

    // 480 samples are 0.02 beat; every fifth block the host is 0.01 beat ahead.
    std::vector<Message> notes;
    for (int b = 0; b < 400; ++b)
    {
        // Block 1 ends at beat 0.04 but block 2 starts at 0.05 and ends at 0.07, and block 3
        // starts back at 0.06. Neither the gap nor the overlap may lose or repeat a note, or count
        // as a jump.
        h.head.ppq = b * 0.02 + (b % 5 == 2 ? 0.01 : 0.0);
        for (const auto& m : notesOf (h.block (480)))
            notes.push_back (m);
    }
    // The last note starts at beat 7.5 and lasts half a beat, so its off is due exactly where the
    // 400 blocks end. That leaves eight ons and seven offs.
    ASSERT_EQ (onsOf (notes).size(), 8u) << "beats 0..7, each once";
    EXPECT_EQ (notes.size(), 15u) << "the eighth note is still sounding at beat 8";

    // Back to beat 0.
    h.head.ppq = 0.0;
    // The jump must release the held note before beat 0 plays again, both on the block's first
    // sample. h.elapsed has already moved on by 480, so subtracting that gives the block's start.
    const auto first = notesOf (h.block (480));
    ASSERT_EQ (first.size(), 2u);
    EXPECT_TRUE (first[0].isNoteOff());
    EXPECT_EQ (first[0].sample - (h.elapsed - 480), 0);
    EXPECT_TRUE (first[1].isNoteOn());
    EXPECT_EQ (first[1].sample - (h.elapsed - 480), 0);

    // A relocation that lands a hair past a step, as a host's rounding does, still plays it.
    h.head.ppq = 4.0 + 1e-9;
    const auto relocated = onsOf (h.block (480));
    ASSERT_EQ (relocated.size(), 1u);
    EXPECT_EQ (relocated[0].sample - (h.elapsed - 480), 0);
}

TEST_F (TambrelCallback, StopEndsTheSoundingNotesOnce)
{
    h.setSong (everyStep());
    h.setRaw ("rate", 0.0f); // notes half a beat long
    hostPlays (120.0);
    h.prepare (48000.0, 500);
    // A quarter of a beat: the first note has started and would end by itself only at 12000.
    const auto playing = h.play (6000, 500);
    ASSERT_EQ (playing.size(), 1u);
    h.head.playing = false;
    const auto stopped = notesOf (h.block (500));
    ASSERT_EQ (stopped.size(), 1u);
    EXPECT_TRUE (stopped[0].isNoteOff());
    // The release comes on the first sample of the first stopped block, and the long silence after
    // it shows that no second off follows.
    EXPECT_EQ (stopped[0].sample, 6000);
    EXPECT_TRUE (h.play (48000, 500).empty());
    EXPECT_FALSE (h.p->shownPlaying.load());
    EXPECT_EQ (h.p->shownStep.load(), -1);
}

TEST_F (TambrelCallback, AChainPlaysEachPatternForItsWholeBars)
{
    DrumSong s;
    const int lengths[] { 16, 32, 12 };
    // Setting the length on every row leaves no row at another length to affect the bars: 16 steps
    // make one bar, 32 make two, and 12 still fill one.
    for (int i = 0; i < 3; ++i)
        for (auto& row : s.patterns[i].rows)
            row.length = lengths[i];
    for (int step = 0; step < 16; ++step)
        s.patterns[0].rows[0].on[step] = true;
    s.patterns[1].rows[1].on[0] = true; // only the first step of patterns 2 and 3
    s.patterns[2].rows[2].on[0] = true;
    h.setSong (s);
    h.setRaw ("chain", 1.0f);
    h.setRaw ("chainEnd", 3.0f);
    h.setRaw ("pattern", 5.0f); // not read while chaining
    hostPlays (120.0);
    h.prepare();

    const auto ons = onsOf (h.play (17 * 24000, 512));
    // Pattern 3's 12-step rows loop within its bar: its step 0 plays at beats 12 and 15.
    ASSERT_EQ (ons.size(), 16u + 1u + 2u + 4u);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR ((double) ons[(size_t) k].sample, k * 6000.0, 1.0);
    EXPECT_EQ (ons[16].data1, 38);
    EXPECT_NEAR ((double) ons[16].sample, 4 * 24000.0, 1.0);
    EXPECT_EQ (ons[17].data1, 39);
    EXPECT_NEAR ((double) ons[17].sample, 12 * 24000.0, 1.0);
    EXPECT_EQ (ons[18].data1, 39);
    EXPECT_NEAR ((double) ons[18].sample, 15 * 24000.0, 1.0);
    EXPECT_EQ (ons[19].data1, kKick);
    EXPECT_NEAR ((double) ons[19].sample, 16 * 24000.0, 1.0);
    EXPECT_EQ (h.p->shownPattern.load(), 0);
}

TEST_F (TambrelCallback, ShownPatternAndStepFollowTheChain)
{
    DrumSong s;
    const int lengths[] { 16, 32, 12 };
    for (int i = 0; i < 3; ++i)
        for (auto& row : s.patterns[i].rows)
            row.length = lengths[i];
    h.setSong (s);
    h.setRaw ("chain", 1.0f);
    h.setRaw ("chainEnd", 3.0f);
    hostPlays (120.0);
    h.prepare (48000.0, 480);
    struct Expect
    {
        double beat;
        int pattern;
        juce::int64 step;
    };
    // Read at the block holding each beat: the marker of the step that started last.
    for (const auto& e : { Expect { 1.0, 0, 4 }, Expect { 4.1, 1, 0 }, Expect { 11.9, 1, 31 }, Expect { 12.1, 2, 0 }, Expect { 16.1, 0, 0 } })
    {
        // Stops when the next block would reach the beat. For beat 1.0 it runs until elapsed is
        // 24000, and the block after the loop covers 24000 to 24479.
        while (h.elapsed + 480 <= (juce::int64) (e.beat * 24000.0))
            h.block (480);
        h.block (480);
        EXPECT_EQ (h.p->shownPattern.load(), e.pattern) << e.beat;
        EXPECT_EQ (h.p->shownStep.load(), e.step) << e.beat;
    }
}

TEST_F (TambrelCallback, TheOwnClockRunsAt120AndRestartsWithRun)
{
    DrumSong s;
    s.patterns[0].rows[0].on[0] = s.patterns[0].rows[0].on[4] = true;
    h.setSong (s);
    h.prepare (48000.0, 1000, false);
    // Steps 0 and 4 are one beat apart, so the second on at 24000 confirms 120 bpm.
    auto ons = onsOf (h.play (30000, 1000));
    ASSERT_EQ (ons.size(), 2u);
    EXPECT_EQ (ons[0].sample, 0);
    EXPECT_EQ (ons[1].sample, 24000);
    EXPECT_FALSE (h.p->shownHost.load());
    EXPECT_DOUBLE_EQ (h.p->shownTempo.load(), 120.0);

    h.setRaw ("run", 0.0f);
    EXPECT_TRUE (onsOf (h.play (5000, 1000)).empty());
    h.setRaw ("run", 1.0f);
    // Had the clock kept running or merely paused, it would stand between steps 0 and 4 and this
    // block would hold no note.
    ons = onsOf (h.play (1000, 1000));
    ASSERT_EQ (ons.size(), 1u) << "beat 0 again";
    EXPECT_EQ (ons[0].sample, 35000);
}

TEST_F (TambrelCallback, ANonFinitePositionIsNoneAndANonFiniteTempoIs120)
{
    h.setSong (everyStep());
    h.follow = false;
    h.head.playing = true;
    h.head.tempo = 90.0;
    h.head.ppq = std::numeric_limits<double>::quiet_NaN();
    h.prepare (48000.0, 512);
    h.block (512);
    EXPECT_FALSE (h.p->shownHost.load());
    // Without a usable position the host's tempo is ignored too, although 90 is a valid value.
    EXPECT_DOUBLE_EQ (h.p->shownTempo.load(), 120.0);

    h.head.ppq = 0.0;
    h.head.tempo = std::numeric_limits<double>::infinity();
    h.block (512);
    // A bad tempo alone does not drop the host: its position still counts, and only the tempo
    // falls back.
    EXPECT_TRUE (h.p->shownHost.load());
    EXPECT_DOUBLE_EQ (h.p->shownTempo.load(), 120.0);
    h.head.tempo = 1000.0;
    h.block (512);
    // Finite tempos are capped at 400.
    EXPECT_DOUBLE_EQ (h.p->shownTempo.load(), 400.0);
}

TEST_F (TambrelCallback, NonFiniteRawValuesPlayTheDefaults)
{
    h.setSong (everyStep());
    // Stores into the parameter atomics directly, so the values reach the audio code without
    // passing through a parameter range.
    for (const char* id : { "rate", "channel", "pattern", "swing", "chainEnd" })
        h.p->getParameterTree().getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());
    h.p->getParameterTree().getRawParameterValue ("chain")->store (std::numeric_limits<float>::infinity());
    hostPlays (120.0);
    h.prepare();
    const auto ons = onsOf (h.play (24000, 512));
    ASSERT_EQ (ons.size(), 4u) << "1/16 of pattern 1";
    // Step 1 at exactly 6000 shows both the 1/16 rate and no swing, which would have delayed it.
    EXPECT_EQ (ons[1].sample, 6000);
    EXPECT_EQ (ons[1].channel(), 10);
}

TEST_F (TambrelCallback, AChannelChangeEndsTheNoteOnTheOldChannel)
{
    h.setSong (everyStep());
    h.setRaw ("rate", 0.0f);
    hostPlays (120.0);
    h.prepare (48000.0, 500);
    ASSERT_EQ (h.play (6000, 500).size(), 1u);
    h.setRaw ("channel", 2.0f);
    const auto notes = h.play (30000, 500);
    // The old note ends at the change instead of at 12000. The new one would end at 36000, just
    // after this stretch, so no second off appears.
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_TRUE (notes[0].isNoteOff());
    EXPECT_EQ (notes[0].channel(), 10);
    EXPECT_EQ (notes[0].sample, 6000);
    EXPECT_TRUE (notes[1].isNoteOn());
    EXPECT_EQ (notes[1].channel(), 2);
    EXPECT_EQ (notes[1].sample, 24000);
}

TEST_F (TambrelCallback, AnAuditionLastsATenthOfASecond)
{
    h.prepare (44100.0, 512);
    // An empty block first, so the audition starts at 512 and its place is told apart from sample
    // 0.
    h.block (512);
    h.p->auditionRowRequest = 1;
    auto out = notesOf (h.block (512));
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].status, 0x99);
    EXPECT_EQ (out[0].data1, 38);
    EXPECT_EQ (out[0].data2, 100);
    EXPECT_EQ (out[0].sample, 512);
    out = notesOf (h.play (5000, 512));
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOff());
    // A tenth of a second at 44100 Hz is 4410 samples, counted from the note-on and spanning
    // several blocks.
    EXPECT_EQ (out[0].sample, 512 + 4410);

    // A second audition ends the first at its sample 0; a note replaces the row's.
    h.p->auditionRowRequest = 0;
    h.block (512);
    // With both requests set only one note sounds: 100 in place of the row's own 39. Both requests
    // are then cleared to -1.
    h.p->auditionRowRequest = 2;
    h.p->auditionNoteRequest = 200 - 100;
    out = notesOf (h.block (512));
    ASSERT_EQ (out.size(), 2u);
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_EQ (out[0].data1, kKick);
    EXPECT_EQ (out[1].data1, 100);
    EXPECT_EQ (h.p->auditionRowRequest.load(), -1);
    EXPECT_EQ (h.p->auditionNoteRequest.load(), -1);
}

TEST_F (TambrelCallback, LearnTakesTheFirstSoundingNoteOn)
{
    h.prepare();
    h.p->learnRow = 3;
    juce::MidiBuffer in;
    // A note-on with velocity 0 means note-off in MIDI, so learning passes over it.
    in.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 0), 10);
    in.addEvent (juce::MidiMessage::noteOn (5, 38, (juce::uint8) 90), 20);
    in.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90), 30);
    h.block (512, in);
    // Row and note share one number: 3 * 128 + 38 = 422. The channel plays no part, and the later
    // note 50 is ignored.
    EXPECT_EQ (h.p->learnResult.load(), 422);
    EXPECT_EQ (h.p->learnRow.load(), -1);
}

TEST_F (TambrelCallback, IncomingEventsFollowThePluginsOwnAndOutsideTheBlockAreDropped)
{
    h.setSong (everyStep());
    hostPlays (120.0);
    h.prepare();
    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 70), 0);
    // A block of 512 covers samples 0 to 511, so -5 and 512 fall just outside at either end.
    in.addEvent (juce::MidiMessage::noteOn (3, 61, (juce::uint8) 70), -5);
    in.addEvent (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 70), 512);
    in.addEvent (juce::MidiMessage::noteOff (3, 60), 511);
    const auto out = h.block (512, in);
    ASSERT_EQ (out.size(), 4u);
    EXPECT_EQ (out[0].status, 0xB9) << "all notes off first";
    EXPECT_EQ (out[0].data1, 123);
    EXPECT_EQ (out[1].status, 0x99);
    // 0x92 is a note-on for channel 3: the incoming note keeps its channel and follows the
    // plug-in's own note on the same sample.
    EXPECT_EQ (out[2].status, 0x92);
    EXPECT_EQ (out[2].data1, 60);
    EXPECT_EQ (out[3].sample, 511);
}

TEST_F (TambrelCallback, BypassReleasesAndPlaybackGoesOnInStep)
{
    h.setSong (everyStep());
    h.setRaw ("rate", 0.0f);
    hostPlays (120.0);
    h.prepare (48000.0, 500);
    ASSERT_EQ (h.play (6000, 500).size(), 1u);
    h.p->auditionNoteRequest = 70;
    h.block (500);
    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 70), 3);
    const auto bypassed = h.block (500, in, true);
    // Two offs, for the sequenced note and the auditioned one, both on the bypassed block's first
    // sample. The incoming note 60 is not passed on.
    ASSERT_EQ (bypassed.size(), 2u);
    for (const auto& m : bypassed)
    {
        EXPECT_TRUE (m.isNoteOff());
        EXPECT_EQ (m.sample, 6500);
    }
    EXPECT_EQ (bypassed[0].data1, kKick);
    EXPECT_EQ (bypassed[1].data1, 70);
    EXPECT_FALSE (h.p->shownPlaying.load());

    // Covers samples 7000 to 31000. The note cut off by the bypass is not started again, so beat 1
    // is the only on.
    const auto after = onsOf (h.play (24000, 500));
    ASSERT_EQ (after.size(), 1u);
    EXPECT_EQ (after[0].sample, 24000) << "the next step, where it falls";
}

TEST_F (TambrelCallback, TheAutoCounterStepsAtEveryBarButNotOnTheFirstBlock)
{
    h.setRaw ("auto", 1.0f);
    h.setRaw ("autoRate", 1.0f); // every bar
    hostPlays (120.0);
    h.prepare();
    h.block (512);
    EXPECT_EQ (h.p->autoCounter.load(), 0);
    // Ends exactly on beat 16, and reaching that bar line already counts. Stopping one block
    // earlier would give 3.
    h.play (16 * 24000 - 512, 512);
    EXPECT_EQ (h.p->autoCounter.load(), 4) << "block ends past beats 4, 8, 12 and at 16";
    h.head.playing = false;
    // Two bars' worth of blocks with the host stopped must add nothing.
    h.play (24000 * 8, 512);
    EXPECT_EQ (h.p->autoCounter.load(), 4);
}

TEST_F (TambrelCallback, TheFreeEditionPlaysPatternOneOnly)
{
    TambrelHost free (Edition::free);
    DrumSong s = everyStep (0);
    // Patterns 2 to 8 use another row, so if the pattern or chain setting took effect, a note
    // other than the kick would show it.
    for (int p = 1; p < 8; ++p)
        for (int step = 0; step < 16; ++step)
            s.patterns[p].rows[1].on[step] = true;
    free.setSong (s);
    free.setRaw ("pattern", 5.0f);
    free.setRaw ("chain", 1.0f);
    free.setRaw ("chainEnd", 8.0f);
    free.setRaw ("auto", 1.0f);
    free.setRaw ("autoRate", 0.0f);
    free.head.tempo = 120.0;
    free.head.playing = true;
    free.prepare();
    const auto ons = onsOf (free.play (24000 * 20, 512));
    // 20 beats of four steps, five times through pattern 1.
    ASSERT_EQ (ons.size(), 80u);
    for (const auto& m : ons)
        EXPECT_EQ (m.data1, kKick);
    EXPECT_EQ (free.p->shownPattern.load(), 0);
    EXPECT_EQ (free.p->autoCounter.load(), 0);
}

TEST_F (TambrelCallback, AnEarlyNudgeOnTheFirstStepPlaysAtTheBlockStart)
{
    DrumSong s = everyStep();
    // Half a step early would be 3000 samples before the song starts, so the note is moved to
    // sample 0 rather than lost.
    s.patterns[0].rows[0].nudge[0] = -0.5f;
    h.setSong (s);
    hostPlays (120.0);
    h.prepare();
    const auto ons = onsOf (h.play (512, 512));
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].sample, 0);
}
